/*
 * Checks the dbusmenu property helpers against fixed cases. menu_label must double every
 * underscore, which dbusmenu otherwise reads as an access-key marker. entry_properties must give a
 * separator only its type, and an item its label and enabled flag. root_properties must give the
 * root only children-display.
 */
#include "desktop/native/toolkit/dbus/menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pellamy::desktop::native::toolkit::dbus {
namespace {

using ::testing::ElementsAre;

TEST(DbusmenuProperties, LabelsKeepTheirUnderscores) {
    struct Case {
        const char* text;
        const char* label;
    };
    // Each underscore becomes two, so "a_b__c" with three underscores becomes "a__b____c" with
    // six. An empty text stays empty, and text without underscores is unchanged.
    for (const auto& [text, label] : {Case{"Quit tray", "Quit tray"}, Case{"_", "__"},
                                      Case{"a_b__c", "a__b____c"}, Case{"", ""}}) {
        EXPECT_EQ(menu_label(text), label) << text;
    }
}

TEST(DbusmenuProperties, SeparatorsHaveOnlyTheirTypeAndItemsTheirLabelAndFlag) {
    EXPECT_THAT(entry_properties(MenuEntry{"1", true, "", true}),
                ElementsAre(MenuProperty{"type", std::string{"separator"}}));
    // The entry's id is not among the properties, and the label comes out with its underscore
    // doubled.
    EXPECT_THAT(entry_properties(MenuEntry{"2", false, "Start_daemon", false}),
                ElementsAre(MenuProperty{"label", std::string{"Start__daemon"}},
                            MenuProperty{"enabled", false}));
    EXPECT_THAT(root_properties(),
                ElementsAre(MenuProperty{"children-display", std::string{"submenu"}}));
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit::dbus
