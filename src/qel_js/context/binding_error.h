// BindingError: the error that native bindings hand back to be thrown into
// the script, as a TypeError, RangeError or Error with a message, plus named
// string fields (such as `code`) set on the error object.
//
// This is the least the host needs of the web classes' binding errors.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "quickjs.h"

namespace qel_js::inline context::binding_error {

enum class ErrorClass : uint8_t { Error, TypeError, RangeError };

struct BindingError {
  ErrorClass kind = ErrorClass::Error;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
};

// The error object (a new reference); the exception marker when even that
// could not be made (the exception is then pending).
JSValue make_error_value(JSContext* ctx, const BindingError& error);
// Throws the error into the context and returns the exception marker.
JSValue throw_binding_error(JSContext* ctx, const BindingError& error);

}  // namespace qel_js::context::binding_error
