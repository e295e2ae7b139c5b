#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace pellamy::url {

// UTS #46 ToASCII of a domain with the URL standard's options, appended to
// out; out is unchanged on failure. ICU failing to load is an error of its
// own (idna_unavailable).
std::expected<void, ParseError> append_uts46_to_ascii(std::string& out, std::string_view domain,
                                                      bool be_strict);

}  // namespace pellamy::url
