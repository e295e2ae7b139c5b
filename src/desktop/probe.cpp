#include "desktop/probe.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/exit_at_once.hpp"
#include "desktop/process.hpp"

namespace pellamy::desktop {
namespace {

using std::chrono::steady_clock;

// A status document is a few hundred bytes; this bounds what a runaway
// grandchild still holding the pipe can make the tray keep in memory.
constexpr std::size_t output_limit = 1 << 20;
// As much as a pipe holds by default.
constexpr std::size_t read_chunk = 1 << 16;
// Where the child's end has a descriptor, the output is left in the pipe for
// this long: a tool prints its few hundred bytes and exits within it, and the
// probe wakes once, at the exit, instead of once more for the output. A
// document larger than the pipe waits at most this long for its reader.
constexpr std::chrono::milliseconds output_quiet{500};

std::string os_error(int code) {
    return std::error_code{code, std::system_category()}.message();
}

// One running probe child with its deadline. Leaving it on any path kills and
// reaps a child that has not been reaped yet.
class Probe {
public:
    static std::expected<Probe, std::string> start(const Command& command) {
        auto child = spawn(command);
        if (!child) {
            return std::unexpected(child.error().message());
        }
        const auto started = steady_clock::now();
        return Probe{std::move(*child), started + probe_timeout, started + output_quiet};
    }

    // The child's output once it has exited with code 0 and the output has
    // ended. Every way out, success included, then ends the child's whole
    // process group, so that nothing the tool started there outlives the
    // probe, whether it held the pipe or let go of it.
    std::expected<std::string, std::string> collect(const Shared& shared) {
        auto output = read_to_end(shared);
        child_.kill_group();
        return output;
    }

private:
    Probe(Child child, steady_clock::time_point deadline, steady_clock::time_point quiet_until)
        : group_(child.pid()),
          child_(std::move(child)),
          deadline_(deadline),
          quiet_until_(quiet_until) {}

    // Output is read while the child runs, so a document larger than the
    // pipe's buffer cannot stall it; a grandchild may still hold the pipe after
    // the child exited, so the deadline and stop request apply throughout.
    std::expected<std::string, std::string> read_to_end(const Shared& shared) {
        std::string output;
        for (;;) {
            if (shared.stop_requested() || steady_clock::now() >= deadline_) {
                return std::unexpected(std::string{probe_timed_out});
            }
            if (!exited_) {
                const auto status = child_.try_wait();
                if (!status) {
                    return std::unexpected(status.error().message());
                }
                if (*status && !(*status)->success()) {
                    return std::unexpected(std::string{daemon_unavailable});
                }
                exited_ = status->has_value();
            }
            if (exited_ && !child_.output()) {
                static_cast<void>(child_.wait());
                return output;
            }
            if (auto step = read_step(output, shared.stop_event()); !step) {
                return std::unexpected(step.error());
            }
        }
    }

    // Whether the pipe is watched in this wait: not while the child runs its
    // first moment, where its end can wake the probe.
    bool watch_output(steady_clock::time_point now) const {
        return exited_ || child_.exit_event() < 0 || now >= quiet_until_;
    }

    // How long one wait may last: up to the deadline when a descriptor tells
    // each thing that can end it (output, the child's end, the stop request),
    // else one poll step, after which the flags are checked again; and no
    // longer than the quiet moment while the output is not watched.
    int wait_limit(steady_clock::time_point now, int stop_event) const {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
        if (!watch_output(now)) {
            left = std::min(left, std::chrono::ceil<std::chrono::milliseconds>(quiet_until_ - now));
        }
        if (stop_event < 0 || (!exited_ && child_.exit_event() < 0)) {
            left = std::min(left, probe_poll);
        }
        return static_cast<int>(std::max(left, std::chrono::milliseconds::zero()).count());
    }

    // Waits for output, the child's end or the stop request, then takes what
    // output there is; the end of the output closes our end of the pipe.
    std::expected<void, std::string> read_step(std::string& output, int stop_event) {
        const auto now = steady_clock::now();
        std::array<pollfd, 3> events{{{watch_output(now) ? child_.output().get() : -1, POLLIN, 0},
                                      {exited_ ? -1 : child_.exit_event(), POLLIN, 0},
                                      {stop_event, POLLIN, 0}}};
        const int ready = ::poll(events.data(), events.size(), wait_limit(now, stop_event));
        if (ready < 0) {
            return errno == EINTR ? std::expected<void, std::string>{}
                                  : std::unexpected(os_error(errno));
        }
        if (events[0].revents == 0) {
            return {};
        }
        // Read into the stack and keep only what came: a document is a few
        // hundred bytes, and growing the string by a chunk would zero-fill it.
        // One byte past the limit tells a document at the limit from a larger one.
        std::array<char, read_chunk> chunk;
        const ssize_t count = ::read(events[0].fd, chunk.data(),
                                     std::min(read_chunk, output_limit + 1 - output.size()));
        const int read_error = errno;
        if (count > 0) {
            output.append(chunk.data(), static_cast<std::size_t>(count));
        }
        if (count == 0) {
            child_.output().reset();
        } else if (count < 0 && read_error != EINTR) {
            return std::unexpected(os_error(read_error));
        } else if (output.size() > output_limit) {
            return std::unexpected(std::string{"Status probe output too large"});
        }
        return {};
    }

    // Before the child: it is killed and reaped before the group is forgotten.
    core::GroupEndedAtExit group_;
    Child child_;
    steady_clock::time_point deadline_;
    steady_clock::time_point quiet_until_;
    bool exited_ = false;
};

}  // namespace

std::expected<DesktopStatus, std::string> probe_status(
    const std::filesystem::path& tool, const std::filesystem::path& home,
    const std::optional<std::filesystem::path>& config_file, const Shared& shared) {
    Command command = tool_command(tool, home, config_file, "desktop-status");
    command.output = Stdio::Pipe;
    command.own_process_group = true;
    auto probe = Probe::start(command);
    if (!probe) {
        return std::unexpected(probe.error());
    }
    const auto output = probe->collect(shared);
    if (!output) {
        return std::unexpected(output.error());
    }
    return parse_probe_output(*output);
}

void run_monitor(const ToolPaths& paths, Shared& shared) {
    while (!shared.stop_requested()) {
        auto status = probe_status(paths.tool, paths.home, paths.config_file, shared);
        const auto checked_at = unix_seconds(std::chrono::system_clock::now());
        // A failure's description is dropped: the menu and the page only show
        // whether the daemon answered.
        shared.replace(StatusSnapshot::probed(
            status ? std::optional{std::move(*status)} : std::nullopt, checked_at));
        shared.wait_for_stop(probe_interval);
    }
}

}  // namespace pellamy::desktop
