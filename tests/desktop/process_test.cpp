/*
 * Tests spawn and the Child it returns. The first tests cover how a Command's arguments and its
 * input, output and error settings (pipe or null device) reach the program, lookup on PATH, and
 * which descriptors and signal settings the child starts with. The rest cover how a Child reports
 * or awaits its end through wait, try_wait and exit_event, what kill_group reaches with and
 * without a process group of the child's own, and what destroying, moving or releasing a Child
 * does to the process.
 */
#include "desktop/process.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "support/proc.hpp"
#include "support/standin.hpp"

namespace pellamy::desktop {
namespace {

using namespace std::chrono_literals;

// Runs script under /bin/sh -c with sh as argv[0]; any argument appended after the script becomes
// $0 inside it.
Command shell(std::string script) {
    return Command{.program = "/bin/sh", .args = {"sh", "-c", std::move(script)}};
}

// Reads until end of file, retrying reads that a signal interrupted; it blocks until every write
// end is closed, here by the child ending.
std::string read_all(core::UniqueFd& fd) {
    std::string text;
    std::array<char, 256> buffer{};
    for (ssize_t count; (count = ::read(fd.get(), buffer.data(), buffer.size())) != 0;) {
        if (count < 0) {
            EXPECT_EQ(errno, EINTR);
            continue;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return text;
}

// Names of the entries in /proc/<pid>/fd; with the error_code overload, a missing or unreadable
// folder gives an empty set instead of an exception.
std::set<std::string> open_descriptors(pid_t pid) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator{"/proc/" + std::to_string(pid) + "/fd", error}) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// True when pid is no longer a child of this process; a zombie not yet reaped is reaped here and
// gives false.
bool is_reaped(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

struct EndCase {
    std::string script;
    std::optional<int> code;
    std::optional<int> signal;
};

TEST(Spawn, ReportsHowTheChildEnded) {
    // code is set only for a normal exit and signal only for death by a signal; success holds just
    // for code 0.
    for (const EndCase& c : {EndCase{"exit 0", 0, std::nullopt}, EndCase{"exit 3", 3, std::nullopt},
                             EndCase{"kill -KILL $$", std::nullopt, SIGKILL}}) {
        auto child = spawn(shell(c.script));
        ASSERT_TRUE(child.has_value()) << child.error().message();
        const auto status = child->wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code(), c.code) << c.script;
        EXPECT_EQ(status->signal(), c.signal) << c.script;
        EXPECT_EQ(status->success(), c.code == 0) << c.script;
    }
}

TEST(Spawn, PipesAndNullDevice) {
    Command command = shell("cat; printf 'raw:%s' \"$0\"; echo lost >&2");
    // Appended after the script, this becomes $0, which printf echoes; its bytes are not valid
    // UTF-8 and must pass through unchanged.
    command.args.push_back("\xff\xfe arg");
    command.input = Stdio::Pipe;
    command.output = Stdio::Pipe;
    command.error = Stdio::Null;
    auto child = spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error().message();
    // error is Null, so no pipe end is kept for it.
    EXPECT_FALSE(child->error());

    ASSERT_EQ(::write(child->input().get(), "in|", 3), 3);
    // Closing the input gives cat end of file; without it cat, and the read below, would wait
    // forever.
    child->input().reset();

    EXPECT_EQ(read_all(child->output()), "in|raw:\xff\xfe arg");
    EXPECT_TRUE(child->wait()->success());
}

TEST(Spawn, NullInputReadsAsEmpty) {
    Command command = shell("cat");
    // cat reads the null device and sees end of file at once.
    command.input = Stdio::Null;
    command.output = Stdio::Pipe;
    auto child = spawn(command);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(read_all(child->output()), "");
    EXPECT_TRUE(child->wait()->success());
}

TEST(Spawn, LooksUpNamesWithoutSlashOnPath) {
    // A name without a slash is searched on PATH, and one with a slash is used as is; both missing
    // cases report no_such_file_or_directory.
    auto found = spawn(Command{.program = "sh", .args = {"sh", "-c", "exit 4"}});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->wait()->code(), 4);

    for (const char* program : {"pellamy-no-such-program", "/nonexistent/pellamy"}) {
        const auto missing = spawn(Command{.program = program, .args = {program}});
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    }
}

TEST(Spawn, ChildGetsOnlyStandardDescriptors) {
    PELLAMY_SKIP_WITHOUT_PROC();
    // A descriptor opened carelessly elsewhere in the process must not leak either.
    const core::UniqueFd careless{::open("/dev/null", O_RDONLY)};
    ASSERT_TRUE(careless);

    Command command{.program = "/bin/sleep", .args = {"sleep", "30"}};
    command.output = Stdio::Pipe;
    auto child = spawn(command);
    ASSERT_TRUE(child.has_value());
    // The parent's end of the output pipe is close-on-exec, so later spawns do not inherit it.
    EXPECT_EQ(::fcntl(child->output().get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // The dynamic loader opens files briefly while sleep starts.
    const std::set<std::string> standard{"0", "1", "2"};
    std::set<std::string> seen = open_descriptors(child->pid());
    // Up to 100 tries 50 ms apart, about five seconds, for the set to settle to 0, 1 and 2.
    for (int tries = 0; seen != standard && tries < 100; ++tries) {
        std::this_thread::sleep_for(50ms);
        seen = open_descriptors(child->pid());
    }
    EXPECT_EQ(seen, standard);
}

TEST(Spawn, ChildStartsWithDefaultSignalHandling) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t previous;
    // A blocked signal mask and an ignored disposition both survive exec, so the child shows
    // default handling only if spawn resets them.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &previous), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous_int {};
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &previous_int), 0);

    auto child = spawn(Command{.program = "/bin/sleep", .args = {"sleep", "5"}});

    ::sigaction(SIGINT, &previous_int, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Both settings are restored before any assertion can return early and leave the test process
    // altered.
    ASSERT_TRUE(child.has_value());

    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    // SIGTERM ends the child, so it was not blocked there.
    EXPECT_EQ(child->wait()->signal(), SIGTERM);

    auto second = spawn(Command{.program = "/bin/sleep", .args = {"sleep", "5"}});
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ(::kill(second->pid(), SIGINT), 0);
    EXPECT_EQ(second->wait()->signal(), SIGINT);
}

TEST(Child, TryWaitDoesNotBlock) {
    auto child = spawn(Command{.program = "/bin/sleep", .args = {"sleep", "30"}});
    ASSERT_TRUE(child.has_value());
    // try_wait yields an expected holding an optional status; an empty optional means the child
    // still runs.
    const auto running = child->try_wait();
    ASSERT_TRUE(running.has_value());
    EXPECT_FALSE(running->has_value());

    ::kill(child->pid(), SIGKILL);
    std::optional<ExitStatus> ended;
    ASSERT_TRUE(testing::eventually([&] {
        const auto status = child->try_wait();
        EXPECT_TRUE(status.has_value());
        // A failed try_wait counts as not ended yet.
        ended = status.value_or(std::nullopt);
        return ended.has_value();
    }));
    EXPECT_EQ(ended->signal(), SIGKILL);
}

// Where the system has no descriptor for a child's end, callers ask try_wait
// in steps; a descriptor that never became readable would stall them instead.
TEST(Child, ExitEventIsReadableOnceTheChildEndsOrAbsent) {
    auto child = spawn(Command{.program = "/bin/sleep", .args = {"sleep", "30"}});
    ASSERT_TRUE(child.has_value());
    if (!PELLAMY_LINUX_CALLS) {
        // Without Linux calls there is no descriptor, and exit_event gives -1.
        EXPECT_EQ(child->exit_event(), -1);
        return;
    }
    pollfd exit_event{child->exit_event(), POLLIN, 0};
    // A poll with zero timeout returns 0 while the child runs.
    EXPECT_EQ(::poll(&exit_event, 1, 0), 0);
    ::kill(child->pid(), SIGKILL);
    ASSERT_EQ(::poll(&exit_event, 1, 30'000), 1);  // readable as soon as the child has ended
    // Once the descriptor is readable, try_wait returns the status without blocking.
    EXPECT_TRUE(child->try_wait().value().has_value());
}

TEST(Child, KillGroupEndsTheGroupOfAChildThatLeadsOne) {
    // The child reports a background grandchild, then waits as itself or ends.
    struct Case {
        const char* script;
        bool own_group;
    };
    // In the second case the child exits right after the echo; in the third it stays in the tray's
    // group.
    for (const Case& c :
         {Case{"sleep 30 & echo $!; exec sleep 30", true}, Case{"sleep 30 & echo $!", true},
          Case{"sleep 30 & echo $!; exec sleep 30", false}}) {
        SCOPED_TRACE(std::string{c.script} + (c.own_group ? ", own group" : ", tray's group"));
        Command command = shell(c.script);
        command.output = Stdio::Pipe;
        // With its own group, the child's pid becomes the group id, which the background sleep
        // inherits; the getpgid check below confirms it.
        command.own_process_group = c.own_group;
        auto child = spawn(command);
        ASSERT_TRUE(child.has_value());
        std::string line(16, '\0');
        // The first read gets the pid line, and stoi stops at the newline.
        const ssize_t count = ::read(child->output().get(), line.data(), line.size());
        ASSERT_GT(count, 0);
        const pid_t grandchild = std::stoi(line.substr(0, static_cast<std::size_t>(count)));
        EXPECT_EQ(::getpgid(grandchild) == child->pid(), c.own_group);
        if (!std::string_view{c.script}.ends_with("exec sleep 30")) {
            // kill_group must still reach the group after its leader is reaped, because the group
            // id lives on while the grandchild is in it.
            ASSERT_EQ(child->wait()->code(), 0);  // reaped before the group is killed
        }

        child->kill_group();

        if (c.own_group) {
            EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(grandchild); }));
        } else {
            // Without a group of its own, kill_group leaves the shared group, which includes this
            // test process, untouched.
            EXPECT_TRUE(testing::process_alive(grandchild)) << "killed without a group of its own";
            ::kill(grandchild, SIGKILL);
        }
        ::kill(child->pid(), SIGKILL);
    }
}

TEST(Child, DestructionKillsAndReaps) {
    pid_t pid = -1;
    {
        auto child = spawn(Command{.program = "/bin/sleep", .args = {"sleep", "30"}});
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
        // The emptied Child must neither kill nor wait, and moved must kill and reap the process
        // when the scope ends.
        Child moved = std::move(*child);
    }
    EXPECT_TRUE(is_reaped(pid));
}

TEST(Child, ReleaseLeavesTheChildRunning) {
    pid_t pid = -1;
    {
        auto child = spawn(Command{.program = "/bin/sleep", .args = {"sleep", "30"}});
        ASSERT_TRUE(child.has_value());
        // release hands back the pid and gives up ownership, so the destructor neither kills nor
        // reaps; the test reaps the process itself.
        pid = child->release();
    }
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(raw));
}

}  // namespace
}  // namespace pellamy::desktop
