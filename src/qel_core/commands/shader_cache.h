// The shader cache: compiled programs and compile errors by a hash of their
// source text, at most 64 entries, emptied whole when a miss finds it full.
// This build has no shader compiler: every compile ends in one fixed
// message, which the cache keeps like any error, so a failing source is
// compiled once per cache lifetime.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "qel_core/tree/prop_records.h"

namespace qel_core::commands {

inline constexpr std::size_t kShaderCacheLimit = 64;
inline constexpr std::string_view kNoShaderCompiler =
    "this build has no shader compiler, as the platform package was built without shaders";
static_assert(kNoShaderCompiler.size() == 84);

// A compiled program, or the compiler's message.
using CompileResult = std::variant<tree::SharedProgram, std::string>;

class ShaderCache {
 public:
  // The cached outcome for the text, compiling on a miss. A compiled entry
  // counts only for the same text; an error entry for its hash.
  CompileResult compile_cached(std::string_view source);
  std::size_t size() const { return entries_.size(); }
  // What compiles a source on a miss; by default the build's missing
  // compiler, whose outcome is the fixed message.
  using Compiler = std::function<CompileResult(std::string_view)>;
  void set_compiler(Compiler compiler) { compiler_ = std::move(compiler); }
  // How many compiles ran (misses).
  std::uint64_t compiles() const { return compiles_; }

 private:
  struct Entry {
    tree::SharedProgram program;
    std::string source;
    std::string error;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t compiles_ = 0;
  Compiler compiler_;
};

// The process-wide shader compiler that cross-fades ask for: none in this
// build. The first call of the process logs one warning (log target
// `qel_core::commands`); every call answers none.
inline constexpr std::string_view kNoCompilerForCrossFade =
    "the cross-fade: this build has no shader compiler (the platform layer was built with its shader feature "
    "switched off)";
const ShaderCache::Compiler* shader_compiler();
// Lets the next shader_compiler() call warn again.
void reset_shader_compiler_warning_for_testing();

// The fixed 64-bit hash of a source text (FNV-1a).
std::uint64_t shader_source_hash(std::string_view source);

}  // namespace qel_core::commands
