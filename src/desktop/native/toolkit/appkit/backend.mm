// The macOS tray: an NSStatusItem with its NSMenu, and a waiter that runs
// [NSApp run] with dispatch sources on the main queue for everything the
// event loop waits for; its logic is DispatchWaiter's, over libdispatch and
// AppKit here. Written for ARC.

#include "desktop/native/toolkit/backend.hpp"

#import <AppKit/AppKit.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/failure.hpp"
#include "desktop/native/toolkit/appkit/dispatch_waiter.hpp"
#include "desktop/native/toolkit/appkit/standard_resolution.hpp"
#include "desktop/native/toolkit/menu.hpp"
#include "desktop/native/toolkit/signals.hpp"

#ifdef PELLAMY_GNUSTEP
#include "desktop/native/toolkit/appkit/gnustep_declarations.h"
#else
#include <dispatch/dispatch.h>
#endif

namespace pellamy::desktop::native::toolkit::appkit {
namespace {

// The backend's menus by identifier.
using Menus = std::unordered_map<std::string, NSMenu*>;

// libdispatch's main queue and AppKit's run loop, for DispatchWaiter.
struct AppKitDispatch {
    using Handle = dispatch_source_t;

    // The backend's, which outlives the waiter.
    const Menus* menus;

    static Handle create(SourceKind kind, std::uintptr_t handle) {
        return dispatch_source_create(source_type(kind), handle, 0, dispatch_get_main_queue());
    }
    static void set_context(const Handle& source, void* context) {
        dispatch_set_context(source, context);
    }
    static void set_event_handler(const Handle& source, SourceHandler handler) {
        dispatch_source_set_event_handler_f(source, handler);
    }
    static void set_cancel_handler(const Handle& source, SourceHandler handler) {
        dispatch_source_set_cancel_handler_f(source, handler);
    }
    static void resume(const Handle& source) { dispatch_resume(source); }
    static void cancel(const Handle& source) { dispatch_source_cancel(source); }
    static void merge(const Handle& source, std::uintptr_t value) {
        dispatch_source_merge_data(source, value);
    }
    static void set_timer(const Handle& source, std::optional<std::chrono::nanoseconds> delay,
                          std::chrono::nanoseconds leeway) {
        const dispatch_time_t start =
            delay ? dispatch_time(DISPATCH_TIME_NOW, delay->count()) : DISPATCH_TIME_FOREVER;
        dispatch_source_set_timer(source, start, DISPATCH_TIME_FOREVER,
                                  static_cast<std::uint64_t>(leeway.count()));
    }

    static void run_application() { [NSApp run]; }

    // An open menu runs a loop of its own, which would take the stop's event:
    // closed first. Should it take the event all the same, the menu's closing
    // posts another (PellamyMenuTarget's menuDidEndTracking:).
    void stop_application() const {
        for (const auto& [id, menu] : *menus) {
            [menu cancelTracking];
        }
        [NSApp stop:nil];
        post_nudge();
    }

    // stop: is noticed only after the next event; a source's handler is none.
    static void post_nudge() {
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

    static dispatch_source_type_t source_type(SourceKind kind) {
        switch (kind) {
            case SourceKind::Wake:
                return DISPATCH_SOURCE_TYPE_DATA_OR;
            case SourceKind::Timer:
                return DISPATCH_SOURCE_TYPE_TIMER;
            case SourceKind::Signal:
                return DISPATCH_SOURCE_TYPE_SIGNAL;
            case SourceKind::Readable:
                return DISPATCH_SOURCE_TYPE_READ;
        }
        return DISPATCH_SOURCE_TYPE_DATA_OR;
    }
};

using Waiting = DispatchWaiter<AppKitDispatch>;

// An application finishes launching once in a process; a waiter made after
// that starts its loop at once.
bool application_launched = false;

}  // namespace
}  // namespace pellamy::desktop::native::toolkit::appkit

using pellamy::desktop::native::toolkit::appkit::Waiting;
using pellamy::desktop::native::toolkit::appkit::application_launched;

// AppKit's requests to quit end the loop as "Quit tray" does, so that main,
// not AppKit's exit() under running threads, ends the process.
@interface PellamyApplicationDelegate : NSObject <NSApplicationDelegate> {
    Waiting* waiting_;
}
- (instancetype)initWithWaiting:(Waiting*)waiting;
- (void)handleQuitEvent:(NSAppleEventDescriptor*)event
         withReplyEvent:(NSAppleEventDescriptor*)reply;
@end

@implementation PellamyApplicationDelegate

- (instancetype)initWithWaiting:(Waiting*)waiting {
    self = [super init];
    if (self != nil) {
        waiting_ = waiting;
    }
    return self;
}

// Logout, restart, shutdown and a script's quit send the quit Apple event.
// Answered here without an error, it lets them go on; AppKit's own answer
// would go through applicationShouldTerminate:, whose cancel would cancel a
// logout. Set now, as AppKit sets its handlers before this.
- (void)applicationWillFinishLaunching:(NSNotification*)notification {
    [[NSAppleEventManager sharedAppleEventManager] setEventHandler:self
                                                       andSelector:@selector(handleQuitEvent:
                                                                              withReplyEvent:)
                                                     forEventClass:kCoreEventClass
                                                        andEventID:kAEQuitApplication];
}

// The loop's start event shows the icon: only now may it.
- (void)applicationDidFinishLaunching:(NSNotification*)notification {
    application_launched = true;
    waiting_->launched();
}

- (void)handleQuitEvent:(NSAppleEventDescriptor*)event
         withReplyEvent:(NSAppleEventDescriptor*)reply {
    waiting_->terminate();
}

// Any other call of terminate:.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
    waiting_->terminate();
    return NSTerminateCancel;
}
@end

// The one target of every menu item: it reports the click by the entry's
// identifier, which the item carries as its represented object. It also hears
// when a menu closes.
@interface PellamyMenuTarget : NSObject
- (void)menuItemChosen:(NSMenuItem*)sender;
- (void)menuDidEndTracking:(NSNotification*)notification;
@end

@implementation PellamyMenuTarget
- (void)menuItemChosen:(NSMenuItem*)sender {
    NSString* identifier = [sender representedObject];
    if (identifier == nil) {
        return;
    }
    pellamy::desktop::native::toolkit::emit_menu_event(
        pellamy::desktop::native::toolkit::MenuEvent{std::string{[identifier UTF8String]}});
}

// A stop asked for while the menu was open takes effect once it closes.
- (void)menuDidEndTracking:(NSNotification*)notification {
    pellamy::desktop::native::toolkit::appkit::AppKitDispatch::post_nudge();
}
@end

namespace pellamy::desktop::native::toolkit::appkit {
namespace {

// Never nil, even for bytes that are not UTF-8: AppKit throws on a nil title.
NSString* ns_string(std::string_view text) {
    NSString* converted = [[NSString alloc] initWithBytes:text.data()
                                                   length:text.size()
                                                 encoding:NSUTF8StringEncoding];
    return converted != nil ? converted : @"";
}

// The menu bar's icon is 16 points.
const NSSize icon_size = NSMakeSize(standard_side, standard_side);

// The glyph redrawn for screens of one pixel a point; nil when the image has
// no rule to redraw it by.
NSBitmapImageRep* standard_resolution(const Icon& icon) {
    const std::vector<std::uint8_t> rgba = standard_resolution_rgba(icon);
    if (rgba.empty()) {
        return nil;
    }
    NSBitmapImageRep* drawn =
        [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:nullptr
                                                pixelsWide:standard_side
                                                pixelsHigh:standard_side
                                             bitsPerSample:8
                                           samplesPerPixel:4
                                                  hasAlpha:YES
                                                  isPlanar:NO
                                            colorSpaceName:NSDeviceRGBColorSpace
                                               bytesPerRow:standard_side * 4
                                              bitsPerPixel:32];
    if (drawn == nil) {
        return nil;
    }
    // Black under any alpha is the same premultiplied or not.
    std::ranges::copy(rgba, [drawn bitmapData]);
    [drawn setSize:icon_size];
    return drawn;
}

// Nil when AppKit cannot read the PNG. The 32-pixel image serves screens of
// two pixels a point, its redrawing beside it those of one.
NSImage* make_image(const Icon& icon) {
    const auto png = icon.png();
    NSBitmapImageRep* retina =
        [NSBitmapImageRep imageRepWithData:[NSData dataWithBytes:png.data() length:png.size()]];
    if (retina == nil) {
        return nil;
    }
    [retina setSize:icon_size];
    NSImage* image = [[NSImage alloc] initWithSize:icon_size];
    [image addRepresentation:retina];
    if (NSBitmapImageRep* standard = standard_resolution(icon)) {
        [image addRepresentation:standard];
    }
    [image setTemplate:icon.style() == IconStyle::Template];
    return image;
}

class AppKitWaiter final : public Waiter {
public:
    static std::expected<std::unique_ptr<Waiter>, core::Failure> create(const Menus& menus) {
        @autoreleasepool {
            if (![NSThread isMainThread]) {
                return std::unexpected{
                    core::Failure{"The event loop must be created on the main thread"}};
            }
            [NSApplication sharedApplication];
            // A menu-bar icon only: no Dock icon, no application menu.
            [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
            // As on Linux: blocked, the signals reach the sources instead of
            // ending the process, and children still start with an empty mask.
            block_termination_signals();
            auto waiter = std::make_unique<AppKitWaiter>(menus);
            if (!waiter->waiting_->has_all_sources()) {
                return std::unexpected{core::Failure{"Could not create the event loop"}};
            }
            if (application_launched) {
                waiter->waiting_->launched();
            }
            [NSApp setDelegate:waiter->delegate_];
            return waiter;
        }
    }

    explicit AppKitWaiter(const Menus& menus)
        : waiting_(std::in_place, AppKitDispatch{&menus}),
          delegate_([[PellamyApplicationDelegate alloc] initWithWaiting:&*waiting_]) {}
    AppKitWaiter(const AppKitWaiter&) = delete;
    AppKitWaiter& operator=(const AppKitWaiter&) = delete;
    // The sources and the delegate go inside the pool, before the members would.
    ~AppKitWaiter() override {
        @autoreleasepool {
            if ([NSApp delegate] == delegate_) {
                [NSApp setDelegate:nil];
            }
            [[NSAppleEventManager sharedAppleEventManager]
                removeEventHandlerForEventClass:kCoreEventClass
                                     andEventID:kAEQuitApplication];
            waiting_.reset();
            delegate_ = nil;
        }
    }

    void wake() noexcept override { waiting_->wake(); }
    // Given by the delegate once the application has finished launching.
    void start(Dispatcher& /*loop*/) override {}
    void run(Dispatcher& loop) override {
        @autoreleasepool {
            waiting_->run(loop);
        }
    }
    // SIG_IGN has taken a pending signal off the process; the waiter kept it.
    bool termination_pending() noexcept override { return waiting_->termination_pending(); }

private:
    // Always engaged until the destructor's pool.
    std::optional<Waiting> waiting_;
    // NSApp keeps its delegate weakly.
    PellamyApplicationDelegate* delegate_;
};

// The status item and its menu, built from the toolkit's records. Every entry
// point has a pool of its own: some run before [NSApp run] has one, or after.
class AppKitBackend final : public Backend {
public:
    AppKitBackend() {
        [[NSNotificationCenter defaultCenter] addObserver:target_
                                                 selector:@selector(menuDidEndTracking:)
                                                     name:NSMenuDidEndTrackingNotification
                                                   object:nil];
    }
    // The objects go inside the pool, before the members would.
    ~AppKitBackend() override {
        @autoreleasepool {
            [[NSNotificationCenter defaultCenter] removeObserver:target_];
            status_item_ = nil;
            items_.clear();
            menus_.clear();
            target_ = nil;
        }
    }

    std::expected<std::unique_ptr<Waiter>, core::Failure> make_waiter() override {
        return AppKitWaiter::create(menus_);
    }

    std::expected<void, core::Failure> append(const MenuModel& menu,
                                              const MenuEntry& entry) override {
        @autoreleasepool {
            // GNUstep types the separator as id<NSMenuItem>.
            NSMenuItem* item = entry.separator
                                   ? static_cast<NSMenuItem*>([NSMenuItem separatorItem])
                                   : make_item(entry);
            [menu_for(menu) addItem:item];
            items_[entry.id] = item;
            return {};
        }
    }

    void entry_changed(const MenuEntry& entry) override {
        @autoreleasepool {
            if (const auto found = items_.find(entry.id); found != items_.end()) {
                [found->second setTitle:ns_string(entry.text)];
                [found->second setEnabled:entry.enabled];
            }
        }
    }

    std::expected<void, core::Failure> show_icon(const TrayIconModel& icon) override {
        @autoreleasepool {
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
    }

    std::expected<void, core::Failure> set_tooltip(const TrayIconModel& icon,
                                                   std::string_view tooltip) override {
        @autoreleasepool {
            if (&icon == shown_) {
                [[status_item_ button] setToolTip:ns_string(tooltip)];
            }
            return {};
        }
    }

    std::expected<void, core::Failure> set_image(const TrayIconModel& icon,
                                                 const Icon& image) override {
        @autoreleasepool {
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
    }

    void remove_icon(const TrayIconModel& icon) override {
        @autoreleasepool {
            if (&icon != shown_) {
                return;
            }
            [[NSStatusBar systemStatusBar] removeStatusItem:status_item_];
            status_item_ = nil;
            shown_ = nullptr;
        }
    }

private:
    NSMenuItem* make_item(const MenuEntry& entry) const {
        NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:ns_string(entry.text)
                                                      action:@selector(menuItemChosen:)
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
    Menus menus_;
    std::unordered_map<std::string, NSMenuItem*> items_;
    NSStatusItem* status_item_ = nil;
    const TrayIconModel* shown_ = nullptr;
};

}  // namespace
}  // namespace pellamy::desktop::native::toolkit::appkit

namespace pellamy::desktop::native::toolkit {

std::shared_ptr<Backend> platform_backend() {
    @autoreleasepool {
        return std::make_shared<appkit::AppKitBackend>();
    }
}

}  // namespace pellamy::desktop::native::toolkit
