#include <fmt/format.h>
#if PELLAMY_LINUX_CALLS || !defined(__APPLE__)
#include <malloc.h>
#endif

#include <cstdio>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "desktop/dashboard.hpp"
#include "desktop/native/instance/instance.hpp"
#include "desktop/native/toolkit/signals.hpp"
#include "desktop/native/tray/run.hpp"
#include "startup.hpp"

namespace {

using pellamy::core::Failure;

// One tray per home: a later start hands over to the running one and ends.
// Else the monitor and the dashboard, then the tray until the user quits.
std::expected<void, Failure> run_tray(const pellamy::StartupSettings& settings) {
    // Once, before the first text is translated.
    pellamy::i18n::language_cell().set(settings.language);
    namespace instance = pellamy::desktop::native::instance;
    auto claim = instance::claim(settings.home, settings.open_browser);
    if (!claim) {
        return std::unexpected{std::move(claim.error())};
    }
    if (std::holds_alternative<instance::HandedOver>(*claim)) {
        return {};
    }
    const auto& held = std::get<std::unique_ptr<instance::Instance>>(*claim);
    auto dashboard =
        pellamy::desktop::Dashboard::start(settings.port, settings.home, settings.config_file);
    if (!dashboard) {
        return std::unexpected{std::move(dashboard.error())};
    }
    return pellamy::desktop::native::tray::run(std::move(*dashboard), settings.open_browser,
                                               [&held](std::function<bool()> open) {
                                                   if (held) {
                                                       held->serve(std::move(open));
                                                   }
                                               });
}

}  // namespace

int main(int argc, char** argv) {
#if PELLAMY_LINUX_CALLS || !defined(__APPLE__)
    // A fixed threshold: glibc would otherwise raise it after the first runaway
    // probe output and keep that much memory resident for the rest of the day.
    // POSIX has no such setting; the POSIX build on Linux uses glibc's too.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // One arena for all threads: the tray's few threads allocate little, and
    // each further arena keeps its own heap resident.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Before any thread starts, so every thread inherits the mask and the
    // event loop alone receives these signals.
    pellamy::desktop::native::toolkit::block_termination_signals();

    std::vector<std::string_view> arguments;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        arguments.emplace_back(argv[i]);
    }
    auto startup = pellamy::Startup::begin(arguments);

    const auto args = pellamy::parse_command_line(argc, argv);
    if (!args) {
        return args.error().status;
    }
    const auto settings = std::move(startup).settle(*args);
    const auto ran = settings ? run_tray(*settings) : std::unexpected{settings.error()};
    if (!ran) {
        fmt::print(stderr, "Pellamy tray: {}\n", ran.error().message);
        return 1;
    }
    return 0;
}
