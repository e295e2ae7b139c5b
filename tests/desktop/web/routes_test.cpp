/*
 * Checks the dashboard's routes through a running server from the `DashboardSuite` fixture,
 * reached as `dashboard`. Static assets are compared byte for byte with the files in the source
 * tree, and near-miss paths must get a bare 404. Status JSON put in with `publish` must come back
 * exactly as given, newest first, even while another thread keeps replacing it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "dashboard_support.hpp"
#include "support/joining_thread.hpp"

namespace pellamy::desktop::web::testing {
namespace {

class Routes : public DashboardSuite {};

// Reads the asset straight from the source tree in binary mode. A missing file gives an empty
// string, which the `expected.empty()` check turns into a failure rather than a match with an
// empty body.
std::string asset_file(std::string_view name) {
    std::ifstream file{std::string{PELLAMY_SOURCE_DIR "/src/desktop/web/assets/"}.append(name),
                       std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, {}};
}

TEST_F(Routes, AssetsAreServedByteForByteWithTheirType) {
    struct Case {
        std::string_view target;
        std::string_view file;
        std::string_view content_type;
    };
    // The last two cases show that a query string, even an empty one as in "/?", is ignored when
    // the path is matched.
    const Case cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/app.css", "app.css", "text/css; charset=utf-8"},
        {"/app.js", "app.js", "text/javascript; charset=utf-8"},
        {"/fonts/dm-sans.ttf", "fonts/dm-sans.ttf", "font/ttf"},
        {"/fonts/instrument-serif.ttf", "fonts/instrument-serif.ttf", "font/ttf"},
        {"/app.css?v=2", "app.css", "text/css; charset=utf-8"},
        {"/?", "index.html", "text/html; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const RawResponse response = dashboard->get(c.target);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.values("content-type"), std::vector{std::string{c.content_type}});
        const std::string expected = asset_file(c.file);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(response.body == expected) << "body differs from " << c.file;
        expect_security_headers(response);
        // Content-Type, Content-Length and the six: no caching headers of their own.
        EXPECT_EQ(response.headers.size(), 8u);
    }
}

TEST_F(Routes, NearMissesAreNotFound) {
    // Each target differs from a served path only by case, a trailing slash, a doubled or missing
    // segment, a fragment or a percent-encoded letter. All must get a 404 with no body and no
    // Content-Type, but still carry the security headers.
    for (const std::string_view target :
         {"/index.html", "/app.css/", "/APP.CSS", "/App.js", "/fonts/", "/fonts/DM-Sans.ttf",
          "/fonts/dm-sans.ttf/", "//", "/api", "/app.css#x", "/%61pp.css", "/favicon.ico"}) {
        SCOPED_TRACE(target);
        const RawResponse response = dashboard->get(target);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body, "");
        EXPECT_TRUE(response.values("content-type").empty());
        expect_security_headers(response);
    }
}

TEST_F(Routes, StatusIsTheSourcesBytesAsTheyStand) {
    struct Case {
        std::string_view why;
        std::string json;
    };
    // The third document is 256 KiB of 'v' inside two quotes, 262146 bytes in all, so the answer
    // cannot go out in one small write.
    const Case cases[] = {
        {"offline", R"({"connected":false,"checked_at":0,"service":null})"},
        {"escapes and UTF-8 untouched", "{\"version\":\"2.0 \\\"\xc3\xa9t\xc3\xa9\\\"\"}"},
        {"larger than one write", "\"" + std::string(256 * 1024, 'v') + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        dashboard->status->publish(c.json);
        const RawResponse response = dashboard->get("/api/status");
        EXPECT_EQ(response.status, 200);
        // `EXPECT_TRUE` with `==` rather than `EXPECT_EQ`, so a failure prints only the first 80
        // bytes and not the whole 256 KiB body.
        EXPECT_TRUE(response.body == c.json) << response.body.substr(0, 80);
        EXPECT_EQ(response.values("content-type"), std::vector<std::string>{"application/json"});
        expect_security_headers(response);
        EXPECT_EQ(response.headers.size(), 8u);
    }
}

TEST_F(Routes, EachStatusRequestTakesTheLatestBytes) {
    RawConnection connection{dashboard->port};
    const std::string request = dashboard->request(
        "GET", "/api/status", {{"Host", "{host}"}, {"Authorization", "{authorization}"}});
    // One kept-alive connection with a publish before each request, so getting {"n":2} the second
    // time shows the bytes are taken per request, not per connection.
    for (const std::string json : {R"({"n":1})", R"({"n":2})"}) {
        dashboard->status->publish(json);
        connection.send(request);
        EXPECT_EQ(connection.receive().body, json);
    }
}

// The monitor publishes on its own thread while the server writes answers:
// every answer is one whole document, and the bytes being written stay alive
// however soon newer ones replace them.
TEST_F(Routes, AnswersDuringReplacementAreWholeDocuments) {
    const std::string large = "\"" + std::string(256 * 1024, 'v') + "\"";
    const std::string small = R"({"connected":false})";
    // Before the thread starts, so no answer can show the fixture's own bytes.
    dashboard->status->publish(large);
    const pellamy::testing::JoiningThread monitor{[&](const pellamy::testing::StopFlag& stop) {
        // Switches between the two documents as fast as it can until the thread is asked to stop.
        for (bool up = false; !stop.stop_requested(); up = !up) {
            dashboard->status->publish(up ? large : small);
        }
    }};
    for (int i = 0; i < 100; ++i) {
        const RawResponse response = dashboard->get("/api/status");
        ASSERT_EQ(response.status, 200);
        // Any body other than exactly one of the two documents would be torn or mixed.
        ASSERT_TRUE(response.body == large || response.body == small) << response.body.size();
    }
}

}  // namespace
}  // namespace pellamy::desktop::web::testing
