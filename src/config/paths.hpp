#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "core/failure.hpp"

namespace pellamy::config {

// The user's home directory: HOME when set and not empty, else the password database.
std::optional<std::filesystem::path> user_home();

// Where the project keeps its configuration and its data. macOS has one folder
// for both; elsewhere the XDG base directories apply. None without a user home.
std::optional<std::filesystem::path> project_config_dir();
std::optional<std::filesystem::path> project_data_dir();

// The per-user configuration file, "config.toml" in the project configuration directory.
std::expected<std::filesystem::path, core::Failure> default_path();

// The per-user home of the service, the project data directory.
std::expected<std::filesystem::path, core::Failure> default_home();

// Against the current directory, without touching the file system: "." and
// repeated separators go, ".." and a trailing separator stay, since only the
// file system could say where ".." leads. An empty path is refused.
std::expected<std::filesystem::path, core::Failure> absolute_lexical(
    const std::filesystem::path& path);

// The path without its last component; none for the root or a lone name.
std::optional<std::filesystem::path> lexical_parent(const std::filesystem::path& path);

// A path written in the configuration file, made absolute: "~", "~/" and "~\"
// start at the user's home, and relative paths start at the file's directory.
std::expected<std::filesystem::path, core::Failure> resolve_path(
    const std::filesystem::path& value, const std::filesystem::path& config_file);

// Creates the home directory and its parents if needed, restricts it to its
// owner (an existing one too) and returns its canonical path.
std::expected<std::filesystem::path, core::Failure> data_home(const std::filesystem::path& home);

}  // namespace pellamy::config
