/*
 * Defines a Beast body type whose value either borrows a string view or shares an immutable
 * string. Its writer hands the serializer the whole body as a single buffer. Beast reads the
 * length from size(), then calls init once and get for the bytes.
 */
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pellamy::desktop::web {

// A response body that borrows constant bytes (the embedded assets) or shares
// bytes written once for many answers (the published status JSON); neither is
// copied.
struct Body {
    struct value_type {
        std::variant<std::string_view, std::shared_ptr<const std::string>> bytes;

        // Both alternatives reduce to a view. For the shared one, the view points into the string
        // that the pointer keeps alive, so it lasts only as long as the value_type holding that
        // pointer.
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
        writer(const boost::beast::http::header<is_request, Fields>&, const value_type& body)
            : bytes_(body.view()) {}

        void init(boost::system::error_code& error) { error = {}; }

        // Returns every byte in one buffer with the more-flag false, so the serializer asks once
        // and the body is done.
        boost::optional<std::pair<const_buffers_type, bool>> get(boost::system::error_code& error) {
            error = {};
            return std::pair{const_buffers_type{bytes_.data(), bytes_.size()}, false};
        }

    private:
        std::string_view bytes_;
    };
};

}  // namespace pellamy::desktop::web
