/*
 * Exercises EventLoop with a headless backend and three test backends. The tests cover the order
 * of the start event and posted events, deadlines, posting from another thread through the proxy,
 * that an exit is final, a failing poll, termination signals, watched descriptors, and platforms
 * that run their own loop. PipeBackend and OverLimitBackend plug into PollWaiter as PollSources,
 * adding descriptors and timeouts to each poll round. ScriptedBackend supplies its own Waiter,
 * whose start and run hand the Dispatcher a list of Wakenings. The handler gets each Event with a
 * ControlFlow and steers the loop through exit, wait_until and wake_when_readable.
 */
#include "desktop/native/toolkit/event_loop.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/descriptors.hpp"
#include "core/unique_fd.hpp"
#include "desktop/native/toolkit/headless_backend.hpp"
#include "desktop/native/toolkit/menu.hpp"
#include "desktop/native/toolkit/signals.hpp"

namespace pellamy::desktop::native::toolkit {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Clock = ControlFlow::Clock;
using namespace std::chrono_literals;

// Creates a loop on a headless backend unless the test passes its own.
EventLoop make_loop(std::shared_ptr<Backend> backend = std::make_shared<HeadlessBackend>()) {
    auto loop = EventLoop::create(std::move(backend));
    EXPECT_TRUE(loop.has_value());
    return std::move(*loop);
}

TEST(EventLoop, RefusesOtherThreads) {
    std::optional<std::string> message;
    // Creating the loop away from the main thread must fail with this message. The join comes
    // before the comparison.
    std::thread{[&] {
        auto loop = EventLoop::create(std::make_shared<HeadlessBackend>());
        if (!loop) {
            message = loop.error().message;
        }
    }}.join();
    EXPECT_EQ(message, "The event loop must be created on the main thread");
}

TEST(EventLoop, DeliversStartFirstAndOnceThenPostedEvents) {
    EventLoop loop = make_loop();
    // An event posted before run is queued, then delivered right after the start event.
    ASSERT_TRUE(loop.proxy().post({"early"}));
    std::vector<Event> seen;
    const int code = loop.run([&](const Event& event, ControlFlow& flow) {
        seen.push_back(event);
        if (std::holds_alternative<StartEvent>(event)) {
            // Posted during the start event, so it arrives after "early": delivery is first in,
            // first out.
            ASSERT_TRUE(loop.proxy().post({"from handler"}));
        } else if (event == Event{MenuEvent{"from handler"}}) {
            flow.exit(7);
        }
    });
    EXPECT_EQ(code, 7);
    EXPECT_THAT(seen, ElementsAre(Event{StartEvent{}}, Event{MenuEvent{"early"}},
                                  Event{MenuEvent{"from handler"}}));
}

// No events are posted. Each handler call sets a 20 ms deadline, the third WakeUp ends the loop,
// and that wake must not come before the deadline set just before it.
TEST(EventLoop, WakesAtTheDeadlineWithoutEvents) {
    EventLoop loop = make_loop();
    Clock::time_point deadline;
    std::vector<Clock::time_point> wake_ups;
    loop.run([&](const Event& event, ControlFlow& flow) {
        if (std::holds_alternative<WakeUp>(event)) {
            wake_ups.push_back(Clock::now());
        }
        if (wake_ups.size() == 3) {
            flow.exit(0);
            return;
        }
        deadline = Clock::now() + 20ms;
        flow.wait_until(deadline);
    });
    ASSERT_THAT(wake_ups, SizeIs(3));
    EXPECT_GE(wake_ups.back(), deadline);
}

TEST(EventLoop, EventsFromAnotherThreadArriveInOrder) {
    constexpr int count = 2000;
    EventLoop loop = make_loop();
    // The proxy is copied into the thread. All 2000 events must arrive in posting order.
    std::thread poster{[proxy = loop.proxy()] {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(proxy.post({std::to_string(i)}));
        }
    }};
    std::vector<std::string> ids;
    loop.run([&](const Event& event, ControlFlow& flow) {
        if (const auto* menu = std::get_if<MenuEvent>(&event)) {
            ids.push_back(menu->id);
        }
        if (ids.size() == count) {
            flow.exit(0);
        }
    });
    poster.join();
    ASSERT_THAT(ids, SizeIs(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(ids[static_cast<std::size_t>(i)], std::to_string(i));
    }
}

// Within one handler call the first exit code wins, and later exit or wait_until calls do not
// change it. A second run returns 3 at once without calling the handler, so the queued event is
// never delivered.
TEST(EventLoop, ExitIsFinal) {
    EventLoop loop = make_loop();
    ASSERT_TRUE(loop.proxy().post({"queued"}));
    int calls = 0;
    const auto handler = [&](const Event&, ControlFlow& flow) {
        ++calls;
        flow.exit(3);
        flow.exit(4);
        flow.wait_until(Clock::now());
    };
    EXPECT_EQ(loop.run(handler), 3);
    EXPECT_EQ(loop.run(handler), 3);
    EXPECT_EQ(calls, 1);
}

// The proxy outlives its loop. Posting then fails with a message instead of reaching a destroyed
// loop.
TEST(EventLoop, PostingAfterTheLoopIsGoneFails) {
    std::optional<EventLoopProxy> proxy;
    {
        EventLoop loop = make_loop();
        proxy = loop.proxy();
        ASSERT_TRUE(proxy->post({"while alive"}));
    }
    const auto posted = proxy->post({"too late"});
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().message, "The event loop has ended");
}

// The handler waits an hour on every call. Only the watched pipe's byte, written from another
// thread once the watch is set, can give the WakeUp that ends the loop.
TEST(EventLoop, AWatchedDescriptorWakesTheHandlerBeforeTheDeadline) {
    EventLoop loop = make_loop();
    auto pipe = core::open_pipe();
    ASSERT_TRUE(pipe);
    const core::UniqueFd read_end{std::move(pipe->read)};
    const core::UniqueFd write_end{std::move(pipe->write)};
    std::vector<Event> seen;
    std::thread writer;
    loop.run([&](const Event& event, ControlFlow& flow) {
        seen.push_back(event);
        flow.wait_until(Clock::now() + 1h);
        if (std::holds_alternative<StartEvent>(event)) {
            flow.wake_when_readable({read_end.get()});
            writer = std::thread{[&] { ASSERT_EQ(::write(write_end.get(), "x", 1), 1); }};
        } else {
            flow.exit(0);
        }
    });
    writer.join();
    EXPECT_THAT(seen, ElementsAre(Event{StartEvent{}}, Event{WakeUp{}}));
}

// A poll that fails for good (here: more descriptors than the limit allows)
// ends the loop with the reason, instead of polling again at once for ever.
// A backend that asks to watch more descriptors than the process may hold:
// poll() refuses the round with EINVAL, as it does under a lowered limit.
// Lowering the limit here would also starve the sanitizers' own checks.
class OverLimitBackend : public HeadlessBackend, private PollSource {
public:
    // Routes the loop's waiting through PollWaiter, which calls prepare_poll and dispatch_poll on
    // this backend.
    std::expected<std::unique_ptr<Waiter>, core::Failure> make_waiter() override {
        return PollWaiter::create(this);
    }

private:
    void prepare_poll(PollRequest& request) override {
        rlimit own{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
        // The loop runs up to and including rlim_cur, so one entry more than the limit: a limit of
        // 1024 gives 1025 entries. poll skips the -1 descriptors but still refuses the count.
        for (rlim_t i = 0; i <= own.rlim_cur; ++i) {
            request.watch(-1, POLLIN);
        }
    }
    void dispatch_poll(std::span<const pollfd>) override {}
};

TEST(EventLoop, AFailedWaitEndsTheLoop) {
    EventLoop loop = make_loop(std::make_shared<OverLimitBackend>());
    int calls = 0;
    const int code = loop.run([&](const Event&, ControlFlow& flow) {
        ++calls;
        flow.wait_until(Clock::now() + 1h);
    });
    // The handler ran only for the start event. The failed wait ends the loop with code 1, and its
    // errno text is kept in failure().
    EXPECT_EQ(code, 1);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(loop.failure());
    EXPECT_EQ(loop.failure()->message, "Could not wait for events: Invalid argument");
}

class EventLoopSignal : public ::testing::TestWithParam<int> {};

TEST_P(EventLoopSignal, EndsTheLoopWithCodeZero) {
    EventLoop loop = make_loop();
    std::vector<Event> seen;
    const int code = loop.run([&](const Event& event, ControlFlow& flow) {
        // The handler raises the signal from inside the start event and then waits an hour.
        seen.push_back(event);
        // Far away: only the signal can end this wait.
        flow.wait_until(Clock::now() + 1h);
        ::kill(::getpid(), GetParam());
    });
    // The signal ends the loop with code 0 and no further event.
    EXPECT_EQ(code, 0);
    EXPECT_THAT(seen, ElementsAre(Event{StartEvent{}}));
    sigset_t pending;
    ::sigpending(&pending);
    // The loop has taken the signal, so it is no longer pending.
    EXPECT_EQ(::sigismember(&pending, GetParam()), 0);
}

// Before the start event too: a quit asked for during start-up must not be
// preceded by what the start event does.
TEST_P(EventLoopSignal, OneThatArrivedBeforeTheLoopEndsItBeforeTheStart) {
    // Blocked first, so the signal stays pending until the loop is created. The loop must then end
    // before giving any event, even the start event.
    block_termination_signals();
    ::kill(::getpid(), GetParam());
    EventLoop loop = make_loop();
    std::vector<Event> seen;
    const int code = loop.run([&](const Event& event, ControlFlow& flow) {
        seen.push_back(event);
        flow.wait_until(Clock::now() + 1h);
    });
    EXPECT_EQ(code, 0);
    EXPECT_THAT(seen, IsEmpty());
}

// Once the loop is gone the signals wait, blocked, as before it: none ends
// the process and the next loop takes it.
TEST_P(EventLoopSignal, AfterTheLoopOneWaitsForTheNext) {
    {
        EventLoop loop = make_loop();
        // After this loop ends, the signal sent next stays blocked and pending instead of ending
        // the process.
        loop.run([](const Event&, ControlFlow& flow) { flow.exit(0); });
    }
    ::kill(::getpid(), GetParam());
    sigset_t pending;
    ::sigpending(&pending);
    EXPECT_EQ(::sigismember(&pending, GetParam()), 1);

    // The next loop takes the pending signal and ends its hour-long wait with 0.
    EventLoop next = make_loop();
    EXPECT_EQ(next.run([](const Event&, ControlFlow& flow) { flow.wait_until(Clock::now() + 1h); }),
              0);
}

// Each signal test runs once for SIGINT, SIGTERM and SIGHUP.
INSTANTIATE_TEST_SUITE_P(Termination, EventLoopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// A backend with a descriptor and a short timeout of its own. After a few
// rounds it reports a click, as a real backend does on its bus.
class PipeBackend : public HeadlessBackend, private PollSource {
public:
    PipeBackend() {
        auto pipe = core::open_pipe();
        EXPECT_TRUE(pipe);
        read_end_ = std::move(pipe->read);
        write_end_ = std::move(pipe->write);
    }

    std::expected<std::unique_ptr<Waiter>, core::Failure> make_waiter() override {
        return PollWaiter::create(this);
    }

    void make_readable() { EXPECT_EQ(::write(write_end_.get(), "x", 1), 1); }

    int rounds = 0;
    int bytes_read = 0;

private:
    // The 5 ms wake bounds every round, so rounds keep coming even though the handler waits an
    // hour.
    void prepare_poll(PollRequest& request) override {
        request.watch(read_end_.get(), POLLIN);
        request.wake_by(Clock::now() + 5ms);
    }
    // Reads the single byte when the pipe is readable. On the fifth round it emits a click through
    // the menu event callback.
    void dispatch_poll(std::span<const pollfd> own) override {
        ASSERT_THAT(own, SizeIs(1));
        EXPECT_EQ(own[0].fd, read_end_.get());
        if ((own[0].revents & POLLIN) != 0) {
            char byte = 0;
            EXPECT_EQ(::read(read_end_.get(), &byte, 1), 1);
            ++bytes_read;
        }
        if (++rounds == 5) {
            emit_menu_event({"clicked"});
        }
    }

    core::UniqueFd read_end_;
    core::UniqueFd write_end_;
};

TEST(EventLoop, PollsTheBackendsDescriptorsAndTimeout) {
    auto backend = std::make_shared<PipeBackend>();
    EventLoop loop = make_loop(backend);
    // The callback is global. It posts clicks into this loop and is cleared after run, so it
    // cannot reach later tests.
    set_menu_event_callback(
        [proxy = loop.proxy()](const MenuEvent& event) { ASSERT_TRUE(proxy.post(event)); });
    std::vector<Event> seen;
    loop.run([&](const Event& event, ControlFlow& flow) {
        seen.push_back(event);
        // Only the backend's own timeout can wake the loop before this.
        flow.wait_until(Clock::now() + 1h);
        if (std::holds_alternative<StartEvent>(event)) {
            backend->make_readable();
        } else {
            flow.exit(0);
        }
    });
    clear_menu_event_callback();
    // Exactly one byte was written, and the round that saw it consumed it.
    EXPECT_EQ(backend->bytes_read, 1);
    EXPECT_GE(backend->rounds, 5);
    EXPECT_THAT(seen, ElementsAre(Event{StartEvent{}}, Event{MenuEvent{"clicked"}}));
}

// A platform that runs a loop of its own, whose sources report one at a time
// what the waiter here reads from a script.
class ScriptedBackend : public HeadlessBackend {
public:
    explicit ScriptedBackend(std::vector<Wakening> script) : script_(std::move(script)) {}

    std::expected<std::unique_ptr<Waiter>, core::Failure> make_waiter() override {
        return std::make_unique<ScriptedWaiter>(*this);
    }

    std::atomic<int> wakes = 0;
    bool starts_when_launched = false;

private:
    class ScriptedWaiter final : public Waiter {
    public:
        explicit ScriptedWaiter(ScriptedBackend& backend) : backend_(backend) {}

        // Counts wakes. Two posts from the handler give two, as checked below.
        void wake() noexcept override { ++backend_.wakes; }
        // A platform whose application launches: its run gives the start event.
        void start(Dispatcher& loop) override {
            if (!backend_.starts_when_launched) {
                loop.start();
            }
        }
        void run(Dispatcher& loop) override {
            if (backend_.starts_when_launched) {
                loop.start();
                loop.start();
            }
            // Dispatches each scripted Wakening in order. The loop must not have exited before the
            // script runs out.
            for (const Wakening& wakening : backend_.script_) {
                ASSERT_FALSE(loop.flow().exit_code());
                loop.dispatch(wakening);
            }
        }

    private:
        ScriptedBackend& backend_;
    };

    std::vector<Wakening> script_;
};

TEST(EventLoop, APlatformsOwnRunLoopDrivesTheHandler) {
    // Posted events, a timer that fires before the deadline, a readable
    // descriptor, a termination signal.
    auto backend = std::make_shared<ScriptedBackend>(
        std::vector<Wakening>{{.posted = true}, {}, {.readable = true}, {.terminated = true}});
    EventLoop loop = make_loop(backend);
    std::vector<Event> seen;
    const int code = loop.run([&](const Event& event, ControlFlow& flow) {
        seen.push_back(event);
        flow.wait_until(Clock::now() + 1h);
        if (std::holds_alternative<StartEvent>(event)) {
            ASSERT_TRUE(loop.proxy().post({"a"}));
            ASSERT_TRUE(loop.proxy().post({"b"}));
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(backend->wakes, 2);
    EXPECT_THAT(seen, ElementsAre(Event{StartEvent{}}, Event{MenuEvent{"a"}}, Event{MenuEvent{"b"}},
                                  Event{WakeUp{}}));
}

// The start event comes from the platform's run once its application has
// launched, once however often it is given, and first.
TEST(EventLoop, APlatformThatLaunchesGivesTheStartEventFromItsRun) {
    // Only a termination is scripted. The start event, given twice by run, must still appear
    // exactly once.
    auto backend = std::make_shared<ScriptedBackend>(std::vector<Wakening>{{.terminated = true}});
    backend->starts_when_launched = true;
    EventLoop loop = make_loop(backend);
    std::vector<Event> seen;
    const int code = loop.run([&](const Event& event, ControlFlow& flow) {
        seen.push_back(event);
        flow.wait_until(Clock::now() + 1h);
    });
    EXPECT_EQ(code, 0);
    EXPECT_THAT(seen, ElementsAre(Event{StartEvent{}}));
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit
