/*
 * Starts the dashboard: a web server that answers each request with the latest published status
 * JSON, and a named thread that runs run_monitor against the same Shared state. stop() winds both
 * down.
 */
#include "desktop/dashboard.hpp"

#include <system_error>

#include "core/named_thread.hpp"
#include "desktop/probe.hpp"

namespace pellamy::desktop {
namespace {

void monitor_thread(const ToolPaths& paths, const std::shared_ptr<Shared>& shared) noexcept {
    try {
        // Because this function is noexcept, an exception that escaped it would call
        // std::terminate, so every exception is caught here.
        run_monitor(paths, *shared);
    } catch (...) {
        // A failed monitor leaves the last snapshot in place; the tray goes on.
    }
}

}  // namespace

std::expected<Dashboard, core::Failure> Dashboard::start(
    std::uint16_t port, const std::filesystem::path& home,
    std::optional<std::filesystem::path> config_file) {
    auto tool = locate_tool();
    if (!tool) {
        return std::unexpected{std::move(tool.error())};
    }
    return start(ToolPaths{std::move(*tool), home, std::move(config_file)}, port);
}

std::expected<Dashboard, core::Failure> Dashboard::start(ToolPaths paths, std::uint16_t port) {
    auto shared = Shared::create();
    // An aliasing pointer into the published status: its JSON is sent as it stands.
    auto server = web::Server::start(port, [shared] {
        auto status = shared->current();
        return std::shared_ptr<const std::string>{status, &status->json};
    });
    if (!server) {
        return std::unexpected{core::Failure::from_code(server.error().message(), server.error())};
    }
    try {
        auto monitor = core::start_named_thread("desktop-status",
                                                [paths, shared] { monitor_thread(paths, shared); });
        return Dashboard{std::move(*server), std::move(paths), std::move(shared),
                         std::move(monitor)};
    } catch (const std::system_error& failure) {
        return std::unexpected{core::Failure::from_code(failure.code().message(), failure.code())};
    }
}

void Dashboard::stop() {
    if (monitor_.joinable()) {
        // join waits until run_monitor returns, which request_stop asks for. After the join
        // monitor_ is no longer joinable, so a later call skips this block.
        shared_->request_stop();
        monitor_.join();
    }
    shared_.reset();
    server_.reset();
}

}  // namespace pellamy::desktop
