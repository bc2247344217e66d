/*
 * Builds the prototype and constructor of every row of one constant class table on a context's
 * first use, and keeps them in the WebCache of that context's state. Control enters at
 * ensure_intrinsics, which runs build_all over the rows in table order; build_row makes a row's
 * two objects, has define_members fill them and stores them in the cache last. The constructors
 * share one native function, construct, which finds its row again from the class index carried as
 * the function's magic. Afterwards create_web_object joins a native record to the prototype of
 * new.target or, failing that, to the cached one.
 */
#include "qel_js/web/classes.h"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_js/context/state.h"
#include "qel_js/modules/exports.h"
#include "qel_js/web/abort.h"
#include "qel_js/web/blob.h"
#include "qel_js/web/encoding.h"
#include "qel_js/web/event.h"
#include "qel_js/web/form_data.h"
#include "qel_js/web/format/date.h"
#include "qel_js/web/format/list.h"
#include "qel_js/web/format/number_format.h"
#include "qel_js/web/format/relative.h"
#include "qel_js/web/headers.h"
#include "qel_js/web/iteration.h"
#include "qel_js/web/request.h"
#include "qel_js/web/response.h"
#include "qel_js/web/streams/readable.h"
#include "qel_js/web/streams/strategy.h"
#include "qel_js/web/streams/text.h"
#include "qel_js/web/streams/transform.h"
#include "qel_js/web/streams/writable.h"
#include "qel_js/web/url.h"
#include "qel_js/web/websocket.h"

namespace qel_js::web {
namespace {

using Source = ClassSource;

// The table in its thirteen groups: 0-4; 5; 6-7; 8-9; 10-12; 30-32; 33;
// 34-37; 13-14; 15-22; 23-25; 26-27; 28-29.
constexpr std::array<WebClassDescriptor, kClassCount> kClassTable = {{
    {0, -1, "EventTarget", Source::Members, event::event_target_members, true, 0, true},
    {1, -1, "Event", Source::Members, event::event_members, true, 1, true},
    {2, 1, "CustomEvent", Source::Members, event::custom_event_members, true, 1, true},
    {3, 0, "AbortSignal", Source::Members, abort::abort_signal_members, false, 0, true},
    {4, -1, "AbortController", Source::Members, abort::abort_controller_members, true, 0, true},
    {5, -1, "Iterator", Source::Members, iteration::iterator_members, false, 0, false},
    {6, -1, "URLSearchParams", Source::Members, url_search_params::members, true, 0, true},
    {7, -1, "URL", Source::Members, url::members, true, 1, true},
    {8, -1, "TextEncoder", Source::Members, encoding::encoder_members, true, 0, true},
    {9, -1, "TextDecoder", Source::Members, encoding::decoder_members, true, 0, true},
    {10, -1, "Blob", Source::Members, blob::blob_members, true, 0, true},
    {11, 10, "File", Source::Members, blob::file_members, true, 2, true},
    {12, -1, "FormData", Source::Members, form_data::members, true, 0, true},
    {30, -1, "Headers", Source::Members, headers::members, true, 0, true},
    {31, -1, "Request", Source::Members, request::members, true, 1, true},
    {32, -1, "Response", Source::Members, response::members, true, 0, true},
    {33, 0, "WebSocket", Source::Members, websocket::members, true, 1, true},
    {34, -1, "NumberFormat", Source::Members, format::number_format::members, true, 0, false, true},
    {35, -1, "DateTimeFormat", Source::Members, format::date::members, true, 0, false, true},
    {36, -1, "ListFormat", Source::Members, format::list::members, true, 0, false, true},
    {37, -1, "RelativeTimeFormat", Source::Members, format::relative::members, true, 0, false, true},
    {13, -1, "ByteLengthQueuingStrategy", Source::Members, streams::byte_length_strategy_members, true, 1, true},
    {14, -1, "CountQueuingStrategy", Source::Members, streams::count_strategy_members, true, 1, true},
    {15, -1, "ReadableStream", Source::Members, readable::stream_members, true, 0, true},
    {16, -1, "ReadableStreamDefaultReader", Source::Members, readable::default_reader_members, true, 1, true},
    {17, -1, "ReadableStreamBYOBReader", Source::Members, readable::byob_reader_members, true, 1, true},
    {18, -1, "ReadableStreamDefaultController", Source::Members, readable::default_controller_members, false, 0, true},
    {19, -1, "ReadableByteStreamController", Source::Members, readable::byte_controller_members, false, 0, true},
    {20, -1, "ReadableStreamBYOBRequest", Source::Members, readable::byob_request_members, false, 0, true},
    {21, -1, "ReadableStreamAsyncIterator", Source::Members, readable::async_iterator_members, false, 0, false},
    {22, -1, "Internal", Source::Members, readable::internal_members, false, 0, false},
    {23, -1, "WritableStream", Source::Members, writable::stream_members, true, 0, true},
    {24, -1, "WritableStreamDefaultWriter", Source::Members, writable::writer_members, true, 1, true},
    {25, -1, "WritableStreamDefaultController", Source::Members, writable::controller_members, false, 0, true},
    {26, -1, "TransformStream", Source::Members, streams::transform::stream_members, true, 0, true},
    {27, -1, "TransformStreamDefaultController", Source::Members, streams::transform::controller_members, false, 0,
     true},
    {28, -1, "TextEncoderStream", Source::Members, streams::text::encoder_stream_members, true, 0, true},
    {29, -1, "TextDecoderStream", Source::Members, streams::text::decoder_stream_members, true, 0, true},
}};

// Row by class index.
constexpr std::array<const WebClassDescriptor*, kClassCount> make_rows() {
  // The table stands in build order, not index order, so a position there is no class index:
  // Headers has index 30 but is the fourteenth row. A skipped or repeated index would leave a null
  // slot here.
  std::array<const WebClassDescriptor*, kClassCount> rows{};
  for (const WebClassDescriptor& row : kClassTable) rows[row.index] = &row;
  return rows;
}
// Evaluated at compile time, so a row whose index is kClassCount or more stops the build instead
// of writing past the array.
constexpr std::array<const WebClassDescriptor*, kClassCount> kRows = make_rows();

// Neither writable nor configurable: a script can list a constant but cannot change or delete it.
constexpr int kConstant = JS_PROP_ENUMERABLE;
// Methods can be replaced and deleted but stay out of for...in and Object.keys, while the
// accessors below are enumerable.
constexpr int kMethod = JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE;
constexpr int kAccessor = JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE;

// Every constructor: magic is the class index.
JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv, int magic) noexcept {
  // The lookup gives null for an index outside the table. A row without a constructor, such as
  // AbortSignal, still has a constructor object for instanceof and `prototype`, but using it to
  // make an object throws a TypeError.
  const WebClassDescriptor* row = class_row(static_cast<uint32_t>(magic));
  if (row == nullptr || !row->has_constructor) return JS_ThrowTypeError(ctx, "%s", kIllegalConstructor);
  if (row->source == Source::Members && row->members != nullptr) {
    // The class's own entry gets the arguments unchanged but not the magic, since by now the row
    // is known. It also gets new_target, from which create_web_object can find a subclass's
    // prototype.
    if (JSCFunction* entry = row->members().constructor) return entry(ctx, new_target, argc, argv);
  }
  // Reached when the row says it has a constructor but its member list gives no entry for one.
  const std::string message = fmt::format(fmt::runtime(modules::exports::kNoBuiltin), row->name);
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  return JS_ThrowReferenceError(ctx, "%s", message.c_str());
}

// Takes over `value`, which the engine's define call frees whether or not it succeeds; `atom`
// stays the caller's. Accepting an exception value lets callers pass the result of a JS_New...
// call straight in and test for failure once.
bool define_value(JSContext* ctx, JSValueConst target, JSAtom atom, JSValue value, int flags) {
  if (JS_IsException(value)) return false;
  return JS_DefinePropertyValue(ctx, target, atom, value, flags) >= 0;
}

bool define_named(JSContext* ctx, JSValueConst target, const char* name, JSValue value, int flags) {
  if (JS_IsException(value)) return false;
  return JS_DefinePropertyValueStr(ctx, target, name, value, flags) >= 0;
}

// The static functions made so far in one build: rows that name the same
// entry under the same name share one function object.
struct MadeStatic {
  // Entries are compared by address and names by their text. The name pointer is kept without a
  // copy, so the text must live as long as the list.
  JSCFunction* entry;
  const char* name;
  Held function;
};
using MadeStatics = std::vector<MadeStatic>;

// Gives the caller a reference of its own on both paths, which define_named then consumes. When a
// function is shared, the length of the row that came first stands and the later row's is not
// looked at.
JSValue static_function(JSContext* ctx, const StaticEntry& s, MadeStatics& made) {
  for (const MadeStatic& m : made)
    if (m.entry == s.entry && std::string_view(m.name) == s.name) return JS_DupValue(ctx, m.function.get());
  JSValue function = JS_NewCFunction(ctx, s.entry, s.name, s.length);
  if (JS_IsException(function)) return function;
  // A second reference: the list keeps this one for later rows while the first goes to the caller.
  made.push_back({s.entry, s.name, Held::dup(ctx, function)});
  return function;
}

// Methods and accessors go on the prototype, statics on the constructor, and constants on both. It
// stops at the first failure and leaves the objects half filled, which does no harm because
// build_row has not yet put them in the cache.
bool define_members(JSContext* ctx, const ClassMembers& members, JSValueConst prototype, JSValueConst constructor,
                    MadeStatics& made) {
  for (const MethodEntry& m : members.methods) {
    if (m.kind == MethodKind::Named) {
      if (!define_named(ctx, prototype, m.name, JS_NewCFunction(ctx, m.entry, m.name, m.length), kMethod))
        return false;
      continue;
    }
    const bool iterator = m.kind == MethodKind::Iterator;
    const char* fn_name = iterator ? "[Symbol.iterator]" : "[Symbol.asyncIterator]";
    JSAtom atom = symbol_atom(ctx, iterator ? "iterator" : "asyncIterator");
    if (atom == JS_ATOM_NULL) return false;
    // With a name, the symbol gets the very function already defined under that name, so the two
    // compare equal in script. The named method must therefore stand earlier in the list;
    // otherwise this reads undefined or a parent's method. Without a name, a new function is made.
    const JSValue function = m.name != nullptr ? JS_GetPropertyStr(ctx, prototype, m.name)
                                                : JS_NewCFunction(ctx, m.entry, fn_name, m.length);
    const bool ok = define_value(ctx, prototype, atom, function, kMethod);
    // Freed before the result is tested, so that neither path leaks the atom.
    JS_FreeAtom(ctx, atom);
    if (!ok) return false;
  }
  for (const AccessorEntry& a : members.accessors) {
    JSValue getter = JS_NewCFunction(ctx, a.getter, a.name, 0);
    if (JS_IsException(getter)) return false;
    // Without a setter the property is read-only: an assignment throws in strict mode and is
    // ignored elsewhere.
    JSValue setter = JS_UNDEFINED;
    if (a.setter != nullptr) {
      setter = JS_NewCFunction(ctx, a.setter, a.name, 1);
      if (JS_IsException(setter)) {
        // The getter has not been handed to the engine yet, so it must be freed by hand here.
        // JS_DefinePropertyGetSet below takes over both functions, even when it fails.
        JS_FreeValue(ctx, getter);
        return false;
      }
    }
    JSAtom atom = JS_NewAtom(ctx, a.name);
    const int defined = JS_DefinePropertyGetSet(ctx, prototype, atom, getter, setter, kAccessor);
    JS_FreeAtom(ctx, atom);
    if (defined < 0) return false;
  }
  for (const StaticEntry& s : members.statics)
    if (!define_named(ctx, constructor, s.name, static_function(ctx, s, made), kMethod))
      return false;
  for (const ConstantEntry& c : members.constants) {
    // number_value is called once for each target because each define consumes the value it is
    // given.
    if (!define_named(ctx, constructor, c.name, number_value(ctx, c.value), kConstant) ||
        !define_named(ctx, prototype, c.name, number_value(ctx, c.value), kConstant))
      return false;
  }
  return true;
}

// Works on local handles, so an early return frees what was made, and a row that fails leaves
// undefined in both cache tables.
bool build_row(JSContext* ctx, WebCache& cache, const WebClassDescriptor& row, JSAtom tag, MadeStatics& made) {
  handles::Value prototype(ctx, JS_NewObject(ctx));
  if (prototype.is_exception()) return false;
  // The parent must already be in the cache, so its row has to stand earlier in the table, as Blob
  // (10) does before File (11). A parent that is not built is passed over without an error and the
  // class gets no parent link. The test for a negative parent comes first because -1 cast to
  // size_t would index far outside the array.
  const bool has_parent = row.parent >= 0 && JS_IsObject(cache.prototypes[static_cast<size_t>(row.parent)].get());
  if (has_parent &&
      JS_SetPrototype(ctx, prototype.get(), cache.prototypes[static_cast<size_t>(row.parent)].get()) < 0)
    return false;
  const std::string name(row.name);
  JSCFunctionType entry{};
  // JSCFunctionType is a union of function pointer types: the address is stored as the kind with a
  // magic and passed on as the generic one. `kind` must match, as it tells the engine which
  // signature to call.
  entry.constructor_magic = construct;
  // For the plain constructor kind the engine itself rejects a call without `new`. The other kind
  // lets such a call reach construct, with new_target undefined.
  const JSCFunctionEnum kind = row.callable ? JS_CFUNC_constructor_or_func_magic : JS_CFUNC_constructor_magic;
  handles::Value constructor(ctx, JS_NewCFunction2(ctx, entry.generic, name.c_str(), row.constructor_length, kind,
                                                   static_cast<int>(row.index)));
  if (constructor.is_exception()) return false;
  // Links the pair both ways: `prototype` on the constructor and `constructor` on the prototype.
  if (JS_SetConstructor(ctx, constructor.get(), prototype.get()) < 0) return false;
  // Lets the child constructor inherit the parent's statics, so Object.getPrototypeOf(File) is
  // Blob.
  if (has_parent &&
      JS_SetPrototype(ctx, constructor.get(), cache.constructors[static_cast<size_t>(row.parent)].get()) < 0)
    return false;
  if (row.source == Source::Members && row.members != nullptr &&
      !define_members(ctx, row.members(), prototype.get(), constructor.get(), made))
    return false;
  // Makes Object.prototype.toString give, for example, "[object Headers]". The property is
  // configurable only, so a plain assignment cannot change it.
  if (!define_value(ctx, prototype.get(), tag, handles::new_string(ctx, row.name).release(), JS_PROP_CONFIGURABLE))
    return false;
  // Stored only once every step has succeeded; release hands the references over to the cache.
  cache.prototypes[row.index] = Held(ctx, prototype.release());
  cache.constructors[row.index] = Held(ctx, constructor.release());
  return true;
}

bool build_all(JSContext* ctx, WebCache& cache) {
  JSAtom tag = symbol_atom(ctx, "toStringTag");
  if (tag == JS_ATOM_NULL) return false;
  bool ok = true;
  // Lives across the whole loop, since static functions are shared between rows and not only
  // within one.
  MadeStatics made;
  for (const WebClassDescriptor& row : kClassTable) {
    if (!build_row(ctx, cache, row, tag, made)) {
      ok = false;
      break;
    }
  }
  // The one tag atom serves all the rows, so it is freed after the loop, whether the loop finished
  // or broke off.
  JS_FreeAtom(ctx, tag);
  if (!ok) return false;
  // The snapshot iterators inherit from the engine's iterator prototype.
  handles::Value array(ctx, JS_NewArray(ctx));
  // The engine's iterator prototype is reached by walking up from a real iterator: [].values() has
  // the array iterator prototype, whose own prototype is the one wanted. Its Symbol.iterator
  // method returns `this`, which lets the snapshot iterators be used in for...of.
  handles::Value values = handles::property(ctx, array.get(), "values");
  if (values.is_exception()) return false;
  handles::Value iterator(ctx, JS_Call(ctx, values.get(), array.get(), 0, nullptr));
  if (iterator.is_exception()) return false;
  handles::Value array_iterator_prototype(ctx, JS_GetPrototype(ctx, iterator.get()));
  if (array_iterator_prototype.is_exception()) return false;
  handles::Value iterator_prototype(ctx, JS_GetPrototype(ctx, array_iterator_prototype.get()));
  if (iterator_prototype.is_exception()) return false;
  // Needs the iterator row in the cache, so it can only run after the loop.
  if (JS_SetPrototype(ctx, cache.prototypes[kIteratorClass].get(), iterator_prototype.get()) < 0) return false;
  return true;
}

}  // namespace

// Rows come in build order; to find one by its class index use class_row.
std::span<const WebClassDescriptor> class_table() { return kClassTable; }

// The bound is exclusive: 37 is the last valid index and 38 gives null.
const WebClassDescriptor* class_row(uint32_t index) { return index < kRows.size() ? kRows[index] : nullptr; }

// The result points into the context's state and must not outlive it. Null means that there is no
// state or that this very call's build failed; a later call after a failed build returns the
// cache.
WebCache* ensure_intrinsics(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) {
    JS_ThrowInternalError(ctx, "no context state");
    return nullptr;
  }
  WebCache& cache = st->web;
  // After a build that failed part-way the rows built stay usable; the
  // others hold undefined.
  if (cache.installed) return &cache;
  // Being set this early, it also makes a nested call during the build return the partly filled
  // cache instead of starting a second build.
  cache.installed = true;
  if (!build_all(ctx, cache)) return nullptr;
  return &cache;
}

// The value is borrowed from the cache, so a caller that keeps it must take its own reference. An
// index out of range or a row that was not built gives undefined, not an error.
JsResult<JSValueConst> class_prototype(JSContext* ctx, uint32_t index) {
  WebCache* cache = ensure_intrinsics(ctx);
  if (cache == nullptr) return std::unexpected(Pending{});
  if (index >= kClassCount) return JSValueConst(JS_UNDEFINED);
  return cache->prototypes[index].get();
}

JsResult<Held> create_web_object(JSContext* ctx, JSValueConst new_target, uint32_t index,
                                 std::unique_ptr<native_functions::WebRecord> record) {
  // Owns the prototype read from new_target until the object exists, because `prototype` below
  // only borrows it.
  Held own;
  if (JS_IsObject(new_target)) {
    // For `class X extends Blob`, new_target is X, so the object gets X.prototype. This read can
    // run script, such as a proxy's trap, and may throw; it happens before the object is made.
    auto prototype = get_property(ctx, new_target, "prototype");
    if (!prototype) return std::unexpected(prototype.error());
    if (JS_IsObject(prototype->get())) own = std::move(*prototype);
  }
  JSValueConst prototype = own.get();
  // Taken when native code passes no new_target object, or when its `prototype` is not an object.
  if (!JS_IsObject(prototype)) {
    auto cached = class_prototype(ctx, index);
    if (!cached) return std::unexpected(cached.error());
    prototype = *cached;
  }
  JSValue object = native_functions::new_web_object(ctx, prototype, std::move(record));
  if (JS_IsException(object)) return std::unexpected(Pending{});
  return Held(ctx, object);
}

Pending throw_illegal_invocation(JSContext* ctx, std::string_view type_name) {
  return throw_type_error(ctx, std::string(kIllegalInvocation) + std::string(type_name));
}

// The type name comes first here and the fixed text after it, the other way round from
// throw_illegal_invocation.
Pending throw_used_reentrantly(JSContext* ctx, std::string_view type_name) {
  return throw_type_error(ctx, std::string(type_name) + kUsedReentrantly);
}

// Reads the well-known symbol as a property of the global Symbol. The caller owns the atom and
// must free it with JS_FreeAtom; JS_ATOM_NULL means that no symbol was found.
JSAtom symbol_atom(JSContext* ctx, const char* name) {
  handles::Value global = handles::global_object(ctx);
  handles::Value symbol = handles::property(ctx, global.get(), "Symbol");
  handles::Value value = handles::property(ctx, symbol.get(), name);
  if (value.is_exception() || !JS_IsSymbol(value.get())) return JS_ATOM_NULL;
  return JS_ValueToAtom(ctx, value.get());
}

// Gives 0 for a value that is no web object, for a cell without a record and for one whose borrow
// count is negative, so a caller cannot tell these apart. It reads the type without taking a
// borrow.
uint32_t peek_record_type(JSContext* ctx, JSValueConst value) {
  native_functions::WebObjectCell* cell = native_functions::web_object_cell(ctx, value);
  if (cell == nullptr || !cell->record || cell->borrow < 0) return 0;
  return cell->record->record_type();
}

}  // namespace qel_js::web
