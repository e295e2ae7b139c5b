#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "core/failure.hpp"

namespace pellamy::config {

// The user's home directory: HOME when set and not empty, else the password database.
std::optional<std::filesystem::path> user_home();

// The per-user configuration file and the service's default home: "config.toml"
// in the project's configuration directory, and its data directory. macOS has
// one folder for both; elsewhere the XDG base directories apply. Both fail
// without a user home.
std::expected<std::filesystem::path, core::Failure> default_path();
std::expected<std::filesystem::path, core::Failure> default_home();

// Against the current directory, without touching the file system: "." and
// repeated separators go, ".." and a trailing separator stay, since only the
// file system could say where ".." leads. An empty path is refused.
std::expected<std::filesystem::path, core::Failure> absolute_lexical(
    const std::filesystem::path& path);

// A path written in the configuration file, made absolute: "~", "~/" and "~\"
// start at the user's home, and relative paths start at the file's directory.
std::expected<std::filesystem::path, core::Failure> resolve_path(
    const std::filesystem::path& value, const std::filesystem::path& config_file);

// Creates the home directory and its parents if needed, restricts it to its
// owner (an existing one too) and returns its canonical path.
std::expected<std::filesystem::path, core::Failure> data_home(const std::filesystem::path& home);

}  // namespace pellamy::config
