// One status probe, spawn to reaped, against the bare cost of starting and
// reaping a process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "desktop/probe.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pellamy::desktop;

void BM_BareSpawnTrue(benchmark::State& state) {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_BareSpawnTrue)->UseRealTime();

// /bin/true prints nothing, so the probe runs every step and fails at parsing.
void BM_ProbeTrue(benchmark::State& state) {
    const auto shared = Shared::create();
    for (auto _ : state) {
        auto status = probe_status("/bin/true", "/tmp", std::nullopt, *shared);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_ProbeTrue)->UseRealTime();

// A temporary folder with a tool script "pellamy" in it, removed at the end.
class ScriptedTool {
public:
    explicit ScriptedTool(std::string_view body)
        : folder_((fs::temp_directory_path() / "pellamy-bench-XXXXXX").string()) {
        if (::mkdtemp(folder_.data()) == nullptr) {
            folder_.clear();
            return;
        }
        std::ofstream{tool()} << "#!/bin/sh\n" << body << "\n";
        fs::permissions(tool(), fs::perms{0755});
    }
    ScriptedTool(const ScriptedTool&) = delete;
    ScriptedTool& operator=(const ScriptedTool&) = delete;
    ~ScriptedTool() {
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    bool ready() const { return !folder_.empty(); }
    fs::path folder() const { return folder_; }
    fs::path tool() const { return folder() / "pellamy"; }

private:
    std::string folder_;
};

void probe_until_done(benchmark::State& state, const ScriptedTool& script) {
    if (!script.ready()) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const auto shared = Shared::create();
    for (auto _ : state) {
        auto status = probe_status(script.tool(), script.folder(), std::nullopt, *shared);
        if (!status) {
            state.SkipWithError(status.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(status);
    }
}

constexpr std::string_view record =
    R"({"version":"0.1.3","initialized":true,"unlocked":false,"details":null})";

// A shell script that prints a full status document.
void BM_ProbeShellTool(benchmark::State& state) {
    const ScriptedTool script{"echo '{\"result\":" + std::string{record} + "}'"};
    probe_until_done(state, script);
}
BENCHMARK(BM_ProbeShellTool)->UseRealTime();

// A document of the given size, padded by a member of its own: larger than
// the pipe's buffer from 64 KiB on, up to the 1 MiB limit.
void BM_ProbeDocumentOfSize(benchmark::State& state) {
    const ScriptedTool script{"exec cat \"${0%/*}/document\""};
    const std::string head = R"({"result":)" + std::string{record} + R"(,"pad":")";
    const auto size = static_cast<std::size_t>(state.range(0));
    if (script.ready()) {
        std::ofstream{script.folder() / "document"}
            << head << std::string(size - head.size() - 3, 'x') << "\"}\n";
    }
    probe_until_done(state, script);
}
BENCHMARK(BM_ProbeDocumentOfSize)->Arg(60'000)->Arg(70'000)->Arg(1 << 20)->UseRealTime();

}  // namespace
