/*
 * Implements the recording tray backend. Backend calls that return an expected go through record,
 * which logs one text line and refuses the operations switched on by fail; the other calls log
 * their line directly. show_icon keeps a pointer to the icon it accepted, so click and click_text
 * search that icon's menu; remove_icon drops the pointer again. The backend is also its own poll
 * source: make_waiter hands it to a PollWaiter, and each prepare_poll round runs one step queued
 * by then.
 */
#include "support/test_backend.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "desktop/native/toolkit/menu.hpp"

namespace pellamy::testing {
namespace {

using core::Failure;
using toolkit::IconStyle;

// Only Template maps to "template"; every other style is logged as "colour".
const char* style_name(IconStyle style) {
    return style == IconStyle::Template ? "template" : "colour";
}

}  // namespace

// failing_ is a set, so marking an operation twice, or clearing one never marked, changes nothing.
void TestBackend::fail(Operation operation, bool failing) {
    if (failing) {
        failing_.insert(operation);
    } else {
        failing_.erase(operation);
    }
}

bool TestBackend::click(std::string_view id) {
    if (shown_ == nullptr) {
        return false;
    }
    const auto& entries = shown_->menu->entries;
    // An entry qualifies only when its id matches and it is neither a separator nor disabled. With
    // no shown icon, or no qualifying entry, nothing is emitted and false comes back.
    const bool clickable = std::ranges::any_of(entries, [id](const auto& entry) {
        return entry->id == id && !entry->separator && entry->enabled;
    });
    if (clickable) {
        toolkit::emit_menu_event({std::string{id}});
    }
    return clickable;
}

bool TestBackend::click_text(std::string_view text) {
    if (shown_ == nullptr) {
        return false;
    }
    const auto& entries = shown_->menu->entries;
    const auto found =
        std::ranges::find_if(entries, [text](const auto& entry) { return entry->text == text; });
    // Only the first entry with that text is tried; if click refuses it, no later entry with the
    // same text is considered.
    return found != entries.end() && click((*found)->id);
}

void TestBackend::then(std::function<void()> step) {
    steps_.push_back(std::move(step));
}

std::expected<std::unique_ptr<toolkit::Waiter>, Failure> TestBackend::make_waiter() {
    return toolkit::PollWaiter::create(this);
}

void TestBackend::prepare_poll(toolkit::PollRequest& request) {
    if (steps_.empty()) {
        return;
    }
    // The step leaves the queue before it runs, so steps it queues with then go behind the ones
    // already waiting.
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step();
    if (!steps_.empty()) {
        // The next step comes in the next round, without waiting for the deadline.
        request.wake_by(toolkit::PollRequest::Clock::now());
    }
}

std::expected<void, Failure> TestBackend::record(Operation operation, std::string call) {
    calls_.push_back(std::move(call));
    // The refusal message quotes the line just logged, for example "Test backend refused: append
    // MENU ENTRY".
    if (failing_.contains(operation)) {
        return std::unexpected{Failure{fmt::format("Test backend refused: {}", calls_.back())}};
    }
    return {};
}

std::expected<void, Failure> TestBackend::append(const toolkit::MenuModel& menu,
                                                 const toolkit::MenuEntry& entry) {
    return record(Operation::Append, fmt::format("append {} {}", menu.id, entry.id));
}

// Entry changes have no Operation, so they bypass record and fail() cannot refuse them; the same
// holds for remove, notice and withdraw.
void TestBackend::entry_changed(const toolkit::MenuEntry& entry) {
    calls_.push_back(fmt::format("change {} \"{}\" {}", entry.id, entry.text,
                                 entry.enabled ? "enabled" : "disabled"));
}

std::expected<void, Failure> TestBackend::show_icon(const toolkit::TrayIconModel& icon) {
    auto shown =
        record(Operation::ShowIcon, fmt::format("show {} \"{}\" {}", icon.menu->id, icon.tooltip,
                                                style_name(icon.icon.style())));
    // Only an accepted icon becomes the one click searches; a refused show leaves the previous
    // pointer in place.
    if (shown) {
        shown_ = &icon;
    }
    return shown;
}

std::expected<void, Failure> TestBackend::set_tooltip(const toolkit::TrayIconModel&,
                                                      std::string_view tooltip) {
    return record(Operation::SetTooltip, fmt::format("tooltip \"{}\"", tooltip));
}

std::expected<void, Failure> TestBackend::set_image(const toolkit::TrayIconModel&,
                                                    const toolkit::Icon& image) {
    return record(Operation::SetImage, fmt::format("image {}", style_name(image.style())));
}

void TestBackend::remove_icon(const toolkit::TrayIconModel& icon) {
    calls_.emplace_back("remove");
    // Removing an icon other than the shown one is logged but leaves shown_ untouched.
    if (shown_ == &icon) {
        shown_ = nullptr;
    }
}

void TestBackend::show_notice(const toolkit::NoticeModel& notice, bool replace) {
    // An empty action_entry omits the action part entirely, giving for example: notice "S" "B"
    // new.
    const auto action =
        notice.action_entry.empty()
            ? std::string{}
            : fmt::format(" action {} \"{}\"", notice.action_entry, notice.action_text);
    calls_.push_back(fmt::format("notice \"{}\" \"{}\"{} {}", notice.summary, notice.body, action,
                                 replace ? "in place" : "new"));
}

void TestBackend::withdraw_notice(const toolkit::NoticeModel&) {
    calls_.push_back("withdraw");
}

}  // namespace pellamy::testing
