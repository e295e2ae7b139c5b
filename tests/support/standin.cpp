#include "support/standin.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/process.hpp"
#include "support/proc.hpp"

namespace pellamy::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in{file};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::optional<pid_t> read_pid(const fs::path& file) {
    std::ifstream in{file};
    pid_t pid = 0;
    return in >> pid ? std::optional{pid} : std::nullopt;
}

}  // namespace

StandIn::StandIn() : log_("PELLAMY_STANDIN_LOG", (dir_.path() / "standin.log").string()) {
    fs::copy_file(fs::path{PELLAMY_SOURCE_DIR} / "tools" / "pellamy", tool());
    fs::permissions(tool(), fs::perms{0755});
    fs::create_directory(home());
}

std::vector<std::vector<std::string>> StandIn::invocations() const {
    std::vector<std::vector<std::string>> calls(1);
    for (auto& line : lines_of(dir() / "standin.log")) {
        if (line == "--end--") {
            calls.emplace_back();
        } else {
            calls.back().push_back(std::move(line));
        }
    }
    calls.pop_back();
    return calls;
}

void StandIn::run(std::string_view subcommand) const {
    auto child = desktop::spawn(desktop::Command{
        .program = tool().string(),
        .args = {tool().string(), "--home", home().string(), std::string{subcommand}},
        .input = desktop::Stdio::Null,
        .output = desktop::Stdio::Null,
        .error = desktop::Stdio::Null});
    if (child) {
        static_cast<void>(child->wait());
    }
}

std::optional<pid_t> StandIn::daemon_pid() const {
    const auto pid = read_pid(home() / ".standin" / "daemon.pid");
    return pid && process_alive(*pid) ? pid : std::nullopt;
}

std::optional<pid_t> StandIn::hanging_probe() const {
    return read_pid(home() / ".standin" / "probe.pid");
}

BrowserRecorder::BrowserRecorder(int status, std::chrono::seconds linger)
    : script_(dir_.path() / "browser"), browser_("BROWSER", script_.string()) {
    std::ostringstream text;
    text << "#!/bin/sh\necho $$ >>'" << (dir_.path() / "pids").string()
         << "'\nprintf '%s\\n' \"$1\" >>'" << (dir_.path() / "urls").string() << "'\n";
    // The same process sleeps, so killing the recorded one ends it.
    if (linger.count() > 0) {
        text << "exec sleep " << linger.count() << "\n";
    }
    text << "exit " << status << "\n";
    write_file(script_, text.str(), fs::perms{0755});
}

BrowserRecorder::~BrowserRecorder() {
    for (const pid_t pid : launchers()) {
        ::kill(pid, SIGKILL);
    }
}

std::vector<std::string> BrowserRecorder::urls() const {
    return lines_of(dir_.path() / "urls");
}

std::vector<pid_t> BrowserRecorder::launchers() const {
    std::vector<pid_t> pids;
    for (const auto& line : lines_of(dir_.path() / "pids")) {
        pids.push_back(std::stoi(line));
    }
    return pids;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return true;
}

// Alive: it exists and has not ended, a zombie being dead already.
bool process_alive(pid_t pid) {
    if (has_proc()) {
        std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
        std::string pid_field, name, state;
        // The name is in parentheses and has no spaces for the programs used here.
        return stat >> pid_field >> name >> state && state != "Z";
    }
    // Without /proc: a child of ours that ended is a zombie until reaped,
    // which waitid tells without reaping it; another process's zombie is
    // gone soon, reaped by its parent or by launchd.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
        return false;
    }
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::size_t thread_count() {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer adds a helper thread of its own when the process first
    // creates one; have it here already so that it is counted before and after.
    static const bool helper_started = [] {
        std::thread{[] {}}.join();
        return true;
    }();
    static_cast<void>(helper_started);
#endif
    // Callers skip without /proc.
    const auto tasks = fs::directory_iterator{"/proc/self/task"};
    return static_cast<std::size_t>(std::distance(fs::begin(tasks), fs::end(tasks)));
}

}  // namespace pellamy::testing
