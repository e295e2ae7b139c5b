// The real tray's dashboard when its descriptors are few: the tray beside the
// stand-in tool with a running daemon, started under `ulimit -n 64`.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dashboard_support.hpp"
#include "desktop/process.hpp"
#include "support/standin.hpp"

namespace pellamy::desktop::web::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The tray under a soft descriptor limit of 64, with nothing of this machine's
// user in its environment: no session bus (headless), a recording browser.
Child start_tray_with_64_descriptors(const pellamy::testing::StandIn& standin,
                                     const pellamy::testing::BrowserRecorder& browser) {
    const fs::path user = standin.dir() / "user";
    fs::create_directory(user);
    fs::create_symlink(PELLAMY_TRAY_EXE, standin.dir() / "pellamy-tray");
    const char* path = std::getenv("PATH");
    auto tray = spawn(Command{
        .program = "/bin/sh",
        .args = {"/bin/sh", "-c", "ulimit -n 64 && exec \"$@\"", "sh", "/usr/bin/env", "-i",
                 "HOME=" + user.string(), "LANG=C", std::string{"PATH="} + (path ? path : ""),
                 "BROWSER=" + browser.script().string(), (standin.dir() / "pellamy-tray").string(),
                 "--home", standin.home().string(), "--port", "0", "--open"},
        .input = Stdio::Null});
    if (!tray) {
        throw std::system_error{tray.error(), "starting the tray"};
    }
    return std::move(*tray);
}

// 60 connections that send nothing, opened again whenever the tray closes
// one, take more descriptors than the limit leaves: the tray holds only what
// its cap allows, so every probe still gets its pipe and every status asked
// meanwhile, on a new connection, shows the daemon.
TEST(TrayDescriptors, SilentConnectionsLeaveTheProbeItsDescriptors) {
    const pellamy::testing::StandIn standin;
    const pellamy::testing::BrowserRecorder browser;
    auto daemon = spawn(
        Command{.program = standin.tool().string(),
                .args = {standin.tool().string(), "--home", standin.home().string(), "daemon"},
                .input = Stdio::Null});
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(pellamy::testing::eventually([&] { return standin.daemon_pid().has_value(); }));
    auto tray = start_tray_with_64_descriptors(standin, browser);
    ASSERT_TRUE(pellamy::testing::eventually([&] { return !browser.urls().empty(); }));
    const std::string url = browser.urls().front();
    const std::uint16_t port = port_of(url);
    const std::string status =
        "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nAuthorization: Bearer " + token_of(url) + "\r\nConnection: close\r\n\r\n";
    const auto shows_the_daemon = [&] {
        try {
            return round_trip(port, status).body.find("\"connected\":true") != std::string::npos;
        } catch (const std::exception&) {
            return false;  // closed unanswered
        }
    };
    ASSERT_TRUE(pellamy::testing::eventually(shows_the_daemon));

    std::vector<Peer> silent;
    for (int i = 0; i < 60; ++i) {
        silent.emplace_back(port);
    }
    // Five probes at least, one every 2 s.
    int asked = 0;
    for (const auto end = std::chrono::steady_clock::now() + 11s;
         std::chrono::steady_clock::now() < end; ++asked) {
        for (Peer& peer : silent) {
            if (!peer.read_some(1)) {
                peer = Peer{port};
            }
        }
        EXPECT_TRUE(shows_the_daemon()) << "status " << asked;
        std::this_thread::sleep_for(250ms);
    }

    ::kill(tray.pid(), SIGTERM);
    const auto ended = tray.wait();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code(), 0);
    standin.run("stop");
}

}  // namespace
}  // namespace pellamy::desktop::web::testing
