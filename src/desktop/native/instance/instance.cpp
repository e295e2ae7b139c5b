// One tray per user and home: the claims, the hand-over to a tray that holds
// them, and the thread on which the holder answers later starts.
#include "desktop/native/instance/instance.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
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

Instance::Instance(std::unique_ptr<Channel> socket, std::unique_ptr<Channel> bus)
    : socket_(std::move(socket)), bus_(std::move(bus)) {}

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
    // A channel lost for good is left alone while the other still answers.
    std::array<Channel*, 2> live{socket_.get(), bus_.get()};
    while (std::ranges::any_of(live, [](const Channel* channel) { return channel != nullptr; })) {
        std::array<pollfd, 3> fds{{{stop_read_.get(), POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}}};
        std::optional<Clock::time_point> deadline;
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (live[i] == nullptr) {
                continue;
            }
            const Wait wait = live[i]->wait();
            fds[i + 1] = pollfd{wait.fd, wait.events, 0};
            if (wait.deadline && (!deadline || *wait.deadline < *deadline)) {
                deadline = wait.deadline;
            }
        }
        if (::poll(fds.data(), fds.size(), poll_timeout(deadline)) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        for (Channel*& channel : live) {
            if (channel != nullptr && !channel->answer(open_)) {
                channel = nullptr;
            }
        }
    }
}

namespace {

// What one round at both claims found: handed over, try again, or held,
// with whichever claims this start got.
struct Round {
    Attempt::Kind kind;
    std::unique_ptr<Channel> socket;
    std::unique_ptr<Channel> bus;
};

// One try at both claims, the socket first: binding it is atomic and needs no
// bus, so of two starts at once one holds it and the other hands over. Again:
// the holder is quitting or not yet listening.
std::expected<Round, core::Failure> claim_once(const std::string& key, Request request,
                                               Clock::time_point deadline) {
    auto socket = attempt_socket(key, request, deadline);
    if (!socket) {
        return std::unexpected{std::move(socket.error())};
    }
    if (socket->kind == Attempt::Kind::HandedOver || socket->kind == Attempt::Kind::Again) {
        return Round{socket->kind, nullptr, nullptr};
    }
    // Held, or another user's socket under the name.
    Round round{Attempt::Kind::Held, std::move(socket->channel), nullptr};
#if !defined(__APPLE__)
    auto bus = attempt_bus(key, request, deadline);
    if (!bus) {
        return std::unexpected{std::move(bus.error())};
    }
    switch (bus->kind) {
        case Attempt::Kind::HandedOver:
        case Attempt::Kind::Again:
            return Round{bus->kind, nullptr, nullptr};
        case Attempt::Kind::Stalled:
            // Every tray holds the socket, unless another user's socket had the
            // name when it started: holding the socket here, this start knows
            // no tray runs. Without it, only the bus could tell.
            if (!round.socket) {
                return std::unexpected{unanswered()};
            }
            break;
        case Attempt::Kind::Held:
        case Attempt::Kind::Unavailable:
            break;
    }
    round.bus = std::move(bus->channel);
#endif
    return round;
}

}  // namespace

std::expected<Claim, core::Failure> claim(const std::filesystem::path& home, bool open_dashboard) {
    const std::string key = home_key(home);
    const Request request = open_dashboard ? Request::Open : Request::Stay;
    const auto deadline = Clock::now() + handover_bound;
    for (;;) {
        auto round = claim_once(key, request, deadline);
        if (!round) {
            return std::unexpected{std::move(round.error())};
        }
        if (round->kind == Attempt::Kind::HandedOver) {
            return HandedOver{};
        }
        if (round->kind == Attempt::Kind::Held) {
            if (!round->socket && !round->bus) {
                return std::unique_ptr<Instance>{};
            }
            return std::make_unique<Instance>(std::move(round->socket), std::move(round->bus));
        }
        if (Clock::now() + retry_pause >= deadline) {
            return std::unexpected{unanswered()};
        }
        std::this_thread::sleep_for(retry_pause);
    }
}

}  // namespace pellamy::desktop::native::instance
