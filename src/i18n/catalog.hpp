#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "i18n/language.hpp"

namespace pellamy::i18n {

// One language's catalog: English source text to the text shown.
class Translations {
public:
    // Parses the catalog compiled into the program.
    static Translations of(Language language);

    // The translation of a key equal to text, else text itself.
    std::string_view lookup(std::string_view text) const;

private:
    std::map<std::string, std::string, std::less<>> entries_;
};

// The English text in the language of language_cell() (English before start-up
// fills it), or the text unchanged when the catalog lacks it. Safe from any
// thread.
std::string tr(std::string_view text);

}  // namespace pellamy::i18n
