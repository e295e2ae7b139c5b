#include "core/exit_at_once.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "support/case_name.hpp"

namespace pellamy::core {
namespace {

// A child that leads a process group of its own and waits to be killed.
pid_t start_group_leader() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        for (;;) {
            ::pause();
        }
    }
    ::setpgid(pid, pid);
    return pid;
}

// The signal that ended `pid`, once it has ended; none if it runs on past 10 s.
std::optional<int> ending_signal(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return WIFSIGNALED(status) ? std::optional{WTERMSIG(status)} : std::nullopt;
}

struct Case {
    const char* name;
    bool noted_at_exit;  // whether the group is still noted when the process ends
    int leader_ends_by;  // SIGKILL from the ending, else our SIGTERM afterwards
};

class ExitAtOnce : public ::testing::TestWithParam<Case> {};

TEST_P(ExitAtOnce, KillsTheGroupsNotedThenAndEndsWithStatusZero) {
    const Case& c = GetParam();
    const pid_t leader = start_group_leader();
    const pid_t ending = ::fork();
    if (ending == 0) {
        std::optional<GroupEndedAtExit> noted{std::in_place, leader};
        if (!c.noted_at_exit) {
            noted.reset();
        }
        exit_at_once();
    }
    int status = -1;
    ASSERT_EQ(::waitpid(ending, &status, 0), ending);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // A SIGKILL sent before the ending exited takes the leader whatever comes after.
    ::kill(leader, SIGTERM);
    EXPECT_EQ(ending_signal(leader), c.leader_ends_by);
}

INSTANTIATE_TEST_SUITE_P(Groups, ExitAtOnce,
                         ::testing::Values(Case{"noted", true, SIGKILL},
                                           Case{"forgotten_before", false, SIGTERM}),
                         testing::case_name<Case>);

}  // namespace
}  // namespace pellamy::core
