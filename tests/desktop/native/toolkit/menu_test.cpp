/*
 * Exercises Menu, MenuItem and TrayIcon against a TestBackend that logs each call as text and can
 * be told to refuse an operation. Item handles share their entry, so a change made through a copy
 * reaches the menu the backend shows. Clicks reach the global menu event callback only for enabled
 * items of a menu shown by a live tray icon. The last test has the callback post through the
 * loop's proxy, and the click then arrives as a separate event in a later run iteration.
 */
#include "desktop/native/toolkit/menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/test_backend.hpp"

namespace pellamy::desktop::native::toolkit {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TestBackend;

// An all-zero buffer of byte_count bytes has the size from_rgba requires, so value() does not
// throw.
Icon blank_icon(IconStyle style = IconStyle::Template) {
    return Icon::from_rgba(std::vector<std::uint8_t>(Icon::byte_count), style).value();
}

class MenuTest : public ::testing::Test {
protected:
    std::shared_ptr<TestBackend> backend = std::make_shared<TestBackend>();
    // The loop is created on the same backend the tests inspect. value() throws if creation fails.
    EventLoop loop = EventLoop::create(backend).value();
};

TEST_F(MenuTest, EveryMenuItemAndSeparatorHasItsOwnIdentifier) {
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        Menu menu = Menu::create(loop);
        ids.insert(menu.model()->id);
        ASSERT_TRUE(menu.append(MenuItem::create(loop, "same text", true)));
        ASSERT_TRUE(menu.append_separator());
        for (const auto& entry : menu.model()->entries) {
            ids.insert(entry->id);
        }
    }
    // Each of the three menus adds its own id, one item and one separator: 3 × 3 = 9 distinct ids,
    // even though the item texts match.
    EXPECT_EQ(ids.size(), 9U);
    EXPECT_FALSE(ids.contains(""));
}

TEST_F(MenuTest, RefusedAppendIsReturnedAndLeavesTheMenuAsItWas) {
    Menu menu = Menu::create(loop);
    const MenuItem kept = MenuItem::create(loop, "Kept", true);
    ASSERT_TRUE(menu.append(kept));

    // From here on every append is refused, for items and separators alike.
    backend->fail(TestBackend::Operation::Append);
    const auto item = menu.append(MenuItem::create(loop, "Refused", true));
    const auto separator = menu.append_separator();
    ASSERT_FALSE(item);
    ASSERT_FALSE(separator);
    EXPECT_THAT(item.error().message, ::testing::StartsWith("Test backend refused: append"));

    ASSERT_EQ(menu.model()->entries.size(), 1U);
    EXPECT_EQ(menu.model()->entries[0]->id, kept.id());
    // Three logged calls: the one successful append plus the two refused attempts, which still
    // reach the backend.
    EXPECT_EQ(backend->calls().size(), 3U);
}

TEST_F(MenuTest, ItemHandlesChangeWhatTheMenuShows) {
    Menu menu = Menu::create(loop);
    MenuItem status = MenuItem::create(loop, "Waiting", false);
    ASSERT_TRUE(menu.append(status));

    // A second handle to the same entry, not a new item.
    MenuItem copy = status;
    copy.set_text("Vault locked");
    copy.set_enabled(true);

    const auto& shown = *menu.model()->entries.at(0);
    EXPECT_EQ(shown.text, "Vault locked");
    EXPECT_TRUE(shown.enabled);
    EXPECT_EQ(status.text(), "Vault locked");
    const std::string id = status.id();
    // Each setter sends its own change. set_text reports the new text with the old disabled state
    // before set_enabled turns it on.
    EXPECT_THAT(backend->calls(), ElementsAre("append " + menu.model()->id + " " + id,
                                              "change " + id + " \"Vault locked\" disabled",
                                              "change " + id + " \"Vault locked\" enabled"));
}

TEST_F(MenuTest, TrayIconShowsUpdatesAndIsRemovedWhenDropped) {
    Menu menu = Menu::create(loop);
    {
        // Leaving this scope destroys the icon, which must send exactly one "remove" and clear the
        // backend's icon.
        auto icon = TrayIcon::create(loop, blank_icon(), "Pellamy", menu);
        ASSERT_TRUE(icon);
        EXPECT_EQ(backend->icon(), &icon->model());
        EXPECT_TRUE(icon->set_tooltip("Pellamy - Vault locked"));
        EXPECT_TRUE(icon->set_icon(blank_icon(IconStyle::Colour)));
        EXPECT_EQ(icon->model().tooltip, "Pellamy - Vault locked");
        EXPECT_EQ(icon->model().icon.style(), IconStyle::Colour);
    }
    EXPECT_EQ(backend->icon(), nullptr);
    EXPECT_THAT(backend->calls(),
                ElementsAre("show " + menu.model()->id + " \"Pellamy\" template",
                            "tooltip \"Pellamy - Vault locked\"", "image colour", "remove"));
}

TEST_F(MenuTest, RefusedIconUpdatesKeepWhatWasShown) {
    auto icon = TrayIcon::create(loop, blank_icon(), "Pellamy", Menu::create(loop)).value();
    backend->fail(TestBackend::Operation::SetTooltip);
    backend->fail(TestBackend::Operation::SetImage);
    EXPECT_FALSE(icon.set_tooltip("Pellamy - Vault unlocked"));
    EXPECT_FALSE(icon.set_icon(blank_icon(IconStyle::Colour)));
    EXPECT_EQ(icon.model().tooltip, "Pellamy");
    EXPECT_EQ(icon.model().icon.style(), IconStyle::Template);
}

TEST_F(MenuTest, RefusedIconIsNeitherShownNorRemoved) {
    // When show is refused, create returns an error and nothing is left behind to remove.
    backend->fail(TestBackend::Operation::ShowIcon);
    const auto icon = TrayIcon::create(loop, blank_icon(), "Pellamy", Menu::create(loop));
    ASSERT_FALSE(icon);
    EXPECT_EQ(backend->icon(), nullptr);
    EXPECT_THAT(backend->calls(), ::testing::Not(::testing::Contains("remove")));
}

TEST_F(MenuTest, ClicksReachTheCallbackOnlyForEnabledItemsOfTheShownMenu) {
    Menu menu = Menu::create(loop);
    MenuItem open = MenuItem::create(loop, "Open", true);
    MenuItem status = MenuItem::create(loop, "Status", false);
    const MenuItem elsewhere = MenuItem::create(loop, "Elsewhere", true);
    ASSERT_TRUE(menu.append(status));
    ASSERT_TRUE(menu.append_separator());
    ASSERT_TRUE(menu.append(open));
    const std::string separator = menu.model()->entries[1]->id;

    std::vector<std::string> clicked;
    set_menu_event_callback([&](const MenuEvent& event) { clicked.push_back(event.id); });
    // With no icon shown, the backend turns the click away.
    EXPECT_FALSE(backend->click(open.id()));  // no icon yet
    auto icon = TrayIcon::create(loop, blank_icon(), "Pellamy", menu).value();

    EXPECT_TRUE(backend->click(open.id()));
    // A disabled item, a separator and an item from no shown menu are all turned away.
    EXPECT_FALSE(backend->click(status.id()));
    EXPECT_FALSE(backend->click(separator));
    EXPECT_FALSE(backend->click(elsewhere.id()));
    // Enabling takes effect at once for the next click.
    status.set_enabled(true);
    EXPECT_TRUE(backend->click(status.id()));
    EXPECT_THAT(clicked, ElementsAre(open.id(), status.id()));

    clear_menu_event_callback();
    // The backend still accepts the click, but no callback records it.
    EXPECT_TRUE(backend->click(open.id()));
    EXPECT_THAT(clicked, ::testing::SizeIs(2));
}

// The tray's wiring: the callback only posts, the handler sees the click later.
TEST_F(MenuTest, ClickPostedThroughTheProxyArrivesInALaterIteration) {
    const MenuItem quit = MenuItem::create(loop, "Quit tray", true);
    Menu menu = Menu::create(loop);
    ASSERT_TRUE(menu.append(quit));
    // The callback runs inside click and only posts. The loop delivers the event afterwards.
    set_menu_event_callback(
        [proxy = loop.proxy()](const MenuEvent& event) { (void)proxy.post(event); });

    std::optional<TrayIcon> icon;
    std::vector<Event> seen;
    loop.run([&](const Event& event, ControlFlow& flow) {
        seen.push_back(event);
        if (std::holds_alternative<StartEvent>(event)) {
            icon.emplace(TrayIcon::create(loop, blank_icon(), "Pellamy", menu).value());
            ASSERT_TRUE(backend->click(quit.id()));
            // Only StartEvent has been seen at this point: the click is posted but not yet
            // delivered.
            EXPECT_THAT(seen, ::testing::SizeIs(1));
        } else if (event == Event{MenuEvent{quit.id()}}) {
            // exit(0) ends run once the posted click comes back as its own event.
            flow.exit(0);
        }
    });
    // The callback is global and holds this loop's proxy, so it is cleared before the loop goes
    // away.
    clear_menu_event_callback();
    EXPECT_THAT(seen, ElementsAre(Event{StartEvent{}}, Event{MenuEvent{quit.id()}}));
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit
