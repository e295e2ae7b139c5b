// The claim as a Unix socket: on Linux an abstract name, which no file backs
// and which goes with the process; elsewhere a file in the user's temporary
// folder, removed at quit and taken over when a crashed tray left it behind.
// Anyone may bind such a name, so both ends check the other's user id.
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/descriptors.hpp"
#include "desktop/native/instance/channel.hpp"

namespace pellamy::desktop::native::instance {
namespace {

// A silent peer holds the instance thread this long at most.
constexpr std::chrono::milliseconds request_bound{500};
// After a failed accept (out of descriptors) the listener rests this long.
constexpr std::chrono::milliseconds accept_pause{100};

#if PELLAMY_LINUX_CALLS
constexpr int send_flags = MSG_NOSIGNAL;
#elif defined(__APPLE__)
constexpr int send_flags = 0;  // SO_NOSIGPIPE on the socket instead
#else
// The POSIX build on Linux has no SO_NOSIGPIPE: a peer that left must still
// fail the send rather than end the tray.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-pragma"
constexpr int send_flags = MSG_NOSIGNAL;
#pragma clang diagnostic pop
#endif

struct Address {
    sockaddr_un address{};
    socklen_t length = 0;
    std::string file;  // empty for an abstract name
};

#if !PELLAMY_LINUX_CALLS
std::optional<std::filesystem::path> user_temp_dir() {
#if defined(__APPLE__)
    // Per user and private to them, unlike /tmp.
    std::array<char, 1024> folder{};
    const std::size_t size = ::confstr(_CS_DARWIN_USER_TEMP_DIR, folder.data(), folder.size());
    if (size == 0 || size > folder.size()) {
        return std::nullopt;
    }
    return std::filesystem::path{folder.data()};
#else
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* folder = std::getenv(variable);
        if (folder != nullptr && *folder != '\0') {
            return std::filesystem::path{folder};
        }
    }
    return std::filesystem::path{"/tmp"};
#endif
}
#endif

std::optional<Address> address_for(const std::string& key) {
    Address result;
    result.address.sun_family = AF_UNIX;
#if PELLAMY_LINUX_CALLS
    const std::string name = fmt::format("pellamy-tray/{}/{}", ::getuid(), key);
    if (name.size() + 1 > sizeof result.address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(result.address.sun_path + 1, name.data(), name.size());
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
#else
    const auto folder = user_temp_dir();
    if (!folder) {
        return std::nullopt;
    }
    result.file = (*folder / fmt::format("pellamy-tray-{}.sock", key)).string();
    if (result.file.size() + 1 > sizeof result.address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(result.address.sun_path, result.file.c_str(), result.file.size() + 1);
    result.length = static_cast<socklen_t>(sizeof result.address);
#endif
    return result;
}

const sockaddr* as_sockaddr(const Address& address) {
    return reinterpret_cast<const sockaddr*>(&address.address);
}

bool peer_is_this_user(int fd) {
#if defined(__APPLE__)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0) {
        return false;
    }
#else
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    const uid_t uid = credentials.uid;
#endif
    return uid == ::getuid();
}

// One byte from a non-blocking socket by the deadline; none on silence or an end.
std::optional<char> read_byte(int fd, Clock::time_point deadline) {
    pollfd readable{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&readable, 1, poll_timeout(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return std::nullopt;
    }
}

bool send_byte(int fd, char byte) {
    return ::send(fd, &byte, 1, send_flags) == 1;
}

class SocketChannel final : public Channel {
public:
    SocketChannel(core::UniqueFd listener, std::string file)
        : listener_(std::move(listener)), file_(std::move(file)) {}
    ~SocketChannel() override {
        if (!file_.empty()) {
            ::unlink(file_.c_str());
        }
    }

    Wait wait() override {
        if (resting_until_) {
            return Wait{-1, 0, resting_until_};
        }
        return Wait{listener_.get(), POLLIN, std::nullopt};
    }

    bool answer(const OpenDashboard& open) override {
        if (resting_until_ && Clock::now() < *resting_until_) {
            return true;
        }
        resting_until_.reset();
        for (;;) {
            auto peer = core::accept_connection(listener_.get());
            if (!peer) {
                const int error = peer.error().value();
                if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR &&
                    error != ECONNABORTED) {
                    resting_until_ = Clock::now() + accept_pause;
                }
                return true;
            }
            answer_peer(peer->get(), open);
        }
    }

private:
    static void answer_peer(int peer, const OpenDashboard& open) {
        if (!peer_is_this_user(peer)) {
            return;
        }
        const auto request = read_byte(peer, Clock::now() + request_bound);
        if (!request) {
            return;
        }
        const bool done = *request != static_cast<char>(Request::Open) || open();
        static_cast<void>(send_byte(peer, done ? reply_done : reply_ending));
    }

    core::UniqueFd listener_;
    std::string file_;
    std::optional<Clock::time_point> resting_until_;
};

Attempt again() {
    return Attempt{Attempt::Kind::Again, nullptr};
}

Attempt unavailable() {
    return Attempt{Attempt::Kind::Unavailable, nullptr};
}

// Asks the socket's holder to take the request.
std::expected<Attempt, core::Failure> hand_over(const Address& address, Request request,
                                                Clock::time_point deadline) {
    auto client = core::open_stream_socket(AF_UNIX);
    if (!client) {
        return unavailable();
    }
#if defined(__APPLE__)
    const int on = 1;
    ::setsockopt(client->get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    if (::connect(client->get(), as_sockaddr(address), address.length) != 0) {
        const int error = errno;
        // Refused: bound but not yet listening, or a file a crashed tray left.
        if (error == ECONNREFUSED && !address.file.empty()) {
            ::unlink(address.file.c_str());
        }
        const bool passing = error == ECONNREFUSED || error == EAGAIN || error == ENOENT;
        return passing ? again() : unavailable();
    }
    if (!peer_is_this_user(client->get())) {
        return unavailable();
    }
    if (!send_byte(client->get(), static_cast<char>(request))) {
        return again();
    }
    const auto reply = read_byte(client->get(), deadline);
    if (!reply && Clock::now() >= deadline) {
        return std::unexpected{unanswered()};
    }
    if (reply == reply_done) {
        return Attempt{Attempt::Kind::HandedOver, nullptr};
    }
    return again();
}

}  // namespace

std::expected<Attempt, core::Failure> attempt_socket(const std::string& key, Request request,
                                                     Clock::time_point deadline) {
    const auto address = address_for(key);
    auto listener = core::open_stream_socket(AF_UNIX);
    if (!address || !listener) {
        return unavailable();
    }
    if (::bind(listener->get(), as_sockaddr(*address), address->length) != 0) {
        return errno == EADDRINUSE ? hand_over(*address, request, deadline) : unavailable();
    }
    if (::listen(listener->get(), SOMAXCONN) != 0) {
        if (!address->file.empty()) {
            ::unlink(address->file.c_str());
        }
        return unavailable();
    }
    return Attempt{Attempt::Kind::Held,
                   std::make_unique<SocketChannel>(std::move(*listener), address->file)};
}

}  // namespace pellamy::desktop::native::instance
