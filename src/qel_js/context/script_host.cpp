/*
 * Carries the core's value operations over to `inner_`: handles become script values by a bit cast
 * on the way in, and a result's reference is given away as a handle on the way out. Lists, entries
 * and styles are converted to the core's own types instead and need no release. Values kept beyond
 * the call travel as shared call targets, and a native closure called from script gets a fresh
 * adapter for that call. Reactive values and native class instances are refused with an error
 * text.
 */
#include "qel_js/context/script_host.h"
#include "qel_js/web/blob.h"

#include <bit>

#include "qel_js/context/callbacks.h"
#include "qel_js/context/value_host_calls.h"
#include "qel_js/host/host.h"
#include "qel_js/context/state.h"

namespace qel_js::inline context::script_host {

namespace {

namespace e = qel_core::element;
// QuickJS represents `JSValue` as a struct or as a single 64-bit word depending on its build, so
// the handle type has to match the build in use. The bit casts below rely on this.
static_assert(sizeof(JSValue) == sizeof(HostValue), "a handle holds a script value's bits");

// Each alternative fills its own slot, except that numbers and dates share the numeric one: a date
// of 1000 ms becomes kind Date with 1000 there, so a reader must check the kind first.
e::HostScalar scalar_of(const value_host::HostPrimitive& p) {
  using K = e::HostScalar::Kind;
  if (const bool* b = std::get_if<bool>(&p)) return {K::Bool, *b, 0, {}};
  if (const double* n = std::get_if<double>(&p)) return {K::Number, false, *n, {}};
  if (const std::string* t = std::get_if<std::string>(&p)) return {K::Text, false, 0, *t};
  if (const value_host::HostDate* d = std::get_if<value_host::HostDate>(&p)) return {K::Date, false, d->ms, {}};
  // Any other alternative becomes a default-constructed scalar.
  return {};
}

// A reference kept beyond the call: a held script value or function.
struct HeldTarget final : e::HeldValue {
  explicit HeldTarget(std::shared_ptr<callbacks::CallTarget> t) : target(std::move(t)) {}
  // Shared ownership keeps the script value or function reachable for as long as the core keeps
  // the handle.
  std::shared_ptr<callbacks::CallTarget> target;
};

struct ClosureCallback final : e::CallbackHandle {
  explicit ClosureCallback(std::function<void()> c) : closure(std::move(c)) {}
  void call() override {
    // Calling an empty `std::function` throws, so an empty closure makes the call do nothing.
    if (closure) closure();
  }
  std::function<void()> closure;
};

}  // namespace

ScriptHost::ScriptHost(value_host::ScriptValueHost& inner) : inner_(inner) {}

// Copies bits only and leaves the reference count alone, so the handle is valid only while someone
// else holds the value.
HostValue ScriptHost::handle_of(JSValueConst v) { return std::bit_cast<HostValue>(v); }

// The result is borrowed as well: it must not be freed, and needs a dup before it is stored or
// passed to something that consumes it.
JSValueConst ScriptHost::value_of(HostValue h) { return std::bit_cast<JSValue>(h); }

// `release` detaches the reference from `v`, whose destructor then frees nothing. From here on the
// count is held only by the handle's bits, and a handle that is dropped without `release` leaks
// the value.
HostValue ScriptHost::owned(handles::Value v) { return handle_of(v.release()); }

// An error passes through with its text unchanged and no handle is made, so there is nothing to
// release on failure.
e::HostResult<HostValue> ScriptHost::owned(value_host::HostResult<handles::Value> v) {
  if (!v) return std::unexpected(std::move(v.error()));
  return owned(std::move(*v));
}

e::ValueKind ScriptHost::kind(HostValue v) { return inner_.kind(value_of(v)); }
std::optional<bool> ScriptHost::as_bool(HostValue v) { return inner_.as_bool(value_of(v)); }
std::optional<double> ScriptHost::as_number(HostValue v) { return inner_.as_number(value_of(v)); }
std::optional<std::string> ScriptHost::as_string(HostValue v) { return inner_.as_string(value_of(v)); }
std::optional<std::vector<uint8_t>> ScriptHost::as_bytes(HostValue v) { return inner_.as_uint8_bytes(value_of(v)); }

e::HostResult<std::optional<uint64_t>> ScriptHost::array_length(HostValue v) {
  return inner_.array_length(value_of(v));
}

e::HostResult<HostValue> ScriptHost::element(HostValue v, uint32_t index) {
  return owned(inner_.element(value_of(v), index));
}

e::HostResult<HostValue> ScriptHost::property(HostValue v, std::string_view name) {
  return owned(inner_.property(value_of(v), name));
}

e::HostResult<std::vector<std::string>> ScriptHost::keys(HostValue v) { return inner_.own_keys(value_of(v)); }
std::optional<double> ScriptHost::as_date(HostValue v) { return inner_.as_date(value_of(v)); }

e::HostResult<std::optional<std::vector<e::HostScalar>>> ScriptHost::scalar_list(HostValue v) {
  // There are three outcomes: a failure, no list at all (the empty optional), and a list, which
  // may have zero items. The failure has to be ruled out before the optional inside is looked at.
  auto items = inner_.array_items(value_of(v));
  if (!items) return std::unexpected(std::move(items.error()));
  if (!*items) return std::optional<std::vector<e::HostScalar>>();
  std::vector<e::HostScalar> out;
  out.reserve((*items)->size());
  for (const value_host::HostPrimitive& p : **items) out.push_back(scalar_of(p));
  return std::optional<std::vector<e::HostScalar>>(std::move(out));
}

e::HostResult<std::vector<std::pair<std::string, e::HostScalar>>> ScriptHost::scalar_entries(HostValue v) {
  auto entries = inner_.object_entries(value_of(v));
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<std::pair<std::string, e::HostScalar>> out;
  out.reserve(entries->size());
  // The keys are moved out of the local result, while the values are converted; the order of the
  // entries is kept.
  for (auto& [key, p] : *entries) out.emplace_back(std::move(key), scalar_of(p));
  return out;
}

std::optional<e::ObjectClass> ScriptHost::object_class(HostValue v) {
  std::optional<value_host::ObjectClassInfo> info = inner_.object_class(value_of(v));
  if (!info) return std::nullopt;
  return info->kind;
}

bool ScriptHost::same_value(HostValue a, HostValue b) { return inner_.same_value(value_of(a), value_of(b)); }
std::optional<std::vector<uint8_t>> ScriptHost::as_buffer_source(HostValue v) { return inner_.buffer_bytes(value_of(v)); }

e::HostResult<std::optional<std::vector<HostValue>>> ScriptHost::items(HostValue v) {
  auto items = inner_.iterate(value_of(v));
  if (!items) return std::unexpected(std::move(items.error()));
  if (!*items) return std::optional<std::vector<HostValue>>();
  std::vector<HostValue> out;
  out.reserve((*items)->size());
  // Every item becomes a handle with its own reference, so the caller releases each one
  // separately; the vector does not do it.
  for (handles::Value& item : **items) out.push_back(owned(std::move(item)));
  return std::optional<std::vector<HostValue>>(std::move(out));
}

e::HostResult<HostValue> ScriptHost::call_method(HostValue v, std::string_view name, std::span<const HostValue> args) {
  std::vector<JSValueConst> values;
  values.reserve(args.size());
  // The arguments stay borrowed and no reference is added, so the caller must keep them alive
  // until the method returns.
  for (HostValue a : args) values.push_back(value_of(a));
  return owned(inner_.invoke_method(value_of(v), name, values));
}

e::HostResult<qel_util::JsonValue> ScriptHost::to_json(HostValue v) { return inner_.to_json(value_of(v)); }
std::string ScriptHost::describe(HostValue v) { return inner_.describe(value_of(v)); }

e::HostResult<qel_core::style::StyleEntries> ScriptHost::style(HostValue v) {
  auto decoded = inner_.decode_style(value_of(v));
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // Only the declarations are passed on. The explicit move is needed because a member of a local
  // is not moved automatically on return.
  return std::move(decoded->declarations);
}

std::optional<uint32_t> ScriptHost::node_id(HostValue v) { return inner_.node_id_of(value_of(v)); }
HostValue ScriptHost::node_value(uint32_t node) { return owned(inner_.node_for_id(node)); }
std::optional<uint32_t> ScriptHost::animated_id(HostValue v) { return inner_.animated_id_of(value_of(v)); }

e::HostResult<HostValue> ScriptHost::make_animated(e::AnimatedValueRecord record) {
  return owned(inner_.make_animated(record.id, record.payload0, record.payload1));
}

// The script's native objects are the bindings' own classes, which native
// code of the core does not hold.
e::SharedNativeObject ScriptHost::native_object(HostValue, std::string_view) { return nullptr; }

std::shared_ptr<e::HeldValue> ScriptHost::function_handle(HostValue v) {
  auto target = inner_.callback_of(value_of(v));
  // A missing target stays a null handle instead of a `HeldTarget` around nothing, so callers can
  // test the handle itself; `hold` does the same.
  if (!target) return nullptr;
  return std::make_shared<HeldTarget>(std::move(target));
}

std::shared_ptr<e::HeldValue> ScriptHost::hold(HostValue v) {
  auto target = inner_.hold_value(value_of(v));
  if (!target) return nullptr;
  return std::make_shared<HeldTarget>(std::move(target));
}

// Drops exactly one reference. It belongs to handles that an operation here answered; using it on
// a borrowed argument would take away a reference that its owner still counts on.
void ScriptHost::release(HostValue v) { JS_FreeValue(inner_.frame().ctx, value_of(v)); }

HostValue ScriptHost::make_undefined() { return owned(inner_.make_undefined()); }
HostValue ScriptHost::make_null() { return owned(inner_.make_null()); }
HostValue ScriptHost::make_bool(bool b) { return owned(inner_.make_bool(b)); }
HostValue ScriptHost::make_number(double x) { return owned(inner_.make_number(x)); }
e::HostResult<HostValue> ScriptHost::make_string(std::string_view text) { return owned(inner_.make_string(text)); }

e::HostResult<HostValue> ScriptHost::make_bytes(std::span<const uint8_t> bytes) {
  // The span is only borrowed, so the bytes are copied into a vector that the new value can own.
  return owned(inner_.make_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end())));
}

e::HostResult<HostValue> ScriptHost::make_date(double ms) { return owned(inner_.make_date(ms)); }

e::HostResult<HostValue> ScriptHost::make_array(std::vector<HostValue> values) {
  std::vector<handles::Value> taken;
  taken.reserve(values.size());
  // The array gets a duplicate of each reference and the caller's handles stay valid. A value with
  // one reference has two after this line, and the caller still has to release its own.
  for (HostValue v : values) taken.emplace_back(inner_.frame().ctx, JS_DupValue(inner_.frame().ctx, value_of(v)));
  return owned(inner_.make_array(std::move(taken)));
}

e::HostResult<HostValue> ScriptHost::make_object() { return owned(inner_.make_object()); }

e::HostResult<void> ScriptHost::set_property(HostValue object, std::string_view name, HostValue value) {
  // The caller keeps its own reference to the value.
  return inner_.set_property(value_of(object), name, handles::Value::dup(inner_.frame().ctx, value_of(value)));
}

e::HostResult<HostValue> ScriptHost::make_from_json(const qel_util::JsonValue& value) {
  return owned(inner_.from_json(value));
}

e::HostResult<HostValue> ScriptHost::make_file(e::FileRecord file) {
  // A record without bytes yields a zero-length file rather than an error. Bytes that are present
  // are copied, which leaves the record's data untouched.
  std::vector<uint8_t> bytes = file.bytes ? *file.bytes : std::vector<uint8_t>();
  return owned(inner_.make_file({web::blob::from_bytes(std::move(bytes)), nullptr}, file.type, file.name, std::nullopt));
}

e::HostResult<HostValue> ScriptHost::make_blob(e::BlobRecord blob) {
  std::vector<uint8_t> bytes = blob.bytes ? *blob.bytes : std::vector<uint8_t>();
  return owned(inner_.make_blob({web::blob::from_bytes(std::move(bytes)), nullptr}, blob.type));
}

e::HostResult<HostValue> ScriptHost::make_function(e::NativeClosure closure) {
  // The closure moves into the function, since it has to outlive this call and may run many times.
  return owned(inner_.make_function([closure = std::move(closure)](value_host::ScriptValueHost& call) {
    // The adapter wraps the host of the call being made, not the one that created the function, so
    // `argument` and `this_value` answer for the current call. It lives on the stack, so the
    // closure must not keep a reference to it.
    ScriptHost host(call);
    closure(host);
  }));
}

e::HostResult<HostValue> ScriptHost::make_reactive(std::shared_ptr<e::ReactiveValue>) {
  // The text is an ordinary error result; no script exception is raised at this point.
  return std::unexpected(std::string("a reactive value cannot cross to JS here"));
}

e::HostResult<HostValue> ScriptHost::make_class_instance(e::SharedNativeObject) {
  return std::unexpected(std::string("a native class instance cannot cross to JS here"));
}

HostValue ScriptHost::argument(uint64_t index) { return owned(inner_.argument(index)); }
HostValue ScriptHost::this_value() { return owned(inner_.this_value()); }

e::HostResult<HostValue> ScriptHost::construct(e::SharedNativeObject) {
  return std::unexpected(std::string("a native class instance cannot cross to JS here"));
}

e::ServiceContext ScriptHost::service_context(std::source_location caller) {
  // The state is null when none was attached to the context or when it has already been released,
  // so native code that runs during teardown takes the branch below.
  state::JsContextState* st = state::context_state(inner_.frame().ctx);
  if (st == nullptr || !st->shared) {
    e::ServiceContext none;
    none.capabilities = qel_core::access::share_grants(e::granted_scope(none, caller).main);
    return none;
  }
  return st->shared->services;
}

// Work queued in command order is spawned as the script host's own futures;
// an item of the core has none to run.
void ScriptHost::defer(std::unique_ptr<e::DeferredItem> item) { item.reset(); }

std::optional<std::vector<uint8_t>> ScriptHost::blob_url_data(std::string_view url) {
  web::blob::SharedByteSource source = inner_.blob_url_source(url);
  // An unknown URL gives no value, which differs from a blob of zero bytes, for which the answer
  // is an empty vector.
  if (!source) return std::nullopt;
  const std::span<const uint8_t> bytes = source->bytes();
  // Copied because the span points into `source`, which this function lets go of on return.
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::unique_ptr<e::CallbackHandle> ScriptHost::callback_handle(std::function<void()> closure) {
  // An empty closure is accepted and gives a handle whose call does nothing.
  return std::make_unique<ClosureCallback>(std::move(closure));
}

}  // namespace qel_js::context::script_host
