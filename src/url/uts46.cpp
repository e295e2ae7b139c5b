#include "url/uts46.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "url/icu_library.hpp"

namespace pellamy::url {
namespace {

using IdnaHandle = std::unique_ptr<UIDNA, decltype(IdnaFunctions::close)>;

IdnaHandle open_uts46(const IdnaFunctions& icu, bool be_strict) {
    std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    if (be_strict) {
        options |= UIDNA_USE_STD3_RULES;
    }
    UErrorCode status = U_ZERO_ERROR;
    IdnaHandle idna{icu.open_uts46(options, &status), icu.close};
    return U_SUCCESS(status) ? std::move(idna) : IdnaHandle{nullptr, icu.close};
}

// ICU reports label errors only in these bits. Hyphen rules are never checked,
// and the DNS length rules (empty labels included) only in strict mode.
std::uint32_t fatal_errors(bool be_strict) {
    std::uint32_t ignored =
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (!be_strict) {
        ignored |=
            UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    }
    return ~ignored;
}

bool converted(std::string& out, std::string_view domain, const IdnaFunctions& icu,
               bool be_strict) {
    static const IdnaHandle lenient = open_uts46(icu, false);
    static const IdnaHandle strict = open_uts46(icu, true);
    const UIDNA* idna = be_strict ? strict.get() : lenient.get();
    if (idna == nullptr || domain.size() > INT32_MAX) {
        return false;
    }
    const auto start = out.size();
    // Mapping rarely grows a name by more than this; ICU says when it does.
    auto capacity =
        static_cast<std::int32_t>(std::min<std::size_t>(domain.size() * 2 + 16, INT32_MAX));
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(start + static_cast<std::size_t>(capacity));
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const auto length =
            icu.name_to_ascii_utf8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                   out.data() + start, capacity, &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            capacity = length;
            continue;
        }
        out.resize(start + static_cast<std::size_t>(std::max(length, 0)));
        if (U_SUCCESS(status) && (info.errors & fatal_errors(be_strict)) == 0) {
            return true;
        }
        break;
    }
    out.resize(start);
    return false;
}

}  // namespace

std::expected<void, ParseError> append_uts46_to_ascii(std::string& out, std::string_view domain,
                                                      bool be_strict) {
    const auto& icu = idna_functions();
    if (!icu) {
        return std::unexpected(ParseError{icu.error(), true});
    }
    if (!converted(out, domain, *icu, be_strict)) {
        return std::unexpected(ParseError{"invalid domain"});
    }
    return {};
}

}  // namespace pellamy::url
