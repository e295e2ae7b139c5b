#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace pellamy::url {

// UTS #46 ToASCII of a domain with the URL standard's options, appended to
// out; out is unchanged on failure, which includes ICU failing to load.
std::expected<void, ParseError> append_uts46_to_ascii(std::string& out, std::string_view domain,
                                                      bool be_strict);

}  // namespace pellamy::url
