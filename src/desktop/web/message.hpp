#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pellamy::desktop::web {

namespace http = boost::beast::http;

// A response body that borrows constant bytes (the embedded assets) or shares
// bytes written once for many answers (the published status JSON); neither is
// copied.
struct Body {
    struct value_type {
        std::variant<std::string_view, std::shared_ptr<const std::string>> bytes;

        std::string_view view() const {
            if (const auto* shared = std::get_if<std::shared_ptr<const std::string>>(&bytes)) {
                return **shared;
            }
            return std::get<std::string_view>(bytes);
        }
    };

    static std::uint64_t size(const value_type& body) { return body.view().size(); }

    class writer {
    public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool is_request, class Fields>
        writer(const http::header<is_request, Fields>&, const value_type& body)
            : bytes_(body.view()) {}

        void init(boost::system::error_code& error) { error = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::system::error_code& error) {
            error = {};
            return std::pair{const_buffers_type{bytes_.data(), bytes_.size()}, false};
        }

    private:
        std::string_view bytes_;
    };
};

using Request = http::request<http::string_body>;
using Response = http::response<Body>;

// A response with only its framing headers, plus Content-Type when one is given.
inline Response make_response(http::status status, std::string_view content_type = {},
                              Body::value_type body = {}) {
    Response response{status, 11, std::move(body)};
    if (!content_type.empty()) {
        response.set(http::field::content_type, content_type);
    }
    response.prepare_payload();
    return response;
}

}  // namespace pellamy::desktop::web
