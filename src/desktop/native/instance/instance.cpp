// One tray per user and home: the claim, the hand-over to a tray that holds
// it, and the thread on which the holder answers later starts.
#include "desktop/native/instance/instance.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <system_error>

#include "core/descriptors.hpp"
#include "core/named_thread.hpp"
#include "desktop/native/instance/channel.hpp"

namespace pellamy::desktop::native::instance {
namespace {

// A later start waits this long at most for the running tray: a tray that is
// stopped or hung must not keep the desktop's launcher waiting.
constexpr std::chrono::seconds handover_bound{2};
// How soon a start tries again when the holder is quitting.
constexpr std::chrono::milliseconds retry_pause{50};

}  // namespace

std::string home_key(const std::filesystem::path& home) {
    // FNV-1a: stable across runs and builds, which std::hash is not.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char byte : home.native()) {
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    return fmt::format("h{:016x}", hash);
}

core::Failure unanswered() {
    return core::Failure{"Another Pellamy tray for this home does not answer"};
}

int poll_timeout(std::optional<Clock::time_point> deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

Instance::Instance(std::unique_ptr<Channel> channel) : channel_(std::move(channel)) {}

Instance::~Instance() {
    if (thread_.joinable()) {
        const char stop = 's';
        static_cast<void>(::write(stop_write_.get(), &stop, 1));
        thread_.join();
    }
}

void Instance::serve(OpenDashboard open) {
    auto stop = core::open_pipe(core::Blocking::No);
    if (!stop) {
        return;
    }
    stop_read_ = std::move(stop->read);
    stop_write_ = std::move(stop->write);
    open_ = std::move(open);
    try {
        thread_ = core::start_named_thread("desktop-claim", [this] { answer_until_stopped(); });
    } catch (const std::system_error&) {
        // Later starts find the claim and end when it does not answer.
    }
}

void Instance::answer_until_stopped() {
    for (;;) {
        const Wait wait = channel_->wait();
        std::array<pollfd, 2> fds{{{stop_read_.get(), POLLIN, 0}, {wait.fd, wait.events, 0}}};
        if (::poll(fds.data(), fds.size(), poll_timeout(wait.deadline)) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0 || !channel_->answer(open_)) {
            return;
        }
    }
}

std::expected<Claim, core::Failure> claim(const std::filesystem::path& home, bool open_dashboard) {
    const std::string key = home_key(home);
    const Request request = open_dashboard ? Request::Open : Request::Stay;
    const auto deadline = Clock::now() + handover_bound;
#if !defined(__APPLE__)
    bool use_bus = true;
#endif
    for (;;) {
        std::expected<Attempt, core::Failure> attempt = std::unexpected{unanswered()};
#if !defined(__APPLE__)
        if (use_bus) {
            attempt = attempt_bus(key, request, deadline);
            // Without a bus that answers, the socket is the claim.
            use_bus = !attempt || attempt->kind != Attempt::Kind::Unavailable;
        }
        if (!use_bus) {
            attempt = attempt_socket(key, request, deadline);
        }
#else
        attempt = attempt_socket(key, request, deadline);
#endif
        if (!attempt) {
            return std::unexpected{std::move(attempt.error())};
        }
        switch (attempt->kind) {
            case Attempt::Kind::Held:
                return std::make_unique<Instance>(std::move(attempt->channel));
            case Attempt::Kind::HandedOver:
                return HandedOver{};
            case Attempt::Kind::Unavailable:
                return std::unique_ptr<Instance>{};
            case Attempt::Kind::Again:
                break;
        }
        if (Clock::now() + retry_pause >= deadline) {
            return std::unexpected{unanswered()};
        }
        std::this_thread::sleep_for(retry_pause);
    }
}

}  // namespace pellamy::desktop::native::instance
