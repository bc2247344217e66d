// The error value convention: failures are values, returned as
// std::expected<T, E>. `Error` is the plain form, a message; modules with
// callers that branch on the kind of failure define their own error types.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include <fmt/core.h>

namespace qel_util {

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// An unexpected Error with a formatted message: `return fail("bad {}", x);`
template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(Error{fmt::format(format, std::forward<Args>(args)...)});
}

}  // namespace qel_util
