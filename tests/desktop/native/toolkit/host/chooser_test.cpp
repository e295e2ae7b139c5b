/*
 * Checks that platform_backend returns a tray host chooser only when the session bus it is given
 * is reachable. An unreachable bus gives the headless backend when there is no display, when the
 * display is local but no X server answers, and when the display is remote. It also checks that
 * DisplayName::parse accepts only local display names and splits out their display and screen
 * numbers.
 */
#include "desktop/native/toolkit/host/chooser.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "desktop/native/toolkit/headless_backend.hpp"
#include "desktop/native/toolkit/xembed/tray_manager.hpp"
#include "support/private_bus.hpp"
#include "support/scoped_env.hpp"

namespace pellamy::desktop::native::toolkit {
namespace {

using testing::PrivateBus;

TEST(PlatformBackend, ATrayHostIsLookedForWheneverThereIsABusOrADisplay) {
    const PrivateBus bus;
    struct Case {
        std::optional<std::string> bus;
        std::optional<std::string> display;
        bool headless;
    };
    // Only the first case names a bus that exists. The rest point at a socket path that is not
    // there, so for them the result rests on the display alone.
    const std::array cases{
        Case{bus.address(), std::nullopt, false},
        Case{"unix:path=/nonexistent/bus", std::nullopt, true},
        // No X server listens on this display: nothing to draw on.
        Case{"unix:path=/nonexistent/bus", ":4093", true},
        Case{"unix:path=/nonexistent/bus", "remote.example:0", true},
    };
    for (const auto& [address, display, headless] : cases) {
        // The two guards last for one iteration, so each case sees only its own bus and display.
        const testing::ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", address};
        const testing::ScopedEnv screen{"DISPLAY", display};
        const auto backend = platform_backend();
        // Exactly one of the two casts must succeed in each case. The streamed address and display
        // show which case failed.
        EXPECT_EQ(std::dynamic_pointer_cast<host::HostChooser>(backend) != nullptr, !headless)
            << address.value_or("") << " " << display.value_or("");
        EXPECT_EQ(std::dynamic_pointer_cast<HeadlessBackend>(backend) != nullptr, headless)
            << address.value_or("") << " " << display.value_or("");
    }
}

TEST(DisplayName, LocalDisplaysOnly) {
    struct Case {
        const char* display;
        std::optional<std::pair<unsigned, unsigned>> parsed;  // number and screen
    };
    // Only names with no host or the "unix" host parse. Digits must follow the colon, and a dot
    // must be followed by a digit screen. For example ":1.2" gives display 1 and screen 2, and
    // ":0." and ":-1" are refused.
    for (const auto& [display, parsed] : {
             Case{":0", std::pair{0U, 0U}},
             Case{":1.2", std::pair{1U, 2U}},
             Case{"unix:12", std::pair{12U, 0U}},
             Case{"host:0", std::nullopt},
             Case{"", std::nullopt},
             Case{":", std::nullopt},
             Case{":0.", std::nullopt},
             Case{":0.x", std::nullopt},
             Case{":x", std::nullopt},
             Case{":-1", std::nullopt},
         }) {
        const auto name = xembed::DisplayName::parse(display);
        // ASSERT stops the case here, so parsed is never dereferenced when it is empty.
        ASSERT_EQ(name.has_value(), parsed.has_value()) << display;
        if (name) {
            EXPECT_EQ(name->number, parsed->first) << display;
            EXPECT_EQ(name->screen, parsed->second) << display;
        }
    }
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit
