/*
 * Finds the command-line tool to run and builds its command line. running_executable reports the
 * path the process was started by, through _NSGetExecutablePath on macOS builds without
 * PELLAMY_LINUX_CALLS and otherwise through the auxiliary vector, falling back to /proc/self/exe;
 * tool_for maps a tray executable to the "pellamy" file beside it; and tool_command assembles the
 * arguments for one subcommand.
 */
#include "desktop/tool.hpp"

#if !PELLAMY_LINUX_CALLS && defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#include <string>
#else
#include <sys/auxv.h>
#endif

namespace pellamy::desktop {

namespace fs = std::filesystem;

#if !PELLAMY_LINUX_CALLS && defined(__APPLE__)

std::expected<fs::path, core::Failure> running_executable() {
    // The path as started, links kept; it may hold "." or "..".
    std::uint32_t size = 1024;
    std::string started(size, '\0');
    // A nonzero result means the buffer was too small; the loop retries with the size the call
    // reported.
    while (::_NSGetExecutablePath(started.data(), &size) != 0) {
        started.assign(size, '\0');  // too small: size now holds what it needs
    }
    // The buffer is larger than the path, so the text ends at the first NUL.
    started.resize(started.find('\0'));
    std::error_code error;
    fs::path absolute = fs::absolute(started, error);
    if (error) {
        return std::unexpected(core::Failure::from_code(error.message(), error));
    }
    return absolute;
}

#else

// POSIX has no call for this; the POSIX build on Linux uses Linux's.
std::expected<fs::path, core::Failure> running_executable() {
    // The path given to exec, as started; /proc/self/exe would resolve links.
    std::error_code error;
    // getauxval returns 0 when the entry is absent; a relative path is made absolute against the
    // current working directory.
    if (const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN))) {
        fs::path absolute = fs::absolute(started, error);
        if (!error) {
            return absolute;
        }
    }
    // Used when AT_EXECFN is absent or absolute fails.
    fs::path resolved = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected(core::Failure::from_code(error.message(), error));
    }
    return resolved;
}

#endif

std::expected<fs::path, core::Failure> tool_for(const fs::path& executable) {
    // stem() drops any extension; any other name means the running program is the tool itself.
    if (executable.filename().stem() != "pellamy-tray") {
        return executable;
    }
    fs::path beside = executable;
    beside.replace_filename("pellamy");
    std::error_code error;
    // A missing path, a directory or a status error all give the same failure.
    if (!fs::is_regular_file(fs::status(beside, error)) || error) {
        return std::unexpected(core::Failure{"Keep the Pellamy CLI beside the tray executable"});
    }
    return beside;
}

std::expected<fs::path, core::Failure> locate_tool() {
    const auto executable = running_executable();
    if (!executable) {
        return executable;
    }
    return tool_for(*executable);
}

Command tool_command(const fs::path& tool, const fs::path& home,
                     const std::optional<fs::path>& config_file, std::string_view subcommand) {
    // Argument zero repeats the tool path.
    Command command{.program = tool.native(), .args = {tool.native()}};
    if (config_file) {
        command.args.insert(command.args.end(), {"--config", config_file->native()});
    }
    command.args.insert(command.args.end(), {"--home", home.native(), std::string{subcommand}});
    command.input = Stdio::Null;
    command.error = Stdio::Null;
    return command;
}

}  // namespace pellamy::desktop
