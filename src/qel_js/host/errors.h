// The exception objects of native failures.
//
// A native binding reports a failure as a `BindingError` (context/
// binding_error.h), a service as a `ServiceError`; both become script
// exceptions here, and only here.
//
// `throw_binding_error` builds the exception object of an error and hands it
// back without leaving an exception pending: the caller throws it, or uses
// it as a rejection reason. It cannot fail visibly: when the object cannot
// be made, the engine's own out-of-memory exception is the result. The error
// is read, not consumed.
//
// `throw_service_error` consumes a service's error, builds its object the
// same way and throws it, answering the exception marker a native function
// returns.
#pragma once

#include "qel_core/system/service_error.h"
#include "qel_js/context/binding_error.h"
#include "quickjs.h"

namespace qel_js::host {

// The exception object of `error` (a new reference); nothing is pending
// afterwards.
JSValue throw_binding_error(JSContext* ctx, const binding_error::BindingError& error);

// Throws the exception object of `error` into the context; answers
// JS_EXCEPTION.
JSValue throw_service_error(JSContext* ctx, qel_core::system::ServiceError error);

// Releases an error that will not be thrown.
void drop_binding_error(binding_error::BindingError&& error);

}  // namespace qel_js::host
