/*
 * Keeps the counter in a thread-local behind one accessor that returns a reference, so reading and
 * raising act on the calling thread's own value.
 */
#include "qel_platform_windows/render/settings_generation.h"

namespace qel_platform_windows::render {

namespace {

std::uint64_t& generation_slot() {
  thread_local std::uint64_t generation = 1;
  return generation;
}

}  // namespace

std::uint64_t settings_generation() { return generation_slot(); }

void advance_settings_generation() { ++generation_slot(); }

}  // namespace qel_platform_windows::render
