#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellamy::config {

// A variable's value as raw bytes, whatever its encoding; none when unset.
std::optional<std::string> environment_variable(const char* name);

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_utf8(std::string_view bytes);

}  // namespace pellamy::config
