#include "core/descriptors.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace pellamy::core {
namespace {

std::unexpected<std::error_code> last_error() {
    return std::unexpected{std::error_code{errno, std::system_category()}};
}

#if !PELLAMY_LINUX_CALLS
// Another thread may start a child between the open and this call; the spawn
// facility closes every descriptor above 2 in the child, so none leaks there.
std::expected<UniqueFd, std::error_code> close_on_exec(UniqueFd fd, Blocking blocking) {
    if (!fd || ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0) {
        return last_error();
    }
    if (blocking == Blocking::No) {
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
            return last_error();
        }
    }
    return fd;
}
#endif

}  // namespace

// Opening a FIFO for reading would wait for a writer, and a FIFO or a device
// may never end; only regular files count as opened.
ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), open_error_(fd_ ? 0 : errno) {
    struct stat facts {};
    if (fd_ && (::fstat(fd_.get(), &facts) != 0 || !S_ISREG(facts.st_mode))) {
        open_error_ = S_ISDIR(facts.st_mode) ? EISDIR : EINVAL;
        fd_.reset();
    }
}

std::optional<std::string> ReadOnlyFile::read(std::size_t limit) const {
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t count = ::read(fd_.get(), bytes.data() + filled, limit - filled);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

void drain(int fd) noexcept {
    std::array<char, 64> bytes{};
    while (::read(fd, bytes.data(), bytes.size()) > 0) {
    }
}

#if PELLAMY_LINUX_CALLS

std::expected<Pipe, std::error_code> open_pipe(Blocking blocking) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC | (blocking == Blocking::No ? O_NONBLOCK : 0)) != 0) {
        return last_error();
    }
    return Pipe{UniqueFd{ends[0]}, UniqueFd{ends[1]}};
}

std::expected<UniqueFd, std::error_code> open_stream_socket(int family) {
    UniqueFd fd{::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (!fd) {
        return last_error();
    }
    return fd;
}

std::expected<UniqueFd, std::error_code> accept_connection(int listener) {
    UniqueFd fd{::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
    if (!fd) {
        return last_error();
    }
    return fd;
}

#else

std::expected<Pipe, std::error_code> open_pipe(Blocking blocking) {
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) != 0) {
        return last_error();
    }
    auto read = close_on_exec(UniqueFd{ends[0]}, blocking);
    auto write = close_on_exec(UniqueFd{ends[1]}, blocking);
    if (!read || !write) {
        return std::unexpected{read ? write.error() : read.error()};
    }
    return Pipe{std::move(*read), std::move(*write)};
}

std::expected<UniqueFd, std::error_code> open_stream_socket(int family) {
    return close_on_exec(UniqueFd{::socket(family, SOCK_STREAM, 0)}, Blocking::No);
}

std::expected<UniqueFd, std::error_code> accept_connection(int listener) {
    auto fd = close_on_exec(UniqueFd{::accept(listener, nullptr, nullptr)}, Blocking::No);
#if defined(__APPLE__)
    // macOS has no MSG_NOSIGNAL: a write to a peer that left must fail with
    // EPIPE rather than end the tray.
    const int on = 1;
    if (fd && ::setsockopt(fd->get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0) {
        return last_error();
    }
#endif
    return fd;
}

#endif

}  // namespace pellamy::core
