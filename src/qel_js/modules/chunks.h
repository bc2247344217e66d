// Bundle chunk import: split builds import their chunks on demand.
//
// Compiled code calls the global `__qel_import(id, ids)` with a chunk's id
// and, optionally, the ids of the chunks it needs as well; it answers a
// promise of the chunk module's namespace. The script side does not read
// the bundle: it records which chunks are missing (the requested list that
// the engine takes after each entry), the engine loads them and reports
// each outcome (`chunk_result`): a delivered chunk goes into the context's
// chunk table, where the module loader finds it; a failure rejects every
// import that needs it. An import starts, as an engine job that loads the
// module, once all its chunks are available: "bundle.js", compiled
// (loaded set) or delivered (chunk table).
//
// Engine thread only, inside the runtime lock.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_js/modules/loader.h"
#include "quickjs.h"

namespace qel_js::host {
struct JsHost;
}

namespace qel_js::modules::chunks {

inline constexpr const char* kNotAChunk = "'{}' is not a chunk of this app";
inline constexpr const char* kChunkFailedFor = "could not load chunk '{}' (for '{}'): {}";
inline constexpr const char* kChunkFailed = "could not load chunk '{}': {}";
inline constexpr const char* kBadChunkId = "bad chunk id";
inline constexpr const char* kMainModule = "bundle.js";
inline constexpr const char* kImportName = "__qel_import";

// A chunk id: ends with ".js" after at least one character, does not begin
// with ".", holds no control character and none of / \ : ? # %.
bool is_valid_chunk_id(std::string_view id);
bool is_available(const modules::loader::ModuleTable& table, std::string_view id);

// Installs `__qel_import` (length 2) on the global object.
bool install_import(JSContext* ctx, JSValueConst global);

// Starts every pending import whose chunks are all available.
void flush_pending_imports(JSContext* ctx);

// The requested chunk ids, taken (the engine asks its host for each).
std::vector<std::string> take_requested(JSContext* ctx);

// A delivered chunk (inside an entry): stored unless already loaded, then
// the waiting imports are flushed.
void deliver_chunk(JSContext* ctx, std::string id, modules::loader::ChunkSource chunk);

// The outcome of loading a requested chunk: its contents, or the reason it
// could not be loaded (which rejects the imports that need it). Runs in a
// full entry.
using ChunkResult = std::variant<modules::loader::ChunkSource, std::string>;
void chunk_result(host::JsHost& host, std::string id, ChunkResult result);

}  // namespace qel_js::modules::chunks
