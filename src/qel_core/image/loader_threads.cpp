#include "qel_core/image/loader_threads.h"

#include <cstring>
#include <memory>

#include <pthread.h>

#include <fmt/format.h>

#include "os/env/env.h"
#include "qel_util/log.h"

namespace qel_core::image {
namespace {

struct Started {
  std::string name;
  ThreadBody body;
};

void* run_started(void* raw) {
  std::unique_ptr<Started> started(static_cast<Started*>(raw));
  os::env::name_thread(started->name);
  started->body();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> start_system_thread(const std::string& name, ThreadBody body) {
  auto started = std::make_unique<Started>(Started{name, std::move(body)});
  pthread_attr_t attributes;
  int e = pthread_attr_init(&attributes);
  if (e != 0) return std::unexpected(std::string(std::strerror(e)));
  e = pthread_attr_setstacksize(&attributes, kLoaderStackSize);
  if (e == 0) e = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (e == 0) e = pthread_create(&thread, &attributes, run_started, started.get());
  pthread_attr_destroy(&attributes);
  if (e != 0) return std::unexpected(std::string(std::strerror(e)));
  (void)started.release();  // the thread owns it now
  return {};
}

unsigned start_loader_threads(const ThreadStarter& starter, std::string_view prefix, unsigned count,
                              const std::function<ThreadBody(unsigned)>& body_for) {
  unsigned started = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::string name = fmt::format("{}{}", prefix, i);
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
