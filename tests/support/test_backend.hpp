#pragma once

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/poll_waiter.hpp"

namespace pellamy::testing {

namespace toolkit = desktop::native::toolkit;

// A tray backend for tests: records every call as one line of text, refuses
// chosen operations on demand and clicks menu items as a user would.
//
// The lines: "append MENU ENTRY", "change ENTRY \"TEXT\" enabled|disabled",
// "show MENU \"TOOLTIP\" template|colour", "tooltip \"TEXT\"",
// "image template|colour", "remove", "notice \"SUMMARY\" \"BODY\" [action ENTRY
// \"TEXT\"] new|in place", "withdraw". Refused calls are recorded too.
class TestBackend final : public toolkit::Backend, private toolkit::PollSource {
public:
    enum class Operation { Append, ShowIcon, SetTooltip, SetImage };

    void fail(Operation operation, bool failing = true);

    const std::vector<std::string>& calls() const { return calls_; }
    // The icon currently shown, or null.
    const toolkit::TrayIconModel* icon() const { return shown_; }

    // Activates the item the way a click does: only an enabled item of the
    // shown icon's menu. Returns whether the menu event was emitted.
    bool click(std::string_view id);
    // Clicks the shown menu's item with this text.
    bool click_text(std::string_view text);

    // Queues a step to run in a later round of the event loop, just before it
    // sleeps, as a user acting between events would: one step a round, in order.
    void then(std::function<void()> step);

    std::expected<std::unique_ptr<toolkit::Waiter>, core::Failure> make_waiter() override;

    std::expected<void, core::Failure> append(const toolkit::MenuModel& menu,
                                              const toolkit::MenuEntry& entry) override;
    void entry_changed(const toolkit::MenuEntry& entry) override;
    std::expected<void, core::Failure> show_icon(const toolkit::TrayIconModel& icon) override;
    std::expected<void, core::Failure> set_tooltip(const toolkit::TrayIconModel& icon,
                                                   std::string_view tooltip) override;
    std::expected<void, core::Failure> set_image(const toolkit::TrayIconModel& icon,
                                                 const toolkit::Icon& image) override;
    void remove_icon(const toolkit::TrayIconModel& icon) override;
    void show_notice(const toolkit::NoticeModel& notice, bool replace) override;
    void withdraw_notice(const toolkit::NoticeModel& notice) override;

private:
    void prepare_poll(toolkit::PollRequest& request) override;
    void dispatch_poll(std::span<const pollfd>) override {}

    std::expected<void, core::Failure> record(Operation operation, std::string call);

    std::set<Operation> failing_;
    std::deque<std::function<void()>> steps_;
    std::vector<std::string> calls_;
    const toolkit::TrayIconModel* shown_ = nullptr;
};

}  // namespace pellamy::testing
