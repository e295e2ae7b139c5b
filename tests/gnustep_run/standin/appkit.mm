// What GNUstep's AppKit 0.29 lacks of what the macOS tray calls, for the
// tray's run under Xvfb, and the test's handles on it:
// - the system status bar (GNUstep's is nil): each item is a small
//   borderless window at the top of the screen holding its button; a click
//   on the button tracks the item's menu as a context menu, then posts
//   NSMenuDidEndTrackingNotification, which GNUstep never posts;
// - -[NSMenu cancelTracking], -[NSApplication setActivationPolicy:],
//   -[NSImage setTemplate:] where missing, and NSAppleEventManager's
//   handlers;
// - the test's controls, which AppKit itself would deliver through the run
//   loop: SIGUSR1 delivers the quit Apple event, SIGUSR2 calls terminate:.
// When PELLAMY_STANDIN_TRACE names a file, what happens here is appended
// there, one line each, for the test to follow.

#include <objc/runtime.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "desktop/native/toolkit/appkit/gnustep_declarations.h"

namespace {

// The menu bar's height and an item's width, in points; the items sit near
// the right of the screen, leaving the menu room to open.
constexpr CGFloat bar_height = 24;
constexpr CGFloat item_width = 24;
constexpr CGFloat right_margin = 240;

void trace(NSString* line) {
    static std::FILE* const file = [] {
        const char* path = std::getenv("PELLAMY_STANDIN_TRACE");
        return path != nullptr ? std::fopen(path, "ae") : nullptr;
    }();
    if (file != nullptr) {
        std::fprintf(file, "%s\n", [line UTF8String]);
        std::fflush(file);
    }
}

// The menu a status item's button is tracking, if any.
NSMenu* tracked_menu = nil;

sigset_t control_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    return signals;
}

}  // namespace

@interface PellamyStandInStatusButton : NSStatusBarButton {
@public
    NSMenu* menu_;
}
@end

@implementation PellamyStandInStatusButton
- (void)mouseDown:(NSEvent*)event {
    if (menu_ == nil) {
        return;
    }
    trace(@"menu opened");
    tracked_menu = menu_;
    [NSMenu popUpContextMenu:menu_ withEvent:event forView:self];
    tracked_menu = nil;
    trace(@"menu closed");
    [[NSNotificationCenter defaultCenter] postNotificationName:NSMenuDidEndTrackingNotification
                                                        object:menu_];
}

- (void)rightMouseDown:(NSEvent*)event {
    [self mouseDown:event];
}
@end

@interface PellamyStandInStatusItem : NSObject {
    NSWindow* window_;
    PellamyStandInStatusButton* button_;
}
- (instancetype)initAt:(NSRect)frame;
- (NSStatusBarButton*)button;
- (void)setMenu:(NSMenu*)menu;
- (void)remove;
@end

@implementation PellamyStandInStatusItem
- (instancetype)initAt:(NSRect)frame {
    self = [super init];
    if (self != nil) {
        window_ = [[NSWindow alloc] initWithContentRect:frame
                                              styleMask:NSBorderlessWindowMask
                                                backing:NSBackingStoreBuffered
                                                  defer:NO];
        [window_ setLevel:NSStatusWindowLevel];
        [window_ setReleasedWhenClosed:NO];
        button_ = [[PellamyStandInStatusButton alloc]
            initWithFrame:NSMakeRect(0, 0, frame.size.width, frame.size.height)];
        [button_ setBordered:NO];
        [button_ setImagePosition:NSImageOnly];
        [window_ setContentView:button_];
        [window_ orderFront:nil];
        // In X's terms, from the top left, for the test to click.
        const NSRect screen = [[NSScreen mainScreen] frame];
        trace([NSString stringWithFormat:@"item shown %d %d %d %d",
                                         static_cast<int>(frame.origin.x),
                                         static_cast<int>(NSMaxY(screen) - NSMaxY(frame)),
                                         static_cast<int>(frame.size.width),
                                         static_cast<int>(frame.size.height)]);
    }
    return self;
}

- (NSStatusBarButton*)button {
    return button_;
}

- (void)setMenu:(NSMenu*)menu {
    [menu retain];
    [button_->menu_ release];
    button_->menu_ = menu;
}

- (void)remove {
    [window_ orderOut:nil];
    [window_ close];
    trace(@"item removed");
}
@end

@interface PellamyStandInStatusBar : NSObject {
    NSMutableArray* items_;
}
- (NSStatusItem*)statusItemWithLength:(CGFloat)length;
- (void)removeStatusItem:(NSStatusItem*)item;
@end

@implementation PellamyStandInStatusBar
- (instancetype)init {
    self = [super init];
    if (self != nil) {
        items_ = [[NSMutableArray alloc] init];
    }
    return self;
}

// Each item to the left of the ones before it, as macOS adds them.
- (NSStatusItem*)statusItemWithLength:(CGFloat)length {
    const NSRect screen = [[NSScreen mainScreen] frame];
    const CGFloat x =
        NSMaxX(screen) - right_margin - item_width * static_cast<CGFloat>([items_ count] + 1);
    PellamyStandInStatusItem* item = [[[PellamyStandInStatusItem alloc]
        initAt:NSMakeRect(x, NSMaxY(screen) - bar_height, item_width, bar_height)] autorelease];
    [items_ addObject:item];
    return static_cast<NSStatusItem*>(static_cast<id>(item));
}

- (void)removeStatusItem:(NSStatusItem*)item {
    PellamyStandInStatusItem* ours = static_cast<PellamyStandInStatusItem*>(static_cast<id>(item));
    if ([items_ containsObject:ours]) {
        [ours remove];
        [items_ removeObject:ours];
    }
}
@end

// The methods lent to GNUstep's classes, on a class of their own; they are
// declared as the backend sees them, in gnustep_declarations.h.
@interface PellamyStandInMethods : NSObject
@end

namespace {

IMP gnustep_finish_launching = nullptr;

// The quit Apple event's handler (the only event the tray asks for).
id quit_handler = nil;
SEL quit_selector = nullptr;

bool is_quit(AEEventClass eventClass, AEEventID eventID) {
    return eventClass == kCoreEventClass && eventID == kAEQuitApplication;
}

// As AppKit does without a handler of the application's: terminate:.
void deliver_quit_event() {
    trace(@"quit event");
    if (quit_handler != nil) {
        [quit_handler performSelector:quit_selector withObject:nil withObject:nil];
    } else {
        [NSApp terminate:nil];
    }
}

}  // namespace

// The test's controls, served by the run loop as AppKit serves Apple events.
@interface PellamyStandInControls : NSObject <RunLoopEvents> {
    int fd_;
}
@end

@implementation PellamyStandInControls
- (instancetype)init {
    self = [super init];
    if (self != nil) {
        const sigset_t signals = control_signals();
        fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
        for (NSString *mode in
             [NSArray arrayWithObjects:NSDefaultRunLoopMode, NSEventTrackingRunLoopMode, nil]) {
            [[NSRunLoop mainRunLoop]
                addEvent:reinterpret_cast<void*>(static_cast<std::intptr_t>(fd_))
                    type:ET_RDESC
                 watcher:self
                 forMode:mode];
        }
    }
    return self;
}

- (void)receivedEvent:(void*)data
                 type:(RunLoopEventType)type
                extra:(void*)extra
              forMode:(NSString*)mode {
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
            deliver_quit_event();
        } else if (info.ssi_signo == SIGUSR2) {
            trace(@"terminate");
            [NSApp terminate:nil];
        }
    }
}
@end

namespace {

Method lent(bool class_method, SEL selector) {
    Class methods = objc_getClass("PellamyStandInMethods");
    return class_method ? class_getClassMethod(methods, selector)
                        : class_getInstanceMethod(methods, selector);
}

// Adds the method where GNUstep lacks it.
void lend(Class target, bool class_method, SEL selector) {
    const Method method = lent(class_method, selector);
    class_addMethod(class_method ? object_getClass(target) : target, selector,
                    method_getImplementation(method), method_getTypeEncoding(method));
}

// Replaces GNUstep's method, returning it.
IMP replace(Class target, bool class_method, SEL selector) {
    const Method theirs = class_method ? class_getClassMethod(target, selector)
                                       : class_getInstanceMethod(target, selector);
    return method_setImplementation(theirs, method_getImplementation(lent(class_method, selector)));
}

}  // namespace

@implementation PellamyStandInMethods
+ (NSStatusBar*)systemStatusBar {
    static PellamyStandInStatusBar* const bar = [[PellamyStandInStatusBar alloc] init];
    return static_cast<NSStatusBar*>(static_cast<id>(bar));
}

// GNUstep has no Dock to leave out; the test's session hides application
// icons (GSSuppressAppIcon), which GNUstep reads before this call.
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)policy {
    return YES;
}

// Apple events reach an application once it is launching.
- (void)finishLaunching {
    static PellamyStandInControls* const controls = [[PellamyStandInControls alloc] init];
    static_cast<void>(controls);
    trace(@"launching");
    gnustep_finish_launching(self, _cmd);
}

- (void)setTemplate:(BOOL)isTemplate {
}

// Ends the tracking loop as a click outside the menu would, choosing nothing.
- (void)cancelTracking {
    NSMenu* menu = static_cast<NSMenu*>(static_cast<id>(self));
    if (menu != tracked_menu) {
        return;
    }
    trace(@"cancel tracking");
    [[menu menuRepresentation] setHighlightedItemIndex:-1];
    [NSApp postEvent:[NSEvent mouseEventWithType:NSLeftMouseUp
                                        location:NSZeroPoint
                                   modifierFlags:0
                                       timestamp:0
                                    windowNumber:[[menu window] windowNumber]
                                         context:nil
                                     eventNumber:0
                                      clickCount:1
                                        pressure:0]
             atStart:YES];
}

+ (NSAppleEventManager*)sharedAppleEventManager {
    static NSAppleEventManager* const manager = [[NSAppleEventManager alloc] init];
    return manager;
}

- (void)setEventHandler:(id)handler
            andSelector:(SEL)selector
          forEventClass:(AEEventClass)eventClass
             andEventID:(AEEventID)eventID {
    if (is_quit(eventClass, eventID)) {
        quit_handler = handler;
        quit_selector = selector;
    }
}

- (void)removeEventHandlerForEventClass:(AEEventClass)eventClass andEventID:(AEEventID)eventID {
    if (is_quit(eventClass, eventID)) {
        quit_handler = nil;
        quit_selector = nullptr;
    }
}

// Before main and its threads: the controls' signals stay blocked on every
// thread, for the signalfd alone. The classes are looked up, not messaged:
// their +initialize would run here, before any autorelease pool.
+ (void)load {
    const sigset_t signals = control_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    Class application = objc_getClass("NSApplication");
    Class apple_events = objc_getClass("NSAppleEventManager");
    replace(objc_getClass("NSStatusBar"), true, @selector(systemStatusBar));
    gnustep_finish_launching = replace(application, false, @selector(finishLaunching));
    lend(application, false, @selector(setActivationPolicy:));
    lend(objc_getClass("NSImage"), false, @selector(setTemplate:));
    lend(objc_getClass("NSMenu"), false, @selector(cancelTracking));
    lend(apple_events, true, @selector(sharedAppleEventManager));
    lend(apple_events, false, @selector(setEventHandler:andSelector:forEventClass:andEventID:));
    lend(apple_events, false, @selector(removeEventHandlerForEventClass:andEventID:));
}
@end
