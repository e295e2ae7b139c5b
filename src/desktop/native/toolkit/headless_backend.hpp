#pragma once

#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/poll_waiter.hpp"

namespace pellamy::desktop::native::toolkit {

// For a machine with no tray host: the loop, menu and icon exist, nothing is
// drawn, and the dashboard is the user's only window.
class HeadlessBackend : public Backend {
public:
    std::expected<std::unique_ptr<Waiter>, core::Failure> make_waiter() override {
        return PollWaiter::create(nullptr);
    }
    std::expected<void, core::Failure> append(const MenuModel&, const MenuEntry&) override {
        return {};
    }
    void entry_changed(const MenuEntry&) override {}
    std::expected<void, core::Failure> show_icon(const TrayIconModel&) override { return {}; }
    std::expected<void, core::Failure> set_tooltip(const TrayIconModel&,
                                                   std::string_view) override {
        return {};
    }
    std::expected<void, core::Failure> set_image(const TrayIconModel&, const Icon&) override {
        return {};
    }
    void remove_icon(const TrayIconModel&) override {}
};

}  // namespace pellamy::desktop::native::toolkit
