/*
 * Tests probe_status, which runs the command-line tool with the test's home folder and reads one
 * status record from its output. Each test writes a small shell script as the tool, lets it print,
 * exit, hang or leave background processes behind, and then checks three things: the returned
 * record or error text, how long the probe took, and that neither the tool nor anything it started
 * outlives the probe. A Shared object carries the stop request that a second thread can raise
 * during a probe.
 */
#include "desktop/probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/joining_thread.hpp"
#include "support/proc.hpp"
#include "support/standin.hpp"
#include "support/temp_dir.hpp"

namespace pellamy::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::steady_clock;
using testing::write_file;

// The record every accepted case must yield: version 1.0, initialized, still locked.
constexpr std::string_view record =
    R"({"version":"1.0","initialized":true,"unlocked":false,"details":null})";

// Wraps a value as the result member of an object, the shape the probe accepts.
std::string wrapped(std::string_view value = record) {
    return R"({"result":)" + std::string{value} + "}";
}

// The extra deep member nests levels - 1 arrays inside the outer object, so the deepest point is
// exactly levels deep: nested(128) is the object plus 127 brackets each way.
std::string nested(int levels) {
    return R"({"result":)" + std::string{record} + R"(,"deep":)" +
           std::string(static_cast<std::size_t>(levels - 1), '[') +
           std::string(static_cast<std::size_t>(levels - 1), ']') + "}";
}

// A valid document of exactly `size` bytes, padded by a member of its own.
std::string padded(std::size_t size) {
    // Head and tail are counted into size, so the run of x fills the rest; size must be at least
    // their combined length. For example, padded(1 << 20) is 1,048,576 bytes, final newline
    // included.
    const std::string head = R"({"result":)" + std::string{record} + R"(,"pad":")";
    const std::string tail = "\"}\n";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

std::string read_file(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True only when the test process has no child at all, running or unreaped; with WNOHANG a child
// still running makes waitpid return 0 rather than fail with ECHILD.
bool no_child_left() {
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

class Probe : public ::testing::Test {
protected:
    // home is a subfolder of the temporary folder; dir is declared before home, so it is built
    // when home's initializer calls dir.path().
    Probe() { fs::create_directory(home); }

    // A tool script; it finds the test's folder in `dir`.
    fs::path tool(std::string_view body) {
        // Every call writes the same file, so a test's later tool replaces its earlier one.
        const fs::path path = dir.path() / "pellamy";
        // dir is set at the top of the script so the body can leave files such as pid or
        // grandchild in the test folder for the test to read back.
        write_file(path, "#!/bin/sh\ndir='" + dir.path().string() + "'\n" + std::string{body},
                   fs::perms{0755});
        return path;
    }

    std::expected<DesktopStatus, std::string> probe(const fs::path& tool_path) {
        // No config file is passed; only PassesTheExactArguments calls probe_status with one.
        return probe_status(tool_path, home, std::nullopt, *shared);
    }

    testing::TempDir dir;
    fs::path home = dir.path() / "home";
    std::shared_ptr<Shared> shared = Shared::create();
};

// A table row: the exact bytes the tool prints and whether the probe must return the record.
struct OutputCase {
    std::string name;
    std::string output;
    bool accepted;
    std::string failure = {};  // the message of a refusal, when it matters
};

class ProbeOutput : public Probe, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ProbeOutput, GivesTheRecordOrFails) {
    const OutputCase& c = GetParam();
    write_file(dir.path() / "output", c.output);

    // The tool copies the file verbatim, so the probe sees exactly these bytes, leading and
    // trailing ones included.
    const auto status = probe(tool("cat \"$dir/output\"\n"));

    if (c.accepted) {
        ASSERT_TRUE(status.has_value()) << status.error();
        EXPECT_EQ(status->version, "1.0");
        EXPECT_TRUE(status->initialized);
        EXPECT_FALSE(status->unlocked);
    } else {
        ASSERT_FALSE(status.has_value());
        // An empty failure accepts any error text.
        if (!c.failure.empty()) {
            EXPECT_EQ(status.error(), c.failure);
        }
    }
    // Accepted or refused, the tool has been reaped by the time the probe returns.
    EXPECT_TRUE(no_child_left());
}

// With duplicate result members the last one wins. Nesting deeper than 128 is refused. Only one
// object is allowed, and after it only JSON whitespace (space, tab, CR, LF), so a form feed is
// refused. A null or incomplete result is refused. The size limit is 1 << 20 bytes: padded at
// exactly that size passes, and one byte more fails with its own message.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeOutput,
    ::testing::Values(
        OutputCase{"TrailingNewline", wrapped() + "\n", true},
        OutputCase{"NoTrailingNewline", wrapped(), true},
        OutputCase{"JsonWhitespaceAround", " \t\r\n" + wrapped() + "\r\n\t ", true},
        OutputCase{"OtherMembersIgnored", R"({"id":7,"result":)" + std::string{record} + "}", true},
        OutputCase{"LastResultCounts", R"({"result":null,"result":)" + std::string{record} + "}",
                   true},
        OutputCase{"Nesting128", nested(128), true}, OutputCase{"Nesting129", nested(129), false},
        OutputCase{"BareRecord", std::string{record}, false},
        OutputCase{"NullResult", wrapped("null"), false},
        OutputCase{"InvalidRecord", wrapped(R"({"version":"1"})"), false},
        OutputCase{"ArrayDocument", "[" + wrapped() + "]", false},
        OutputCase{"SecondValue", wrapped() + "\n{}", false},
        OutputCase{"TrailingText", wrapped() + " ok", false},
        OutputCase{"FormFeedAfter", wrapped() + "\f", false},
        OutputCase{"ByteOrderMark", "\xEF\xBB\xBF" + wrapped(), false},
        OutputCase{"Truncated", wrapped().substr(0, 20), false}, OutputCase{"Empty", "", false},
        // Larger than the pipe's buffer: read while the tool still writes.
        OutputCase{"LargerThanThePipe", padded(70'000), true},
        OutputCase{"AtTheLimit", padded(1 << 20), true},
        OutputCase{"OverTheLimit", padded((1 << 20) + 1), false, "Status probe output too large"}),
    [](const ::testing::TestParamInfo<OutputCase>& param) { return param.param.name; });

TEST_F(Probe, UnsuccessfulExitIsDaemonUnavailable) {
    // The script prints a valid record before each ending, so a nonzero exit or death by a signal
    // outweighs well-formed output; kill -TERM $$ ends the shell itself.
    for (const char* ending : {"exit 1", "exit 255", "kill -TERM $$"}) {
        const auto status = probe(tool(std::string{"echo '"} + wrapped() + "'\n" + ending + "\n"));
        EXPECT_EQ(status, std::unexpected("Daemon unavailable")) << ending;
    }
}

TEST_F(Probe, ToolThatCannotStartFailsWithTheSystemError) {
    // The error text is the system's message for the failed start: first no file, then a file
    // without execute permission.
    EXPECT_EQ(probe(dir.path() / "missing"), std::unexpected("No such file or directory"));

    write_file(dir.path() / "plain", "#!/bin/sh\n", fs::perms{0644});
    EXPECT_EQ(probe(dir.path() / "plain"), std::unexpected("Permission denied"));
}

TEST_F(Probe, HangingToolIsKilledAtTheDeadline) {
    const auto started = steady_clock::now();
    // exec replaces the shell with sleep, so the recorded pid is the sleeping process the probe
    // must kill.
    const auto status = probe(tool("echo $$ > \"$dir/pid\"\nexec sleep 10\n"));
    const auto took = steady_clock::now() - started;

    EXPECT_EQ(status, std::unexpected("Status probe timed out"));
    // The lower bound shows the probe waited for its deadline; the upper bound, below the
    // 10-second sleep, shows it did not wait for the tool.
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 9s) << "the tool's own sleep ended the probe";
    EXPECT_TRUE(no_child_left());
    const pid_t pid = std::stoi(read_file(dir.path() / "pid"));
    // kill with signal 0 only tests whether the process exists; a nonzero result means it is gone.
    EXPECT_NE(::kill(pid, 0), 0) << "the tool still runs";
}

// A stop request 300 ms in gives the same timeout error, well before the deadline.
TEST_F(Probe, StopRequestEndsAHangingProbe) {
    testing::JoiningThread stopper{[this] {
        std::this_thread::sleep_for(300ms);
        shared->request_stop();
    }};
    const auto started = steady_clock::now();
    const auto status = probe(tool("exec sleep 10\n"));
    const auto took = steady_clock::now() - started;

    EXPECT_EQ(status, std::unexpected("Status probe timed out"));
    EXPECT_LT(took, 2s) << "ended by the deadline, not by the stop request";
    EXPECT_TRUE(no_child_left());
}

TEST_F(Probe, GrandchildHoldingThePipeIsKilledWithTheProbe) {
    const auto started = steady_clock::now();
    // The background sleep inherits the tool's stdout, so the pipe stays open after the tool exits
    // 0 with a valid record. The probe never sees the end of output, times out, and must take the
    // grandchild down with it.
    const auto status = probe(
        tool("sleep 10 &\necho $! > \"$dir/grandchild\"\necho '" + wrapped() + "'\nexit 0\n"));
    const auto took = steady_clock::now() - started;
    const pid_t grandchild = std::stoi(read_file(dir.path() / "grandchild"));

    EXPECT_EQ(status, std::unexpected("Status probe timed out"));
    EXPECT_LT(took, 9s);
    EXPECT_TRUE(no_child_left());
    EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(grandchild); }, 1s));
    ::kill(grandchild, SIGKILL);
}

// Every failure ends what the tool left behind holding its output, and is
// seen at once, not at the deadline.
TEST_F(Probe, FailureEndsTheWholeGroup) {
    // ending runs after the background sleep has started and written its pid.
    struct Case {
        const char* name;
        std::string ending;
        std::string failure;
    };
    // In the third case head writes 2,000,000 bytes, past the 1 << 20 limit.
    const Case cases[] = {
        {"exit 1", "echo '" + wrapped() + "'\nexit 1\n", "Daemon unavailable"},
        {"killed by a signal", "echo '" + wrapped() + "'\nkill -TERM $$\n", "Daemon unavailable"},
        {"output too large", "head -c 2000000 /dev/zero\n", "Status probe output too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = steady_clock::now();
        const auto status = probe(tool("sleep 10 &\necho $! > \"$dir/grandchild\"\n" + c.ending));
        const pid_t grandchild = std::stoi(read_file(dir.path() / "grandchild"));

        EXPECT_EQ(status, std::unexpected(c.failure));
        // Each failure is seen before probe_timeout, though the grandchild still holds the pipe
        // open.
        EXPECT_LT(steady_clock::now() - started, probe_timeout);
        EXPECT_TRUE(no_child_left());
        EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(grandchild); }, 1s));
        ::kill(grandchild, SIGKILL);
    }
}

TEST_F(Probe, StopRequestKillsTheWholeGroup) {
    testing::JoiningThread stopper{[this] {
        // The pid is written under a temporary name and then renamed, so the file the stopper
        // waits for never appears half written.
        testing::eventually([this] { return fs::exists(dir.path() / "grandchild"); });
        shared->request_stop();
    }};
    const auto status =
        probe(tool("sleep 10 &\necho $! > \"$dir/grandchild.new\"\n"
                   "mv \"$dir/grandchild.new\" \"$dir/grandchild\"\nexec sleep 10\n"));
    const pid_t grandchild = std::stoi(read_file(dir.path() / "grandchild"));

    EXPECT_EQ(status, std::unexpected("Status probe timed out"));
    EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(grandchild); }, 1s));
    ::kill(grandchild, SIGKILL);
}

// A helper that let go of the pipe does not hold the probe up, but it goes
// with the probe all the same: one would otherwise be left per probe.
TEST_F(Probe, SuccessEndsTheGroupToo) {
    const auto started = steady_clock::now();
    // The helper's stdout goes to /dev/null, so the pipe closes when the tool exits and the probe
    // returns the record promptly.
    const auto status = probe(tool("sleep 10 > /dev/null &\necho $! > \"$dir/helper\"\necho '" +
                                   wrapped() + "'\nexit 0\n"));
    const pid_t helper = std::stoi(read_file(dir.path() / "helper"));

    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(status->version, "1.0");
    EXPECT_LT(steady_clock::now() - started, probe_timeout) << "the helper held the probe up";
    EXPECT_TRUE(no_child_left());
    EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(helper); }, 1s))
        << "the helper outlived the probe";
    ::kill(helper, SIGKILL);
}

TEST_F(Probe, RunawayOutputOfAGrandchildIsCut) {
    // The background head keeps writing 4,000,000 bytes into the inherited pipe after the tool
    // exits, so the grandchild's output counts toward the limit.
    const auto status = probe(tool("head -c 4000000 /dev/zero &\nexit 0\n"));

    EXPECT_EQ(status, std::unexpected("Status probe output too large"));
    EXPECT_TRUE(no_child_left());
}

TEST_F(Probe, PassesTheExactArguments) {
    // The home path holds a space and a byte that is not UTF-8, to show arguments reach the tool
    // as raw bytes, unsplit and unescaped.
    const fs::path odd_home = dir.path() / "h\xff me";
    const fs::path config = dir.path() / "config.toml";
    fs::create_directory(odd_home);
    // printf prints $0 and then each argument on its own line; $0 is the script path the probe
    // ran.
    const fs::path script =
        tool("printf '%s\\n' \"$0\" \"$@\" > \"$dir/argv\"\necho '" + wrapped() + "'\n");

    ASSERT_TRUE(probe_status(script, odd_home, std::nullopt, *shared).has_value());
    // Without a config the arguments are --home, its path, then desktop-status.
    EXPECT_EQ(read_file(dir.path() / "argv"),
              script.string() + "\n--home\n" + odd_home.string() + "\ndesktop-status\n");

    ASSERT_TRUE(probe_status(script, odd_home, config, *shared).has_value());
    // With a config, the --config pair comes before --home.
    EXPECT_EQ(read_file(dir.path() / "argv"), script.string() + "\n--config\n" + config.string() +
                                                  "\n--home\n" + odd_home.string() +
                                                  "\ndesktop-status\n");
}

TEST_F(Probe, ToolSeesOnlyStandardDescriptors) {
    PELLAMY_SKIP_WITHOUT_PROC();
    // ls lists its own descriptors: the three standard ones and the one it reads with.
    const auto status =
        probe(tool("ls /proc/self/fd > \"$dir/fds\"\n"
                   "readlink /proc/self/fd/0 /proc/self/fd/2 > \"$dir/quiet\"\n"
                   "echo '" +
                   wrapped() + "'\n"));

    ASSERT_TRUE(status.has_value()) << status.error();
    // Any descriptor leaked from the test process would show up as a number above 3.
    EXPECT_EQ(read_file(dir.path() / "fds"), "0\n1\n2\n3\n");
    // stdin and stderr are the null device; only stdout reaches the probe.
    EXPECT_EQ(read_file(dir.path() / "quiet"), "/dev/null\n/dev/null\n");
}

}  // namespace
}  // namespace pellamy::desktop
