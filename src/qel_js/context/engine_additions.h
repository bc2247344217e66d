// The functions this build adds to the script engine: the patches of
// cmake/quickjs/ define them in the engine's quickjs.c, whose header is the
// package's and does not declare them (cmake/README.md, "Changes to the
// engine's sources").
#pragma once

#include "quickjs.h"

extern "C" {

// Freezes `obj` as a shared intrinsic: an assignment to an object that
// inherits one of its data properties that only this freeze made read-only
// defines that name on the object instead of failing, as it did before the
// freeze. The intrinsic itself refuses ("Cannot assign to read only
// property 'NAME'"), and the properties that were read-only already keep
// refusing on inheriting objects too. -1 with an exception pending when
// it fails.
int JS_FreezeIntrinsic(JSContext* ctx, JSValueConst obj);

// Releases the WeakRef targets that creating or dereferencing a WeakRef
// kept alive: called where a job ends (the job queue drained), so a target
// lives at least until then and may be collected after.
void JS_ClearKeptObjects(JSRuntime* rt);

}
