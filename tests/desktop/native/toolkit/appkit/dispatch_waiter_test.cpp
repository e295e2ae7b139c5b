// The macOS waiter's own logic over a fake dispatch layer: which sources it
// makes and in what order, the timer it asks for, the descriptors it watches
// and how the loop ends. What libdispatch and AppKit do is not proved here.

#include "desktop/native/toolkit/appkit/dispatch_waiter.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/descriptors.hpp"
#include "core/unique_fd.hpp"

namespace pellamy::desktop::native::toolkit::appkit {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Clock = ControlFlow::Clock;
using namespace std::chrono_literals;

struct FakeSource {
    SourceKind kind{};
    std::uintptr_t handle = 0;
    void* context = nullptr;
    SourceHandler handler = nullptr;
    SourceHandler cancel_handler = nullptr;
    // What was asked of the source, in order.
    std::vector<std::string> calls;
    std::uintptr_t merged = 0;
    // The last timer: the delay, none for never.
    std::optional<std::optional<std::chrono::nanoseconds>> delay;
    std::chrono::nanoseconds leeway{};

    bool resumed() const { return std::ranges::find(calls, "resume") != calls.end(); }
    bool cancelled() const { return std::ranges::find(calls, "cancel") != calls.end(); }
};

// What the fake dispatch layer keeps, for the test to read and drive.
struct FakeWorld {
    std::deque<FakeSource> sources;  // stable addresses: they are the handles
    std::set<SourceKind> refused;
    // Stands for [NSApp run]: fires sources until it returns.
    std::function<void()> application = [] {};
    int runs = 0;
    int stops = 0;

    FakeWorld() = default;
    FakeWorld(const FakeWorld&) = delete;
    FakeWorld& operator=(const FakeWorld&) = delete;
    // Dispatch runs every cancel handler in the end.
    ~FakeWorld() { drain_cancelled(); }

    std::vector<FakeSource*> of_kind(SourceKind kind) {
        std::vector<FakeSource*> found;
        for (auto& source : sources) {
            if (source.kind == kind) {
                found.push_back(&source);
            }
        }
        return found;
    }
    FakeSource& only(SourceKind kind) {
        auto found = of_kind(kind);
        EXPECT_THAT(found, SizeIs(1));
        return *found.front();
    }
    // As dispatch does: a handler runs only on a resumed source not cancelled.
    static void fire(FakeSource& source) {
        if (source.resumed() && !source.cancelled()) {
            source.handler(source.context);
        }
    }
    // The cancel handlers dispatch runs some time after cancelling.
    void drain_cancelled() {
        for (auto& source : sources) {
            if (source.cancelled() && source.cancel_handler != nullptr) {
                std::exchange(source.cancel_handler, nullptr)(source.context);
            }
        }
    }
};

struct FakeDispatch {
    using Handle = FakeSource*;

    FakeWorld* world;

    Handle create(SourceKind kind, std::uintptr_t handle) const {
        if (world->refused.contains(kind)) {
            return nullptr;
        }
        auto& source = world->sources.emplace_back();
        source.kind = kind;
        source.handle = handle;
        source.calls.emplace_back("create");
        return &source;
    }
    static void set_context(Handle source, void* context) {
        source->context = context;
        source->calls.emplace_back("context");
    }
    static void set_event_handler(Handle source, SourceHandler handler) {
        source->handler = handler;
        source->calls.emplace_back("event handler");
    }
    static void set_cancel_handler(Handle source, SourceHandler handler) {
        source->cancel_handler = handler;
        source->calls.emplace_back("cancel handler");
    }
    static void resume(Handle source) { source->calls.emplace_back("resume"); }
    static void cancel(Handle source) { source->calls.emplace_back("cancel"); }
    static void merge(Handle source, std::uintptr_t value) { source->merged |= value; }
    static void set_timer(Handle source, std::optional<std::chrono::nanoseconds> delay,
                          std::chrono::nanoseconds leeway) {
        source->delay = delay;
        source->leeway = leeway;
    }
    void run_application() const {
        ++world->runs;
        world->application();
    }
    void stop_application() const { ++world->stops; }
};

using Waiting = DispatchWaiter<FakeDispatch>;

// The event loop's side: records what woke it and ends on a termination
// signal, as the real loop does; `handle` stands for the handler.
class RecordingLoop final : public Dispatcher {
public:
    void start() override {
        ++starts;
        if (on_start) {
            on_start(flow_);
        }
    }
    void dispatch(Wakening wakening) override {
        seen.push_back(wakening);
        if (wakening.terminated) {
            flow_.exit(0);
        } else if (handle) {
            handle(flow_);
        }
    }
    const ControlFlow& flow() const override { return flow_; }

    ControlFlow flow_;
    std::vector<Wakening> seen;
    std::function<void(ControlFlow&)> handle;
    int starts = 0;
    std::function<void(ControlFlow&)> on_start;
};

sigset_t just(int number) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    return set;
}

TEST(DispatchWaiter, MakesItsSourcesResumedWithHandlerAndContext) {
    FakeWorld world;
    Waiting waiting{FakeDispatch{&world}};
    ASSERT_TRUE(waiting.has_all_sources());

    EXPECT_THAT(world.of_kind(SourceKind::Wake), SizeIs(1));
    EXPECT_THAT(world.of_kind(SourceKind::Timer), SizeIs(1));
    std::vector<std::uintptr_t> signals;
    for (const auto* source : world.of_kind(SourceKind::Signal)) {
        signals.push_back(source->handle);
    }
    EXPECT_THAT(signals, ::testing::UnorderedElementsAre(SIGINT, SIGTERM, SIGHUP));
    for (const auto& source : world.sources) {
        EXPECT_THAT(source.calls, ElementsAre("create", "context", "event handler", "resume"));
        EXPECT_EQ(source.context, &waiting);
    }
}

TEST(DispatchWaiter, ReportsASourceItCouldNotMake) {
    for (const auto kind : {SourceKind::Wake, SourceKind::Timer, SourceKind::Signal}) {
        FakeWorld world;
        world.refused.insert(kind);
        const Waiting waiting{FakeDispatch{&world}};
        EXPECT_FALSE(waiting.has_all_sources()) << static_cast<int>(kind);
    }
}

TEST(DispatchWaiter, CancelsEverySourceWhenDropped) {
    FakeWorld world;
    { const Waiting waiting{FakeDispatch{&world}}; }
    ASSERT_THAT(world.sources, ::testing::Not(IsEmpty()));
    for (const auto& source : world.sources) {
        EXPECT_EQ(source.calls.back(), "cancel");
    }
}

TEST(DispatchWaiter, ArmsTheTimerForTheDeadline) {
    struct Case {
        const char* name;
        std::optional<Clock::duration> from_now;
        std::optional<std::chrono::nanoseconds> at_least;
        std::optional<std::chrono::nanoseconds> at_most;
    };
    const std::array cases{
        Case{"no deadline: never", std::nullopt, std::nullopt, std::nullopt},
        Case{"a second ahead", 1s, 900ms, 1s},
        Case{"passed: at once, never negative", -5s, 0ns, 0ns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorld world;
        Waiting waiting{FakeDispatch{&world}};
        RecordingLoop loop;
        if (c.from_now) {
            loop.flow_.wait_until(Clock::now() + *c.from_now);
        }
        std::optional<std::optional<std::chrono::nanoseconds>> armed;
        world.application = [&] {
            armed = world.only(SourceKind::Timer).delay;
            loop.flow_.exit(0);
        };
        waiting.run(loop);

        ASSERT_TRUE(armed.has_value());
        ASSERT_EQ(armed->has_value(), c.from_now.has_value());
        if (c.from_now) {
            EXPECT_GE(**armed, *c.at_least);
            EXPECT_LE(**armed, *c.at_most);
        }
        EXPECT_EQ(world.only(SourceKind::Timer).leeway, 10ms);
    }
}

TEST(DispatchWaiter, EachSourceWakesTheLoopForItsReason) {
    FakeWorld world;
    Waiting waiting{FakeDispatch{&world}};
    RecordingLoop loop;
    world.application = [&] {
        waiting.wake();
        EXPECT_EQ(world.only(SourceKind::Wake).merged, 1u);
        FakeWorld::fire(world.only(SourceKind::Wake));
        FakeWorld::fire(world.only(SourceKind::Timer));
        FakeWorld::fire(*world.of_kind(SourceKind::Signal).front());
    };
    waiting.run(loop);

    ASSERT_THAT(loop.seen, SizeIs(3));
    EXPECT_TRUE(loop.seen[0].posted);
    EXPECT_FALSE(loop.seen[1].posted || loop.seen[1].readable || loop.seen[1].terminated);
    EXPECT_TRUE(loop.seen[2].terminated);
}

TEST(DispatchWaiter, AnExitStopsTheApplicationAndDisarmsEverything) {
    FakeWorld world;
    Waiting waiting{FakeDispatch{&world}};
    auto pipe = core::open_pipe();
    ASSERT_TRUE(pipe);
    const core::UniqueFd read_end{std::move(pipe->read)};
    const core::UniqueFd write_end{std::move(pipe->write)};
    RecordingLoop loop;
    loop.flow_.wait_until(Clock::now() + 1s);
    loop.flow_.wake_when_readable({read_end.get()});
    world.application = [&] {
        EXPECT_EQ(world.stops, 0);
        FakeWorld::fire(*world.of_kind(SourceKind::Signal).front());
    };
    waiting.run(loop);

    EXPECT_EQ(world.stops, 1);
    const auto& timer = world.only(SourceKind::Timer).delay;
    ASSERT_TRUE(timer.has_value());
    EXPECT_FALSE(timer->has_value()) << "never fires";
    EXPECT_TRUE(world.only(SourceKind::Readable).cancelled());
}

TEST(DispatchWaiter, RunReturnsAtOnceOnceTheFlowHasEnded) {
    FakeWorld world;
    Waiting waiting{FakeDispatch{&world}};
    RecordingLoop loop;
    loop.flow_.exit(0);
    waiting.run(loop);
    EXPECT_EQ(world.runs, 0);
}

// A quit request while no run runs (AppKit's, through the application's
// delegate) ends the next run before it starts the application.
TEST(DispatchWaiter, ATerminationBetweenRunsEndsTheNextAtOnce) {
    FakeWorld world;
    Waiting waiting{FakeDispatch{&world}};
    waiting.terminate();
    RecordingLoop loop;
    waiting.run(loop);
    ASSERT_THAT(loop.seen, SizeIs(1));
    EXPECT_TRUE(loop.seen.front().terminated);
    EXPECT_EQ(world.runs, 0);
}

// A signal source sees only signals sent after it exists: one already
// pending when the waiter is made must end the loop all the same, and be
// taken, not left to end the process later.
TEST(DispatchWaiter, ASignalPendingBeforeTheSourcesEndsTheFirstRun) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        // Blocked, as main blocks them, and not ignored, as an earlier round left it.
        ASSERT_NE(::signal(number, SIG_DFL), SIG_ERR);
        const sigset_t signal = just(number);
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &signal, nullptr), 0);
        ASSERT_EQ(::raise(number), 0);

        FakeWorld world;
        Waiting waiting{FakeDispatch{&world}};
        // Told to the loop before its start event, though SIG_IGN took it off the process.
        EXPECT_TRUE(waiting.termination_pending());
        RecordingLoop loop;
        waiting.run(loop);

        ASSERT_THAT(loop.seen, SizeIs(1));
        EXPECT_TRUE(loop.seen.front().terminated);
        EXPECT_EQ(world.runs, 0);
        EXPECT_EQ(loop.starts, 0);
        sigset_t pending;
        ASSERT_EQ(::sigpending(&pending), 0);
        EXPECT_EQ(sigismember(&pending, number), 0);
        struct sigaction action {};
        ASSERT_EQ(::sigaction(number, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_IGN);
    }
}

TEST(DispatchWaiter, WithoutAPendingSignalTheApplicationRuns) {
    FakeWorld world;
    Waiting waiting{FakeDispatch{&world}};
    RecordingLoop loop;
    world.application = [&] { loop.flow_.exit(0); };
    waiting.run(loop);
    EXPECT_EQ(world.runs, 1);
    EXPECT_THAT(loop.seen, IsEmpty());
}

// The icon may be shown only once the application has finished launching:
// the start event waits for it, and the flow it leaves is followed at once.
TEST(DispatchWaiter, TheStartEventComesOnceTheApplicationHasLaunched) {
    FakeWorld world;
    Waiting waiting{FakeDispatch{&world}};
    RecordingLoop loop;
    loop.on_start = [](ControlFlow& flow) { flow.wait_until(Clock::now() + 1s); };
    world.application = [&] {
        EXPECT_EQ(loop.starts, 0) << "before the application launched";
        waiting.launched();
        EXPECT_EQ(loop.starts, 1);
        const auto& timer = world.only(SourceKind::Timer).delay;
        ASSERT_TRUE(timer.has_value() && timer->has_value()) << "the start's deadline is armed";
        EXPECT_GT(**timer, 900ms);
        loop.flow_.exit(0);
    };
    waiting.run(loop);
    EXPECT_EQ(loop.starts, 1);
}

// A start event that fails (the icon cannot be shown) ends the loop at once.
TEST(DispatchWaiter, AStartThatEndsTheLoopStopsTheApplication) {
    FakeWorld world;
    Waiting waiting{FakeDispatch{&world}};
    RecordingLoop loop;
    loop.on_start = [](ControlFlow& flow) { flow.exit(1); };
    world.application = [&] { waiting.launched(); };
    waiting.run(loop);
    EXPECT_EQ(world.stops, 1);
}

// An application that launched before the waiter existed (one waiter before
// it ran in the process) starts the loop before running it.
TEST(DispatchWaiter, AnApplicationLaunchedBeforeStartsTheLoopAtOnce) {
    for (const bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "the start ends the loop" : "the start waits");
        FakeWorld world;
        Waiting waiting{FakeDispatch{&world}};
        waiting.launched();
        RecordingLoop loop;
        loop.on_start = [&](ControlFlow& flow) {
            EXPECT_EQ(world.runs, 0);
            if (ends) {
                flow.exit(1);
            }
        };
        world.application = [&] { loop.flow_.exit(0); };
        waiting.run(loop);
        EXPECT_EQ(loop.starts, 1);
        EXPECT_EQ(world.runs, ends ? 0 : 1);
    }
}

bool same_file(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// The lowest free descriptor number: a copy left open would take it.
int lowest_free_descriptor() {
    const core::UniqueFd probe{::fcntl(0, F_DUPFD_CLOEXEC, 0)};
    return probe.get();
}

// Dispatch reads a descriptor until the cancel handler runs: the waiter
// watches a private copy, so the handler may close its own meanwhile.
TEST(DispatchWaiter, WatchesACopyOfEachDescriptorUntilCancelled) {
    FakeWorld world;
    Waiting waiting{FakeDispatch{&world}};
    auto pipe = core::open_pipe();
    ASSERT_TRUE(pipe);
    core::UniqueFd read_end{std::move(pipe->read)};
    const core::UniqueFd write_end{std::move(pipe->write)};
    RecordingLoop loop;
    loop.flow_.wake_when_readable({read_end.get(), -1});
    FakeSource* watched = nullptr;
    loop.handle = [&](ControlFlow& flow) {
        read_end.reset();
        flow.wake_when_readable({});
        flow.exit(0);
    };
    world.application = [&] {
        auto sources = world.of_kind(SourceKind::Readable);
        ASSERT_THAT(sources, SizeIs(1)) << "the invalid descriptor is skipped";
        watched = sources.front();
        EXPECT_THAT(watched->calls,
                    ElementsAre("create", "context", "event handler", "cancel handler", "resume"));
        const int copy = static_cast<int>(watched->handle);
        EXPECT_NE(copy, read_end.get());
        EXPECT_TRUE(same_file(copy, read_end.get()));
        EXPECT_EQ(::fcntl(copy, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        FakeWorld::fire(*watched);
    };
    waiting.run(loop);

    ASSERT_NE(watched, nullptr);
    ASSERT_THAT(loop.seen, SizeIs(1));
    EXPECT_TRUE(loop.seen.front().readable);
    const int copy = static_cast<int>(watched->handle);
    EXPECT_TRUE(watched->cancelled());
    EXPECT_TRUE(is_open(copy)) << "dispatch may still read it";
    world.drain_cancelled();
    EXPECT_FALSE(is_open(copy));
}

TEST(DispatchWaiter, ADescriptorThatCannotBeWatchedLeavesNoCopyOpen) {
    FakeWorld world;
    world.refused.insert(SourceKind::Readable);
    Waiting waiting{FakeDispatch{&world}};
    const int free_before = lowest_free_descriptor();
    RecordingLoop loop;
    loop.flow_.wake_when_readable({STDIN_FILENO});
    world.application = [&] {
        EXPECT_EQ(lowest_free_descriptor(), free_before);
        loop.flow_.exit(0);
    };
    waiting.run(loop);
    EXPECT_EQ(world.runs, 1);
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit::appkit
