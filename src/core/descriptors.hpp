#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/unique_fd.hpp"

namespace pellamy::core {

// Every descriptor the tray opens is close-on-exec, so that a child started by
// any thread inherits only its standard streams. Where the system cannot set
// the flag in the call that opens it, it is set right after.

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

enum class Blocking : bool { Yes, No };

std::expected<Pipe, std::error_code> open_pipe(Blocking blocking = Blocking::Yes);

// Reads a non-blocking descriptor until nothing is left, dropping the bytes.
void drain(int fd) noexcept;

// A non-blocking TCP socket of the family, not yet bound.
std::expected<UniqueFd, std::error_code> open_stream_socket(int family);

// The next connection waiting on a listening socket, non-blocking. Fails with
// errno's value, EAGAIN when none waits.
std::expected<UniqueFd, std::error_code> accept_connection(int listener);

// A regular file opened for reading without waiting (close-on-exec), closed
// when the object goes.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path);

    // The errno of a failed open (EISDIR for a directory, EINVAL for a FIFO,
    // socket or device), zero when the file is open.
    int open_error() const { return open_error_; }

    // Up to `limit` bytes, or none on a read failure.
    std::optional<std::string> read(std::size_t limit) const;

private:
    core::UniqueFd fd_;
    int open_error_;
};

}  // namespace pellamy::core
