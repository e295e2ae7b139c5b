// The installed program end to end: the tray as "pellamy-tray" beside the
// stand-in tool "pellamy", a recording BROWSER and a home of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "desktop/dashboard.hpp"
#include "desktop/probe.hpp"
#include "desktop/process.hpp"
#include "support/raw_http.hpp"
#include "support/standin.hpp"
#include "support/taken_port.hpp"

namespace pellamy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ScopedEnv;

// The outcome of one tray run. status stays -1 unless the child ended with an exit code, and out
// and err hold everything it wrote to its two pipes.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_all(core::UniqueFd& fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    // Stops at end of file or at the first read that fails, returning what it has so far. It
    // blocks until every writer of the pipe has closed it.
    for (ssize_t count; (count = ::read(fd.get(), buffer.data(), buffer.size())) > 0;) {
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return text;
}

class TrayProgram : public ::testing::Test {
protected:
    testing::StandIn standin;
    testing::BrowserRecorder browser;
    // Must stay declared after standin, because members are built in declaration order and this
    // initializer reads standin.dir(). environment, in turn, reads user.
    fs::path user = standin.dir() / "user";
    // Nothing of the machine's own user may leak in; without a session bus the
    // tray stays headless, whatever tray host the machine runs.
    std::array<ScopedEnv, 12> environment{ScopedEnv{"HOME", user.string()},
                                          ScopedEnv{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                          ScopedEnv{"XDG_RUNTIME_DIR", std::nullopt},
                                          ScopedEnv{"XDG_CONFIG_HOME", std::nullopt},
                                          ScopedEnv{"XDG_DATA_HOME", std::nullopt},
                                          ScopedEnv{"PELLAMY_HOME", std::nullopt},
                                          ScopedEnv{"PELLAMY_CONFIG", std::nullopt},
                                          ScopedEnv{"PELLAMY_WEBUI_PORT", std::nullopt},
                                          ScopedEnv{"PELLAMY_OPEN_BROWSER", std::nullopt},
                                          ScopedEnv{"PELLAMY_LANG", std::nullopt},
                                          ScopedEnv{"PELLAMY_STANDIN_HANG", std::nullopt},
                                          ScopedEnv{"LANG", "C"}};

    TrayProgram() {
        fs::create_directory(user);
        fs::create_symlink(PELLAMY_TRAY_EXE, standin.dir() / "pellamy-tray");
    }

    // gtest runs TearDown even after a failed ASSERT, so a daemon started by a test is stopped
    // either way.
    void TearDown() override { standin.run("stop"); }

    desktop::Child start(std::vector<std::string> args) {
        const auto exe = (standin.dir() / "pellamy-tray").string();
        // args becomes the full argument vector, with the program path first as its argv[0].
        args.insert(args.begin(), exe);
        auto child = desktop::spawn(desktop::Command{.program = exe,
                                                     .args = std::move(args),
                                                     .input = desktop::Stdio::Null,
                                                     .output = desktop::Stdio::Pipe,
                                                     .error = desktop::Stdio::Pipe});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(child);
        return std::move(child.value());
    }

    // Reads standard output to its end, then standard error, then reaps the child. Each read
    // returns only once the tray has closed that stream, normally by exiting.
    static Finished finish(desktop::Child& tray) {
        Finished finished;
        finished.out = read_all(tray.output());
        finished.err = read_all(tray.error());
        const auto status = tray.wait();
        // A failed wait, or an end that yields no exit code, leaves -1.
        finished.status = status && status->code() ? *status->code() : -1;
        return finished;
    }

    Finished run(std::vector<std::string> args) {
        auto tray = start(std::move(args));
        return finish(tray);
    }

    // The tray's argument lists for "desktop-status", oldest first.
    std::vector<std::vector<std::string>> probes() const {
        auto runs = standin.invocations();
        // Of every logged invocation, only those whose last argument is desktop-status remain, so
        // TearDown's stop and a test's own init drop out.
        std::erase_if(runs, [](const auto& args) { return args.back() != "desktop-status"; });
        return runs;
    }

    // Tests pass the unresolved home on the tray's command line, yet expect probes to carry this
    // canonical, symlink-free form.
    std::string home() const { return fs::canonical(standin.home()).string(); }

    // The dashboard URL, once the tray has opened it; empty if it never did.
    std::string opened_url() const {
        // Waits up to eventually's default of 15 seconds. After success, front() is the first URL
        // the browser was given.
        return testing::eventually([&] { return !browser.urls().empty(); }) ? browser.urls().front()
                                                                            : std::string{};
    }

    // The answer of /api/status, asked with the token of the dashboard at `url`.
    static desktop::web::testing::RawResponse status(const std::string& url) {
        // Builds the HTTP/1.1 request by hand so the token from the URL goes in an Authorization
        // header. Connection: close asks the server to close after answering.
        const auto port = desktop::web::testing::port_of(url);
        return desktop::web::testing::round_trip(
            port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nAuthorization: Bearer " + desktop::web::testing::token_of(url) +
                      "\r\nConnection: close\r\n\r\n");
    }

    // Whether the dashboard at `url` comes to show the daemon connected or not
    // within two monitor cycles.
    static bool comes_to_show(const std::string& url, bool connected) {
        // The JSON text is matched literally, without spaces, so the status body must be compactly
        // encoded.
        const std::string expected = connected ? "\"connected\":true" : "\"connected\":false";
        // Two full cycles of interval plus timeout cover a probe already under way when the state
        // changed, plus a later one that sees the change.
        return testing::eventually(
            [&] { return status(url).body.find(expected) != std::string::npos; },
            2 * (desktop::probe_interval + desktop::probe_timeout));
    }
};

TEST_F(TrayProgram, StartUpErrorsAreOneLineAndStatusOne) {
    const auto fifo = standin.dir() / "config.fifo";
    // A FIFO with no writer would block a plain open for reading. The case requires the run to end
    // with the read failure instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* variable;
        const char* value;
        const char* line;
    };
    // "80 " carries a trailing space and must be rejected, not trimmed. The cases with
    // PELLAMY_LANG set to "de" still expect the English line.
    const Case cases[] = {
        {"invalid port variable",
         {"--no-open"},
         "PELLAMY_WEBUI_PORT",
         "80 ",
         "Pellamy tray: PELLAMY_WEBUI_PORT must be a port from 0 to 65535\n"},
        {"invalid browser variable",
         {},
         "PELLAMY_OPEN_BROWSER",
         "yes",
         "Pellamy tray: PELLAMY_OPEN_BROWSER must be true, false, 1 or 0\n"},
        {"missing configuration file",
         {"--config", "missing.toml"},
         "PELLAMY_LANG",
         "de",
         "Pellamy tray: Could not read configuration file\n"},
        {"FIFO as configuration file, nobody writing",
         {"--config", fifo.string()},
         "PELLAMY_LANG",
         "de",
         "Pellamy tray: Could not read configuration file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for this iteration only, so one case's variable does not reach the next run.
        const ScopedEnv variable{c.variable, c.value};
        const auto finished = run(c.args);
        EXPECT_EQ(finished.status, 1);
        EXPECT_EQ(finished.err, c.line);
        EXPECT_THAT(finished.out, IsEmpty());
    }
    EXPECT_THAT(standin.invocations(), IsEmpty());
    EXPECT_THAT(browser.urls(), IsEmpty());
}

// With the tool deleted from the tray's directory, start-up must fail with status 1 and open no
// browser.
TEST_F(TrayProgram, ToolMissingBesideTheTray) {
    fs::remove(standin.tool());
    const auto finished = run({});
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.err, "Pellamy tray: Keep the Pellamy CLI beside the tray executable\n");
    EXPECT_THAT(browser.urls(), IsEmpty());
}

TEST_F(TrayProgram, TakenPortEndsStartUpBeforeAnyProbe) {
    const testing::TakenPort taken;

    // The port is held by a listening socket in this test process, so the tray's bind on it fails.
    const auto finished = run({"--port", std::to_string(taken.port())});

    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.err, "Pellamy tray: Address already in use\n");
    EXPECT_THAT(standin.invocations(), IsEmpty());
    EXPECT_THAT(browser.urls(), IsEmpty());
}

// For each case the tray is started, sent SIGTERM once one probe is logged, and that probe's
// arguments are compared in full.
TEST_F(TrayProgram, ProbeArgumentsWithAndWithoutAConfigurationFile) {
    const auto config = standin.dir() / "config.toml";
    testing::write_file(config, "");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> probe;
    };
    // With --config, the path is passed unchanged and ahead of --home, and the home in its
    // canonical form.
    const Case cases[] = {
        {"defaults",
         {"--no-open", "--home", standin.home().string()},
         {"--home", home(), "desktop-status"}},
        {"configuration file",
         {"--no-open", "--home", standin.home().string(), "--config", config.string()},
         {"--config", config.string(), "--home", home(), "desktop-status"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log between cases makes probes().front() the first probe of this case's
        // tray.
        fs::remove(standin.dir() / "standin.log");
        auto tray = start(c.args);
        ASSERT_TRUE(testing::eventually([&] { return !probes().empty(); }));
        ::kill(tray.pid(), SIGTERM);
        const auto finished = finish(tray);
        EXPECT_EQ(finished.status, 0);
        EXPECT_THAT(finished.err, IsEmpty());
        EXPECT_EQ(probes().front(), c.probe);
    }
    EXPECT_THAT(browser.urls(), IsEmpty());
}

// With no daemon running, the dashboard first reports disconnected. Once a daemon runs and init
// has been done, later probes must show it connected and initialized.
TEST_F(TrayProgram, DashboardOpensAtItsPortAndFollowsTheTool) {
    auto tray = start({"--home", standin.home().string()});
    const auto url = opened_url();
    ASSERT_FALSE(url.empty());
    // No --port was given, so the URL must carry the port actually bound, never 0.
    EXPECT_NE(desktop::web::testing::port_of(url), 0);
    EXPECT_THAT(status(url).body, HasSubstr("\"connected\":false"));

    // The daemon is started through the tool itself with the canonical home; TearDown's stop is
    // left to end it.
    auto daemon = desktop::spawn(
        desktop::Command{.program = standin.tool().string(),
                         .args = {standin.tool().string(), "--home", home(), "daemon"},
                         .input = desktop::Stdio::Null,
                         .output = desktop::Stdio::Null,
                         .error = desktop::Stdio::Null});
    ASSERT_TRUE(daemon);
    standin.run("init");
    ASSERT_TRUE(comes_to_show(url, true));
    EXPECT_THAT(status(url).body, HasSubstr("\"initialized\":true,\"unlocked\":false"));

    ::kill(tray.pid(), SIGTERM);
    const auto finished = finish(tray);
    EXPECT_EQ(finished.status, 0);
    EXPECT_THAT(finished.out, IsEmpty());
    EXPECT_THAT(finished.err, IsEmpty());
    // Exactly one URL: the dashboard opens once at start-up and not again when the daemon's state
    // changes.
    EXPECT_EQ(browser.urls().size(), 1U);
}

// The regular files under `folder` last written since `since`, and small
// enough to be something the tray could have written.
std::vector<fs::path> files_written_since(const fs::path& folder, fs::file_time_type since) {
    std::vector<fs::path> found;
    std::error_code error;
    // Errors on single entries are ignored, so unreadable or vanished files are skipped. An error
    // opening or advancing the walk ends it with what was found.
    fs::recursive_directory_iterator walk{folder, fs::directory_options::skip_permission_denied,
                                          error};
    for (; !error && walk != fs::recursive_directory_iterator{}; walk.increment(error)) {
        std::error_code ignored;
        // Files of 1 MiB (1 << 20 bytes) or more are left out.
        if (walk->is_regular_file(ignored) && walk->last_write_time(ignored) >= since &&
            walk->file_size(ignored) < (1U << 20)) {
            found.push_back(walk->path());
        }
    }
    return found;
}

// The launcher is handed the dashboard URL itself, even where the user has a
// private runtime folder: a browser confined as snaps and Flatpaks are reads
// no file the tray could leave there or in /tmp. And the tray writes the token
// to no file at all.
TEST_F(TrayProgram, TheLauncherGetsTheDashboardUrlAndNoFileHoldsTheToken) {
    // One second back, so that files stamped within a coarse timestamp tick of this moment still
    // count as recent.
    const auto since = fs::file_time_type::clock::now() - 1s;
    const auto runtime = standin.dir() / "runtime";
    fs::create_directory(runtime);
    // Mode 0700, like a user's private runtime folder, gives the tray a private place it could
    // write to.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const ScopedEnv runtime_folder{"XDG_RUNTIME_DIR", runtime.string()};
    auto tray = start({"--home", standin.home().string()});
    const std::string url = opened_url();
    ASSERT_THAT(url, ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/#token=[0-9a-f]{64}"));
    // A second start hands over to this tray, which opens the dashboard again.
    EXPECT_EQ(run({"--home", standin.home().string()}).status, 0);
    // The second start exits 0 at once. The running tray's second open must carry the very same
    // URL and token.
    ASSERT_TRUE(testing::eventually([&] { return browser.urls().size() == 2; }))
        << "the running tray did not open the dashboard for the second start";
    EXPECT_EQ(browser.urls()[1], url);

    const std::string token = desktop::web::testing::token_of(url);
    // The recorder writes the URLs here itself, so this is the one file allowed to hold the token.
    const fs::path record = browser.script().parent_path() / "urls";  // the recorder's own
    // Searches the runtime folder, the fake HOME, the tool's home and the system temporary folder
    // for any recent file containing the token.
    for (const fs::path& folder : {runtime, user, standin.home(), fs::temp_directory_path()}) {
        for (const fs::path& file : files_written_since(folder, since)) {
            if (file == record) {
                continue;
            }
            std::ifstream in{file, std::ios::binary};
            const std::string contents{std::istreambuf_iterator<char>{in}, {}};
            EXPECT_EQ(contents.find(token), std::string::npos) << file << " holds the token";
        }
    }

    ::kill(tray.pid(), SIGTERM);
    EXPECT_EQ(finish(tray).status, 0);
}

TEST_F(TrayProgram, DocumentsLargerThanThePipeAreReadAndRunawayOutputIsRefused) {
    const fs::path document = standin.dir() / "document";
    // size is the whole document length in bytes: head, padding, then the three closing characters
    // (quote, brace, newline). provide(70'000) yields exactly 70,000 bytes.
    const auto provide = [&](std::size_t size) {
        const std::string head =
            R"({"result":{"version":"1.0","initialized":true,"unlocked":false,"details":null},)"
            R"("pad":")";
        testing::write_file(standin.dir() / "next",
                            head + std::string(size - head.size() - 3, 'x') + "\"}\n");
        // Written to a side file and renamed over, so a probe running cat never reads a
        // half-written document.
        fs::rename(standin.dir() / "next", document);
    };
    testing::write_file(standin.tool(),
                        "#!/bin/sh\necho \"$@\" >> \"$PELLAMY_STANDIN_LOG\"\n"
                        "echo --end-- >> \"$PELLAMY_STANDIN_LOG\"\ncat '" +
                            document.string() + "'\n",
                        fs::perms{0755});
    // 70,000 bytes are more than a default Linux pipe holds (65,536), so the tool cannot finish
    // writing until the tray has read part of it; connected must still show.
    provide(70'000);
    auto tray = start({"--home", standin.home().string()});
    const auto url = opened_url();
    ASSERT_FALSE(url.empty());
    EXPECT_TRUE(comes_to_show(url, true));

    // About 1.1 million bytes count as runaway output: the dashboard must turn to disconnected.
    provide(1'100'000);
    EXPECT_TRUE(comes_to_show(url, false));
    // ...and the monitor goes on probing.
    const std::size_t probed = standin.invocations().size();
    // At least two more invocations, so a probe already running when the document changed does not
    // count alone.
    EXPECT_TRUE(testing::eventually([&] { return standin.invocations().size() >= probed + 2; }));

    ::kill(tray.pid(), SIGTERM);
    EXPECT_EQ(finish(tray).status, 0);
}

TEST_F(TrayProgram, IdleConnectionsLeaveDescriptorsForTheProbe) {
    // The tray at a usual descriptor limit; this test may hold more.
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    // The soft limit is capped at the hard limit, since setrlimit refuses a soft limit above it;
    // the tray inherits this value when spawned.
    const rlimit usual{std::min<rlim_t>(1024, own.rlim_max), own.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    auto tray = start({"--home", standin.home().string()});
    // Raised only after the spawn, so the tray keeps the lower limit it inherited.
    const rlimit raised{own.rlim_max, own.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    const auto url = opened_url();
    ASSERT_FALSE(url.empty());

    std::vector<std::unique_ptr<desktop::web::testing::RawConnection>> idle;
    // 1,100 idle connections are more than the tray's limit of at most 1024 descriptors. Probes
    // and status answers must still go through.
    for (int i = 0; i < 1'100; ++i) {
        idle.push_back(std::make_unique<desktop::web::testing::RawConnection>(
            desktop::web::testing::port_of(url)));
    }
    const std::size_t probed = probes().size();
    EXPECT_TRUE(testing::eventually([&] { return probes().size() >= probed + 2; }));
    EXPECT_EQ(status(url).status, 200);
    // Once the idle connections close, status must still answer 200.
    idle.clear();
    EXPECT_EQ(status(url).status, 200);

    ::kill(tray.pid(), SIGTERM);
    EXPECT_EQ(finish(tray).status, 0);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
}

TEST_F(TrayProgram, TerminationDuringAHangingProbeEndsAtOnce) {
    const ScopedEnv hang{"PELLAMY_STANDIN_HANG", "1"};
    auto tray = start({"--no-open", "--home", standin.home().string()});
    ASSERT_TRUE(testing::eventually([&] { return standin.hanging_probe().has_value(); }));
    // The probe's pid is taken before SIGTERM, so its end can be checked after the tray is gone.
    const pid_t probe = *standin.hanging_probe();

    // Timed from just before the signal until the tray is reaped and its pipes are drained.
    const auto terminating = std::chrono::steady_clock::now();
    ::kill(tray.pid(), SIGTERM);
    const auto finished = finish(tray);
    // Less than the probe's own deadline: the stop request ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - terminating, desktop::probe_timeout);
    EXPECT_EQ(finished.status, 0);
    EXPECT_THAT(finished.err, IsEmpty());
    // The probe the tray started must not outlive it.
    EXPECT_FALSE(testing::process_alive(probe));
}

// Each probe starts a sleeper in its process group and ends; the sleeper of
// each finished probe is gone while the tray runs, and none is left once it quits.
TEST_F(TrayProgram, NoToolLeavesASleeperRunning) {
    // A sleeper that inherits the probe's output pipe keeps that pipe open for its 301 seconds
    // after the probe exits. A sleeper sent to /dev/null lets go of it.
    struct Case {
        const char* name;
        const char* sleeper;
        const char* ending;
    };
    const Case cases[] = {
        {"failing, its sleeper holding the output", "sleep 301 &", "exit 1"},
        {"succeeding, its sleeper having let go of the output", "sleep 301 > /dev/null &",
         "exit 0"},
    };
    const auto sleepers = standin.dir() / "sleepers";
    // Reads the pids the script appended, one per line, stopping at the first that does not parse.
    const auto listed = [&] {
        std::ifstream file{sleepers};
        std::vector<pid_t> started;
        for (pid_t pid = 0; file >> pid;) {
            started.push_back(pid);
        }
        return started;
    };
    // A killed sleeper is gone once its new parent has reaped it: slow on a loaded machine.
    const auto gone = [](pid_t sleeper) {
        return testing::eventually([&] { return !testing::process_alive(sleeper); });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(sleepers);
        // $3 is the subcommand, because the tray's probe arguments are --home HOME desktop-status.
        // $! is the pid of the background sleeper just started.
        testing::write_file(standin.tool(),
                            "#!/bin/sh\nprintf '%s\\n' \"$@\" --end-- >> \"$PELLAMY_STANDIN_LOG\"\n"
                            // Not for the stop at tear-down, which nothing would end.
                            "[ \"$3\" = desktop-status ] || exit 0\n" +
                                std::string{c.sleeper} + "\necho $! >> '" + sleepers.string() +
                                "'\n"
                                "echo '{\"result\":{\"version\":\"1.0\",\"initialized\":true,"
                                "\"unlocked\":false,\"details\":null}}'\n" +
                                c.ending + "\n",
                            fs::perms{0755});
        auto tray = start({"--no-open", "--home", standin.home().string()});
        // A third sleeper means its probe started, so the first two probes have returned and their
        // sleepers can be checked.
        ASSERT_TRUE(testing::eventually([&] { return listed().size() >= 3; }))
            << "the tray ran fewer than three probes";
        // A probe starts only after the one before it has returned.
        const auto earlier = listed();
        for (const pid_t sleeper : {earlier[0], earlier[1]}) {
            EXPECT_TRUE(gone(sleeper)) << "sleeper " << sleeper << " outlived its probe";
        }
        ::kill(tray.pid(), SIGTERM);
        EXPECT_EQ(finish(tray).status, 0);

        // After the tray quits, even the last probe's sleeper must be gone. SIGKILL then removes
        // any survivor so it cannot outlast the test.
        for (const pid_t sleeper : listed()) {
            EXPECT_TRUE(gone(sleeper)) << "sleeper " << sleeper << " outlived the tray";
            ::kill(sleeper, SIGKILL);
        }
    }
}

// Start-up held while binding the dashboard: a SIGTERM that comes then ends
// the tray before it opens anything.
TEST_F(TrayProgram, TerminationDuringStartUpOpensNothing) {
    if (!PELLAMY_LINUX_CALLS) {
        GTEST_SKIP() << "start-up is held by LD_PRELOAD, which macOS's loader ignores";
    }
    const auto binding = standin.dir() / "binding";
    const ScopedEnv preload{"LD_PRELOAD", PELLAMY_SLOW_BIND};
    const ScopedEnv hold{"PELLAMY_SLOW_BIND", binding.string()};
    // The sanitizers' runtime would refuse to come after the preloaded library.
    const ScopedEnv sanitizer{"ASAN_OPTIONS", "verify_asan_link_order=0"};
    auto tray = start({"--home", standin.home().string()});
    // The file named by PELLAMY_SLOW_BIND appearing is taken as the sign that start-up is held at
    // bind.
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(binding); }));

    ::kill(tray.pid(), SIGTERM);
    // Removed only after SIGTERM was sent, so the signal arrives while start-up is still held.
    fs::remove(binding);
    const auto finished = finish(tray);

    EXPECT_EQ(finished.status, 0);
    EXPECT_THAT(finished.err, IsEmpty());
    // A launcher started on the way out would still be writing.
    EXPECT_FALSE(testing::eventually([&] { return !browser.launchers().empty(); }, 1s));
    EXPECT_THAT(browser.urls(), IsEmpty());
}

// A wait that fails for good ends the tray with its failure line instead of
// spinning: here the descriptor limit, lowered under the running tray.
TEST_F(TrayProgram, AFailedWaitEndsTheTray) {
#if !PELLAMY_LINUX_CALLS
    GTEST_SKIP() << "the running tray's descriptor limit is lowered by prlimit, which macOS lacks";
#else
    auto tray = start({"--no-open", "--home", standin.home().string()});
    ASSERT_TRUE(testing::eventually([&] { return !probes().empty(); }));

    rlimit was{};
    // Reads the running tray's limits first, to keep its hard maximum when lowering the soft one.
    ASSERT_EQ(::prlimit(tray.pid(), RLIMIT_NOFILE, nullptr, &was), 0);
    // poll fails with EINVAL when asked to watch more descriptors than RLIMIT_NOFILE allows, which
    // gives the "Invalid argument" in the expected line.
    const rlimit lowered{1, was.rlim_max};
    ASSERT_EQ(::prlimit(tray.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
    // Polls try_wait rather than blocking, so a tray that keeps running can be killed instead of
    // hanging the test.
    const bool ended = testing::eventually([&] {
        const auto status = tray.try_wait();
        return status && status->has_value();
    });
    if (!ended) {
        ::kill(tray.pid(), SIGKILL);
    }
    ASSERT_TRUE(ended) << "the tray kept running";
    const auto finished = finish(tray);
    EXPECT_EQ(finished.status, 1);
#if !defined(__SANITIZE_ADDRESS__)
    // A sanitized tray stops on its way out instead, with status 1 too: its
    // dynamic type checks need a descriptor.
    EXPECT_EQ(finished.err, "Pellamy tray: Could not wait for events: Invalid argument\n");
#endif
#endif
}

}  // namespace
}  // namespace pellamy
