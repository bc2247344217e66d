// The script value host: how native code reads the script values it is given
// and makes new ones, without touching engine values directly.
//
// A `ScriptValueHost` works within one `JsHostFrame`: one native call (its
// arguments, `this`, new.target) or one callback reply. Values passed in are
// borrowed; values returned are owned by the caller (handles::Value). An
// operation that can fail gives its result or an error text; when the
// failure is a script exception the text is kJsExceptionThrown, the
// exception stays pending and the frame's exception flag is set, so the
// native-function trampoline lets the script exception propagate.
//
// The frame's entry budget counts what the reading operations read (array
// lengths, properties, keys, iterated items); past 1,048,576 they fail with
// kTooManyEntries. It protects native decoders from huge or endless values.
//
// Operations here: the readers (kind ... describe), style decoding, the
// node and animated value lookups, animated values, the plain makers
// (undefined ... from_json), signals and the ambient environment. Classes,
// callbacks, native functions, cleanups, files, blobs, blob URLs and
// spawning come with the bindings that own them.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_core/element/value_host.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/context/handles.h"
#include "qel_js/web/byte_source.h"
#include "qel_util/json.h"
#include "quickjs.h"

namespace qel_js::inline context::callbacks {
class CallTarget;
}
namespace qel_js::inline context::native_functions {
class NativeObject;
class NativeFuture;
}

namespace qel_js::inline context::value_host {

class CleanupHandle;  // value_host_calls.h

inline constexpr const char* kJsExceptionThrown = "a JS exception was thrown";
inline constexpr const char* kTooManyEntries = "the value has more than {} entries";
inline constexpr uint64_t kMaxEntries = 1'048'576;
inline constexpr const char* kNotIterable = "value is not iterable";
inline constexpr const char* kIteratorNotObject = "iterator is not an object";
inline constexpr const char* kIteratorResultNotObject = "iterator result is not an object";
// 1970-01-01 as a Windows file time.
inline constexpr uint64_t kUnixEpochFileTime = 116'444'736'000'000'000;

template <class T>
using HostResult = std::expected<T, std::string>;

// The kinds and classes of the core's value host interface: symbols and
// big integers are `Other`, plain objects `Plain`.
using qel_core::element::ObjectClass;
using qel_core::element::ValueKind;

struct ObjectClassInfo {
  ObjectClass kind = ObjectClass::Plain;
  std::string name;  // for typed arrays and DataView
  friend bool operator==(const ObjectClassInfo&, const ObjectClassInfo&) = default;
};

// An item of the list readers; holds no script value.
struct HostDate {
  double ms = 0;
  friend bool operator==(const HostDate&, const HostDate&) = default;
};
using HostPrimitive = std::variant<std::monostate, bool, double, std::string, HostDate>;

struct JsHostFrame {
  JSContext* ctx = nullptr;
  int argc = 0;
  JSValueConst* argv = nullptr;
  JSValueConst this_value = JS_UNDEFINED;
  JSValueConst new_target = JS_UNDEFINED;
  uint64_t entry_budget = 0;  // saturating
  bool exception = false;
};

class ScriptValueHost {
 public:
  explicit ScriptValueHost(JsHostFrame& frame) : f_(frame) {}

  // 0 to 18: reading.
  ValueKind kind(JSValueConst v) const;
  std::optional<bool> as_bool(JSValueConst v) const;
  std::optional<double> as_number(JSValueConst v) const;
  std::optional<std::string> as_string(JSValueConst v) const;
  std::optional<std::vector<uint8_t>> as_uint8_bytes(JSValueConst v) const;
  HostResult<std::optional<uint64_t>> array_length(JSValueConst v);
  HostResult<handles::Value> element(JSValueConst v, uint32_t index);
  HostResult<handles::Value> property(JSValueConst v, std::string_view name);
  HostResult<std::vector<std::string>> own_keys(JSValueConst v);
  std::optional<double> as_date(JSValueConst v) const;
  HostResult<std::optional<std::vector<HostPrimitive>>> array_items(JSValueConst v);
  HostResult<std::vector<std::pair<std::string, HostPrimitive>>> object_entries(JSValueConst v);
  std::optional<ObjectClassInfo> object_class(JSValueConst v) const;
  bool same_value(JSValueConst a, JSValueConst b) const;
  std::optional<std::vector<uint8_t>> buffer_bytes(JSValueConst v) const;
  HostResult<std::optional<std::vector<handles::Value>>> iterate(JSValueConst v);
  HostResult<handles::Value> invoke_method(JSValueConst v, std::string_view name,
                                           const std::vector<JSValueConst>& args);
  HostResult<qel_util::JsonValue> to_json(JSValueConst v);
  std::string describe(JSValueConst v) const;

  // 19: a style object's declarations; its warnings go to the context's
  // sink (each distinct text logged once).
  HostResult<qel_core::messages::StyleDeclarations> decode_style(JSValueConst v);

  // 20 to 23: nodes and animated values. An animated value is an
  // `AnimatedNode` of kind value (animated/classes.h); its `__av` property
  // holds the id for the style and prop decoders. Its finalizer queues the
  // release of the id as a deferred animation operation.
  std::optional<uint32_t> node_id_of(JSValueConst v) const;
  handles::Value node_for_id(uint32_t id) const;
  std::optional<uint32_t> animated_id_of(JSValueConst v) const;
  HostResult<handles::Value> make_animated(uint32_t id, uint64_t payload0, uint64_t payload1);

  // 27 to 38: freeing and plain making.
  void free_value(handles::Value v) const { v.reset(); }
  handles::Value make_undefined() const { return handles::Value(f_.ctx, JS_UNDEFINED); }
  handles::Value make_null() const { return handles::Value(f_.ctx, JS_NULL); }
  handles::Value make_bool(bool b) const { return handles::Value(f_.ctx, JS_NewBool(f_.ctx, b)); }
  // An integer value when the number reads back bit for bit from its 32-bit
  // conversion, else a float (so -0 stays a float).
  handles::Value make_number(double x) const;
  HostResult<handles::Value> make_string(std::string_view text);
  HostResult<handles::Value> make_bytes(std::span<const uint8_t> bytes);
  HostResult<handles::Value> make_bytes(const std::vector<uint8_t>& bytes) {
    return make_bytes(std::span<const uint8_t>(bytes));
  }
  HostResult<handles::Value> make_date(double ms);
  HostResult<handles::Value> make_array(std::vector<handles::Value> values);
  HostResult<handles::Value> make_object();
  HostResult<void> set_property(JSValueConst object, std::string_view name, handles::Value value);
  handles::Value from_json(const qel_util::JsonValue& value) const;

  // 39, 40: a File or a Blob over a byte source. A File's last-modified
  // time comes from `modified` (a Windows file time, 100 ns units since
  // 1601) when it lies after 1970-01-01, else from the host's clock, in
  // whole milliseconds since 1970.
  HostResult<handles::Value> make_file(web::blob::SourceRef source, std::string_view type, std::string_view name,
                                       std::optional<uint64_t> modified);
  HostResult<handles::Value> make_blob(web::blob::SourceRef source, std::string_view type);

  // 42: a Signal holding `v` and its setter, a native function that writes
  // its first argument (undefined when none) and answers true, or answers
  // false once the signal's node is gone.
  HostResult<std::pair<handles::Value, handles::Value>> make_signal(JSValueConst v);

  // 25, 26, 41, 43, 46, 50: callback handles, native functions, wrappers of
  // native objects and cleanups (value_host_calls.h / .cpp).
  std::shared_ptr<callbacks::CallTarget> callback_of(JSValueConst v) const;
  std::shared_ptr<callbacks::CallTarget> hold_value(JSValueConst v) const;
  HostResult<handles::Value> make_function(std::function<void(ScriptValueHost&)> callable);
  HostResult<handles::Value> wrap_object(std::shared_ptr<native_functions::NativeObject> object);
  HostResult<handles::Value> wrap_constructed(std::shared_ptr<native_functions::NativeObject> object);
  CleanupHandle on_cleanup(std::move_only_function<void()> callable);
  // 48: queues `future` to be spawned on the engine executor in command
  // order, with no promise; when it cannot be queued, it is dropped and the
  // pending exception taken and freed.
  void spawn(std::unique_ptr<native_functions::NativeFuture> future);
  // 24: the native object of a wrapper (value_host_calls.cpp).
  std::shared_ptr<native_functions::NativeObject> native_object_of(JSValueConst v) const;
  // "a {class name}" for a wrapper of a native class instance, else empty
  // (what `describe` shows for such objects).
  std::string wrapper_description(JSValueConst v) const;

  // 44, 45.
  handles::Value argument(uint64_t index) const;
  handles::Value this_value() const { return handles::Value::dup(f_.ctx, f_.this_value); }

  // 47: a copy of the ambient environment; fails before the core has set it.
  HostResult<qel_core::ambient::AmbientEnvironment> ambient() const;

  // 49: the byte source of a registered `blob:` URL (its fragment ignored),
  // or none.
  web::blob::SharedByteSource blob_url_source(std::string_view url) const;

  JsHostFrame& frame() { return f_; }

 private:
  std::string thrown();
  std::optional<std::string> charge(uint64_t n);
  HostPrimitive to_host_primitive(JSValueConst v) const;
  JsHostFrame& f_;
};

}  // namespace qel_js::context::value_host
