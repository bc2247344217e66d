/*
 * Turns the answer of a native call from plain data into a settled script promise.
 * new_call_promise files the pair of settling functions under the call id; later answer_core_call
 * prepares a CallOutcome before it enters the script, and settle_call makes the script value
 * inside that entry. The context's promise table is the state they share: it is borrowed just for
 * the insert or the removal, not while a maker or a settling function runs. The library walk at
 * the end stands apart from this.
 */
#include "qel_js/ui/components.h"

#include <exception>
#include <optional>

#include "qel_js/host/errors.h"
#include "qel_js/host/host.h"
#include "qel_js/modules/loader.h"
#include "qel_js/protocol/json.h"
#include "qel_js/context/state.h"
#include "qel_util/log.h"

namespace qel_js::inline ui::components {

namespace {

constexpr const char* kHostLogTarget = "qel_js::host";
constexpr const char* kAnswerFailed = "a script value failed while it was being released: {}";

qel_util::Result<JSValue> image_value(JSContext* ctx, const qel_core::records::ImageAnswer& image) {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return qel_util::fail("could not make the image answer");
  // An image without bytes gives the script an empty ArrayBuffer, not a failure. The buffer is a
  // copy, so the script's object does not depend on how long the image lives.
  const std::vector<uint8_t> empty;
  const std::vector<uint8_t>& bytes = image.bytes ? *image.bytes : empty;
  JSValue buffer = JS_NewArrayBufferCopy(ctx, bytes.data(), bytes.size());
  JSValue type = JS_NewStringLen(ctx, image.mime.data(), image.mime.size());
  if (JS_IsException(buffer) || JS_IsException(type) ||
      JS_DefinePropertyValueStr(ctx, object.get(), "type", type, JS_PROP_C_W_E) < 0 ||
      JS_DefinePropertyValueStr(ctx, object.get(), "bytes", buffer, JS_PROP_C_W_E) < 0) {
    return qel_util::fail("could not make the image answer");
  }
  return object.release();
}

}  // namespace

// No script value is made here, so no context is needed: each maker owns its moved payload and
// builds the value when settle_call runs it.
CallOutcome outcome_of(qel_core::records::CallResult result) {
  namespace cc = qel_core::records;
  if (!result) {
    // Whatever the core's error was, the script sees the class Error; the message and the fields
    // are what goes on from the record.
    return binding_error::BindingError{binding_error::ErrorClass::Error, std::move(result.error().message),
                                       binding_error::text_fields(std::move(result.error().fields))};
  }
  return std::visit(
      [](auto& value) -> CallOutcome {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return ValueMaker([](JSContext*) -> qel_util::Result<JSValue> { return JS_UNDEFINED; });
        } else if constexpr (std::is_same_v<T, qel_util::JsonValue>) {
          return ValueMaker([json = std::move(value)](JSContext* ctx) -> qel_util::Result<JSValue> {
            JSValue made = protocol::json_to_js(ctx, json);
            if (JS_IsException(made)) return qel_util::fail("could not make the answer's value");
            return made;
          });
        } else {
          // A new alternative in the answer variant stops the build here instead of being treated
          // as an image.
          static_assert(std::is_same_v<T, cc::ImageAnswer>);
          return ValueMaker([image = std::move(value)](JSContext* ctx) { return image_value(ctx, image); });
        }
      },
      *result);
}

void answer_core_call(host::JsHost& host, uint32_t id, qel_core::records::CallResult result) {
  CallOutcome outcome = outcome_of(std::move(result));
  host::enter_js(host, [&](JSContext* ctx) {
    // A failure that escapes stays inside this entry, which still ends as
    // every entry does.
    try {
      if (settle_call(ctx, id, std::move(outcome))) {
        handles::Value exception = handles::take_exception(ctx);
        host::report_script_error(host, host::script_error_from_exception(ctx, exception.get()));
      }
    } catch (const std::exception& e) {
      QEL_ERROR(kHostLogTarget, kAnswerFailed, e.what());
    } catch (...) {
      QEL_ERROR(kHostLogTarget, kAnswerFailed, "a panic");
    }
  });
}

JSValue new_call_promise(JSContext* ctx, uint32_t id) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  JSValue functions[2];
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return promise;
  // Declared outside the block below, so the functions of an id filed twice are released after the
  // table's borrow has ended.
  std::optional<state::PromiseFunctions> replaced;
  {
    auto table = st->promise_table.borrow_mut();
    state::PromiseFunctions entry{handles::HeldValue(ctx, functions[0]), handles::HeldValue(ctx, functions[1])};
    // When the id is taken, try_emplace leaves `entry` unmoved, so it can still be assigned below.
    // The newer promise then owns the id, and a later settle no longer reaches the older one.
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
  // The entry leaves the table before the maker or the settling function runs. So one filing
  // settles at most once, and code run from here can file or settle other calls without meeting an
  // open borrow.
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
  if (auto* maker = std::get_if<ValueMaker>(&outcome)) {
    qel_util::Result<JSValue> made = (*maker)(ctx);
    if (made) {
      argument = handles::Value(ctx, *made);
    } else {
      // A maker that fails rejects the promise instead of leaving it unsettled.
      failure = binding_error::BindingError{binding_error::ErrorClass::Error, made.error().message, {}};
    }
  } else {
    failure = std::get<binding_error::BindingError>(std::move(outcome));
  }
  // Points into the local `entry`, which keeps both functions alive until the call below has
  // returned.
  const handles::HeldValue* settle = &entry->resolve;
  if (failure) {
    // A script exception already pending is dropped first.
    if (JS_HasException(ctx)) handles::take_exception(ctx);
    argument = handles::Value(ctx, host::throw_binding_error(ctx, *failure));
    settle = &entry->reject;
  }
  JSValue arg = argument.get();
  handles::Value result(ctx, JS_Call(ctx, settle->get(), JS_UNDEFINED, 1, &arg));
  return result.is_exception();
}

namespace {

// For a library a that nests b and c, where b nests d, the order is a, b, d, c. The pointers hold
// as long as the tree is neither destroyed nor has its `nested` vectors changed.
void append_pre_order(std::vector<const modules::loader::LibraryRecord*>& out, const modules::loader::LibraryRecord& l) {
  out.push_back(&l);
  for (const modules::loader::LibraryRecord& nested : l.nested) append_pre_order(out, nested);
}

}  // namespace

std::vector<const modules::loader::LibraryRecord*> flatten_libraries(const modules::loader::LibraryRecord& root) {
  std::vector<const modules::loader::LibraryRecord*> out;
  append_pre_order(out, root);
  return out;
}

}  // namespace qel_js::ui::components
