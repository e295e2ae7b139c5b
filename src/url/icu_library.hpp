#pragma once

#include <unicode/uidna.h>

#include <expected>
#include <string>

namespace pellamy::url {

// The ICU functions that map international domain names.
struct IdnaFunctions {
    decltype(&uidna_openUTS46) open_uts46;
    decltype(&uidna_close) close;
    decltype(&uidna_nameToASCII_UTF8) name_to_ascii_utf8;
};

// ICU's domain functions. Where ICU is a shared library of its own it is
// loaded on the first call, since few hosts are not ASCII; the error is the
// user's message, naming the library tried. Safe to call from any thread.
const std::expected<IdnaFunctions, std::string>& idna_functions();

}  // namespace pellamy::url
