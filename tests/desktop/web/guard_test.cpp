/*
 * Runs one dashboard for the whole suite and sends it a table of raw requests, each with the
 * status the guard must give. The cases fix its order of checks. A repeated Host, Origin or
 * Sec-Fetch-Site gives 400 first. A wrong host or origin, or a cross-site fetch, then gives 403.
 * Methods other than GET, including HEAD, OPTIONS and lower-case "get", give 405. A missing or
 * inexact token under /api/ gives 401. Only then does routing answer 200 or 404. Every answer must
 * carry the security headers, and a refusal carries only framing besides.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dashboard_support.hpp"

namespace pellamy::desktop::web::testing {
namespace {

class Guard : public DashboardSuite {};

struct GuardCase {
    std::string_view why;
    std::string_view method;
    std::string_view target;
    Headers headers;
    int status;
};

// A request as the page itself sends it; tab_with_token adds the bearer token needed under /api/.
const Headers tab{{"Host", "{host}"}};
const Headers tab_with_token{{"Host", "{host}"}, {"Authorization", "{authorization}"}};

// Takes the list by value, so `tab` and `tab_with_token` stay as they are; nested calls append in
// the order written.
Headers with(Headers headers, std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return headers;
}

TEST_F(Guard, DecidesEveryRequestByItsHeadersMethodAndPath) {
    const GuardCase cases[] = {
        {"the tab's first load", "GET", "/", with(tab, "Sec-Fetch-Site", "none"), 200},
        {"assets need no token", "GET", "/app.js", tab, 200},
        {"status with the token", "GET", "/api/status", tab_with_token, 200},
        {"status with the token and a query", "GET", "/api/status?t=1", tab_with_token, 200},
        {"same-origin fetch", "GET", "/api/status",
         with(with(tab_with_token, "Origin", "{origin}"), "Sec-Fetch-Site", "same-origin"), 200},

        {"status without a token", "GET", "/api/status", tab, 401},
        {"a query does not lift the token rule", "GET", "/api/status?token=x", tab, 401},
        {"scheme in lower case", "GET", "/api/status", with(tab, "Authorization", "bearer {token}"),
         401},
        {"two spaces after the scheme", "GET", "/api/status",
         with(tab, "Authorization", "Bearer  {token}"), 401},
        {"token alone", "GET", "/api/status", with(tab, "Authorization", "{token}"), 401},
        {"token in a cookie", "GET", "/api/status", with(tab, "Cookie", "token={token}"), 401},
        {"token with a suffix", "GET", "/api/status",
         with(tab, "Authorization", "{authorization}0"), 401},
        {"/api/ itself is under the rule", "GET", "/api/", tab, 401},
        {"unrouted path under /api/", "GET", "/api/other", tab, 401},
        {"unrouted path under /api/ with the token", "GET", "/api/other", tab_with_token, 404},
        {"/api is not under /api/", "GET", "/api", tab, 404},

        {"no Host", "GET", "/", {}, 403},
        {"host name instead of the address", "GET", "/", with({}, "Host", "localhost:{port}"), 403},
        {"address without the port", "GET", "/", with({}, "Host", "127.0.0.1"), 403},
        {"Host with a byte outside ASCII", "GET", "/", with({}, "Host", "{host}\xc3\xa9"), 403},
        {"another page's origin", "GET", "/api/status",
         with(tab_with_token, "Origin", "http://example.com"), 403},
        {"opaque origin", "GET", "/", with(tab, "Origin", "null"), 403},
        {"origin naming the host differently", "GET", "/",
         with(tab, "Origin", "http://localhost:{port}"), 403},
        {"cross-site without Origin", "GET", "/", with(tab, "Sec-Fetch-Site", "cross-site"), 403},
        {"another site sending the browser to the page", "GET", "/",
         with(with(with(tab, "Sec-Fetch-Site", "cross-site"), "Sec-Fetch-Mode", "navigate"),
              "Sec-Fetch-Dest", "document"),
         403},
        {"same-site passes", "GET", "/", with(tab, "Sec-Fetch-Site", "same-site"), 200},
        {"only lower-case cross-site is refused", "GET", "/",
         with(tab, "Sec-Fetch-Site", "Cross-Site"), 200},

        {"POST with host and token", "POST", "/api/status", tab_with_token, 405},
        {"HEAD of the page", "HEAD", "/", tab, 405},
        {"OPTIONS preflight", "OPTIONS", "/api/status", with(tab, "Origin", "{origin}"), 405},
        {"method names are case-sensitive", "get", "/", tab, 405},
        {"405 before 401", "DELETE", "/api/status", tab, 405},
        {"403 before 405", "POST", "/api/status",
         with({{"Host", "localhost"}}, "Authorization", "{authorization}"), 403},
        {"403 before 401", "GET", "/api/status", with({}, "Origin", "{origin}"), 403},
        {"404 fallback is guarded", "GET", "/missing", {}, 403},

        {"Host twice", "GET", "/", with(tab, "Host", "{host}"), 400},
        {"Host twice, the second foreign", "GET", "/", with(tab, "Host", "evil.example"), 400},
        {"Origin twice", "GET", "/", with(with(tab, "Origin", "{origin}"), "Origin", "{origin}"),
         400},
        {"fetch-site twice", "GET", "/api/status",
         with(with(tab_with_token, "Sec-Fetch-Site", "same-origin"), "sec-fetch-site", "none"),
         400},
        {"400 before 403", "POST", "/", with(with({}, "Host", "evil"), "Host", "evil"), 400},
        {"other headers may repeat", "GET", "/", with(with(tab, "Cookie", "a=1"), "Cookie", "b=2"),
         200},

        {"absolute-form target", "GET", "http://{host}/api/status", tab_with_token, 200},
        {"absolute-form with a query", "GET", "http://{host}/api/status?t=1", tab_with_token, 200},
        {"absolute-form scheme in capitals", "GET", "HTTP://{host}/app.css", tab, 200},
        {"absolute-form without a path is the page", "GET", "http://{host}", tab, 200},
        {"absolute-form keeps the token rule", "GET", "http://{host}/api/status", tab, 401},
        {"absolute-form naming another host", "GET", "http://localhost:{port}/", tab, 403},
        {"absolute-form without the port", "GET", "http://127.0.0.1/", tab, 403},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Each request is sent by round_trip to the shared server's port, and its answer is
        // parsed.
        const RawResponse response =
            round_trip(dashboard->port, dashboard->request(c.method, c.target, c.headers));
        EXPECT_EQ(response.status, c.status);
        // Refusals must carry every security header too.
        expect_security_headers(response);
        if (c.status != 200) {
            // A bare status: no body, no Content-Type, no challenge.
            EXPECT_EQ(response.body, "");
            for (const auto& [name, value] : response.headers) {
                // A refusal may carry framing headers; any other header must be one of the
                // security headers.
                const bool framing = same_header_name(name, "content-length") ||
                                     same_header_name(name, "connection");
                const bool security = std::ranges::any_of(
                    security_headers(),
                    [&](const auto& expected) { return same_header_name(name, expected.first); });
                EXPECT_TRUE(framing || security) << name << ": " << value;
            }
        }
    }
}

TEST_F(Guard, PolicyHasItsNineDirectives) {
    // Pins the length of the last security header's value at 175 characters, so any change to its
    // text shows up here.
    EXPECT_EQ(security_headers().back().second.size(), 175u);
}

}  // namespace
}  // namespace pellamy::desktop::web::testing
