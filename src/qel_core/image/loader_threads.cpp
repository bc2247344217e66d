/*
 * Starts numbered worker threads one by one and counts the starts that succeed; a failed start
 * leaves a gap in the numbering, since names follow the index and not the count.
 */
#include "qel_core/image/loader_threads.h"

#include <fmt/format.h>

#include "qel_util/log.h"

namespace qel_core::image {

std::expected<void, std::string> start_system_thread(const std::string& name, ThreadBody body) {
  return qel_util::thread::start_detached(name, kLoaderStackSize, std::move(body));
}

unsigned start_loader_threads(const ThreadStarter& starter, std::string_view prefix, unsigned count,
                              const std::function<ThreadBody(unsigned)>& body_for) {
  unsigned started = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::string name = fmt::format("{}{}", prefix, i);
    // An empty starter means the system's. body_for is called for each index, also for one whose
    // start then fails.
    std::expected<void, std::string> done =
        starter ? starter(name, body_for(i)) : start_system_thread(name, body_for(i));
    if (done) {
      ++started;
    } else {
      QEL_ERROR(kLoaderLogTarget, kCannotStartThread, done.error());
    }
  }
  return started;
}

}  // namespace qel_core::image
