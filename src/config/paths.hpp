#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "core/failure.hpp"

namespace pellamy::config {

// The user's home directory: HOME when set and not empty, else the password database.
std::optional<std::filesystem::path> user_home();

// How a system lays out its per-user folders: the XDG base directories, or
// macOS's one folder under "Library/Application Support" for configuration
// and data alike.
enum class FolderConvention : std::uint8_t { Xdg, MacOs };

// The convention of the system the program was built for.
FolderConvention system_convention();

// The per-user configuration file and the service's default home: "config.toml"
// in the project's configuration directory, and its data directory. Both fail
// without a user home.
std::expected<std::filesystem::path, core::Failure> default_path(
    FolderConvention convention = system_convention());
std::expected<std::filesystem::path, core::Failure> default_home(
    FolderConvention convention = system_convention());

// Against the current directory, without touching the file system: "." and
// repeated separators go, ".." and a trailing separator stay, since only the
// file system could say where ".." leads. An empty path is refused.
std::expected<std::filesystem::path, core::Failure> absolute_lexical(
    const std::filesystem::path& path);

// A path written in the configuration file, made absolute: "~", "~/" and "~\"
// start at the user's home, and relative paths start at the file's directory.
std::expected<std::filesystem::path, core::Failure> resolve_path(
    const std::filesystem::path& value, const std::filesystem::path& config_file);

// Creates the home directory and its parents if needed, the home itself for
// its owner only, and returns its canonical path. An existing home is used as
// it is, but must open for reading. Failures name the system's reason.
std::expected<std::filesystem::path, core::Failure> data_home(const std::filesystem::path& home);

}  // namespace pellamy::config
