// The native record of the script class `Context`: a context object holds
// one script value, its default value (what reading it answers when no
// provider is found). The class is registered with the element classes;
// its finalizer and mark function are installed from here.
#pragma once

#include "quickjs.h"

namespace qel_js::inline context::context_objects {

struct ContextRecord {
  JSValue default_value = JS_UNDEFINED;
};

JSClassFinalizer* finalizer();
JSClassGCMark* mark();

// A new Context object holding a new reference to `default_value`, or the
// exception marker.
JSValue make(JSContext* ctx, JSValueConst default_value);
// The record of a Context object; null for any other value.
ContextRecord* record_of(JSContext* ctx, JSValueConst value);
// Gives `target`'s record a new reference to `source`'s default value
// (releasing its old one). False, changing nothing, unless both are Context
// objects.
bool copy_default(JSContext* ctx, JSValueConst target, JSValueConst source);

}  // namespace qel_js::context::context_objects
