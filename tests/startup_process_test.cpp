// The real tray's start-up seen from outside: what it says when the
// configuration, the home or ICU fails it, what it does to the home, and which
// language its menu speaks on a private session bus.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unicode/uvernum.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/process.hpp"
#include "support/bus_client.hpp"
#include "support/fake_watcher.hpp"
#include "support/private_bus.hpp"
#include "support/run_process.hpp"
#include "support/scoped_env.hpp"
#include "support/standin.hpp"
#include "support/temp_dir.hpp"

namespace pellamy {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// PELLAMY_WEBUI_PORT is checked after the configuration and the home: a
// start that gets this far got past both, and nothing runs after it.
const std::string past_the_home =
    "Pellamy tray: PELLAMY_WEBUI_PORT must be a port from 0 to 65535\n";

fs::perms mode_of(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// The tray with exactly these variables: HOME is the test's own directory.
class StartupProcess : public ::testing::Test {
protected:
    testing::TempDir root;

    testing::ProcessResult run(const std::vector<std::string>& args,
                               std::vector<std::string> prefix = {}) const {
        prefix.emplace_back(PELLAMY_TRAY_EXE);
        prefix.insert(prefix.end(), args.begin(), args.end());
        return testing::run_process(
            prefix, {"HOME=" + root.path().string(), "LANG=C", "PELLAMY_WEBUI_PORT=bad"});
    }
};

TEST_F(StartupProcess, ConfigurationPathThatIsADirectory) {
    fs::create_directories(root.path() / "given.toml");
    fs::create_directories(root.path() / ".config/pellamy/config.toml");
    // Given, then the optional default file.
    for (const auto& args :
         {std::vector<std::string>{"--config", (root.path() / "given.toml").string()},
          std::vector<std::string>{}}) {
        const auto result = run(args);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, "Pellamy tray: Configuration path is a directory\n");
    }
}

// Only a home the tray makes is made private; one that exists keeps its mode.
struct HomeModeCase {
    const char* name;
    std::optional<fs::perms> existing;
    fs::perms after;
};

class HomeMode : public StartupProcess, public ::testing::WithParamInterface<HomeModeCase> {};

TEST_P(HomeMode, IsSetOnlyOnAHomeTheTrayCreates) {
    const HomeModeCase& c = GetParam();
    const fs::path home = root.path() / "parent" / "home";
    if (c.existing) {
        fs::create_directories(home);
        fs::permissions(home, *c.existing);
    }
    const mode_t previous = ::umask(0);  // the owner-only mode may not come from the umask
    const auto result = run({"--home", home.string()});
    ::umask(previous);
    EXPECT_EQ(result.err, past_the_home);
    EXPECT_EQ(mode_of(home), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HomeMode,
    ::testing::Values(HomeModeCase{"Missing", std::nullopt, fs::perms{0700}},
                      HomeModeCase{"SharedWithSticky", fs::perms{01777}, fs::perms{01777}},
                      HomeModeCase{"Open", fs::perms{0755}, fs::perms{0755}},
                      HomeModeCase{"Private", fs::perms{0700}, fs::perms{0700}}),
    [](const auto& test) { return std::string{test.param.name}; });

// A home reached through ".." from a directory the tray made is not made
// private: the tray did not create it.
TEST_F(StartupProcess, HomeReachedThroughANewDirectoryKeepsItsMode) {
    const fs::path shared = root.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms{01777});
    const auto result = run({"--home", (shared / "new" / "..").string()});
    EXPECT_EQ(result.err, past_the_home);
    EXPECT_EQ(mode_of(shared), fs::perms{01777});
}

// Root would be let through: it runs the tray without its capabilities.
std::vector<std::string> as_an_ordinary_user() {
    if (::geteuid() != 0) {
        return {};
    }
    return {"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"};
}

TEST_F(StartupProcess, HomeThatCannotBeMadeOrReadNamesTheReason) {
    testing::write_file(root.path() / "file", "");
    fs::create_directory(root.path() / "locked");
    fs::permissions(root.path() / "locked", fs::perms{0500});
    fs::create_directory(root.path() / "sealed");
    fs::permissions(root.path() / "sealed", fs::perms::none);
    struct Case {
        const char* home;
        const char* reason;
    };
    for (const Case& c :
         {Case{"file/home", "Not a directory"}, Case{"locked/home", "Permission denied"},
          Case{"sealed", "Permission denied"}}) {
        SCOPED_TRACE(c.home);
        const auto result = run({"--home", (root.path() / c.home).string()}, as_an_ordinary_user());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err,
                  std::string{"Pellamy tray: storage operation failed: "} + c.reason + "\n");
    }
    fs::permissions(root.path() / "sealed", fs::perms::owner_all);
}

constexpr const char* icu_soname = "libicuuc.so." U_ICU_VERSION_SHORT;

// The file the dynamic loader finds for ICU's soname.
std::string icu_file() {
    void* library = ::dlopen(icu_soname, RTLD_LAZY | RTLD_LOCAL);
    link_map* map = nullptr;
    if (library == nullptr || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) {
        return {};
    }
    return map->l_name;
}

// Run in a mount namespace of its own where that file is empty: the library
// is there by name but cannot be loaded.
std::vector<std::string> without_icu() {
    std::vector<std::string> prefix{"/usr/bin/unshare"};
    if (::geteuid() != 0) {
        prefix.insert(prefix.end(), {"--user", "--map-root-user"});
    }
    prefix.insert(prefix.end(),
                  {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                   R"(/usr/bin/mount --bind /dev/null "$0" && exec "$@")", icu_file()});
    return prefix;
}

TEST_F(StartupProcess, IcuThatDoesNotLoadIsAnErrorOfItsOwn) {
    ASSERT_FALSE(icu_file().empty());
    const auto hidden = without_icu();
    {
        auto probe = hidden;
        probe.emplace_back("/bin/true");
        const auto result = testing::run_process(probe);
        if (result.exit_status != 0) {
            GTEST_SKIP() << "no mount namespace here: " << result.err;
        }
    }
    const std::string icu_missing = std::string{"Pellamy tray: Could not load ICU ("} + icu_soname +
                                    ") to check international domain names\n";
    struct Case {
        const char* name;
        std::string toml;
        std::string line;
    };
    const Case cases[] = {
        {"relay", "relay_url = \"wss://bücher.example\"\n", icu_missing},
        {"model endpoint", "[rag.embedding]\nurl = \"https://bücher.example/v1\"\n", icu_missing},
        {"center",
         "[[centers]]\nid = \"a\"\nurl = \"https://bücher.example\"\npublic_key = \"x\"\n",
         icu_missing},
        // ASCII hosts need no ICU: the punycode form starts, a typo is a typo.
        {"punycode relay", "relay_url = \"wss://xn--bcher-kva.example\"\n", past_the_home},
        {"relay typo", "relay_url = \"wss://exa mple.com\"\n", "Pellamy tray: Invalid relay URL\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = root.write("config.toml", c.toml);
        const auto result = run({"--config", config.string()}, hidden);
        EXPECT_EQ(result.err, c.line);
        EXPECT_EQ(result.exit_status, 1);
    }
    // The same international relay where ICU loads.
    const auto config = root.write("config.toml", cases[0].toml);
    EXPECT_EQ(run({"--config", config.string()}).err, past_the_home);
}

// The menu's language, read as a tray host reads it.
class LanguageOnTheBus : public ::testing::Test {
protected:
    testing::PrivateBus bus;
    testing::FakeWatcher watcher{bus.address()};
    testing::StandIn standin;
    fs::path user = standin.dir() / "user";
    std::array<ScopedEnv, 12> environment{ScopedEnv{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                          ScopedEnv{"HOME", user.string()},
                                          ScopedEnv{"XDG_CONFIG_HOME", std::nullopt},
                                          ScopedEnv{"XDG_DATA_HOME", std::nullopt},
                                          ScopedEnv{"PELLAMY_HOME", std::nullopt},
                                          ScopedEnv{"PELLAMY_CONFIG", std::nullopt},
                                          ScopedEnv{"PELLAMY_LANG", std::nullopt},
                                          ScopedEnv{"PELLAMY_WEBUI_PORT", std::nullopt},
                                          ScopedEnv{"PELLAMY_OPEN_BROWSER", std::nullopt},
                                          ScopedEnv{"LC_ALL", std::nullopt},
                                          ScopedEnv{"LC_MESSAGES", std::nullopt},
                                          ScopedEnv{"LANG", "C"}};
    testing::BusClient client{bus.address()};
    std::size_t started = 0;
    int stores = 0;

    LanguageOnTheBus() {
        fs::create_directory(user);
        fs::create_symlink(PELLAMY_TRAY_EXE, standin.dir() / "pellamy-tray");
    }
    void TearDown() override { standin.run("stop"); }

    // A configuration file `name` whose storage_dir holds a language.txt that
    // names `language`.
    fs::path configuration_for(const std::string& name, const std::string& language) {
        const fs::path store = standin.dir() / (std::to_string(++stores) + ".store");
        fs::create_directory(store);
        testing::write_file(store / "language.txt", language);
        const fs::path file = standin.dir() / name;
        testing::write_file(file, "storage_dir = \"" + store.string() + "\"\n");
        return file;
    }

    // Whether the tray's tooltip comes to read `tooltip`; `program_path` is
    // the first word the tray is given.
    bool shows(std::vector<std::string> args, const std::string& tooltip,
               std::string program_path = {}) {
        const auto exe = (standin.dir() / "pellamy-tray").string();
        args.insert(args.begin(), {program_path.empty() ? exe : program_path, "--no-open"});
        auto tray = desktop::spawn({.program = exe,
                                    .args = std::move(args),
                                    .input = desktop::Stdio::Null,
                                    .output = desktop::Stdio::Null,
                                    .error = desktop::Stdio::Null});
        ++started;
        if (!tray || watcher.registrations(started).size() < started) {
            return false;
        }
        const auto service = "org.kde.StatusNotifierItem-" + std::to_string(tray->pid()) + "-1";
        return testing::eventually([&] { return client.tooltip_title(service) == tooltip; },
                                   std::chrono::seconds{20});
    }
};

const std::string german_offline = "Pellamy - Dienst offline";

// Both spellings of each option, with a path that is not UTF-8.
TEST_F(LanguageOnTheBus, StoredLanguageForEitherSpellingOfAPath) {
    const auto config = configuration_for("\xff.toml", "de").string();
    const auto home = (standin.dir() / "\xfe.home").string();
    fs::create_directory(home);
    testing::write_file(home + "/language.txt", "de");
    for (const auto& args :
         {std::vector<std::string>{"--config=" + config},
          std::vector<std::string>{"--config", config}, std::vector<std::string>{"--home=" + home},
          std::vector<std::string>{"--home", home}}) {
        SCOPED_TRACE(args.front());
        EXPECT_TRUE(shows(args, german_offline));
    }
}

// A program path that looks like the option misleads the raw scan, not the
// parser: the language follows the configuration start-up settles on.
TEST_F(LanguageOnTheBus, LanguageFollowsTheSettledConfiguration) {
    const auto scanned = configuration_for("scanned.toml", "fr");
    const auto settled = configuration_for("settled.toml", "de");
    const ScopedEnv variable{"PELLAMY_CONFIG", settled.string()};
    EXPECT_TRUE(shows({}, german_offline, "--config=" + scanned.string()));
}

}  // namespace
}  // namespace pellamy
