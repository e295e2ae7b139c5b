// Reading the tool's status document and writing the dashboard's snapshot.
#include <benchmark/benchmark.h>

#include "desktop/shared.hpp"
#include "desktop/status.hpp"

namespace {

using namespace pellamy::desktop;

// One full status document as the tool prints it, with details filled in and a trailing newline.
constexpr std::string_view document =
    R"({"result":{"version":"0.1.3","initialized":true,"unlocked":true,"details":{"vaults":2,)"
    R"("proxies":1,"remote_sessions":1,"providers":["onedrive","google_drive"],)"
    R"("syncing":["onedrive"],"outbox_pending":3,"inbox_pending":1,"applied":128,"rejected":0,)"
    R"("dirty_vaults":1}}})"
    "\n";

StatusSnapshot realistic_snapshot() {
    // Built from the same document, so the write and take benchmarks use a snapshot that carries
    // details.
    return StatusSnapshot::probed(*parse_probe_output(document), 1765432100);
}

void BM_ReadStatusDocument(benchmark::State& state) {
    for (auto _ : state) {
        auto status = parse_probe_output(document);
        benchmark::DoNotOptimize(status);
    }
    // Reporting iterations times the document's size turns the result into a reading throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_ReadStatusDocument);

// As the status endpoint does it: a fresh buffer with room for 128 bytes.
void BM_WriteSnapshotJson(benchmark::State& state) {
    const StatusSnapshot snapshot = realistic_snapshot();
    for (auto _ : state) {
        std::string out;
        // The reserve is inside the loop, so every iteration pays for a fresh allocation, as the
        // endpoint does.
        out.reserve(128);
        write_json(snapshot, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_WriteSnapshotJson);

void BM_TakeCurrentStatus(benchmark::State& state) {
    const auto shared = Shared::create();
    // Published once before the loop, so the loop times only taking the current status.
    shared->replace(realistic_snapshot());
    for (auto _ : state) {
        auto current = shared->current();
        benchmark::DoNotOptimize(current);
    }
}
BENCHMARK(BM_TakeCurrentStatus);

}  // namespace
