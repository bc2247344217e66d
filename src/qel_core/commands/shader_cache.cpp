/*
 * Hashes shader text and keeps each compile outcome under that hash, so repeated requests skip the
 * compiler; the process-wide compiler query beside it only warns and answers null.
 */
#include "qel_core/commands/shader_cache.h"

#include <atomic>

#include "qel_util/log.h"

namespace qel_core::commands {

std::uint64_t shader_source_hash(std::string_view source) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The unsigned type keeps bytes from 0x80 up from being sign-extended into the high bits of the
  // hash.
  for (unsigned char c : source) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

namespace {
std::atomic<bool> g_compiler_warned{false};
}  // namespace

const ShaderCache::Compiler* shader_compiler() {
  // The atomic exchange lets one thread alone see false, so concurrent first calls still log once.
  if (!g_compiler_warned.exchange(true)) QEL_WARN("qel_core::commands", "{}", kNoCompilerForCrossFade);
  return nullptr;
}

void reset_shader_compiler_warning_for_testing() { g_compiler_warned.store(false); }

CompileResult ShaderCache::compile_cached(std::string_view source) {
  const std::uint64_t hash = shader_source_hash(source);
  if (auto it = entries_.find(hash); it != entries_.end()) {
    if (!it->second.program) return it->second.error;
    // On a hash collision with a compiled entry the text differs, so control falls through to a
    // compile that replaces the entry.
    if (it->second.source == source) return it->second.program;
  }
  if (entries_.size() >= kShaderCacheLimit) entries_.clear();
  ++compiles_;
  CompileResult result = compiler_ ? compiler_(source) : CompileResult(std::string(kNoShaderCompiler));
  Entry entry{.source = std::string(source)};
  if (auto* program = std::get_if<tree::SharedProgram>(&result)) {
    entry.program = *program;
  } else {
    entry.error = std::get<std::string>(result);
  }
  entries_.insert_or_assign(hash, std::move(entry));
  return result;
}

}  // namespace qel_core::commands
