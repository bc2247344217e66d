// The script sources of the node-compatible modules that the runtime builds
// itself: `path` (POSIX rules) and the Buffer class (a Uint8Array subclass). Each factory is one
// expression: called with an object of native helpers it answers what it
// builds (node_modules.h makes and caches the values).
#pragma once

#include <string_view>

namespace qel_js::standard::node_sources {

// A module source: `export` statements only, no imports.
extern const std::string_view kPathModule;
// (native) => Buffer; native: encode(text) -> Uint8Array of UTF-8,
// decode(bytes, start, end) -> text (invalid sequences as U+FFFD).
extern const std::string_view kBufferFactory;
inline constexpr const char* kBufferFileName = "<buffer>";

}  // namespace qel_js::standard::node_sources
