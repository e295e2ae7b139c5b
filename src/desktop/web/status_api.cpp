#include "desktop/web/status_api.hpp"

#include <memory>
#include <string>
#include <utility>

#include "desktop/shared.hpp"

namespace pellamy::desktop::web {

Response status_response(const Shared& shared) {
    const auto published = shared.current();
    // The answer keeps the published status alive until it is written.
    std::shared_ptr<const std::string> json{published, &published->json};
    return make_response(http::status::ok, "application/json", {std::move(json)});
}

}  // namespace pellamy::desktop::web
