/*
 * Drives DbusBackend against a private bus with a fake StatusNotifierWatcher, checking that a tray
 * icon owns its name, registers, describes itself, serves its menu and reports clicks. The fixture
 * builds a six-entry menu (status line, separator, open, start, separator, quit) and, for most
 * tests, shows the icon. Queries go through a blocking BusClient on another thread while serving()
 * runs the backend's poll and dispatch on this one, as the event loop would; one test runs the
 * real EventLoop instead. Later tests restart, drop, stall or withhold the watcher and check that
 * the item still registers.
 */
#include "desktop/native/toolkit/dbus/backend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "desktop/native/toolkit/event_loop.hpp"
#include "desktop/native/toolkit/menu.hpp"
#include "desktop/native/toolkit/monogram.hpp"
#include "desktop/native/toolkit/panel_pixmaps.hpp"
#include "support/bus_client.hpp"
#include "support/fake_watcher.hpp"
#include "support/private_bus.hpp"
#include "support/run_process.hpp"
#include "support/standin.hpp"

namespace pellamy::desktop::native::toolkit::dbus {
namespace {

using testing::BusClient;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeWatcher;
using testing::menu_lines;
using testing::PrivateBus;

std::shared_ptr<DbusBackend> connect_to(const PrivateBus& bus) {
    return DbusBackend::connect(open_bus(bus.address()).value()).value();
}

// The tray's menu on the backend: status line, open, start and quit items.
class DbusBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every click the menu reports lands in clicks, by entry id, for the tests to compare.
        set_menu_event_callback([this](const MenuEvent& event) { clicks.push_back(event.id); });
        ASSERT_TRUE(menu.append(status));
        ASSERT_TRUE(menu.append_separator());
        ASSERT_TRUE(menu.append(open));
        ASSERT_TRUE(menu.append(start));
        ASSERT_TRUE(menu.append_separator());
        ASSERT_TRUE(menu.append(quit));
    }
    void TearDown() override { clear_menu_event_callback(); }

    void create_icon() {
        icon.emplace(TrayIcon::create(loop, monogram_icon().value(), "Pellamy", menu).value());
    }

    // Runs `call` on a thread of its own while this one serves the backend, as
    // the event loop would.
    template <typename Call>
    auto serving(Call call) {
        auto result = std::async(std::launch::async, std::move(call));
        // A zero wait only checks readiness; each round polls the backend's descriptors for at
        // most 5 ms, then dispatches what arrived, so the call's requests are answered while it
        // waits.
        while (result.wait_for(std::chrono::seconds{0}) != std::future_status::ready) {
            PollRequest request;
            backend->prepare_poll(request);
            ::poll(request.fds.data(), request.fds.size(), 5);
            backend->dispatch_poll(request.fds);
        }
        // Returns the call's value, or rethrows what the call threw.
        return result.get();
    }

    // The icon, once its name is owned: the name is asked for without waiting.
    void show() {
        create_icon();
        ASSERT_TRUE(serving(
            [&] { return testing::eventually([&] { return client.has_owner(service()); }); }));
    }

    const std::string& service() const { return backend->service_name(); }
    // How a watcher names an item registered by its object path.
    std::string item_id() { return client.owner_of(service()) + "/StatusNotifierItem"; }

    // Members are built in this order and each needs the ones above: the watcher, backend and
    // client need the bus address, the loop needs the backend, and the menu and items need the
    // loop.
    PrivateBus bus;
    // Optional so tests can remove the watcher and bring a new one up on the same bus.
    std::optional<FakeWatcher> watcher{std::in_place, bus.address()};
    std::shared_ptr<DbusBackend> backend = connect_to(bus);
    EventLoop loop = EventLoop::create(backend).value();
    Menu menu = Menu::create(loop);
    MenuItem status = MenuItem::create(loop, "Waiting for Pellamy", false);
    MenuItem open = MenuItem::create(loop, "Open status dashboard", true);
    MenuItem start = MenuItem::create(loop, "Start daemon", true);
    MenuItem quit = MenuItem::create(loop, "Quit tray", true);
    // Empty until create_icon, and reset to remove the icon.
    std::optional<TrayIcon> icon;
    BusClient client{bus.address()};
    std::vector<std::string> clicks;
};

TEST_F(DbusBackendTest, ShownIconIsRegisteredByItsObjectPathAndOwnsItsName) {
    show();
    // The name carries this process's id and ends in 1 for the fixture's only icon.
    EXPECT_EQ(service(), "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1");
    // The watcher knows the item by the owner's unique name plus its object path, not by the
    // well-known service name.
    EXPECT_THAT(watcher->registrations(1), ElementsAre(item_id()));
}

TEST_F(DbusBackendTest, ItemDescribesTheTray) {
    show();
    struct Case {
        const char* property;
        const char* value;
    };
    // Each of these is read as a plain text property of the item interface.
    for (const auto& [property, value] :
         {Case{"Category", "ApplicationStatus"}, Case{"Id", "pellamy"}, Case{"Title", "Pellamy"},
          Case{"Status", "Active"}}) {
        EXPECT_EQ(serving([&] {
                      return client.text_property(service(), "/StatusNotifierItem",
                                                  "org.kde.StatusNotifierItem", property);
                  }),
                  value)
            << property;
    }
    EXPECT_TRUE(serving([&] { return client.item_is_menu(service()); }));
    EXPECT_EQ(serving([&] { return client.menu_path(service()); }), "/MenuBar");
    EXPECT_EQ(serving([&] { return client.tooltip_title(service()); }), "Pellamy");
}

TEST_F(DbusBackendTest, IconPixmapsAreThoseOfThePanel) {
    show();
    // The item's pixmaps must match panel_pixmaps of the same monogram in count, in square side
    // and in ARGB bytes.
    const auto pixmaps = serving([&] { return client.icon_pixmaps(service()); });
    const auto expected = panel_pixmaps(monogram_icon().value());
    ASSERT_EQ(pixmaps.size(), expected.size());
    for (std::size_t i = 0; i < pixmaps.size(); ++i) {
        EXPECT_EQ(pixmaps[i].width, static_cast<std::int32_t>(expected[i].side));
        EXPECT_EQ(pixmaps[i].height, static_cast<std::int32_t>(expected[i].side));
        EXPECT_EQ(pixmaps[i].argb, expected[i].argb);
    }
}

// A glyph other than the monogram: a filled square.
Icon square_icon() {
    // Every alpha byte is 255 and every colour byte 0, so the whole square is opaque black.
    std::vector<std::uint8_t> rgba(Icon::byte_count, 0);
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 255;
    }
    return Icon::from_rgba(rgba, IconStyle::Template).value();
}

// Hosts read the properties again on each announcement, so only a change is
// announced; the accessible description follows the tooltip.
TEST_F(DbusBackendTest, OnlyChangesOfTooltipAndImageAreAnnounced) {
    show();
    struct Case {
        const char* name;
        const char* tooltip;
        bool square;
        std::vector<std::string> announced;
    };
    // Cases run in order on one icon, so each is judged against the state the one before left:
    // repeating a tooltip or image announces nothing.
    const Case cases[] = {
        {"new status",
         "Pellamy - Vault locked",
         false,
         {"NewToolTip", "PropertiesChanged IconAccessibleDesc"}},
        {"same status again", "Pellamy - Vault locked", false, {}},
        {"new image", "Pellamy - Vault locked", true, {"NewIcon"}},
        {"same image again", "Pellamy - Vault locked", true, {}},
        {"both new",
         "Pellamy - Vault unlocked",
         false,
         {"NewToolTip", "PropertiesChanged IconAccessibleDesc", "NewIcon"}},
    };
    for (const auto& c : cases) {
        // Counting the signals already sent lets only this step's signals be compared.
        const auto before = serving([&] { return client.signals_from(service()); }).size();
        ASSERT_TRUE(icon->set_tooltip(c.tooltip));
        // Each step sets both tooltip and image, even when they repeat.
        ASSERT_TRUE(icon->set_icon(c.square ? square_icon() : monogram_icon().value()));
        const auto signals = serving([&] { return client.signals_from(service()); });
        EXPECT_EQ(std::vector<std::string>(signals.begin() + static_cast<std::ptrdiff_t>(before),
                                           signals.end()),
                  c.announced)
            << c.name;
        EXPECT_EQ(serving([&] { return client.tooltip_title(service()); }), c.tooltip) << c.name;
        EXPECT_EQ(serving([&] {
                      return client.text_property(service(), "/StatusNotifierItem",
                                                  "org.kde.StatusNotifierItem",
                                                  "IconAccessibleDesc");
                  }),
                  c.tooltip)
            << c.name;
    }
}

// Hosts that do not show the menu on a left click call Activate: it acts as a
// click on the icon's primary entry, when it has one that is enabled.
TEST_F(DbusBackendTest, ActivateClicksThePrimaryEntryAndTheOtherActionsNothing) {
    show();
    struct Case {
        const char* name;
        const MenuItem* primary;
        const char* method;
        std::vector<std::string> clicked;
    };
    // Disabled before the cases, so making start the primary entry must give no click.
    start.set_enabled(false);
    const Case cases[] = {
        {"no primary entry", nullptr, "Activate", {}},
        {"open", &open, "Activate", {open.id()}},
        {"a disabled entry", &start, "Activate", {}},
        {"middle click", &open, "SecondaryActivate", {}},
        {"wheel", &open, "Scroll", {}},
    };
    for (const auto& c : cases) {
        clicks.clear();
        // The primary entry, once set, stays set, so the case with none has to come first.
        if (c.primary != nullptr) {
            icon->set_primary_action(*c.primary);
        }
        // Every method is answered as a success, including those that click nothing.
        EXPECT_TRUE(serving([&] { return client.item_action(service(), c.method); })) << c.name;
        EXPECT_EQ(clicks, c.clicked) << c.name;
    }
}

TEST_F(DbusBackendTest, LayoutShowsLabelsSeparatorsAndEnabledFlagsUnderStableIds) {
    show();
    const auto layout = serving([&] { return client.layout(service()); });
    EXPECT_THAT(menu_lines(layout),
                ElementsAre("Waiting for Pellamy (disabled)", "---", "Open status dashboard",
                            "Start daemon", "---", "Quit tray"));
    std::vector<std::int32_t> ids;
    for (const auto& node : layout) {
        ids.push_back(node.id);
    }
    // Separators get ids too, so ids follow menu order from 1 to 6.
    EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST_F(DbusBackendTest, GroupPropertiesAfterALayoutOfTypesGiveEveryLabel) {
    show();
    // Asking for only "type" leaves the labels out, so they have to come from GetGroupProperties.
    const auto types_only = serving([&] { return client.layout(service(), {"type"}); });
    std::vector<std::int32_t> ids;
    for (const auto& node : types_only) {
        EXPECT_FALSE(node.properties.contains("label"));
        ids.push_back(node.id);
    }
    const auto labelled = serving([&] { return client.group_properties(service(), ids); });
    EXPECT_EQ(menu_lines(labelled), menu_lines(serving([&] { return client.layout(service()); })));

    // An empty id list asks for every item.
    const auto everything = serving([&] { return client.group_properties(service(), {}); });
    EXPECT_EQ(everything.size(), 7U);  // the root too
}

TEST_F(DbusBackendTest, ChangedItemsAreSignalledWithoutANewLayout) {
    show();
    // A text or enabled change is sent as one ItemsPropertiesUpdated per change and leaves the
    // layout revision unchanged.
    const auto revision = serving([&] { return client.layout_revision(service()); });
    status.set_text("Vault locked");
    start.set_enabled(false);

    EXPECT_THAT(serving([&] { return client.signals_from(service()); }),
                ElementsAre("ItemsPropertiesUpdated", "ItemsPropertiesUpdated"));
    EXPECT_EQ(serving([&] { return client.layout_revision(service()); }), revision);
    EXPECT_THAT(menu_lines(serving([&] { return client.layout(service()); })),
                ElementsAre("Vault locked (disabled)", "---", "Open status dashboard",
                            "Start daemon (disabled)", "---", "Quit tray"));
}

TEST_F(DbusBackendTest, AnItemAppendedWhileShownIsANewLayout) {
    show();
    const auto revision = serving([&] { return client.layout_revision(service()); });
    // Appending is a change of structure: LayoutUpdated, a higher revision, and seven entries.
    ASSERT_TRUE(menu.append(MenuItem::create(loop, "Later", true)));
    EXPECT_THAT(serving([&] { return client.signals_from(service()); }),
                ElementsAre("LayoutUpdated"));
    EXPECT_GT(serving([&] { return client.layout_revision(service()); }), revision);
    EXPECT_EQ(serving([&] { return client.layout(service()); }).size(), 7U);
}

TEST_F(DbusBackendTest, OnlyAClickOnAnEnabledItemReachesTheCallback) {
    show();
    struct Case {
        std::int32_t id;
        const char* event;
        bool answered;
        bool emitted;
    };
    // Only ids 3 and 6 are enabled, non-separator items getting a "clicked" event; an unknown id
    // is the only event not answered.
    const Case cases[] = {
        {3, "clicked", true, true},     // open item
        {6, "clicked", true, true},     // quit item
        {1, "clicked", true, false},    // disabled status line
        {2, "clicked", true, false},    // separator
        {3, "hovered", true, false},    // not a click
        {99, "clicked", false, false},  // no such item
    };
    for (const auto& c : cases) {
        clicks.clear();
        EXPECT_EQ(serving([&] { return client.send_event(service(), c.id, c.event); }), c.answered)
            << c.id << " " << c.event;
        const auto& entry = menu.model()->entries[static_cast<std::size_t>(std::max(c.id, 1) - 1)];
        // The callback sees the menu entry's own id, not the bus number it was clicked by.
        EXPECT_EQ(clicks,
                  c.emitted ? std::vector<std::string>{entry->id} : std::vector<std::string>{})
            << c.id << " " << c.event;
    }
}

TEST_F(DbusBackendTest, TheEventLoopServesTheBusUntilQuitIsClicked) {
    const auto proxy = loop.proxy();
    // Clicks are posted to the loop, so they reach the handler below as MenuEvent.
    set_menu_event_callback([proxy](const MenuEvent& event) { (void)proxy.post(event); });
    // A host that waits for the item, reads the menu and clicks "Quit tray".
    auto host = std::async(std::launch::async, [&] {
        // Asked for before the registration, the name is owned once it comes.
        watcher->registrations(1);
        const auto layout = client.layout(service());
        // The last layout entry is "Quit tray"; no serving() here, since loop.run answers the
        // host.
        return client.send_event(service(), layout.back().id);
    });
    std::vector<std::string> handled;
    const int code = loop.run([&](const Event& event, ControlFlow& flow) {
        // Each event sets a wake-up a second ahead, so the loop waits in steps of at most a
        // second.
        flow.wait_until(ControlFlow::Clock::now() + std::chrono::seconds{1});
        if (std::holds_alternative<StartEvent>(event)) {
            // The icon is created on the loop's start event, from inside run.
            create_icon();
        } else if (const auto* click = std::get_if<MenuEvent>(&event)) {
            handled.push_back(click->id);
            if (click->id == quit.id()) {
                // Ends run with code 0 only after the quit click; other clicks are recorded and
                // the loop goes on.
                flow.exit(0);
            }
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(host.get());
    EXPECT_THAT(handled, ElementsAre(quit.id()));
}

TEST_F(DbusBackendTest, RegistersAgainWhenTheWatcherRestarts) {
    show();
    ASSERT_EQ(watcher->registrations(1).size(), 1U);
    // The old watcher is destroyed and a new one starts on the same bus address.
    watcher.reset();
    watcher.emplace(bus.address());
    // The restarted watcher learns of the item once the backend has seen it appear.
    auto registered = std::async(std::launch::async, [&] { return watcher->registrations(1); });
    // Waiting through serving() keeps the backend dispatching, so it can see the new watcher and
    // register with it.
    const auto registrations = serving([&] { return registered.get(); });
    EXPECT_THAT(registrations, ElementsAre(item_id()));
}

// The bus stops answering just before the icon is shown, for longer than a
// call may wait: the icon is shown all the same, and registers once the bus
// answers again.
TEST_F(DbusBackendTest, AStalledBusOnlyDelaysTheIcon) {
    serving([] { return std::this_thread::sleep_for(std::chrono::milliseconds{200}); });
    // From here the bus answers nothing until resume.
    bus.pause();
    create_icon();
    // Serves for 4 seconds while the bus stays paused.
    serving([] { return std::this_thread::sleep_for(std::chrono::seconds{4}); });
    bus.resume();
    auto registered = std::async(std::launch::async, [&] { return watcher->registrations(1); });
    const auto registrations = serving([&] { return registered.get(); });
    EXPECT_THAT(registrations, ElementsAre(item_id()));
}

// A host that fails to show an item announces it unregistered; the item then
// registers again rather than stay lost.
TEST_F(DbusBackendTest, RegistersAgainWhenTheWatcherDropsTheItem) {
    show();
    ASSERT_EQ(watcher->registrations(1).size(), 1U);
    // The watcher drops the item; a second registration of the same id must follow.
    watcher->forget_items();
    auto registered = std::async(std::launch::async, [&] { return watcher->registrations(2); });
    const auto registrations = serving([&] { return registered.get(); });
    EXPECT_THAT(registrations, ElementsAre(item_id(), item_id()));
}

// A panel that starts after the tray, as at login: the item waits on the bus,
// follows every change, and registers as soon as a watcher appears.
TEST_F(DbusBackendTest, IconShownBeforeAnyWatcherRegistersWhenOneAppears) {
    // With no watcher, show() still succeeds, since it waits only for the name to be owned.
    watcher.reset();
    show();
    ASSERT_TRUE(icon->set_tooltip("Pellamy - Vault locked"));
    status.set_text("Vault locked");
    start.set_enabled(false);

    // Tooltip and menu changes made before the watcher appears must already be readable once it
    // registers the item.
    watcher.emplace(bus.address());
    auto registered = std::async(std::launch::async, [&] { return watcher->registrations(1); });
    const auto registrations = serving([&] { return registered.get(); });
    EXPECT_THAT(registrations, ElementsAre(item_id()));
    EXPECT_EQ(serving([&] { return client.tooltip_title(service()); }), "Pellamy - Vault locked");
    EXPECT_THAT(menu_lines(serving([&] { return client.layout(service()); })),
                ElementsAre("Vault locked (disabled)", "---", "Open status dashboard",
                            "Start daemon (disabled)", "---", "Quit tray"));
}

TEST_F(DbusBackendTest, RemovedIconGivesUpItsNameAndObjects) {
    show();
    ASSERT_TRUE(serving([&] { return client.has_owner(service()); }));
    icon.reset();
    // The release is not waited for; the bus daemon takes it a moment later.
    EXPECT_FALSE(serving([&] {
        // Up to 500 tries of 10 ms, about five seconds, for the bus daemon to drop the owner.
        for (int tries = 0; tries < 500 && client.has_owner(service()); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        return client.has_owner(service());
    }));
    // With the icon gone, a click on the open item (id 3) is no longer answered.
    EXPECT_THAT(serving([&] { return client.send_event(service(), 3); }), false);
}

TEST_F(DbusBackendTest, AGlibDbusmenuClientReadsTheSameLabels) {
    show();
    // PELLAMY_SOURCE_DIR must be defined by the build for this test to compile.
    const auto script =
        std::string{PELLAMY_SOURCE_DIR} + "/tests/desktop/native/toolkit/dbus/dbusmenu_labels.py";
    const auto result = serving([&] {
        // The script reaches the private bus through the session bus address set in its
        // environment and prints one line per entry, in the form menu_lines gives.
        return testing::run_process({"/usr/bin/python3", script, service(), "/MenuBar"},
                                    {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Waiting for Pellamy (disabled)\n---\nOpen status dashboard\nStart daemon\n---\n"
              "Quit tray\n");
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit::dbus
