#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "core/error.hpp"

namespace pellamy::core {

// What the program reports when something it needs fails: the one line the
// user sees, and the service error behind it when there is one (an operating
// system refusal is kept as an Io error).
struct Failure {
    explicit Failure(std::string text, std::optional<Error> service_error = std::nullopt)
        : message(std::move(text)), cause(std::move(service_error)) {}

    // The service error's own display text, with the error kept as the cause.
    static Failure from(Error error) {
        std::string text = error.display();
        return Failure{std::move(text), std::move(error)};
    }

    // The message with the operating system's refusal as its cause.
    static Failure from_code(std::string text, std::error_code code) {
        return Failure{std::move(text), Error::io(code)};
    }

    // The message with the calling thread's errno as its cause.
    static Failure from_errno(std::string text) {
        return from_code(std::move(text), std::error_code{errno, std::system_category()});
    }

    std::string message;
    std::optional<Error> cause;
};

}  // namespace pellamy::core
