// The macOS tray: an NSStatusItem with its NSMenu, and a waiter that runs
// [NSApp run] with dispatch sources on the main queue for everything the
// event loop waits for. Written for ARC.

#include "desktop/native/toolkit/backend.hpp"

#import <AppKit/AppKit.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/failure.hpp"
#include "core/unique_fd.hpp"
#include "desktop/native/toolkit/menu.hpp"
#include "desktop/native/toolkit/signals.hpp"

#ifdef PELLAMY_GNUSTEP_CHECK
#include "desktop/native/toolkit/appkit/gnustep_check_declarations.h"
#else
#include <dispatch/dispatch.h>
#endif

// The one target of every menu item: it reports the click by the entry's
// identifier, which the item carries as its represented object.
@interface PellamyMenuTarget : NSObject
- (void)activate:(NSMenuItem*)sender;
@end

@implementation PellamyMenuTarget
- (void)activate:(NSMenuItem*)sender {
    NSString* identifier = (NSString*)[sender representedObject];
    if (identifier == nil) {
        return;
    }
    pellamy::desktop::native::toolkit::emit_menu_event(
        pellamy::desktop::native::toolkit::MenuEvent{std::string{[identifier UTF8String]}});
}
@end

namespace pellamy::desktop::native::toolkit::appkit {
namespace {

using Clock = ControlFlow::Clock;

// The deadline may pass this late: the loop's refresh is a second, and a
// little slack lets the system group the wake-up with others.
constexpr auto timer_leeway = std::chrono::milliseconds{10};

// Never nil, even for bytes that are not UTF-8: AppKit throws on a nil title.
NSString* ns_string(std::string_view text) {
    NSString* converted = [[NSString alloc] initWithBytes:text.data()
                                                   length:text.size()
                                                 encoding:NSUTF8StringEncoding];
    return converted != nil ? converted : @"";
}

// Nil when AppKit cannot read the PNG.
NSImage* make_image(const Icon& icon) {
    const auto png = icon.png();
    NSImage* image = [[NSImage alloc] initWithData:[NSData dataWithBytes:png.data()
                                                                  length:png.size()]];
    if (image == nil) {
        return nil;
    }
    // 32 pixels in 16 points: the image is the Retina form, halved evenly elsewhere.
    [image setSize:NSMakeSize(16, 16)];
    [image setTemplate:icon.style() == IconStyle::Template];
    return image;
}

// A running dispatch source on the main queue, which [NSApp run] drains.
// Cancelled when dropped, after which its handler never runs again.
class Source {
public:
    Source(dispatch_source_type_t type, std::uintptr_t handle, void* context,
           dispatch_function_t handler)
        : source_(dispatch_source_create(type, handle, 0, dispatch_get_main_queue())) {
        if (source_ == nullptr) {
            return;
        }
        dispatch_set_context(source_, context);
        dispatch_source_set_event_handler_f(source_, handler);
        dispatch_resume(source_);
    }
    Source(Source&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
    Source& operator=(Source&&) = delete;
    ~Source() {
        if (source_ != nullptr) {
            dispatch_source_cancel(source_);
        }
    }

    explicit operator bool() const { return source_ != nullptr; }
    dispatch_source_t get() const { return source_; }

private:
    dispatch_source_t source_;
};

class AppKitWaiter final : public Waiter {
public:
    static std::expected<std::unique_ptr<Waiter>, core::Failure> create();

    AppKitWaiter();

    void wake() noexcept override { dispatch_source_merge_data(wake_.get(), 1); }
    void run(Dispatcher& loop) override;

private:
    // A descriptor the handler watches, duplicated so that the handler may
    // close its own at any time: dispatch needs its copy until cancelled.
    struct Watch {
        AppKitWaiter* waiter;
        core::UniqueFd copy;
    };

    static void on_posted(void* self) {
        static_cast<AppKitWaiter*>(self)->deliver({.posted = true});
    }
    static void on_signal(void* self) {
        static_cast<AppKitWaiter*>(self)->deliver({.terminated = true});
    }
    static void on_deadline(void* self) { static_cast<AppKitWaiter*>(self)->deliver({}); }
    static void on_readable(void* watch) {
        static_cast<Watch*>(watch)->waiter->deliver({.readable = true});
    }
    // Takes the watch back from dispatch, closing its copy.
    static void on_watch_cancelled(void* watch) {
        const std::unique_ptr<Watch> owned{static_cast<Watch*>(watch)};
    }

    bool has_all_sources() const;
    void deliver(Wakening wakening);
    // Moves the timer and the watches to what the handler asked for, or ends the run.
    void follow(const ControlFlow& flow);
    void arm_timer(std::optional<Clock::time_point> deadline);
    void watch(const std::vector<int>& fds);

    Source wake_;
    Source timer_;
    std::vector<Source> signals_;
    std::vector<Source> watches_;
    // Set while run() runs the application, the only time the main queue drains.
    Dispatcher* loop_ = nullptr;
};

std::expected<std::unique_ptr<Waiter>, core::Failure> AppKitWaiter::create() {
    if (![NSThread isMainThread]) {
        return std::unexpected{core::Failure{"The event loop must be created on the main thread"}};
    }
    [NSApplication sharedApplication];
    // A menu-bar icon only: no Dock icon, no application menu.
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
    // As on Linux: blocked, the signals reach the sources instead of ending the
    // process, and children still start with an empty mask.
    block_termination_signals();
    auto waiter = std::make_unique<AppKitWaiter>();
    if (!waiter->has_all_sources()) {
        return std::unexpected{core::Failure{"Could not create the event loop"}};
    }
    return waiter;
}

AppKitWaiter::AppKitWaiter()
    : wake_(DISPATCH_SOURCE_TYPE_DATA_OR, 0, this, on_posted),
      timer_(DISPATCH_SOURCE_TYPE_TIMER, 0, this, on_deadline) {
    const sigset_t termination = termination_signals();
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&termination, number) == 1) {
            signals_.emplace_back(DISPATCH_SOURCE_TYPE_SIGNAL, number, this, on_signal);
        }
    }
}

bool AppKitWaiter::has_all_sources() const {
    return wake_ && timer_ &&
           std::ranges::all_of(signals_, [](const Source& s) { return bool{s}; });
}

void AppKitWaiter::run(Dispatcher& loop) {
    if (loop.flow().exit_code()) {
        return;
    }
    loop_ = &loop;
    follow(loop.flow());
    [NSApp run];
    loop_ = nullptr;
}

void AppKitWaiter::deliver(Wakening wakening) {
    if (loop_ == nullptr) {
        return;
    }
    loop_->dispatch(wakening);
    follow(loop_->flow());
}

void AppKitWaiter::follow(const ControlFlow& flow) {
    if (!flow.exit_code()) {
        arm_timer(flow.deadline());
        watch(flow.watched());
        return;
    }
    arm_timer(std::nullopt);
    watch({});
    [NSApp stop:nil];
    // stop: is noticed only after the next event; a source's handler is none.
    [NSApp postEvent:[NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                        location:NSZeroPoint
                                   modifierFlags:0
                                       timestamp:0
                                    windowNumber:0
                                         context:nil
                                         subtype:0
                                           data1:0
                                           data2:0]
             atStart:YES];
}

void AppKitWaiter::arm_timer(std::optional<Clock::time_point> deadline) {
    dispatch_time_t start = DISPATCH_TIME_FOREVER;
    if (deadline) {
        const auto left = std::max(*deadline - Clock::now(), Clock::duration::zero());
        start = dispatch_time(DISPATCH_TIME_NOW,
                              std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
    const auto leeway = std::chrono::duration_cast<std::chrono::nanoseconds>(timer_leeway);
    dispatch_source_set_timer(timer_.get(), start, DISPATCH_TIME_FOREVER,
                              static_cast<std::uint64_t>(leeway.count()));
}

void AppKitWaiter::watch(const std::vector<int>& fds) {
    // Made anew each round: a number the handler closed and opened again may
    // name another descriptor.
    watches_.clear();
    for (const int fd : fds) {
        // One that cannot be watched is still seen at the next deadline.
        core::UniqueFd copy{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
        if (!copy) {
            continue;
        }
        const auto handle = static_cast<std::uintptr_t>(copy.get());
        auto owned = std::make_unique<Watch>(Watch{this, std::move(copy)});
        Source source{DISPATCH_SOURCE_TYPE_READ, handle, owned.get(), on_readable};
        if (!source) {
            continue;
        }
        // Dispatch owns the watch from here and hands it back once cancelled.
        dispatch_source_set_cancel_handler_f(source.get(), on_watch_cancelled);
        static_cast<void>(owned.release());
        watches_.push_back(std::move(source));
    }
}

// The status item and its menu, built from the toolkit's records.
class AppKitBackend final : public Backend {
public:
    std::expected<std::unique_ptr<Waiter>, core::Failure> make_waiter() override {
        return AppKitWaiter::create();
    }

    std::expected<void, core::Failure> append(const MenuModel& menu,
                                              const MenuEntry& entry) override {
        // The cast is for GNUstep, which types the separator as id<NSMenuItem>.
        NSMenuItem* item =
            entry.separator ? (NSMenuItem*)[NSMenuItem separatorItem] : make_item(entry);
        [menu_for(menu) addItem:item];
        items_[entry.id] = item;
        return {};
    }

    void entry_changed(const MenuEntry& entry) override {
        if (const auto found = items_.find(entry.id); found != items_.end()) {
            [found->second setTitle:ns_string(entry.text)];
            [found->second setEnabled:entry.enabled];
        }
    }

    std::expected<void, core::Failure> show_icon(const TrayIconModel& icon) override {
        if (shown_ != nullptr) {
            return std::unexpected{core::Failure{"The tray shows one icon only"}};
        }
        NSImage* image = make_image(icon.icon);
        if (image == nil) {
            return std::unexpected{core::Failure{"Could not read the tray icon's image"}};
        }
        NSStatusItem* item =
            [[NSStatusBar systemStatusBar] statusItemWithLength:NSVariableStatusItemLength];
        if (item == nil || [item button] == nil) {
            if (item != nil) {
                [[NSStatusBar systemStatusBar] removeStatusItem:item];
            }
            return std::unexpected{core::Failure{"Could not show the tray icon"}};
        }
        [[item button] setImage:image];
        [[item button] setToolTip:ns_string(icon.tooltip)];
        if (icon.menu) {
            [item setMenu:menu_for(*icon.menu)];
        }
        status_item_ = item;
        shown_ = &icon;
        return {};
    }

    std::expected<void, core::Failure> set_tooltip(const TrayIconModel& icon,
                                                   std::string_view tooltip) override {
        if (&icon == shown_) {
            [[status_item_ button] setToolTip:ns_string(tooltip)];
        }
        return {};
    }

    std::expected<void, core::Failure> set_image(const TrayIconModel& icon,
                                                 const Icon& image) override {
        if (&icon != shown_) {
            return {};
        }
        NSImage* drawn = make_image(image);
        if (drawn == nil) {
            return std::unexpected{core::Failure{"Could not read the tray icon's image"}};
        }
        [[status_item_ button] setImage:drawn];
        return {};
    }

    void remove_icon(const TrayIconModel& icon) override {
        if (&icon != shown_) {
            return;
        }
        [[NSStatusBar systemStatusBar] removeStatusItem:status_item_];
        status_item_ = nil;
        shown_ = nullptr;
    }

private:
    NSMenuItem* make_item(const MenuEntry& entry) const {
        NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:ns_string(entry.text)
                                                      action:@selector(activate:)
                                               keyEquivalent:@""];
        // A menu item does not keep its target; the backend does.
        [item setTarget:target_];
        [item setRepresentedObject:ns_string(entry.id)];
        [item setEnabled:entry.enabled];
        return item;
    }

    NSMenu* menu_for(const MenuModel& model) {
        if (const auto found = menus_.find(model.id); found != menus_.end()) {
            return found->second;
        }
        NSMenu* menu = [[NSMenu alloc] initWithTitle:@""];
        // The enabled flags are the tray's, not AppKit's guess from the target.
        [menu setAutoenablesItems:NO];
        menus_.emplace(model.id, menu);
        return menu;
    }

    PellamyMenuTarget* target_ = [[PellamyMenuTarget alloc] init];
    std::unordered_map<std::string, NSMenu*> menus_;
    std::unordered_map<std::string, NSMenuItem*> items_;
    NSStatusItem* status_item_ = nil;
    const TrayIconModel* shown_ = nullptr;
};

}  // namespace
}  // namespace pellamy::desktop::native::toolkit::appkit

namespace pellamy::desktop::native::toolkit {

std::shared_ptr<Backend> platform_backend() {
    return std::make_shared<appkit::AppKitBackend>();
}

}  // namespace pellamy::desktop::native::toolkit
