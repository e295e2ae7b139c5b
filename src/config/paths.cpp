#include "config/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ranges>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/input.hpp"
#include "core/unique_fd.hpp"

namespace pellamy::config {
namespace {

std::optional<std::filesystem::path> password_database_home() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path{found->pw_dir};
}

// An XDG base directory: the variable when it holds an absolute path, else the
// fallback below the user's home.
std::optional<std::filesystem::path> base_dir(const char* variable,
                                              const std::filesystem::path& fallback) {
    if (const auto value = environment_variable(variable); value && value->starts_with('/')) {
        return std::filesystem::path{*value};
    }
    auto home = user_home();
    if (!home) {
        return std::nullopt;
    }
    return *home / fallback;
}

// Where the project keeps its configuration and its data; none without a user home.
std::optional<std::filesystem::path> project_dir(FolderConvention convention,
                                                 const char* xdg_variable,
                                                 const std::filesystem::path& xdg_fallback) {
    if (convention == FolderConvention::Xdg) {
        auto base = base_dir(xdg_variable, xdg_fallback);
        return base ? std::optional{*base / "pellamy"} : std::nullopt;
    }
    auto home = user_home();
    if (!home) {
        return std::nullopt;
    }
    return *home / "Library" / "Application Support" / "app.pellamy.pellamy";
}

std::optional<std::filesystem::path> project_config_dir(FolderConvention convention) {
    return project_dir(convention, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> project_data_dir(FolderConvention convention) {
    return project_dir(convention, "XDG_DATA_HOME", ".local/share");
}

// The path without its last component; none for the root or a lone name.
std::optional<std::filesystem::path> lexical_parent(const std::filesystem::path& path) {
    std::string_view text = path.native();
    while (text.size() > 1 && text.ends_with('/')) {
        text.remove_suffix(1);
    }
    const std::size_t slash = text.rfind('/');
    if (text == "/" || slash == std::string_view::npos) {
        return std::nullopt;
    }
    return std::filesystem::path{std::string{text.substr(0, slash == 0 ? 1 : slash)}};
}

// "storage operation failed", then the system's reason, so that the user
// sees what went wrong; the Io error stays the cause.
core::Failure storage_failure(std::error_code code) {
    auto error = core::Error::io(code);
    std::string text = error.display() + ": " + code.message();
    return core::Failure{std::move(text), std::move(error)};
}

std::error_code last_error() {
    return {errno, std::system_category()};
}

core::Failure no_directory() {
    return core::Failure{"OS configuration directory"};
}

std::expected<std::filesystem::path, core::Failure> expand_tilde(
    const std::filesystem::path& value) {
    const std::string& text = value.native();
    const bool lone = text == "~";
    if (!lone && !text.starts_with("~/") && !text.starts_with("~\\")) {
        return value;  // ~user/x included: only the current user's home is known
    }
    auto home = user_home();
    if (!home) {
        return std::unexpected{core::Failure{"Cannot resolve the user home directory"}};
    }
    return lone ? *home : *home / text.substr(2);
}

}  // namespace

std::optional<std::filesystem::path> user_home() {
    if (auto home = environment_variable("HOME"); home && !home->empty()) {
        return std::filesystem::path{std::move(*home)};
    }
    return password_database_home();
}

FolderConvention system_convention() {
#if defined(__APPLE__)
    return FolderConvention::MacOs;
#else
    return FolderConvention::Xdg;
#endif
}

std::expected<std::filesystem::path, core::Failure> default_path(FolderConvention convention) {
    auto directory = project_config_dir(convention);
    if (!directory) {
        return std::unexpected{no_directory()};
    }
    return *directory / "config.toml";
}

std::expected<std::filesystem::path, core::Failure> default_home(FolderConvention convention) {
    auto directory = project_data_dir(convention);
    if (!directory) {
        return std::unexpected{no_directory()};
    }
    return std::move(*directory);
}

std::expected<std::filesystem::path, core::Failure> absolute_lexical(
    const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.empty()) {
        return std::unexpected{core::Failure{"cannot make an empty path absolute"}};
    }
    std::string result = "/";
    if (!text.starts_with('/')) {
        std::error_code error;
        result = std::filesystem::current_path(error).native();
        if (error) {
            return std::unexpected{core::Failure{error.message()}};
        }
    }
    for (const auto part : std::views::split(text, '/')) {
        const std::string_view name{part.begin(), part.end()};
        if (name.empty() || name == ".") {
            continue;
        }
        if (!result.ends_with('/')) {
            result += '/';
        }
        result += name;
    }
    if (text.ends_with('/') && !result.ends_with('/')) {
        result += '/';
    }
    return std::filesystem::path{std::move(result)};
}

std::expected<std::filesystem::path, core::Failure> resolve_path(
    const std::filesystem::path& value, const std::filesystem::path& config_file) {
    const auto expanded = expand_tilde(value);
    if (!expanded) {
        return expanded;
    }
    if (expanded->native().starts_with('/')) {
        return absolute_lexical(*expanded);
    }
    const auto directory = lexical_parent(config_file);
    if (!directory) {
        return std::unexpected{core::Failure{"Configuration has no parent directory"}};
    }
    return absolute_lexical(*directory / *expanded);
}

std::expected<std::filesystem::path, core::Failure> data_home(const std::filesystem::path& home) {
    // The system reads a path only up to a NUL byte (TOML strings may hold
    // one), so it would prepare another directory than the one configured.
    if (home.native().find('\0') != std::string::npos) {
        return std::unexpected{storage_failure(std::make_error_code(std::errc::invalid_argument))};
    }
    std::error_code error;
    if (const auto parent = lexical_parent(home)) {
        std::filesystem::create_directories(*parent, error);  // mode 0777 less the umask
        // A file in the way: libc++ says it exists, the system and libstdc++
        // that it is not a directory; the user reads the same on every system.
        if (error == std::errc::file_exists) {
            error = std::make_error_code(std::errc::not_a_directory);
        }
        if (error) {
            return std::unexpected{storage_failure(error)};
        }
    }
    // Owner-only from the start; a home that already exists, even one the
    // path reaches through "..", keeps its mode.
    const bool created = ::mkdir(home.c_str(), S_IRWXU) == 0;
    if (!created && errno != EEXIST) {
        return std::unexpected{storage_failure(last_error())};
    }
    // Opened to prove it can be read; a new one through no link, so that the
    // mode is set on the directory just made.
    const core::UniqueFd directory{
        ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (created ? O_NOFOLLOW : 0))};
    // The umask may have taken some of the owner's own bits.
    if (!directory || (created && ::fchmod(directory.get(), S_IRWXU) != 0)) {
        return std::unexpected{storage_failure(last_error())};
    }
    auto canonical = std::filesystem::canonical(home, error);
    if (error) {
        return std::unexpected{storage_failure(error)};
    }
    return canonical;
}

}  // namespace pellamy::config
