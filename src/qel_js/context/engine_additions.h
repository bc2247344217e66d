// The functions this build adds to the script engine: the patches of
// cmake/quickjs/ define them in the engine's quickjs.c, whose header is the
// package's and does not declare them (cmake/README.md, "Changes to the
// engine's sources").
#pragma once

#include "quickjs.h"

extern "C" {

// Marks `obj`, a shared intrinsic the context's set-up has frozen: an
// assignment to an object that inherits one of its read-only data
// properties defines that name on the object instead of failing, as it
// would if the property were writable. The intrinsic itself still refuses.
void JS_SetFrozenIntrinsic(JSContext* ctx, JSValueConst obj);

// Releases the WeakRef targets that creating or dereferencing a WeakRef
// kept alive: called where a job ends (the job queue drained), so a target
// lives at least until then and may be collected after.
void JS_ClearKeptObjects(JSRuntime* rt);

}
