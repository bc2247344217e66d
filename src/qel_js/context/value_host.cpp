/*
 * Turns borrowed script values into native data and native data into owned script values, over one
 * frame that holds the context, the arguments, a read budget and an exception flag. The bulk
 * readers are built from small ones: array_items runs array_length, then element and
 * to_host_primitive for each index, while object_entries runs own_keys, then property for each
 * key. Engine failures in the HostResult methods pass through thrown(), which marks the frame and
 * leaves the exception pending. Budget failures from charge() are plain error texts and leave the
 * flag alone. The const readers that return an optional cannot report an exception, so those that
 * meet one take and free it.
 */
#include "qel_js/context/value_host.h"
#include "qel_js/web/blob.h"

#include "qel_js/animated/classes.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "qel_js/dom/dom.h"
#include "qel_js/context/globals.h"
#include "qel_js/protocol/json.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"

#include "qel_js/context/handles.h"
#include "qel_js/ui/signals.h"
#include "qel_js/context/state.h"

namespace qel_js::inline context::value_host {

namespace {

using handles::PropertyList;

// Indexed directly by the result of JS_GetTypedArrayType, so the order must follow the engine's
// typed array enum. The length must agree with the bound of 12 tested in object_class.
constexpr const char* kTypedArrayNames[] = {"Uint8ClampedArray", "Int8Array",      "Uint8Array",    "Int16Array",
                                            "Uint16Array",       "Int32Array",     "Uint32Array",   "BigInt64Array",
                                            "BigUint64Array",    "Float16Array",   "Float32Array",  "Float64Array"};

// Counts UTF-8 code points.
size_t code_points(std::string_view s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so a byte counts only when its top two bits
  // differ from that. "é" is C3 A9: C3 counts, A9 does not, giving 1.
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

// Returns the first `count` code points, or the whole string when it has fewer. The cut falls just
// before a lead byte, so a multi-byte character is not split. For "aéb" (61 C3 A9 62) and a count
// of 2, the loop stops at byte 3 and returns "aé".
std::string prefix_code_points(std::string_view s, size_t count) {
  size_t i = 0, seen = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
  }
  return std::string(s.substr(0, i));
}

// The setter of a signal made by make_signal: data holds the node's index
// and generation.
JSValue signal_setter(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_FALSE;
  uint32_t index = 0, generation = 0;
  // The setter carries only these two numbers, not the signal object, so holding the setter does
  // not keep the signal alive. That is why the handle must be tested for a live node before each
  // write.
  if (JS_ToUint32(ctx, &index, data[0]) < 0 || JS_ToUint32(ctx, &generation, data[1]) < 0) return JS_EXCEPTION;
  const signals::ReactiveHandle h{index, generation};
  if (!signals::is_live(*st, h)) return JS_FALSE;
  signals::write_signal(ctx, *st, h, argc > 0 ? argv[0] : JS_UNDEFINED);
  return JS_TRUE;
}

}  // namespace

// Call this only with a script exception pending, either from a failed engine call or from
// JS_ThrowTypeError just before. It does not take the exception; it only records that there is
// one.
std::string ScriptValueHost::thrown() {
  f_.exception = true;
  return kJsExceptionThrown;
}

std::optional<std::string> ScriptValueHost::charge(uint64_t n) {
  // The sum is stored before it is tested and it saturates instead of wrapping, so once the limit
  // is passed each later charge on this frame fails too, even a charge of 0. With 1,048,570
  // already counted, 6 more still pass and 7 fail.
  f_.entry_budget = n > UINT64_MAX - f_.entry_budget ? UINT64_MAX : f_.entry_budget + n;
  if (f_.entry_budget > kMaxEntries) return fmt::format(kTooManyEntries, kMaxEntries);
  return std::nullopt;
}

ValueKind ScriptValueHost::kind(JSValueConst v) const {
  switch (handles::kind_tag(v)) {
    case JS_TAG_UNDEFINED: return ValueKind::Undefined;
    case JS_TAG_NULL: return ValueKind::Null;
    case JS_TAG_BOOL: return ValueKind::Boolean;
    // The engine keeps small integers and floats under separate tags; callers see one number kind.
    case JS_TAG_INT:
    case JS_TAG_FLOAT64: return ValueKind::Number;
    case JS_TAG_STRING: return ValueKind::String;
    case JS_TAG_OBJECT:
      // Arrays and functions are objects to the engine, so they must be picked out before the
      // general answer.
      if (JS_IsArray(v)) return ValueKind::Array;
      if (JS_IsFunction(f_.ctx, v)) return ValueKind::Function;
      return ValueKind::Object;
    default: return ValueKind::Other;
  }
}

std::optional<bool> ScriptValueHost::as_bool(JSValueConst v) const {
  // Only real booleans are accepted. Truthiness is not applied, so 1 or "true" gives no value.
  if (!JS_IsBool(v)) return std::nullopt;
  return JS_VALUE_GET_BOOL(v) != 0;
}

std::optional<double> ScriptValueHost::as_number(JSValueConst v) const { return protocol::number_of(v); }

std::optional<std::string> ScriptValueHost::as_string(JSValueConst v) const {
  return protocol::decode_text_value(f_.ctx, v);
}

std::optional<std::vector<uint8_t>> ScriptValueHost::as_uint8_bytes(JSValueConst v) const {
  // Exactly Uint8Array matches; a Uint8ClampedArray or another view over the same bytes gives no
  // value. buffer_bytes is the reader that accepts those.
  if (JS_GetTypedArrayType(v) != JS_TYPED_ARRAY_UINT8) return std::nullopt;
  size_t size = 0;
  uint8_t* data = JS_GetUint8Array(f_.ctx, &size, v);
  if (data == nullptr) {
    // The result has no room for a script error, so the pending exception is taken and freed. Left
    // in place, it would surface later in an unrelated engine call.
    JS_FreeValue(f_.ctx, JS_GetException(f_.ctx));
    return size == 0 ? std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{}) : std::nullopt;
  }
  // The bytes are copied because the pointer belongs to the script's buffer, which script can
  // change or release after this call.
  return std::vector<uint8_t>(data, data + size);
}

HostResult<std::optional<uint64_t>> ScriptValueHost::array_length(JSValueConst v) {
  // An empty optional means "not an array" and is distinct from both an error and a length of 0.
  if (!JS_IsArray(v)) return std::optional<uint64_t>();
  int64_t length = 0;
  if (JS_GetLength(f_.ctx, v, &length) < 0) return std::unexpected(thrown());
  const uint64_t n = length < 0 ? 0 : static_cast<uint64_t>(length);
  // The full length is charged before any element is read. array_items relies on this: its
  // reserve() and its cast of the index to 32 bits are bounded because a longer array, such as new
  // Array(2000000), has already failed here.
  if (auto over = charge(n)) return std::unexpected(*over);
  return std::optional<uint64_t>(n);
}

// Charges nothing itself, since array_length has paid for the elements up front. A hole reads as
// undefined, and a getter on the index may run script.
HostResult<handles::Value> ScriptValueHost::element(JSValueConst v, uint32_t index) {
  handles::Value item(f_.ctx, JS_GetPropertyUint32(f_.ctx, v, index));
  if (item.is_exception()) return std::unexpected(thrown());
  return item;
}

HostResult<handles::Value> ScriptValueHost::property(JSValueConst v, std::string_view name) {
  if (auto over = charge(1)) return std::unexpected(*over);
  // Reading a property of null or undefined would throw a TypeError in the engine; here it gives
  // undefined, so optional nested values can be read without a check at each level. The entry is
  // charged either way.
  if (JS_IsNull(v) || JS_IsUndefined(v)) return make_undefined();
  JSAtom atom = JS_NewAtomLen(f_.ctx, name.data(), name.size());
  if (atom == JS_ATOM_NULL) return std::unexpected(thrown());
  handles::Value value(f_.ctx, JS_GetProperty(f_.ctx, v, atom));
  // The atom is released before the result is tested, so the failing path does not leak it.
  JS_FreeAtom(f_.ctx, atom);
  if (value.is_exception()) return std::unexpected(thrown());
  return value;
}

HostResult<std::vector<std::string>> ScriptValueHost::own_keys(JSValueConst v) {
  std::vector<std::string> keys;
  // Primitives have no keys here, strings included, and cost nothing from the budget.
  if (!JS_IsObject(v)) return keys;
  PropertyList props{f_.ctx};
  // Symbol keys and non-enumerable properties are left out, as with Object.keys.
  if (JS_GetOwnPropertyNames(f_.ctx, &props.tab, &props.len, v, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    return std::unexpected(thrown());
  }
  // The engine has already built its key list at this point; the charge comes before the keys are
  // copied into native strings.
  if (auto over = charge(props.len)) return std::unexpected(*over);
  keys.reserve(props.len);
  for (uint32_t i = 0; i < props.len; ++i) {
    handles::AtomText key(f_.ctx, props.tab[i].atom);
    if (!key.ok()) return std::unexpected(thrown());
    keys.emplace_back(key.view());
  }
  return keys;
}

std::optional<double> ScriptValueHost::as_date(JSValueConst v) const {
  if (!JS_IsDate(v)) return std::nullopt;
  double ms = 0;
  // This conversion follows the script rules for a Date, so an overridden valueOf can run and
  // throw; such an exception is dropped and gives no value. An invalid Date is not a failure: it
  // gives NaN.
  if (JS_ToFloat64(f_.ctx, &ms, v) < 0) {
    JS_FreeValue(f_.ctx, JS_GetException(f_.ctx));
    return std::nullopt;
  }
  return ms;
}

// Flattens one value without descending into it. Null, undefined, arrays, functions, symbols and
// objects other than dates all become the empty alternative, as does a string or date that could
// not be read, so callers cannot tell these apart.
HostPrimitive ScriptValueHost::to_host_primitive(JSValueConst v) const {
  if (JS_IsString(v)) {
    auto s = as_string(v);
    return s ? HostPrimitive(std::move(*s)) : HostPrimitive();
  }
  if (auto n = as_number(v)) return *n;
  if (auto b = as_bool(v)) return *b;
  if (JS_IsObject(v) && !JS_IsArray(v) && !JS_IsFunction(f_.ctx, v) && JS_IsDate(v)) {
    auto d = as_date(v);
    return d ? HostPrimitive(HostDate{*d}) : HostPrimitive();
  }
  return {};
}

HostResult<std::optional<std::vector<HostPrimitive>>> ScriptValueHost::array_items(JSValueConst v) {
  auto length = array_length(v);
  if (!length) return std::unexpected(length.error());
  if (!*length) return std::optional<std::vector<HostPrimitive>>();
  std::vector<HostPrimitive> items;
  items.reserve(static_cast<size_t>(**length));
  // The length is read once, before the loop. If an element's getter shrinks the array, the
  // missing items read as undefined and become empty entries; items added meanwhile are not seen.
  for (uint64_t i = 0; i < **length; ++i) {
    auto item = element(v, static_cast<uint32_t>(i));
    if (!item) return std::unexpected(item.error());
    items.push_back(to_host_primitive(item->get()));
  }
  return std::optional<std::vector<HostPrimitive>>(std::move(items));
}

HostResult<std::vector<std::pair<std::string, HostPrimitive>>> ScriptValueHost::object_entries(JSValueConst v) {
  auto keys = own_keys(v);
  if (!keys) return std::unexpected(keys.error());
  std::vector<std::pair<std::string, HostPrimitive>> entries;
  entries.reserve(keys->size());
  for (std::string& key : *keys) {
    // Each key is paid for twice, once in own_keys and once in property. An object with 1,000 keys
    // therefore uses 2,000 entries, and a fresh frame can take at most 524,288 keys.
    auto value = property(v, key);
    if (!value) return std::unexpected(value.error());
    HostPrimitive item = to_host_primitive(value->get());
    // The key may be moved only now, after property() has read it.
    entries.emplace_back(std::move(key), std::move(item));
  }
  return entries;
}

std::optional<ObjectClassInfo> ScriptValueHost::object_class(JSValueConst v) const {
  if (!JS_IsObject(v)) return std::nullopt;
  if (JS_IsArray(v)) return ObjectClassInfo{ObjectClass::Array, {}};
  if (JS_IsFunction(f_.ctx, v)) return ObjectClassInfo{ObjectClass::Function, {}};
  if (JS_IsDate(v)) return ObjectClassInfo{ObjectClass::Date, {}};
  if (JS_IsRegExp(v)) return ObjectClassInfo{ObjectClass::RegExp, {}};
  if (JS_IsMap(v)) return ObjectClassInfo{ObjectClass::Map, {}};
  if (JS_IsSet(v)) return ObjectClassInfo{ObjectClass::Set, {}};
  if (JS_IsError(v)) return ObjectClassInfo{ObjectClass::Error, {}};
  if (JS_IsArrayBuffer(v)) return ObjectClassInfo{ObjectClass::ArrayBuffer, {}};
  if (JS_IsDataView(v)) return ObjectClassInfo{ObjectClass::TypedArrayOrDataView, "DataView"};
  // A negative result means the object is not a typed array. The range test also keeps an enum
  // value beyond the table from indexing past its end.
  const int typed = JS_GetTypedArrayType(v);
  if (typed >= 0 && typed < 12) return ObjectClassInfo{ObjectClass::TypedArrayOrDataView, kTypedArrayNames[typed]};
  // Whatever matched no test above counts as plain, including promises and instances of script
  // classes.
  return ObjectClassInfo{ObjectClass::Plain, {}};
}

// SameValue differs from === in two cases: NaN equals NaN, and 0 differs from -0.
bool ScriptValueHost::same_value(JSValueConst a, JSValueConst b) const { return JS_IsSameValue(f_.ctx, a, b); }

std::optional<std::vector<uint8_t>> ScriptValueHost::buffer_bytes(JSValueConst v) const {
  JSContext* ctx = f_.ctx;
  if (JS_IsArrayBuffer(v)) {
    size_t size = 0;
    uint8_t* data = JS_GetArrayBuffer(ctx, &size, v);
    if (data == nullptr) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      // A buffer whose data cannot be reached counts as empty, not as a wrong type; the empty
      // optional is kept for values that are no buffer or view.
      return std::vector<uint8_t>{};
    }
    return std::vector<uint8_t>(data, data + size);
  }
  // A typed array's or DataView's window, clamped to its buffer.
  if (JS_GetTypedArrayType(v) < 0 && !JS_IsDataView(v)) return std::nullopt;
  auto number = [&](const char* name) -> size_t {
    handles::Value p(ctx, JS_GetPropertyStr(ctx, v, name));
    double d = 0;
    // Written as !(d > 0) so that NaN is caught along with zero and negative numbers; all of them
    // give 0.
    if (p.is_exception() || JS_ToFloat64(ctx, &d, p.get()) < 0 || !(d > 0)) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      return 0;
    }
    return static_cast<size_t>(d);
  };
  handles::Value buffer(ctx, JS_GetPropertyStr(ctx, v, "buffer"));
  if (buffer.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  size_t size = 0;
  uint8_t* data = JS_GetArrayBuffer(ctx, &size, buffer.get());
  if (data == nullptr) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::vector<uint8_t>{};
  }
  // The offset is clamped first so that size - offset cannot wrap below zero. With a 10-byte
  // buffer, byteOffset 4 and byteLength 20, the length becomes min(20, 6) and bytes 4 to 9 are
  // copied.
  const size_t offset = std::min(number("byteOffset"), size);
  const size_t length = std::min(number("byteLength"), size - offset);
  return std::vector<uint8_t>(data + offset, data + offset + length);
}

HostResult<std::optional<std::vector<handles::Value>>> ScriptValueHost::iterate(JSValueConst v) {
  JSContext* ctx = f_.ctx;
  // Primitives give an empty optional, so a string is not iterated although script could do so. An
  // object without an iterator method is an error instead.
  if (!JS_IsObject(v)) return std::optional<std::vector<handles::Value>>();
  handles::Value symbol_iterator;
  {
    handles::Value symbol_ctor = handles::property(ctx, handles::global_object(ctx).get(), "Symbol");
    symbol_iterator = handles::property(ctx, symbol_ctor.get(), "iterator");
    if (symbol_iterator.is_exception()) return std::unexpected(thrown());
  }
  JSAtom atom = JS_ValueToAtom(ctx, symbol_iterator.get());
  if (atom == JS_ATOM_NULL) return std::unexpected(thrown());
  handles::Value method(ctx, JS_GetProperty(ctx, v, atom));
  JS_FreeAtom(ctx, atom);
  if (method.is_exception()) return std::unexpected(thrown());
  if (!JS_IsFunction(ctx, method.get())) {
    // The TypeError is thrown into the engine first because thrown() promises the caller a pending
    // exception. The two other protocol checks below do the same.
    JS_ThrowTypeError(ctx, "%s", kNotIterable);
    return std::unexpected(thrown());
  }
  handles::Value iterator(ctx, JS_Call(ctx, method.get(), v, 0, nullptr));
  if (iterator.is_exception()) return std::unexpected(thrown());
  if (!JS_IsObject(iterator.get())) {
    JS_ThrowTypeError(ctx, "%s", kIteratorNotObject);
    return std::unexpected(thrown());
  }
  // The next method is read once and reused for each step, as a for...of loop does.
  handles::Value next = handles::property(ctx, iterator.get(), "next");
  if (next.is_exception()) return std::unexpected(thrown());
  std::vector<handles::Value> items;
  for (;;) {
    handles::Value result(ctx, JS_Call(ctx, next.get(), iterator.get(), 0, nullptr));
    if (result.is_exception()) return std::unexpected(thrown());
    if (!JS_IsObject(result.get())) {
      JS_ThrowTypeError(ctx, "%s", kIteratorResultNotObject);
      return std::unexpected(thrown());
    }
    handles::Value done = handles::property(ctx, result.get(), "done");
    if (done.is_exception()) return std::unexpected(thrown());
    // Any truthy `done` ends the loop, and the `value` that comes with it is not read.
    const int is_done = JS_ToBool(ctx, done.get());
    if (is_done < 0) return std::unexpected(thrown());
    if (is_done) break;
    handles::Value value = handles::property(ctx, result.get(), "value");
    if (value.is_exception()) return std::unexpected(thrown());
    items.push_back(std::move(value));
    // The budget bounds an endless iterator as well as a long one.
    if (items.size() > kMaxEntries) break;
  }
  // The early break above does not yield a shortened list: it leaves 1,048,577 items, and charging
  // that many fails even on an unused budget.
  if (auto over = charge(items.size())) return std::unexpected(*over);
  return std::optional<std::vector<handles::Value>>(std::move(items));
}

HostResult<handles::Value> ScriptValueHost::invoke_method(JSValueConst v, std::string_view name,
                                                          const std::vector<JSValueConst>& args) {
  JSContext* ctx = f_.ctx;
  JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
  if (atom == JS_ATOM_NULL) return std::unexpected(thrown());
  // Unlike property(), this does not accept null or undefined as the target: the engine throws, as
  // it does when the named member turns out not to be callable. Both come back as script
  // exceptions.
  handles::Value method(ctx, JS_GetProperty(ctx, v, atom));
  JS_FreeAtom(ctx, atom);
  if (method.is_exception()) return std::unexpected(thrown());
  // JS_Call takes a pointer to non-const values, hence the copy. It copies only the borrowed
  // values and adds no references, so the caller must keep the arguments alive during the call.
  std::vector<JSValueConst> copy = args;
  handles::Value result(ctx, JS_Call(ctx, method.get(), v, static_cast<int>(copy.size()), copy.data()));
  if (result.is_exception()) return std::unexpected(thrown());
  return result;
}

HostResult<qel_util::JsonValue> ScriptValueHost::to_json(JSValueConst v) {
  // The extra reference keeps the context from being freed while the conversion runs; it is
  // dropped on return.
  handles::Context hold = handles::Context::dup(f_.ctx);
  auto tree = protocol::js_to_native_value(f_.ctx, v);
  if (!tree) return std::unexpected(thrown());
  return std::move(*tree);
}

std::string ScriptValueHost::describe(JSValueConst v) const {
  switch (kind(v)) {
    case ValueKind::Undefined: return "undefined";
    case ValueKind::Null: return "null";
    case ValueKind::Boolean: return JS_VALUE_GET_BOOL(v) ? "true" : "false";
    case ValueKind::Number: {
      const double d = *as_number(v);
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
      // -0 compares equal to 0, so only the sign bit tells them apart.
      if (d == 0) return std::signbit(d) ? "-0" : "0";
      return protocol::format_f64(d);
    }
    case ValueKind::String: {
      std::string text = as_string(v).value_or("");
      // A string never has more code points than bytes, so the size test only saves counting short
      // strings; the real limit is 40 code points. 41 letters show as the first 40 and "…", while
      // 40 times "é", 80 bytes long, is shown whole.
      if (text.size() > 31 && code_points(text) > 40) return protocol::quoted(prefix_code_points(text, 40) + "…");
      return protocol::quoted(text);
    }
    case ValueKind::Array: return "an array";
    case ValueKind::Function: return "a function";
    case ValueKind::Object: {
      std::string wrapper = wrapper_description(v);
      return wrapper.empty() ? "an object" : wrapper;
    }
    case ValueKind::Other: return "a symbol or bigint";
  }
  return "an object";
}

std::optional<uint32_t> ScriptValueHost::node_id_of(JSValueConst v) const { return dom::node_id_of(f_.ctx, v); }

handles::Value ScriptValueHost::node_for_id(uint32_t id) const {
  return handles::Value(f_.ctx, dom::node_for_id(f_.ctx, id));
}

std::optional<uint32_t> ScriptValueHost::animated_id_of(JSValueConst v) const {
  return animated::animated_value_id(f_.ctx, v);
}

// A value object of the animated node class; its finalizer releases the
// node. The payload words are not kept: nothing reads them back.
HostResult<handles::Value> ScriptValueHost::make_animated(uint32_t id, uint64_t, uint64_t) {
  auto made = animated::wrap_native_animated_value(f_.ctx, id, nullptr);
  if (!made) return std::unexpected(thrown());
  return std::move(*made);
}

HostResult<qel_core::messages::StyleDeclarations> ScriptValueHost::decode_style(JSValueConst v) {
  auto decoded = protocol::decode_style_value(f_.ctx, v, dom::context_state_or_stop(f_.ctx).warnings);
  if (!decoded) return std::unexpected(thrown());
  return std::move(*decoded);
}

HostResult<std::pair<handles::Value, handles::Value>> ScriptValueHost::make_signal(JSValueConst v) {
  JSContext* ctx = f_.ctx;
  state::JsContextState* st = &dom::context_state_or_stop(ctx);
  handles::Value signal(ctx, signals::new_signal_object(ctx, *st, v));
  if (signal.is_exception()) return std::unexpected(thrown());
  auto handle = signals::live_signal(ctx, *st, signal.get());
  // The setter is useless without the node's handle, so a new signal with no live node is treated
  // as a broken invariant and not as an error for the caller.
  if (!handle) qel_util::invariant_stop("a new signal has a live node");
  JSValue data[2] = {JS_NewUint32(ctx, handle->index), JS_NewUint32(ctx, handle->generation)};
  handles::Value setter(ctx, JS_NewCFunctionData(ctx, signal_setter, 1, 0, 2, data));
  // The engine takes its own references to the data values when it creates the function, so the
  // local ones are released whether or not that succeeded.
  JS_FreeValue(ctx, data[0]);
  JS_FreeValue(ctx, data[1]);
  // A failed setter frees the signal object with `signal`.
  if (setter.is_exception()) return std::unexpected(thrown());
  return std::pair<handles::Value, handles::Value>(std::move(signal), std::move(setter));
}

HostResult<handles::Value> ScriptValueHost::make_file(web::blob::SourceRef source, std::string_view type,
                                                     std::string_view name, std::optional<uint64_t> modified) {
  double ms = 0;
  // A time exactly at the epoch also falls through to the clock. The test comes before the
  // subtraction, which would wrap for earlier times.
  if (modified && *modified > kUnixEpochFileTime) {
    const uint64_t since = *modified - kUnixEpochFileTime;
    // Whole seconds and the remainder are converted separately, and anything below a millisecond
    // is cut off. 15,000,000 units past the epoch give 1 * 1000 + 5,000,000 / 10,000 = 1500 ms.
    ms = static_cast<double>(since / 10'000'000 * 1000 + since % 10'000'000 / 10'000);
  } else {
    state::JsContextState* st = state::context_state(f_.ctx);
    // The context's shared clock is preferred, so file times follow the host's clock; the real
    // clock serves only when there is no context state or shared part.
    const qel_util::Clock& clock = st != nullptr && st->shared ? st->shared->clock() : qel_util::real_clock();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch());
    ms = static_cast<double>(now.count());
  }
  handles::Value file(f_.ctx, web::blob::make_file(f_.ctx, std::string(name), std::string(type), std::move(source), ms));
  if (file.is_exception()) return std::unexpected(thrown());
  return file;
}

HostResult<handles::Value> ScriptValueHost::make_blob(web::blob::SourceRef source, std::string_view type) {
  handles::Value blob(f_.ctx, web::blob::make_blob(f_.ctx, std::string(type), std::move(source)));
  if (blob.is_exception()) return std::unexpected(thrown());
  return blob;
}

web::blob::SharedByteSource ScriptValueHost::blob_url_source(std::string_view url) const {
  return web::blob::media_source_of(f_.ctx, url);
}

HostResult<qel_core::ambient::AmbientEnvironment> ScriptValueHost::ambient() const {
  namespace reactive = qel_core::reactive;
  state::JsContextState* st = state::context_state(f_.ctx);
  if (st == nullptr || st->reactive == nullptr) qel_util::invariant_stop(host::kLiveContext);
  // ambient::environment() takes no runtime argument, so this context's runtime has to be made
  // current first. The scope must outlive that call.
  reactive::RuntimeScope scope(*st->reactive);
  if (!st->reactive->ambient.environment_present) {
    return std::unexpected(std::string(qel_core::ambient::kEnvironmentBeforeComponentsMessage));
  }
  auto environment = qel_core::ambient::environment();
  if (!environment) return std::unexpected(environment.error().text);
  return std::move(*environment);
}

handles::Value ScriptValueHost::make_number(double x) const {
  return handles::Value(f_.ctx, globals::integer_or_float(f_.ctx, x));
}

HostResult<handles::Value> ScriptValueHost::make_string(std::string_view text) {
  handles::Value v = handles::new_string(f_.ctx, text);
  if (v.is_exception()) return std::unexpected(thrown());
  return v;
}

HostResult<handles::Value> ScriptValueHost::make_bytes(std::span<const uint8_t> bytes) {
  handles::Value v(f_.ctx, JS_NewUint8ArrayCopy(f_.ctx, bytes.data(), bytes.size()));
  if (v.is_exception()) return std::unexpected(thrown());
  return v;
}

HostResult<handles::Value> ScriptValueHost::make_date(double ms) {
  handles::Value v(f_.ctx, JS_NewDate(f_.ctx, ms));
  if (v.is_exception()) return std::unexpected(thrown());
  return v;
}

HostResult<handles::Value> ScriptValueHost::make_array(std::vector<handles::Value> values) {
  handles::Value array(f_.ctx, JS_NewArray(f_.ctx));
  if (array.is_exception()) return std::unexpected(thrown());
  uint32_t i = 0;
  for (handles::Value& value : values) {
    // The engine takes over the released value even when the store fails, so it must not be freed
    // here. On an early return, the values not yet released are freed with the vector.
    if (JS_SetPropertyUint32(f_.ctx, array.get(), i++, value.release()) < 0) return std::unexpected(thrown());
  }
  return array;
}

HostResult<handles::Value> ScriptValueHost::make_object() {
  handles::Value v(f_.ctx, JS_NewObject(f_.ctx));
  if (v.is_exception()) return std::unexpected(thrown());
  return v;
}

HostResult<void> ScriptValueHost::set_property(JSValueConst object, std::string_view name, handles::Value value) {
  JSAtom atom = JS_NewAtomLen(f_.ctx, name.data(), name.size());
  if (atom == JS_ATOM_NULL) return std::unexpected(thrown());
  // The property is defined, not assigned, so setters on the prototype chain do not run and a name
  // such as "__proto__" becomes an ordinary own property. The value is consumed even on failure.
  const int r = JS_DefinePropertyValue(f_.ctx, object, atom, value.release(), JS_PROP_C_W_E);
  JS_FreeAtom(f_.ctx, atom);
  if (r < 0) return std::unexpected(thrown());
  return {};
}

handles::Value ScriptValueHost::from_json(const qel_util::JsonValue& value) const {
  return handles::Value(f_.ctx, protocol::json_to_js(f_.ctx, value));
}

handles::Value ScriptValueHost::argument(uint64_t index) const {
  // A missing argument reads as undefined, as it would in a script function. Given arguments are
  // duplicated because the frame only borrows them.
  if (index >= static_cast<uint64_t>(f_.argc)) return make_undefined();
  return handles::Value::dup(f_.ctx, f_.argv[index]);
}

}  // namespace qel_js::context::value_host
