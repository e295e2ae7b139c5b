#include "config/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/case_name.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pellamy::config {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

struct AbsoluteCase {
    std::string path;
    std::string expected;  // a leading "$CWD" stands for the current directory
};

class AbsoluteLexical : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(AbsoluteLexical, NormalisesWithoutTouchingTheFileSystem) {
    const AbsoluteCase& c = GetParam();
    std::string expected = c.expected;
    if (expected.starts_with("$CWD")) {
        expected.replace(0, 4, std::filesystem::current_path().native());
    }
    const auto absolute = absolute_lexical(c.path);
    ASSERT_TRUE(absolute.has_value()) << absolute.error().message;
    EXPECT_EQ(absolute->native(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbsoluteLexical,
    ::testing::Values(AbsoluteCase{"/etc/pellamy/config.toml", "/etc/pellamy/config.toml"},
                      AbsoluteCase{"/a//b/./c", "/a/b/c"}, AbsoluteCase{"/a/../b", "/a/../b"},
                      AbsoluteCase{"/a/b/", "/a/b/"}, AbsoluteCase{"/", "/"},
                      AbsoluteCase{"config.toml", "$CWD/config.toml"},
                      AbsoluteCase{"./x/../y.toml", "$CWD/x/../y.toml"},
                      AbsoluteCase{".", "$CWD"}));

TEST(AbsoluteLexical, RefusesTheEmptyPath) {
    const auto absolute = absolute_lexical("");
    ASSERT_FALSE(absolute.has_value());
    EXPECT_EQ(absolute.error().message, "cannot make an empty path absolute");
}

struct ResolveCase {
    std::string value;
    std::string config_file;
    std::optional<std::string> home;  // HOME; the password database is not consulted with it set
    std::string expected;             // or the error message
    bool fails = false;
};

class ResolvePath : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePath, ExpandsAndAnchors) {
    const ResolveCase& c = GetParam();
    const ScopedEnv home{"HOME", c.home};
    const auto resolved = resolve_path(c.value, c.config_file);
    if (c.fails) {
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error().message, c.expected);
    } else {
        ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
        EXPECT_EQ(resolved->native(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolvePath,
    ::testing::Values(
        ResolveCase{"data", "/etc/pellamy/config.toml", "/home/u", "/etc/pellamy/data"},
        ResolveCase{"../x", "/etc/pellamy/config.toml", "/home/u", "/etc/pellamy/../x"},
        ResolveCase{"/srv//vault/", "/etc/c.toml", "/home/u", "/srv/vault/"},
        ResolveCase{"~", "/etc/c.toml", "/home/u", "/home/u"},
        ResolveCase{"~/vault", "/etc/c.toml", "/home/u", "/home/u/vault"},
        ResolveCase{"~\\vault", "/etc/c.toml", "/home/u", "/home/u/vault"},
        ResolveCase{"~user/x", "/etc/c.toml", "/home/u", "/etc/~user/x"},
        ResolveCase{"~vault", "/etc/c.toml", "/home/u", "/etc/~vault"},
        ResolveCase{"", "/etc/pellamy/config.toml", "/home/u", "/etc/pellamy/"},
        ResolveCase{"data", "/config.toml", "/home/u", "/data"},
        ResolveCase{"data", "/", "/home/u", "Configuration has no parent directory", true}));

struct DirsCase {
    std::string name;
    std::optional<std::string> xdg_config;
    std::optional<std::string> xdg_data;
    std::string config_file;
    std::string home;
    FolderConvention convention = FolderConvention::Xdg;
};

class PerUserDirs : public ::testing::TestWithParam<DirsCase> {};

TEST_P(PerUserDirs, FollowTheConvention) {
    const DirsCase& c = GetParam();
    const ScopedEnv home{"HOME", "/home/u"};
    const ScopedEnv config{"XDG_CONFIG_HOME", c.xdg_config};
    const ScopedEnv data{"XDG_DATA_HOME", c.xdg_data};
    EXPECT_EQ(default_path(c.convention).value(), c.config_file);
    EXPECT_EQ(default_home(c.convention).value(), c.home);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PerUserDirs,
    ::testing::Values(
        DirsCase{"unset", std::nullopt, std::nullopt, "/home/u/.config/pellamy/config.toml",
                 "/home/u/.local/share/pellamy"},
        DirsCase{"set", "/x/conf", "/x/data", "/x/conf/pellamy/config.toml", "/x/data/pellamy"},
        DirsCase{"empty", "", "", "/home/u/.config/pellamy/config.toml",
                 "/home/u/.local/share/pellamy"},
        DirsCase{"relative", "conf", "data", "/home/u/.config/pellamy/config.toml",
                 "/home/u/.local/share/pellamy"},
        // One folder for both, whatever the XDG variables say.
        DirsCase{"macos", std::nullopt, std::nullopt,
                 "/home/u/Library/Application Support/app.pellamy.pellamy/config.toml",
                 "/home/u/Library/Application Support/app.pellamy.pellamy",
                 FolderConvention::MacOs},
        DirsCase{"macos_xdg_set", "/x/conf", "/x/data",
                 "/home/u/Library/Application Support/app.pellamy.pellamy/config.toml",
                 "/home/u/Library/Application Support/app.pellamy.pellamy",
                 FolderConvention::MacOs}),
    testing::case_name<DirsCase>);

TEST(UserHome, FallsBackToThePasswordDatabase) {
    const ScopedEnv home{"HOME", ""};
    const auto found = user_home();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->is_absolute()) << *found;
}

fs::perms permissions_of(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

TEST(DataHome, CreatesMissingParentsForTheOwnerOnly) {
    const TempDir temp;
    const fs::path home = temp.path() / "a" / "b" / "home";
    const auto prepared = data_home(home);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(*prepared, fs::canonical(home));
    EXPECT_EQ(permissions_of(home), fs::perms::owner_all);
}

TEST(DataHome, UsesAnExistingDirectoryAsItIs) {
    const TempDir temp;
    const fs::path home = temp.path() / "home";
    fs::create_directory(home);
    for (const auto mode : {fs::perms{0755}, fs::perms{01777}}) {
        fs::permissions(home, mode);
        ASSERT_TRUE(data_home(home).has_value());
        EXPECT_EQ(permissions_of(home), mode);
    }
}

TEST(DataHome, TheOwnerKeepsANewHomeWhateverTheUmask) {
    const TempDir temp;
    const mode_t previous = ::umask(0777);
    const auto prepared = data_home(temp.path() / "home");
    ::umask(previous);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(permissions_of(temp.path() / "home"), fs::perms::owner_all);
}

TEST(DataHome, MakesARelativePathCanonical) {
    const TempDir temp;
    fs::create_directory(temp.path() / "real");
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "link");
    const fs::path previous = fs::current_path();
    fs::current_path(temp.path());
    const auto prepared = data_home("link/./home");
    fs::current_path(previous);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(*prepared, fs::canonical(temp.path()) / "real" / "home");
}

TEST(DataHome, ReportsAStorageErrorWhenItCannotCreate) {
    const TempDir temp;
    const fs::path file = temp.path() / "file";
    testing::write_file(file, "not a directory");
    // Cut at its NUL byte this path would name a directory that can be made.
    const fs::path with_nul = temp.path() / std::string{"cut\0rest", 8};
    const std::pair<fs::path, std::string> cases[] = {{file, "Not a directory"},
                                                      {file / "home", "Not a directory"},
                                                      {with_nul, "Invalid argument"}};
    for (const auto& [home, reason] : cases) {
        const auto prepared = data_home(home);
        ASSERT_FALSE(prepared.has_value()) << home;
        EXPECT_FALSE(fs::exists(temp.path() / "cut"));
        EXPECT_EQ(prepared.error().message, "storage operation failed: " + reason);
        ASSERT_TRUE(prepared.error().cause.has_value());
        EXPECT_EQ(prepared.error().cause->kind(), core::ErrorKind::Io);
    }
}

}  // namespace
}  // namespace pellamy::config
