/*
 * Parses the command-line tool's probe output into DesktopStatus records. parse_probe_output
 * parses the text with a depth limit and stack buffers, takes the "result" member and passes it to
 * read_status, which reads each field through a Reader over Fields. Fields hides whether a record
 * came as an object or as an array, so one read path serves both forms. Reader keeps only the
 * first error message and hands out placeholders after a failure, so reading runs to the end and
 * callers check error() once. The field-name lists fix both the array positions and the order in
 * which fields are read.
 */
#include "desktop/status.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <span>

namespace pellamy::desktop {
namespace {

namespace json = boost::json;

// In the array form, element 0 is version, 1 initialized, 2 unlocked and 3 details.
constexpr std::array<std::string_view, 4> status_fields{"version", "initialized", "unlocked",
                                                        "details"};
// A details array must hold exactly these ten elements in this order.
constexpr std::array<std::string_view, 10> details_fields{
    "vaults",         "proxies",       "remote_sessions", "providers", "syncing",
    "outbox_pending", "inbox_pending", "applied",         "rejected",  "dirty_vaults"};

// The members of one record, taken by name from an object or by position from
// an array that holds exactly one element per field.
class Fields {
public:
    // Exactly one of object_ and array_ is set; get() uses the null one to tell the forms apart.
    Fields(const json::object& object, std::span<const std::string_view> names)
        : object_(&object), names_(names) {}
    Fields(const json::array& array, std::span<const std::string_view> names)
        : array_(&array), names_(names) {}

    // Null when an object lacks the member.
    const json::value* get(std::string_view name) const {
        if (object_ != nullptr) {
            return object_->if_contains(name);
        }
        // Callers in this file pass only names from the list, and Reader::fields checked the array
        // length against it, so the position is in range. Example: "unlocked" among the status
        // fields gives position 2.
        const auto position = std::ranges::find(names_, name) - names_.begin();
        // The array form never lacks a member, so get() returns null only for an object.
        return &(*array_)[static_cast<std::size_t>(position)];
    }

private:
    const json::object* object_ = nullptr;
    const json::array* array_ = nullptr;
    std::span<const std::string_view> names_;
};

// Reads values and keeps the first broken rule; after a failure the values it
// returns are placeholders that are never used.
class Reader {
public:
    std::optional<Fields> fields(const json::value& value, std::span<const std::string_view> names,
                                 std::string_view record) {
        // Object members are matched by name; extra members are ignored and absent ones are
        // reported later by present().
        if (const auto* object = value.if_object()) {
            return Fields{*object, names};
        }
        if (const auto* array = value.if_array()) {
            // Example: a status array of 3 elements fails with "status record array must hold 4
            // elements, not 3".
            if (array->size() == names.size()) {
                return Fields{*array, names};
            }
            fail(fmt::format("{} array must hold {} elements, not {}", record, names.size(),
                             array->size()));
            return std::nullopt;
        }
        fail(fmt::format("{} must be an object or an array", record));
        return std::nullopt;
    }

    std::string text(const Fields& fields, std::string_view name) {
        const json::value* value = present(fields, name);
        if (value != nullptr && value->is_string()) {
            return std::string{value->get_string()};
        }
        // invalid() stays silent for a missing field, which present() has already reported, so
        // each field yields at most one message.
        invalid(value, name, "a string");
        return {};
    }

    bool boolean(const Fields& fields, std::string_view name) {
        const json::value* value = present(fields, name);
        if (value != nullptr && value->is_bool()) {
            return value->get_bool();
        }
        invalid(value, name, "true or false");
        return false;
    }

    // Only integers written without fraction or exponent parse as int64 or uint64.
    std::uint64_t counter(const Fields& fields, std::string_view name) {
        const json::value* value = present(fields, name);
        // Boost.JSON stores a non-negative integer that fits int64 as int64 and uses uint64 only
        // above that, so 5 takes the next branch, 18446744073709551615 takes this one, and -1 and
        // 1.0 are rejected.
        if (value != nullptr && value->is_uint64()) {
            return value->get_uint64();
        }
        if (value != nullptr && value->is_int64() && value->get_int64() >= 0) {
            return static_cast<std::uint64_t>(value->get_int64());
        }
        invalid(value, name, "an integer from 0 to 18446744073709551615");
        return 0;
    }

    std::vector<Provider> providers(const Fields& fields, std::string_view name) {
        std::vector<Provider> list;
        const json::value* value = present(fields, name);
        if (value == nullptr || !value->is_array()) {
            invalid(value, name, "an array of providers");
            return list;
        }
        list.reserve(value->get_array().size());
        for (const json::value& element : value->get_array()) {
            const auto provider = read_provider(element);
            // The first unrecognised element stops reading; the partial list returned is discarded
            // because the recorded error rejects the record.
            if (!provider) {
                invalid(&element, name, "an array of providers");
                return list;
            }
            list.push_back(*provider);
        }
        return list;
    }

    const std::optional<std::string>& error() const { return error_; }

private:
    // Names match exactly and are case-sensitive; any other text gives no provider.
    static std::optional<Provider> provider_named(std::string_view text) {
        if (text == "onedrive") {
            return Provider::OneDrive;
        }
        if (text == "google_drive") {
            return Provider::GoogleDrive;
        }
        return std::nullopt;
    }

    // "onedrive", or {"onedrive": null}.
    static std::optional<Provider> read_provider(const json::value& value) {
        if (const auto* text = value.if_string()) {
            return provider_named(*text);
        }
        const auto* object = value.if_object();
        // Example: {"google_drive": null} gives GoogleDrive, while {"onedrive": 1} or an object of
        // two members gives none.
        if (object != nullptr && object->size() == 1 && object->begin()->value().is_null()) {
            return provider_named(object->begin()->key());
        }
        return std::nullopt;
    }

    const json::value* present(const Fields& fields, std::string_view name) {
        const json::value* value = fields.get(name);
        if (value == nullptr) {
            fail(fmt::format("missing field `{}`", name));
        }
        return value;
    }

    void invalid(const json::value* value, std::string_view name, std::string_view expected) {
        if (value != nullptr) {
            fail(fmt::format("`{}` must be {}", name, expected));
        }
    }

    void fail(std::string message) {
        // Later failures are dropped, so the message describes the first broken rule.
        if (!error_) {
            error_ = std::move(message);
        }
    }

    std::optional<std::string> error_;
};

std::optional<DesktopDetails> read_details(Reader& reader, const json::value& value) {
    // When details are neither an object nor a ten-element array, the error is recorded here and
    // read_status then rejects the record.
    const auto fields = reader.fields(value, details_fields, "details");
    if (!fields) {
        return std::nullopt;
    }
    // Braced initialisers are evaluated left to right, so the first error reported belongs to the
    // earliest field in list order.
    return DesktopDetails{
        .vaults = reader.counter(*fields, "vaults"),
        .proxies = reader.counter(*fields, "proxies"),
        .remote_sessions = reader.counter(*fields, "remote_sessions"),
        .providers = reader.providers(*fields, "providers"),
        .syncing = reader.providers(*fields, "syncing"),
        .outbox_pending = reader.counter(*fields, "outbox_pending"),
        .inbox_pending = reader.counter(*fields, "inbox_pending"),
        .applied = reader.counter(*fields, "applied"),
        .rejected = reader.counter(*fields, "rejected"),
        .dirty_vaults = reader.counter(*fields, "dirty_vaults"),
    };
}

}  // namespace

std::string_view provider_text(Provider provider) {
    // Any value other than OneDrive maps to "google_drive".
    return provider == Provider::OneDrive ? "onedrive" : "google_drive";
}

std::expected<DesktopStatus, std::string> read_status(const json::value& value) {
    Reader reader;
    // A missing or non-object document arrives as null and fails here with "status record must be
    // an object or an array".
    const auto fields = reader.fields(value, status_fields, "status record");
    if (!fields) {
        return std::unexpected(*reader.error());
    }
    DesktopStatus status{
        .version = reader.text(*fields, "version"),
        .initialized = reader.boolean(*fields, "initialized"),
        .unlocked = reader.boolean(*fields, "unlocked"),
        .details = std::nullopt,
    };
    // Unlike the other fields, a missing or null details member is accepted and leaves details
    // empty.
    const json::value* details = fields->get("details");
    if (details != nullptr && !details->is_null()) {
        status.details = read_details(reader, *details);
    }
    // Any earlier failure rejects the whole record, whose fields then hold placeholders.
    if (reader.error()) {
        return std::unexpected(*reader.error());
    }
    return status;
}

std::expected<DesktopStatus, std::string> parse_probe_output(std::string_view output) {
    // Stack space covers a usual document; larger ones spill onto the heap.
    std::array<unsigned char, 4096> storage{};
    std::array<unsigned char, 512> scratch{};
    // The parsed value lives in `resource`, so nothing from it may outlive this function;
    // read_status copies out what it keeps.
    json::monotonic_resource resource{storage.data(), storage.size()};
    json::parse_options options;
    // Deeper nesting makes the parse fail with an error.
    options.max_depth = 128;
    // `scratch` is the parser's temporary buffer; reset gives the resulting value the monotonic
    // resource.
    json::parser parser{json::storage_ptr{}, options, scratch.data(), scratch.size()};
    parser.reset(&resource);

    boost::system::error_code error;
    // write() requires one complete JSON value: an incomplete value or extra non-whitespace text
    // after it is an error.
    parser.write(output.data(), output.size(), error);
    if (error) {
        return std::unexpected(error.message());
    }
    const json::value document = parser.release();
    const json::value* result = nullptr;
    if (const auto* object = document.if_object()) {
        result = object->if_contains("result");
    }
    // A missing "result" or a document that is not an object passes null, so read_status reports
    // the shape error.
    return read_status(result != nullptr ? *result : json::value{});
}

}  // namespace pellamy::desktop
