// The engine refuses bytecode made for another engine, and the package
// verifier keeps a package's bytecode only when its header names this
// engine: both must name the same one.
#include "qel_engine/engine/engine.h"
#include "qel_package/package/runtime.h"

static_assert(qel_engine::engine::kBytecodeTag == qel_package::package::kBytecodeTag,
              "the package verifier and the engine name different bytecode");
