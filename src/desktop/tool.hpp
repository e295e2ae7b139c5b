#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "desktop/process.hpp"

namespace pellamy::desktop {

// What every run of the command-line tool is given.
struct ToolPaths {
    std::filesystem::path tool;
    std::filesystem::path home;
    std::optional<std::filesystem::path> config_file;  // only when a file was read
};

// The path by which the running executable was started, made absolute,
// symbolic links left as they are.
std::expected<std::filesystem::path, core::Failure> running_executable();

// The command-line tool for an executable at `executable`: the regular file
// "pellamy" beside a "pellamy-tray", or else the executable itself.
std::expected<std::filesystem::path, core::Failure> tool_for(
    const std::filesystem::path& executable);

// tool_for(running_executable()).
std::expected<std::filesystem::path, core::Failure> locate_tool();

// `tool` [--config FILE] --home DIR SUBCOMMAND, standard input and error on
// the null device; standard output is left for the caller to choose.
Command tool_command(const std::filesystem::path& tool, const std::filesystem::path& home,
                     const std::optional<std::filesystem::path>& config_file,
                     std::string_view subcommand);

}  // namespace pellamy::desktop
