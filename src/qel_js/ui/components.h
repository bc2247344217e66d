// Settling the script promise of an asynchronous native call, and the
// walk over nested component libraries.
//
// A native call that answers later files the promise's resolve and reject
// functions in the context's promise table under a call id; when the work
// finishes, `settle_call` takes the entry out and resolves the promise with
// the value the outcome makes, or rejects it with the outcome's error.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "qel_core/records/core_call.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/handles.h"
#include "qel_util/error.h"

namespace qel_js::host {
struct JsHost;  // host/host.h
}  // namespace qel_js::host

namespace qel_js::modules::loader {
struct LibraryRecord;  // modules/loader.h
}  // namespace qel_js::modules::loader

namespace qel_js::inline ui::components {

inline constexpr const char* kLogTarget = "qel_js::ui::components";

// Makes the script value of a successful call (a new reference), or fails.
using ValueMaker = std::function<qel_util::Result<JSValue>(JSContext*)>;
using CallOutcome = std::variant<ValueMaker, binding_error::BindingError>;

// Files the promise functions of call `id`; returns the promise (a new
// reference) or the exception marker.
JSValue new_call_promise(JSContext* ctx, uint32_t id);

// Settles call `id`. True when the settling function threw (its exception
// then stays pending for the caller). An id without an entry drops the
// outcome.
bool settle_call(JSContext* ctx, uint32_t id, CallOutcome outcome);

// The outcome the script receives for a call that the core answered: no
// value is undefined, a JSON tree its script value, an image an object
// {type, bytes} with the bytes in an ArrayBuffer; an error record rejects
// with an Error carrying its message.
CallOutcome outcome_of(qel_core::core_call::CallResult result);

// Settles call `id` with the core's answer in a script entry of its own
// (the entry rules of every entry: its own deadline, the runtime lock,
// exception reports, the job drain). Nothing runs once the script is
// stopped. A failure that escapes is logged under "qel_js::host" and the
// answer dropped.
void answer_core_call(host::JsHost& host, uint32_t id, qel_core::core_call::CallResult result);

// The library and every library nested in it, in pre-order: a library
// before those it nests, and a nested library's own nested ones before its
// next sibling. The pointers are into `root`.
std::vector<const modules::loader::LibraryRecord*> flatten_libraries(const modules::loader::LibraryRecord& root);

}  // namespace qel_js::ui::components
