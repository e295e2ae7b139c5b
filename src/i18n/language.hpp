#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pellamy::i18n {

// The user-interface languages, English first as the fallback.
enum class Language : std::uint8_t { English, Chinese, Japanese, German, French };

// The two-letter code: "en", "zh", "ja", "de" or "fr".
std::string_view code(Language language);

// Exactly one of the five codes, in lower case.
std::optional<Language> language_from_code(std::string_view text);

// A language name or locale such as "zh_CN.UTF-8", "de-DE" or "fr@euro": the part
// before the first "-", ".", "_" or "@", compared without ASCII case. Anything
// unknown is English.
Language language_from_locale(std::string_view text);

// The value of one option (name with its hyphens, such as "--home") read from the
// raw arguments, the program path included, before and apart from the parser:
// "NAME VALUE" takes the next argument whatever it is, "NAME=VALUE" the rest of
// the argument; a later match replaces an earlier one, "--" ends the scan and a
// trailing NAME leaves no value. The value's bytes are kept as given, so both
// spellings of a path that is not UTF-8 name the same file, as for the parser.
std::optional<std::string> scan_option(std::span<const std::string_view> arguments,
                                       std::string_view name);

// Valid UTF-8 text without its leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view text);

// The language named by "language.txt" in the directory: its first 16 bytes as
// UTF-8, trimmed of white space, exactly one of the five codes. Any failure or
// other content means no preference.
std::optional<Language> read_stored_preference(const std::filesystem::path& directory);

// The language asked for by the --lang value found by scan_option (when it is
// UTF-8), PELLAMY_LANG, the stored preference in `preference_directory`, then
// LC_ALL, LC_MESSAGES and LANG; English when none names one. The file is read
// only when the choice gets that far. Never fails and never prints.
Language choose_language(const std::optional<std::string>& lang_option,
                         const std::optional<std::filesystem::path>& preference_directory);

// A language written at most once and read from any thread; English until written.
class LanguageCell {
public:
    // False, leaving the cell unchanged, when it already holds a language.
    bool set(Language language);
    Language get() const;

private:
    static constexpr std::uint8_t unset = 0xFF;
    std::atomic<std::uint8_t> value_{unset};
};

// The process's own cell: start-up fills it before any other thread exists,
// and tr() translates into what it holds.
LanguageCell& language_cell();

}  // namespace pellamy::i18n
