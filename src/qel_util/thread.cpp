#include "qel_util/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qel_util::thread {
namespace {
thread_local std::string t_name;
thread_local bool t_named = false;
}  // namespace

void set_current_name(std::string_view name) {
  t_name.assign(name);
  t_named = true;
  std::string os_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), os_name.c_str());
}

bool is_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

std::string current_name() {
  if (t_named) return t_name;
  return is_main_thread() ? "main" : "<unnamed>";
}

}  // namespace qel_util::thread
