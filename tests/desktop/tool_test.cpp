/*
 * Tests how the tray finds the command-line tool and builds the command that runs it. tool_for
 * looks beside an executable named like the tray for an entry called "pellamy" and refuses when
 * that entry is not a usable file; an executable with any other name is its own tool. Further
 * tests check that locate_tool and running_executable report the path as the process was started,
 * even through a symbolic link, and that tool_command lays out arguments and streams in a fixed
 * order.
 */
#include "desktop/tool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/proc.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace pellamy::desktop {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

enum class Beside { Regular, Directory, Missing, LinkToRegular, DanglingLink };
enum class Expect { TheToolBeside, Itself, Refused };

struct ToolCase {
    std::string executable;
    Beside beside;
    Expect expect;
};

TEST(ToolFor, FindsTheToolBesideATrayExecutable) {
    for (const ToolCase& c : {
             // By this table, "pellamy-tray" alone or with one suffix after a dot, even an empty
             // one, counts as the tray and needs the tool beside it. The match is case-sensitive,
             // and a second suffix, a leading dot or extra letters make the executable its own
             // tool. The Itself cases mostly leave the tool missing, so a wrong lookup would show
             // up as a refusal.
             ToolCase{"pellamy-tray", Beside::Regular, Expect::TheToolBeside},
             ToolCase{"pellamy-tray.bin", Beside::Regular, Expect::TheToolBeside},
             ToolCase{"pellamy-tray.", Beside::Regular, Expect::TheToolBeside},
             ToolCase{"pellamy-tray", Beside::LinkToRegular, Expect::TheToolBeside},
             ToolCase{"pellamy-tray", Beside::Missing, Expect::Refused},
             ToolCase{"pellamy-tray", Beside::Directory, Expect::Refused},
             ToolCase{"pellamy-tray.app", Beside::DanglingLink, Expect::Refused},
             ToolCase{"Pellamy-tray", Beside::Missing, Expect::Itself},
             ToolCase{"pellamy-tray.tar.gz", Beside::Missing, Expect::Itself},
             ToolCase{".pellamy-tray", Beside::Missing, Expect::Itself},
             ToolCase{"pellamy-trayx", Beside::Missing, Expect::Itself},
             ToolCase{"pellamy", Beside::Regular, Expect::Itself},
             ToolCase{"..", Beside::Missing, Expect::Itself},
         }) {
        // A fresh directory for each case, so no entry from one case is seen by the next.
        const TempDir dir;
        const fs::path tool = dir.path() / "pellamy";
        switch (c.beside) {
            case Beside::Regular:
                write_file(tool, "#!/bin/sh\n", fs::perms{0755});
                break;
            case Beside::Directory:
                fs::create_directory(tool);
                break;
            case Beside::Missing:
                break;
            case Beside::LinkToRegular:
                write_file(dir.path() / "real", "#!/bin/sh\n", fs::perms{0755});
                // The link target is relative, so it resolves to "real" in the same directory.
                fs::create_symlink("real", tool);
                break;
            case Beside::DanglingLink:
                fs::create_symlink("gone", tool);
                break;
        }
        const fs::path executable = dir.path() / c.executable;

        const auto found = tool_for(executable);

        switch (c.expect) {
            case Expect::TheToolBeside:
                EXPECT_EQ(found, tool) << c.executable;
                break;
            case Expect::Itself:
                EXPECT_EQ(found, executable) << c.executable;
                break;
            case Expect::Refused:
                // ASSERT ends the whole test at the first unexpected success, so error() below is
                // only read on a refusal.
                ASSERT_FALSE(found) << c.executable;
                EXPECT_EQ(found.error().message, "Keep the Pellamy CLI beside the tray executable");
                break;
        }
    }
}

TEST(LocateTool, AnyOtherExecutableRunsItself) {
    PELLAMY_SKIP_WITHOUT_PROC();
    const auto tool = locate_tool();
    ASSERT_TRUE(tool.has_value()) << tool.error().message;
    EXPECT_TRUE(tool->is_absolute());
    EXPECT_EQ(fs::canonical(*tool), fs::canonical("/proc/self/exe"));
}

// Started through a symbolic link, the path is the link's: a "pellamy-tray"
// link into a bundle must find the tool beside the link. The test runs itself
// again through such a link and checks there.
TEST(RunningExecutable, IsThePathAsStarted) {
    PELLAMY_SKIP_WITHOUT_PROC();
    // Set only in the child run started below, which checks the path and stops there.
    if (const char* expected = ::getenv("PELLAMY_EXPECTED_EXECUTABLE")) {
        EXPECT_EQ(running_executable(), fs::path{expected});
        return;
    }
    const TempDir dir;
    const fs::path link = dir.path() / "linked-tests";
    // The link points at this test binary's resolved path, so running the link runs these same
    // tests.
    fs::create_symlink(fs::canonical("/proc/self/exe"), link);

    const auto result = pellamy::testing::run_process(
        {link.string(), "--gtest_filter=RunningExecutable.IsThePathAsStarted"},
        {"PELLAMY_EXPECTED_EXECUTABLE=" + link.string()});

    EXPECT_EQ(result.exit_status, 0) << result.out;
    // The filter must match and run exactly this test; a filter that matched nothing would also
    // exit with 0.
    EXPECT_THAT(result.out, ::testing::HasSubstr("1 test"));
}

TEST(ToolCommand, BuildsArgumentsInOrderWithQuietStreams) {
    const fs::path tool = "/opt/p/pellamy";
    // A byte that is never valid UTF-8, plus a space, to show that the path reaches the argument
    // list unchanged and unquoted.
    const fs::path home = "/h/\xff home";

    const Command plain = tool_command(tool, home, std::nullopt, "desktop-status");
    EXPECT_EQ(plain.program, "/opt/p/pellamy");
    // The first argument repeats the program path, and the subcommand comes last.
    EXPECT_THAT(plain.args, ::testing::ElementsAre("/opt/p/pellamy", "--home", "/h/\xff home",
                                                   "desktop-status"));
    // Standard input and error are discarded, while output goes wherever the caller's own output
    // goes.
    EXPECT_EQ(plain.input, Stdio::Null);
    EXPECT_EQ(plain.output, Stdio::Inherit);
    EXPECT_EQ(plain.error, Stdio::Null);

    const Command configured = tool_command(tool, home, fs::path{"/etc/c.toml"}, "daemon");
    // The config option, when given, comes before --home.
    EXPECT_THAT(configured.args, ::testing::ElementsAre("/opt/p/pellamy", "--config", "/etc/c.toml",
                                                        "--home", "/h/\xff home", "daemon"));
}

}  // namespace
}  // namespace pellamy::desktop
