// RAII owners of QuickJS handles.
//
// `Value` owns one reference to a script value of a context that outlives it
// (the common case inside an entry). `HeldValue` also owns a reference to the
// context, so native records may keep it across entries; releasing it frees
// the value first and then the context reference. `Context` and `Runtime`
// own their handles; the runtime host frees every held value, then the
// context, then the runtime.
//
// QuickJS is C: none of these types throws, and every callback that the
// module hands to QuickJS is noexcept, so no C++ exception crosses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quickjs.h"

namespace qel_js::inline context::handles {

class Value {
 public:
  Value() = default;
  // Takes over one reference of `value`.
  Value(JSContext* ctx, JSValue value) : ctx_(ctx), value_(value) {}
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  Value(Value&& o) noexcept : ctx_(o.ctx_), value_(std::exchange(o.value_, JS_UNDEFINED)) {}
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      reset();
      ctx_ = o.ctx_;
      value_ = std::exchange(o.value_, JS_UNDEFINED);
    }
    return *this;
  }
  ~Value() { reset(); }

  // A new reference to a borrowed value.
  static Value dup(JSContext* ctx, JSValueConst value) { return Value(ctx, JS_DupValue(ctx, value)); }

  JSValueConst get() const { return value_; }
  JSContext* context() const { return ctx_; }
  bool is_exception() const { return JS_IsException(value_); }
  bool is_undefined() const { return JS_IsUndefined(value_); }
  // Gives the reference up to the caller (for QuickJS calls that take one).
  JSValue release() { return std::exchange(value_, JS_UNDEFINED); }
  // Another reference to the same value.
  Value clone() const { return ctx_ ? dup(ctx_, value_) : Value(); }
  void reset() {
    if (ctx_ != nullptr) JS_FreeValue(ctx_, std::exchange(value_, JS_UNDEFINED));
  }

 private:
  JSContext* ctx_ = nullptr;
  JSValue value_ = JS_UNDEFINED;
};

// Owns one context reference (JS_DupContext / JS_FreeContext).
class Context {
 public:
  Context() = default;
  // Takes over one reference of `ctx`.
  explicit Context(JSContext* ctx) : ctx_(ctx) {}
  Context(const Context& o) : ctx_(o.ctx_ ? JS_DupContext(o.ctx_) : nullptr) {}
  Context& operator=(const Context& o) {
    if (this != &o) *this = Context(o);
    return *this;
  }
  Context(Context&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}
  Context& operator=(Context&& o) noexcept {
    if (this != &o) {
      reset();
      ctx_ = std::exchange(o.ctx_, nullptr);
    }
    return *this;
  }
  ~Context() { reset(); }

  static Context dup(JSContext* ctx) { return Context(JS_DupContext(ctx)); }
  JSContext* get() const { return ctx_; }
  explicit operator bool() const { return ctx_ != nullptr; }
  void reset() {
    if (ctx_ != nullptr) JS_FreeContext(std::exchange(ctx_, nullptr));
  }

 private:
  JSContext* ctx_ = nullptr;
};

// A script value kept by native code: the value and a reference to its
// context, released in that order.
class HeldValue {
 public:
  HeldValue() = default;
  // Takes over one reference of `value`.
  HeldValue(JSContext* ctx, JSValue value) : context_(Context::dup(ctx)), value_(ctx, value) {}
  explicit HeldValue(Value value)
      : context_(value.context() ? Context::dup(value.context()) : Context()), value_(std::move(value)) {}
  HeldValue(HeldValue&&) noexcept = default;
  HeldValue& operator=(HeldValue&& o) noexcept {
    if (this != &o) {
      reset();
      context_ = std::move(o.context_);
      value_ = std::move(o.value_);
    }
    return *this;
  }
  ~HeldValue() { reset(); }

  static HeldValue dup(JSContext* ctx, JSValueConst value) { return HeldValue(ctx, JS_DupValue(ctx, value)); }

  JSValueConst get() const { return value_.get(); }
  JSContext* context() const { return context_.get(); }
  // The runtime that made the value (its identity).
  JSRuntime* runtime() const { return context_ ? JS_GetRuntime(context_.get()) : nullptr; }
  explicit operator bool() const { return static_cast<bool>(context_); }
  void reset() {
    value_.reset();
    context_.reset();
  }

 private:
  // Declared first so that it is destroyed last.
  Context context_;
  Value value_;
};

// One reference to a script value, released at runtime level: finalizers,
// mark hooks and the reactive runtime see no context. The context pointer
// (not counted) is kept for comparisons and for calls made while it lives;
// native records of script objects hold their values in this form, so they
// keep no context alive.
class ScriptValue {
 public:
  ScriptValue() = default;
  // Takes over one reference of `value`.
  ScriptValue(JSContext* ctx, JSValue value) : ctx_(ctx), rt_(JS_GetRuntime(ctx)), value_(value) {}
  ScriptValue(const ScriptValue&) = delete;
  ScriptValue& operator=(const ScriptValue&) = delete;
  ScriptValue(ScriptValue&& o) noexcept : ctx_(o.ctx_), rt_(o.rt_), value_(std::exchange(o.value_, JS_UNDEFINED)) {}
  ScriptValue& operator=(ScriptValue&& o) noexcept {
    if (this != &o) {
      // The new value is stored before the old one is released: releasing
      // it may run a finalizer that reads this cell.
      JSRuntime* old_rt = rt_;
      JSValue old = value_;
      ctx_ = o.ctx_;
      rt_ = o.rt_;
      value_ = std::exchange(o.value_, JS_UNDEFINED);
      if (old_rt != nullptr) JS_FreeValueRT(old_rt, old);
    }
    return *this;
  }
  ~ScriptValue() {
    if (rt_ != nullptr) JS_FreeValueRT(rt_, value_);
  }

  // A new reference to a borrowed value.
  static ScriptValue dup(JSContext* ctx, JSValueConst value) { return ScriptValue(ctx, JS_DupValue(ctx, value)); }
  ScriptValue clone() const { return ctx_ ? dup(ctx_, value_) : ScriptValue(); }
  // Gives the reference up to the caller (for QuickJS calls that take one).
  JSValue release() {
    rt_ = nullptr;
    return std::exchange(value_, JS_UNDEFINED);
  }

  JSValueConst get() const { return value_; }
  JSContext* context() const { return ctx_; }
  // Reports the value to the collector (mark hooks).
  void mark(JSRuntime* rt, JS_MarkFunc* mark_func) const { JS_MarkValue(rt, value_, mark_func); }

 private:
  JSContext* ctx_ = nullptr;
  JSRuntime* rt_ = nullptr;
  JSValue value_ = JS_UNDEFINED;
};

// Owns a runtime; JS_FreeRuntime runs when it goes. Every context and value
// of the runtime must be gone by then.
class Runtime {
 public:
  Runtime() = default;
  explicit Runtime(JSRuntime* rt) : rt_(rt) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  Runtime(Runtime&& o) noexcept : rt_(std::exchange(o.rt_, nullptr)) {}
  Runtime& operator=(Runtime&& o) noexcept {
    if (this != &o) {
      reset();
      rt_ = std::exchange(o.rt_, nullptr);
    }
    return *this;
  }
  ~Runtime() { reset(); }
  JSRuntime* get() const { return rt_; }
  explicit operator bool() const { return rt_ != nullptr; }
  void reset() {
    if (rt_ != nullptr) JS_FreeRuntime(std::exchange(rt_, nullptr));
  }

 private:
  JSRuntime* rt_ = nullptr;
};

// The engine writes a string that holds a lone UTF-16 surrogate as the
// three bytes ED A0-BF 80-BF, which are not UTF-8. Each such triple becomes
// one U+FFFD (EF BF BD), and any other invalid sequence one U+FFFD per
// maximal subpart, so what leaves the engine is always valid UTF-8.
std::string repair_script_utf8(std::string_view bytes);

// A UTF-8 view of a script string (or of any value, converted as String()
// does). Empty optional-like state when the conversion threw (the exception
// stays pending). Valid text is read in the engine's buffer, so `str()`
// copies it once; text with lone surrogates is repaired into a copy.
class CString {
 public:
  CString(JSContext* ctx, JSValueConst value) : ctx_(ctx) {
    size_t len = 0;
    const char* text = JS_ToCStringLen(ctx, &len, value);
    adopt(text, len);
  }
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;
  ~CString() {
    if (ptr_ != nullptr) JS_FreeCString(ctx_, ptr_);
  }
  bool ok() const { return ptr_ != nullptr; }
  std::string_view view() const {
    if (repaired_) return *repaired_;
    return ptr_ ? std::string_view(ptr_, len_) : std::string_view();
  }
  std::string str() const { return std::string(view()); }

 protected:
  explicit CString(JSContext* ctx) : ctx_(ctx) {}
  void adopt(const char* ptr, size_t len) {
    ptr_ = ptr;
    len_ = len;
    repair();
  }

 private:
  void repair();

  JSContext* ctx_;
  const char* ptr_ = nullptr;
  size_t len_ = 0;
  std::optional<std::string> repaired_;
};

// A property key's text, with its full length (a key holding NUL is not
// cut) and repaired like a string. Not ok, with the exception pending, when
// the engine cannot convert it.
class AtomText : public CString {
 public:
  AtomText(JSContext* ctx, JSAtom atom) : CString(ctx) {
    size_t len = 0;
    const char* text = JS_AtomToCStringLen(ctx, &len, atom);
    adopt(text, len);
  }
};

// The property list that JS_GetOwnPropertyNames hands out, freed with it:
//   PropertyList props{ctx};
//   JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, object, flags);
struct PropertyList {
  JSContext* ctx;
  JSPropertyEnum* tab = nullptr;
  uint32_t len = 0;
  ~PropertyList() {
    if (tab != nullptr) JS_FreePropertyEnum(ctx, tab, len);
  }
};

// Common helpers.
inline Value global_object(JSContext* ctx) { return Value(ctx, JS_GetGlobalObject(ctx)); }
inline Value property(JSContext* ctx, JSValueConst object, const char* name) {
  return Value(ctx, JS_GetPropertyStr(ctx, object, name));
}
inline Value take_exception(JSContext* ctx) { return Value(ctx, JS_GetException(ctx)); }
inline Value new_string(JSContext* ctx, std::string_view text) {
  return Value(ctx, JS_NewStringLen(ctx, text.data(), text.size()));
}

// A value's tag for telling kinds of values apart, with a rope (the form in
// which the engine keeps a long string made by concatenation) given as
// JS_TAG_STRING: every reader that tells a string by its tag goes through
// this, so that a rope is taken for the string it is.
inline int32_t kind_tag(JSValueConst value) {
  const int32_t tag = JS_VALUE_GET_NORM_TAG(value);
  return tag == JS_TAG_STRING_ROPE ? JS_TAG_STRING : tag;
}

}  // namespace qel_js::context::handles
