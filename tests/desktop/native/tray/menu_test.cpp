/*
 * Checks how the tray menu is built and how render_published turns a status snapshot into the
 * status line, the Start item's enabled flag and the icon tooltip. The fixture's state holds the
 * menu, an optional icon, an optional tracked daemon child and the last rendered triple. That
 * triple decides whether a render touches the backend at all: a snapshot that maps to the same
 * triple makes no calls. The tests read the backend's call log to check which updates happen and
 * in what order. The language case runs in a child process because the language is chosen once per
 * process.
 */
#include "desktop/native/tray/menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "desktop/process.hpp"
#include "i18n/language.hpp"
#include "support/standin.hpp"
#include "tray_fixture.hpp"

namespace pellamy::desktop::native::tray {
namespace {

using toolkit::EventLoop;
using toolkit::TrayIcon;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using RenderTest = TrayFixture;

// Connected, but with no record: the table below expects this to render as "Setup required", not
// as offline like probed(std::nullopt).
StatusSnapshot connected_without_record() {
    auto snapshot = probed(std::nullopt);
    snapshot.connected = true;
    return snapshot;
}

// The freshly built menu, before any render: a disabled placeholder status line, two separators,
// and ids that match the TrayMenu members menu events are routed by.
TEST_F(RenderTest, MenuHasSixEntriesInOrderWithTheirTextsAndFlags) {
    const auto& entries = state.menu.menu.model()->entries;
    ASSERT_EQ(entries.size(), 6U);
    struct Expected {
        bool separator;
        const char* text;
        bool enabled;
    };
    // Separators carry empty text and stay enabled; only the placeholder status line starts
    // disabled.
    const Expected expected[] = {{false, "Waiting for Pellamy", false},
                                 {true, "", true},
                                 {false, "Open status dashboard", true},
                                 {false, "Start daemon", true},
                                 {true, "", true},
                                 {false, "Quit tray", true}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i]->separator, expected[i].separator);
        EXPECT_EQ(entries[i]->text, expected[i].text);
        EXPECT_EQ(entries[i]->enabled, expected[i].enabled);
    }
    // Entries 1 and 4 are the separators, which have no member to compare against.
    EXPECT_EQ(entries[0]->id, state.menu.status.id());
    EXPECT_EQ(entries[2]->id, state.menu.open.id());
    EXPECT_EQ(entries[3]->id, state.menu.start.id());
    EXPECT_EQ(entries[5]->id, state.menu.quit.id());
}

// The first append is refused, so building stops there: the error carries the backend's message
// and no later item is tried, leaving one call in the log.
TEST(TrayMenu, RefusedItemIsTheError) {
    auto backend = std::make_shared<testing::TestBackend>();
    backend->fail(testing::TestBackend::Operation::Append);
    const auto loop = EventLoop::create(backend).value();
    const auto menu = build_tray_menu(loop);
    ASSERT_FALSE(menu);
    EXPECT_THAT(menu.error().message, ::testing::StartsWith("Test backend refused: append"));
    EXPECT_EQ(backend->calls().size(), 1U);
}

TEST_F(RenderTest, StatusLineStartItemAndTooltipFollowTheSnapshot) {
    struct Case {
        const char* name;
        StatusSnapshot snapshot;
        bool daemon_tracked;
        const char* text;
        bool start_enabled;
    };
    const Case cases[] = {
        {"offline", probed(std::nullopt), false, "Daemon offline", true},
        {"offline, daemon starting", probed(std::nullopt), true, "Daemon offline", false},
        {"no record", connected_without_record(), false, "Setup required", false},
        {"not set up", probed(record(false, true)), false, "Setup required", false},
        {"locked", probed(record(true, false)), false, "Vault locked", false},
        {"unlocked", probed(record(true, true)), false, "Vault unlocked", false},
    };
    // A daemon child to track: a sleep that this test ends.
    auto sleeper = spawn(Command{.program = "/bin/sleep",
                                 .args = {"sleep", "30"},
                                 .input = Stdio::Null,
                                 .output = Stdio::Null,
                                 .error = Stdio::Null});
    ASSERT_TRUE(sleeper);
    const pid_t sleeper_pid = sleeper->pid();
    show_icon();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.daemon_tracked) {
            // Only the "daemon starting" case moves the sleeper into the state, and it can be
            // moved only once, so only one case may set daemon_tracked.
            state.daemon.emplace(std::move(*sleeper));
        }
        // Clearing the rendered triple makes each case render, even when its triple matches the
        // case before it.
        state.rendered.reset();
        // Start is enabled only when offline with no tracked daemon; with a daemon tracked, an
        // offline snapshot still disables it.
        render_published(state, c.snapshot);
        EXPECT_EQ(state.menu.status.text(), c.text);
        EXPECT_FALSE(state.menu.status.enabled());
        EXPECT_EQ(state.menu.start.enabled(), c.start_enabled);
        EXPECT_EQ(state.icon->model().tooltip, std::string{"Pellamy - "} + c.text);
        // The tracked sleeper is killed and waited on until try_wait reports its exit, then
        // dropped, so later cases run with no daemon tracked.
        if (state.daemon) {
            ::kill(sleeper_pid, SIGKILL);
            ASSERT_TRUE(testing::eventually(
                [&] { return state.daemon->try_wait().value_or(std::nullopt).has_value(); }));
            state.daemon.reset();
        }
    }
}

// Six snapshots with three runs of equal triples give three batches of four calls: status item,
// Start item, tooltip, image. The repeats within a run add nothing.
TEST_F(RenderTest, OnlyAChangeOfTheTripleUpdatesTheMenuAndIcon) {
    show_icon();
    // The call count is taken after show_icon so that only the render's calls are compared.
    const auto start = backend->calls().size();
    const StatusSnapshot sequence[] = {probed(std::nullopt),        probed(std::nullopt),
                                       probed(record(true, false)), probed(record(true, false)),
                                       probed(record(true, false)), probed(std::nullopt)};
    for (const auto& snapshot : sequence) {
        render_published(state, snapshot);
    }
    const auto status = state.menu.status.id();
    const auto starter = state.menu.start.id();
    EXPECT_THAT(calls_since(start),
                ElementsAre("change " + status + " \"Daemon offline\" disabled",
                            "change " + starter + " \"Start daemon\" enabled",
                            "tooltip \"Pellamy - Daemon offline\"", "image template",
                            "change " + status + " \"Vault locked\" disabled",
                            "change " + starter + " \"Start daemon\" disabled",
                            "tooltip \"Pellamy - Vault locked\"", "image template",
                            "change " + status + " \"Daemon offline\" disabled",
                            "change " + starter + " \"Start daemon\" enabled",
                            "tooltip \"Pellamy - Daemon offline\"", "image template"));
}

TEST_F(RenderTest, ActionTextStaysUntilTheTripleChanges) {
    render_published(state, probed(std::nullopt));
    // This stands in for a message set by an action; rendering the same triple again must leave it
    // in place, and only a new triple overwrites it.
    state.menu.status.set_text("Could not start daemon");
    render_published(state, probed(std::nullopt));
    EXPECT_EQ(state.menu.status.text(), "Could not start daemon");
    render_published(state, probed(record(false, false)));
    EXPECT_EQ(state.menu.status.text(), "Setup required");
}

TEST_F(RenderTest, RefusedTooltipAndImageLeaveTheMenuUpdated) {
    show_icon();
    // With the tooltip and image refused, the menu is still updated, the tooltip keeps its initial
    // "Pellamy", and the triple for an unlocked vault is recorded as rendered.
    backend->fail(testing::TestBackend::Operation::SetTooltip);
    backend->fail(testing::TestBackend::Operation::SetImage);
    render_published(state, probed(record(true, true)));
    EXPECT_EQ(state.menu.status.text(), "Vault unlocked");
    EXPECT_FALSE(state.menu.start.enabled());
    EXPECT_EQ(state.icon->model().tooltip, "Pellamy");
    EXPECT_EQ(state.rendered, (StatusTriple{true, true, true}));
}

TEST_F(RenderTest, WithoutAnIconOnlyTheMenuChanges) {
    const auto start = backend->calls().size();
    render_published(state, probed(std::nullopt));
    // With no icon shown, state.icon is empty, so only the two item changes reach the backend.
    EXPECT_EQ(calls_since(start).size(), 2U);
    EXPECT_EQ(state.menu.status.text(), "Daemon offline");
}

// The language is chosen once per process, so this case runs in a fresh one.
TEST(RenderLanguage, GermanStatusLineAndTooltip) {
    // The threadsafe style re-runs the test binary for the child, so the language can be set
    // before anything has read it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints the Start text, the status text and the tooltip to stderr between brackets,
    // and the parent matches that line and exit code 0.
    EXPECT_EXIT(
        {
            i18n::language_cell().set(i18n::Language::German);
            auto backend = std::make_shared<testing::TestBackend>();
            const auto loop = EventLoop::create(backend).value();
            TrayState state{build_tray_menu(loop).value()};
            state.icon.emplace(
                TrayIcon::create(loop, toolkit::monogram_icon().value(), "Pellamy", state.menu.menu)
                    .value());
            render_published(state, probed(std::nullopt));
            std::fprintf(stderr, "[%s|%s|%s]\n", state.menu.start.text().c_str(),
                         state.menu.status.text().c_str(), state.icon->model().tooltip.c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        R"(\[Dienst starten\|Dienst offline\|Pellamy - Dienst offline\])");
}

}  // namespace
}  // namespace pellamy::desktop::native::tray
