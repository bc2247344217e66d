// The runtime's own scripts that every context start runs (the hardening
// prelude, the Buffer factory), compiled to the
// engine's bytecode when the project is built (tools/script_bytecode). A
// start reads the bytecode instead of parsing the text: the parser's code
// and its working memory stay out of the start. Each is a global script,
// compiled strict, with its file name, line numbers and text kept, so that
// it runs, reports errors and prints its functions as the text would.
#pragma once

#include <cstdint>
#include <span>

#include "qel_js/context/handles.h"
#include "qel_util/error.h"

namespace qel_js::host::compiled_scripts {

extern const std::span<const uint8_t> kPrelude;
extern const std::span<const uint8_t> kBufferFactory;

}  // namespace qel_js::host::compiled_scripts

namespace qel_js::host {

// Runs a compiled script as `evaluate` (host.h) runs its text: the script's
// completion value, or the exception value when reading or running it
// throws.
qel_util::Result<handles::Value> evaluate_compiled(JSContext* ctx, std::span<const uint8_t> bytecode);

}  // namespace qel_js::host
