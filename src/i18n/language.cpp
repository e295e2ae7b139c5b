/*
 * Works out the interface language at start-up and holds it for the process. choose_language tries
 * an option value found by scan_option, then environment variables and a stored file. Each source
 * is mapped to a Language through language_from_locale or language_from_code, and unknown names
 * count as English. The choice goes into the process-wide LanguageCell, written at most once and
 * read atomically from any thread.
 */
#include "i18n/language.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "config/input.hpp"
#include "core/descriptors.hpp"

namespace pellamy::i18n {
namespace {

// The order language_from_code searches; each entry is matched through its code() value.
constexpr std::array languages{Language::English, Language::Chinese, Language::Japanese,
                               Language::German, Language::French};

// Every White_Space character, UTF-8 encoded. In valid UTF-8 a match of a whole
// encoding at either end is always a whole character.
constexpr std::array<std::string_view, 25> white_space{
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

// A variable that is set, valid UTF-8 and not empty.
std::optional<std::string> environment_text(const char* name) {
    auto value = config::environment_variable(name);
    if (!value || value->empty() || !config::is_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string_view code(Language language) {
    switch (language) {
        case Language::English:
            return "en";
        case Language::Chinese:
            return "zh";
        case Language::Japanese:
            return "ja";
        case Language::German:
            return "de";
        case Language::French:
            return "fr";
    }
    return "en";
}

std::optional<Language> language_from_code(std::string_view text) {
    // The projection through code() makes the match exact: "zh" finds Chinese, while "ZH" or
    // "zh_CN" find nothing.
    const auto found = std::ranges::find(languages, text, code);
    if (found == languages.end()) {
        return std::nullopt;
    }
    return *found;
}

Language language_from_locale(std::string_view text) {
    // When no separator is found, npos makes substr take the whole text: "de-DE" gives "de", "fr"
    // stays "fr", and an empty text gives an empty name, which maps to English.
    std::string name{text.substr(0, text.find_first_of("-._@"))};
    // Plain ASCII folding: the locale's own case rules must not apply here.
    std::ranges::transform(name, name.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return language_from_code(name).value_or(Language::English);
}

std::optional<std::string> scan_option(std::span<const std::string_view> arguments,
                                       std::string_view name) {
    std::optional<std::string> value;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const std::string_view argument = *it;
        if (argument == "--") {
            break;
        }
        // Both "--lang de" and "--lang=de" match, but "--language" does not, because what follows
        // the name is not '='.
        if (argument == name) {
            // A NAME with no argument after it returns no value, discarding any earlier match.
            if (++it == arguments.end()) {
                return std::nullopt;
            }
            value = std::string{*it};
        } else if (argument.starts_with(name) && argument.substr(name.size()).starts_with('=')) {
            value = std::string{argument.substr(name.size() + 1)};
        }
    }
    return value;
}

std::string_view trim_white_space(std::string_view text) {
    // The trim repeats until a pass removes nothing, because one pass can miss characters. For
    // "x\t " the tab is checked before the space is removed, so a second pass is needed to remove
    // the tab.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const std::string_view space : white_space) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

std::optional<Language> read_stored_preference(const std::filesystem::path& directory) {
    // Sixteen bytes hold a two-letter code with surrounding white space; anything past them is not
    // read.
    constexpr std::size_t read_limit = 16;
    const core::ReadOnlyFile file{directory / "language.txt"};
    if (file.open_error() != 0) {
        return std::nullopt;
    }
    const auto head = file.read(read_limit);
    if (!head || !config::is_utf8(*head)) {
        return std::nullopt;
    }
    return language_from_code(trim_white_space(*head));
}

Language choose_language(const std::optional<std::string>& lang_option,
                         const std::optional<std::filesystem::path>& preference_directory) {
    // A non-UTF-8 option is passed over as if absent rather than taken as English.
    if (lang_option && config::is_utf8(*lang_option)) {
        return language_from_locale(*lang_option);
    }
    if (const auto lang = environment_text("PELLAMY_LANG")) {
        return language_from_locale(*lang);
    }
    if (preference_directory) {
        if (const auto stored = read_stored_preference(*preference_directory)) {
            return *stored;
        }
    }
    // The first variable that is set, non-empty and UTF-8 decides. If it names an unknown language
    // the result is English, and the later variables are not tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto locale = environment_text(name)) {
            return language_from_locale(*locale);
        }
    }
    return Language::English;
}

bool LanguageCell::set(Language language) {
    // Compare-and-swap from unset: only the first set succeeds, even among concurrent callers.
    std::uint8_t expected = unset;
    return value_.compare_exchange_strong(expected, static_cast<std::uint8_t>(language));
}

Language LanguageCell::get() const {
    const std::uint8_t value = value_.load();
    // Until a language is set, this reads English.
    return value == unset ? Language::English : static_cast<Language>(value);
}

LanguageCell& language_cell() {
    // A function-local static, built on first use, so it does not depend on initialisation order
    // across translation units.
    static LanguageCell cell;
    return cell;
}

}  // namespace pellamy::i18n
