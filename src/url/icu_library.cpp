#include "url/icu_library.hpp"

#ifndef PELLAMY_URL_LINKS_ICU
#include <dlfcn.h>
#endif

namespace pellamy::url {

#ifdef PELLAMY_URL_LINKS_ICU

const std::expected<IdnaFunctions, std::string>& idna_functions() {
    static const std::expected<IdnaFunctions, std::string> linked =
        IdnaFunctions{&uidna_openUTS46, &uidna_close, &uidna_nameToASCII_UTF8};
    return linked;
}

#else

namespace {

// ICU's header renames each function with the version's suffix
// (uidna_close_72); the same macros give the names to look up, so they follow
// the ICU the program is built against.
#define PELLAMY_ICU_SYMBOL_TEXT(name) #name
#define PELLAMY_ICU_SYMBOL(function) PELLAMY_ICU_SYMBOL_TEXT(function)

constexpr const char* library_name = "libicuuc.so." U_ICU_VERSION_SHORT;

// Missing, unreadable or of another version: the user can only reinstall it.
std::unexpected<std::string> load_failure() {
    return std::unexpected{std::string{"Could not load ICU ("} + library_name +
                           ") to check international domain names"};
}

template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

std::expected<IdnaFunctions, std::string> load_icu() {
    // Local: ICU's symbols stay out of the program's namespace. Never closed:
    // ICU keeps its caches in the library's globals, and the converters opened
    // from it live until exit.
    void* library = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return load_failure();
    }
    IdnaFunctions functions{};
    if (!look_up(library, PELLAMY_ICU_SYMBOL(uidna_openUTS46), functions.open_uts46) ||
        !look_up(library, PELLAMY_ICU_SYMBOL(uidna_close), functions.close) ||
        !look_up(library, PELLAMY_ICU_SYMBOL(uidna_nameToASCII_UTF8),
                 functions.name_to_ascii_utf8)) {
        return load_failure();
    }
    return functions;
}

}  // namespace

const std::expected<IdnaFunctions, std::string>& idna_functions() {
    static const auto functions = load_icu();
    return functions;
}

#endif

}  // namespace pellamy::url
