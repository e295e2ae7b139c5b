#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/failure.hpp"
#include "desktop/shared.hpp"
#include "desktop/tool.hpp"
#include "desktop/web/server.hpp"

namespace pellamy::desktop {

// The status monitor and the dashboard server, started together and stopped
// in order: the monitor first, so that no probe outlives the tray, then the
// server.
class Dashboard {
public:
    // Finds the tool beside the running executable, then starts as below.
    // `config_file` is passed on to the tool only when one was read.
    static std::expected<Dashboard, core::Failure> start(
        std::uint16_t port, const std::filesystem::path& home,
        std::optional<std::filesystem::path> config_file);

    // Creates the shared state, starts the server on `port` and only then the
    // monitor thread "desktop-status". On failure nothing is left running.
    static std::expected<Dashboard, core::Failure> start(ToolPaths paths, std::uint16_t port);

    Dashboard(Dashboard&&) noexcept = default;
    Dashboard& operator=(Dashboard&&) = delete;
    ~Dashboard() { stop(); }

    // Stops and joins the monitor, killing a running probe, then the server.
    // Later calls do nothing.
    void stop();

    const std::string& url() const { return server_->url(); }
    const ToolPaths& paths() const { return paths_; }
    std::shared_ptr<const PublishedStatus> status() const { return shared_->current(); }

private:
    Dashboard(web::Server server, ToolPaths paths, std::shared_ptr<Shared> shared,
              std::thread monitor)
        : server_(std::move(server)),
          paths_(std::move(paths)),
          shared_(std::move(shared)),
          monitor_(std::move(monitor)) {}

    std::optional<web::Server> server_;
    ToolPaths paths_;
    std::shared_ptr<Shared> shared_;
    std::thread monitor_;
};

}  // namespace pellamy::desktop
