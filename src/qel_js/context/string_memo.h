// StringMemo: what a native last read from one string argument.
//
// Some natives read a name from a string argument on every call (an
// element's tag, a prop's name), and a script mostly passes the same
// literal each time, for which the engine hands out the one string it
// made for the literal. The memo keeps a reference to the last string it
// was given and what its text was read as: a string's text never changes
// once the string is made, so while the memo holds the string the same
// string (the same address) reads the same, and the reference keeps that
// address from being given to another string. Any other string is read
// from its text as before.
#pragma once

#include <cstdint>
#include <optional>

#include <quickjs.h>

#include "qel_js/context/handles.h"

namespace qel_js::inline context {

class StringMemo {
 public:
  // What `value` was read as, when it is the kept string.
  std::optional<uint8_t> find(JSValueConst value) const {
    if (JS_VALUE_GET_TAG(value) != JS_TAG_STRING || !kept_) return std::nullopt;
    if (JS_VALUE_GET_PTR(value) != JS_VALUE_GET_PTR(kept_.get())) return std::nullopt;
    return meaning_;
  }
  // Keeps `value` (a string) as read as `meaning`.
  void keep(JSContext* ctx, JSValueConst value, uint8_t meaning) {
    if (JS_VALUE_GET_TAG(value) != JS_TAG_STRING) return;
    kept_ = handles::HeldValue::dup(ctx, value);
    meaning_ = meaning;
  }
  void reset() { kept_.reset(); }

 private:
  handles::HeldValue kept_;
  uint8_t meaning_ = 0;
};

}  // namespace qel_js::context
