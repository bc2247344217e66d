#include "qel_util/heap_growth.h"

#include <malloc.h>

#include <atomic>

namespace qel_util::heap_growth {
namespace {

std::atomic<bool> widened{false};

}  // namespace

void begin_start_up_growth() {
  if (mallopt(M_TOP_PAD, static_cast<int>(kStartUpStep)) == 1) widened.store(true);
}

void end_start_up_growth() {
  if (widened.exchange(false)) (void)mallopt(M_TOP_PAD, static_cast<int>(kDefaultStep));
}

bool in_start_up_growth() { return widened.load(); }

}  // namespace qel_util::heap_growth
