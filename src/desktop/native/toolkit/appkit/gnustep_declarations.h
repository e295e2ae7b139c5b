// For building against GNUstep only (the compile check, and the run under
// the tests' stand-in layer, which defines them), never for a Mac: the calls
// the backend makes that GNUstep's AppKit 0.29 lacks, and libdispatch, of
// which Debian ships no headers. Each is declared as macOS documents it.

#pragma once

#import <AppKit/AppKit.h>
#import <Foundation/NSAppleEventDescriptor.h>
#import <Foundation/NSAppleEventManager.h>

#include <cstdint>

// AppKit, macOS 10.6 and later.
@interface NSApplication (GNUstepDeclarations)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end

@interface NSImage (GNUstepDeclarations)
- (void)setTemplate:(BOOL)isTemplate;
@end

// AppKit, macOS 10.5 and later.
@interface NSMenu (GNUstepDeclarations)
- (void)cancelTracking;
@end

// AppKit, macOS 10.10 and later.
@interface NSStatusItem (GNUstepDeclarations)
- (NSStatusBarButton*)button;
@end

// AppKit, macOS 10.12 and later.
static const NSEventType NSEventTypeApplicationDefined = NSApplicationDefined;

// Apple Events, from CoreServices, and Foundation's manager of their handlers
// (GNUstep declares the class without methods).
typedef std::uint32_t FourCharCode;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
enum : FourCharCode {
    kCoreEventClass = 0x61657674,     // 'aevt'
    kAEQuitApplication = 0x71756974,  // 'quit'
};

@interface NSAppleEventManager (GNUstepDeclarations)
+ (NSAppleEventManager*)sharedAppleEventManager;
- (void)setEventHandler:(id)handler
            andSelector:(SEL)handleEventSelector
          forEventClass:(AEEventClass)eventClass
             andEventID:(AEEventID)eventID;
- (void)removeEventHandlerForEventClass:(AEEventClass)eventClass andEventID:(AEEventID)eventID;
@end

// libdispatch, without blocks. Its objects are Objective-C objects, as
// Apple's headers declare them under Objective-C (OS_OBJECT_USE_OBJC), so
// that ARC's rules for them hold here too.
@protocol OS_dispatch_object <NSObject>
@end
typedef NSObject<OS_dispatch_object>* dispatch_object_t;
@protocol OS_dispatch_queue <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
@protocol OS_dispatch_source <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_source>* dispatch_source_t;

extern "C" {
typedef const struct dispatch_source_type_s* dispatch_source_type_t;
typedef void (*dispatch_function_t)(void* context);
typedef std::uint64_t dispatch_time_t;

extern const struct dispatch_source_type_s dispatch_source_type_data_or;
extern const struct dispatch_source_type_s dispatch_source_type_read;
extern const struct dispatch_source_type_s dispatch_source_type_signal;
extern const struct dispatch_source_type_s dispatch_source_type_timer;
#define DISPATCH_SOURCE_TYPE_DATA_OR (&dispatch_source_type_data_or)
#define DISPATCH_SOURCE_TYPE_READ (&dispatch_source_type_read)
#define DISPATCH_SOURCE_TYPE_SIGNAL (&dispatch_source_type_signal)
#define DISPATCH_SOURCE_TYPE_TIMER (&dispatch_source_type_timer)
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)

dispatch_queue_t dispatch_get_main_queue(void);
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, std::uintptr_t handle,
                                         std::uintptr_t mask, dispatch_queue_t queue);
void dispatch_set_context(dispatch_object_t object, void* context);
void dispatch_source_set_event_handler_f(dispatch_source_t source, dispatch_function_t handler);
void dispatch_source_set_cancel_handler_f(dispatch_source_t source, dispatch_function_t handler);
void dispatch_resume(dispatch_object_t object);
void dispatch_source_cancel(dispatch_source_t source);
void dispatch_source_merge_data(dispatch_source_t source, std::uintptr_t value);
void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start,
                               std::uint64_t interval, std::uint64_t leeway);
dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t delta);
}
