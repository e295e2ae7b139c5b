#pragma once

#include "desktop/web/app.hpp"
#include "desktop/web/message.hpp"

namespace pellamy::desktop::web {

// Answers one request: refuses foreign hosts, origins and cross-site requests
// (403), methods other than GET (405) and "/api/" requests without the token
// (401), routes the rest, and stamps the security headers on every answer.
Response respond(const App& app, const Request& request);

// The answer to a request whose head is over the size limit, read no further;
// it never reaches the checks but carries the security headers all the same.
Response head_too_large();

}  // namespace pellamy::desktop::web
