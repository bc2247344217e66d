/*
 * Connects native calls to script promises by id, and lists a library tree flat. new_call_promise
 * stores a promise's resolve and reject functions in the context's promise table; settle_call
 * takes them out and calls one of them with the outcome, so a stored pair is used at most once.
 * Both end the table's borrow before anything that may run script, because a conflicting borrow
 * stops the thread.
 */
#include "qel_js/components.h"

#include <optional>

#include "qel_js/modules/loader.h"
#include "qel_js/state.h"

namespace qel_js::components {

JSValue new_call_promise(JSContext* ctx, uint32_t id) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  JSValue functions[2];
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return promise;
  std::optional<state::PromiseFunctions> replaced;
  {
    auto table = st->promise_table.borrow_mut();
    state::PromiseFunctions entry{handles::HeldValue(ctx, functions[0]), handles::HeldValue(ctx, functions[1])};
    // When the id is taken, try_emplace leaves entry unmoved, so it can still be moved in below.
    // The old pair goes to replaced and is freed after the borrow; its promise can no longer be
    // settled by id.
    auto [it, inserted] = table->try_emplace(id, std::move(entry));
    if (!inserted) {
      replaced = std::move(it->second);
      it->second = std::move(entry);
    }
  }
  return promise;
}

bool settle_call(JSContext* ctx, uint32_t id, CallOutcome outcome) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return false;
  std::optional<state::PromiseFunctions> entry;
  {
    auto table = st->promise_table.borrow_mut();
    auto it = table->find(id);
    if (it != table->end()) {
      entry = std::move(it->second);
      table->erase(it);
    }
  }
  if (!entry) return false;  // the promise is gone: the outcome is dropped

  std::optional<binding_error::BindingError> failure;
  handles::Value argument;
  // The value is made only after the id was found. A maker that fails turns into a rejection with
  // a plain Error.
  if (auto* maker = std::get_if<ValueMaker>(&outcome)) {
    qel_util::Result<JSValue> made = (*maker)(ctx);
    if (made) {
      argument = handles::Value(ctx, *made);
    } else {
      failure = binding_error::BindingError{binding_error::ErrorClass::Error, made.error().message, {}};
    }
  } else {
    failure = std::get<binding_error::BindingError>(std::move(outcome));
  }
  const handles::HeldValue* settle = &entry->resolve;
  if (failure) {
    // A script exception already pending is dropped first.
    if (JS_HasException(ctx)) handles::take_exception(ctx);
    // Throwing the record and taking the exception back turns it into the error object to reject
    // with.
    binding_error::throw_binding_error(ctx, *failure);
    argument = handles::take_exception(ctx);
    settle = &entry->reject;
  }
  JSValue arg = argument.get();
  handles::Value result(ctx, JS_Call(ctx, settle->get(), JS_UNDEFINED, 1, &arg));
  return result.is_exception();
}

namespace {

void append_pre_order(std::vector<const modules::loader::LibraryRecord*>& out, const modules::loader::LibraryRecord& l) {
  out.push_back(&l);
  for (const modules::loader::LibraryRecord& nested : l.nested) append_pre_order(out, nested);
}

}  // namespace

// The pointers refer into root, which must outlive the result and keep its nested lists unchanged
// meanwhile.
std::vector<const modules::loader::LibraryRecord*> flatten_libraries(const modules::loader::LibraryRecord& root) {
  std::vector<const modules::loader::LibraryRecord*> out;
  append_pre_order(out, root);
  return out;
}

}  // namespace qel_js::components
