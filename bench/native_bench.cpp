/*
 * Benchmarks two costs in the tray toolkit: building the icon from an RGBA buffer, and moving menu
 * events posted from another thread through an EventLoop on a HeadlessBackend to the handler
 * passed to run. Each event iteration creates a fresh loop and starts the poster thread before
 * run. The handler exits the loop once it has counted every posted event, and join follows run, so
 * the thread has finished before the loop is dropped.
 */
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "desktop/native/toolkit/event_loop.hpp"
#include "desktop/native/toolkit/headless_backend.hpp"
#include "desktop/native/toolkit/icon.hpp"

namespace {

using namespace pellamy::desktop::native::toolkit;

// The render step makes the icon again on every status change.
void BM_IconFromRgba(benchmark::State& state) {
    // The buffer starts all zero; only the alpha byte (offset 3 of each 4-byte pixel) inside x
    // 8..23, y 9..23 is set, to 255 where x+y is a multiple of 3, so x=8, y=10 (sum 18) is opaque.
    std::vector<std::uint8_t> pixels(Icon::byte_count);
    for (std::size_t y = 9; y <= 23; ++y) {
        for (std::size_t x = 8; x <= 23; ++x) {
            pixels[(y * Icon::side + x) * 4 + 3] = (x + y) % 3 == 0 ? 255 : 0;
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Icon::from_rgba(pixels, IconStyle::Template));
    }
}
BENCHMARK(BM_IconFromRgba);

// Menu clicks posted from another thread until the handler has seen them all.
void BM_PostedEventsReachTheHandler(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto loop = EventLoop::create(std::make_shared<HeadlessBackend>());
        std::thread poster{[proxy = loop->proxy(), count] {
            for (std::size_t i = 0; i < count; ++i) {
                (void)proxy.post({"1"});
            }
        }};
        std::size_t seen = 0;
        loop->run([&](const Event& event, ControlFlow& flow) {
            // Only MenuEvent counts toward the exit, so other events the loop delivers cannot end
            // it early.
            seen += std::holds_alternative<MenuEvent>(event) ? 1 : 0;
            if (seen == count) {
                flow.exit(0);
            }
        });
        poster.join();
    }
    // Items are iterations times count, so 10 iterations at Arg(1000) report 10000 events.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
// The work spans two threads, so wall time is measured; the main thread's CPU time would leave out
// the poster.
BENCHMARK(BM_PostedEventsReachTheHandler)->Arg(1)->Arg(1000)->UseRealTime();

}  // namespace
