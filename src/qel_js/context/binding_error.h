// BindingError: the error that every native binding hands back to be thrown
// into the script, as a TypeError, RangeError or Error with a message, plus
// named fields (such as `code`, `syscall`, `path`) set on the error object
// as enumerable properties, each a JSON value converted for the script.
// The record owns its texts and values.
//
// The message of a plain Error is never enumerable and is kept whole, NUL
// bytes included; the engine's TypeError and RangeError take a message that
// holds NUL as empty. The exception objects are made by host/errors.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qel_util/json.h"

namespace qel_js::inline context::binding_error {

enum class ErrorClass : uint8_t { Error, TypeError, RangeError };

// The named fields, in the order they are set.
using Fields = std::vector<std::pair<std::string, qel_util::JsonValue>>;

struct BindingError {
  ErrorClass kind = ErrorClass::Error;
  std::string message;
  Fields fields;
};

// Text fields (a service's properties) as fields.
Fields text_fields(std::vector<std::pair<std::string, std::string>> texts);

}  // namespace qel_js::context::binding_error
