#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace pellamy::config {

// A variable's value as raw bytes, whatever its encoding; none when unset.
std::optional<std::string> environment_variable(const char* name);

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_utf8(std::string_view bytes);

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

}  // namespace pellamy::config
