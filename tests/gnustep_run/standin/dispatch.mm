// libdispatch's main queue and the four source types the tray uses, for
// GNUstep, which Debian builds without libdispatch: each source is a
// descriptor (eventfd, timerfd, signalfd or the one it reads) that the main
// run loop watches, in the modes the main queue runs in on macOS, so that
// its handlers run on the main thread, between events, also while a menu is
// open. Cancel handlers run later on the same queue, as libdispatch runs them.

#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "desktop/native/toolkit/appkit/gnustep_declarations.h"

extern "C" {
// What dispatch_source_create makes of each type.
struct dispatch_source_type_s {
    int kind;
};
const struct dispatch_source_type_s dispatch_source_type_data_or { 0 };
const struct dispatch_source_type_s dispatch_source_type_timer { 1 };
const struct dispatch_source_type_s dispatch_source_type_signal { 2 };
const struct dispatch_source_type_s dispatch_source_type_read { 3 };
}

namespace {

enum Kind { DataOr = 0, Timer = 1, Signal = 2, Read = 3 };

// The modes the main queue is served in: the default one, a menu's and a
// modal panel's.
NSArray* served_modes() {
    return [NSArray arrayWithObjects:NSDefaultRunLoopMode, NSEventTrackingRunLoopMode,
                                     NSModalPanelRunLoopMode, nil];
}

void watch(int fd, id<RunLoopEvents> watcher) {
    for (NSString* mode in served_modes()) {
        [[NSRunLoop mainRunLoop] addEvent:reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))
                                     type:ET_RDESC
                                  watcher:watcher
                                  forMode:mode];
    }
}

void unwatch(int fd) {
    for (NSString* mode in served_modes()) {
        [[NSRunLoop mainRunLoop] removeEvent:reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))
                                        type:ET_RDESC
                                     forMode:mode
                                         all:YES];
    }
}

// Whether a read took something: a descriptor the run loop saw readable may
// have been drained or re-armed since.
bool drain(int fd, std::size_t record) {
    char buffer[sizeof(signalfd_siginfo)];
    bool took = false;
    while (::read(fd, buffer, record) == static_cast<ssize_t>(record)) {
        took = true;
    }
    return took;
}

}  // namespace

namespace {

// The work the main queue runs later (cancel handlers), from any thread.
struct LaterWork {
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::mutex mutex;
    std::deque<std::pair<dispatch_function_t, void*>> items;
};

LaterWork& later_work() {
    static LaterWork work;
    return work;
}

}  // namespace

// The main queue, which runs the later work as the run loop sees its eventfd.
@interface PellamyStandInQueue : NSObject <OS_dispatch_queue, RunLoopEvents>
- (void)runLater:(dispatch_function_t)function context:(void*)context;
@end

@implementation PellamyStandInQueue
- (instancetype)init {
    self = [super init];
    if (self != nil) {
        watch(later_work().wake, self);
    }
    return self;
}

- (void)runLater:(dispatch_function_t)function context:(void*)context {
    LaterWork& work = later_work();
    {
        const std::scoped_lock lock{work.mutex};
        work.items.emplace_back(function, context);
    }
    const std::uint64_t one = 1;
    static_cast<void>(::write(work.wake, &one, sizeof one));
}

- (void)receivedEvent:(void*)data
                 type:(RunLoopEventType)type
                extra:(void*)extra
              forMode:(NSString*)mode {
    LaterWork& work = later_work();
    drain(work.wake, sizeof(std::uint64_t));
    std::deque<std::pair<dispatch_function_t, void*>> due;
    {
        const std::scoped_lock lock{work.mutex};
        due.swap(work.items);
    }
    for (const auto& [function, context] : due) {
        function(context);
    }
}
@end

@interface PellamyStandInSource : NSObject <OS_dispatch_source, RunLoopEvents> {
@public
    Kind kind_;
    int fd_;
    bool owns_fd_;
    void* context_;
    dispatch_function_t handler_;
    dispatch_function_t cancel_handler_;
    bool resumed_;
    bool cancelled_;
}
@end

@implementation PellamyStandInSource
- (void)receivedEvent:(void*)data
                 type:(RunLoopEventType)type
                extra:(void*)extra
              forMode:(NSString*)mode {
    if (cancelled_ || handler_ == nullptr) {
        return;
    }
    switch (kind_) {
        case DataOr:
        case Timer:
            if (!drain(fd_, sizeof(std::uint64_t))) {
                return;
            }
            break;
        case Signal:
            if (!drain(fd_, sizeof(signalfd_siginfo))) {
                return;
            }
            break;
        case Read:
            break;
    }
    handler_(context_);
}
@end

namespace {

PellamyStandInQueue* main_queue() {
    static PellamyStandInQueue* const queue = [[PellamyStandInQueue alloc] init];
    return queue;
}

PellamyStandInSource* source_of(dispatch_object_t object) {
    return static_cast<PellamyStandInSource*>(object);
}

std::uint64_t monotonic_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

extern "C" {

dispatch_queue_t dispatch_get_main_queue(void) {
    return main_queue();
}

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, std::uintptr_t handle,
                                         std::uintptr_t /*mask*/, dispatch_queue_t /*queue*/) {
    int fd = -1;
    bool owns = true;
    switch (type->kind) {
        case DataOr:
            fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            break;
        case Timer:
            fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
            break;
        case Signal: {
            sigset_t signal;
            sigemptyset(&signal);
            sigaddset(&signal, static_cast<int>(handle));
            fd = ::signalfd(-1, &signal, SFD_CLOEXEC | SFD_NONBLOCK);
            break;
        }
        case Read:
            fd = static_cast<int>(handle);
            owns = false;
            break;
        default:
            return nil;
    }
    if (fd < 0) {
        return nil;
    }
    PellamyStandInSource* source = [[PellamyStandInSource alloc] init];
    source->kind_ = static_cast<Kind>(type->kind);
    source->fd_ = fd;
    source->owns_fd_ = owns;
    return source;
}

void dispatch_set_context(dispatch_object_t object, void* context) {
    source_of(object)->context_ = context;
}

void dispatch_source_set_event_handler_f(dispatch_source_t source, dispatch_function_t handler) {
    source_of(source)->handler_ = handler;
}

void dispatch_source_set_cancel_handler_f(dispatch_source_t source, dispatch_function_t handler) {
    source_of(source)->cancel_handler_ = handler;
}

void dispatch_resume(dispatch_object_t object) {
    PellamyStandInSource* source = source_of(object);
    if (!std::exchange(source->resumed_, true) && !source->cancelled_) {
        watch(source->fd_, source);
    }
}

// The descriptor is let go at once; the cancel handler, which may close a
// descriptor it lent, runs later.
void dispatch_source_cancel(dispatch_source_t object) {
    PellamyStandInSource* source = source_of(object);
    if (std::exchange(source->cancelled_, true)) {
        return;
    }
    if (source->resumed_) {
        unwatch(source->fd_);
    }
    if (source->owns_fd_) {
        ::close(source->fd_);
    }
    if (source->cancel_handler_ != nullptr) {
        [main_queue() runLater:source->cancel_handler_ context:source->context_];
    }
}

// Any thread.
void dispatch_source_merge_data(dispatch_source_t object, std::uintptr_t value) {
    const std::uint64_t added = value;
    static_cast<void>(::write(source_of(object)->fd_, &added, sizeof added));
}

dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) {
        return DISPATCH_TIME_FOREVER;
    }
    const std::uint64_t base = when == DISPATCH_TIME_NOW ? monotonic_now() : when;
    return base + static_cast<std::uint64_t>(delta);
}

// One shot (the tray re-arms it), or disarmed by DISPATCH_TIME_FOREVER.
void dispatch_source_set_timer(dispatch_source_t object, dispatch_time_t start,
                               std::uint64_t /*interval*/, std::uint64_t /*leeway*/) {
    itimerspec when{};
    if (start != DISPATCH_TIME_FOREVER) {
        when.it_value.tv_sec = static_cast<time_t>(start / 1'000'000'000u);
        when.it_value.tv_nsec = static_cast<long>(start % 1'000'000'000u);
    }
    ::timerfd_settime(source_of(object)->fd_, TFD_TIMER_ABSTIME, &when, nullptr);
}
}
