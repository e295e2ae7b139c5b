#pragma once

#include <string_view>

#include "desktop/web/message.hpp"
#include "desktop/web/server.hpp"

namespace pellamy::desktop::web {

// The response for a GET of `path` (exact match; the query already removed):
// an embedded asset, the current status from `status`, or an empty 404.
Response route(const StatusSource& status, std::string_view path);

}  // namespace pellamy::desktop::web
