#include "qel_util/thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qel_util::thread {
namespace {

constexpr std::string_view kMainName = "main";
constexpr std::string_view kUnnamed = "<unnamed>";
constexpr size_t kOsNameLength = 15;
constexpr size_t kSignalStackSize = 64 * 1024;

// The name lives in plain thread-local bytes, not a std::string, so that the
// fatal-signal handler can read it: trivial thread-locals need neither
// allocation nor registration on first use.
thread_local char t_name[kNameCapacity];
thread_local size_t t_name_length = 0;
thread_local bool t_named = false;

// A thread's alternate signal stack, so that the fatal-signal handler runs
// even when the thread's own stack has overflowed. The page below it stays
// inaccessible, so that a handler overflowing it faults instead of writing
// over whatever lies there. Freed when the thread ends.
class SignalStack {
 public:
  SignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    const size_t guard = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* base = ::mmap(nullptr, guard + kSignalStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return;
    ::mprotect(base, guard, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(base) + guard;
    stack.ss_size = kSignalStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(base, guard + kSignalStackSize);
      return;
    }
    base_ = base;
    length_ = guard + kSignalStackSize;
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;
  ~SignalStack() {
    if (base_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(base_, length_);
  }

 private:
  void* base_ = nullptr;
  size_t length_ = 0;
};

void ensure_signal_stack() {
  static thread_local SignalStack stack;
}

}  // namespace

void set_current_name(std::string_view name) {
  t_name_length = std::min(name.size(), kNameCapacity);
  std::memcpy(t_name, name.data(), t_name_length);
  t_named = true;
  ensure_signal_stack();
  char os_name[kOsNameLength + 1] = {};
  std::memcpy(os_name, name.data(), std::min(name.size(), kOsNameLength));
  pthread_setname_np(pthread_self(), os_name);
}

bool is_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

std::string_view current_name_view() noexcept {
  if (t_named) return std::string_view(t_name, t_name_length);
  return is_main_thread() ? kMainName : kUnnamed;
}

std::string current_name() { return std::string(current_name_view()); }

namespace {

struct Started {
  std::string name;
  Body body;
};

void* run_started(void* raw) {
  std::unique_ptr<Started> started(static_cast<Started*>(raw));
  set_current_name(started->name);
  started->body();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> start_detached(const std::string& name, size_t stack_size, Body body) {
  auto started = std::make_unique<Started>(Started{name, std::move(body)});
  pthread_attr_t attributes;
  int e = pthread_attr_init(&attributes);
  if (e != 0) return std::unexpected(std::string(std::strerror(e)));
  e = pthread_attr_setstacksize(&attributes, stack_size);
  if (e == 0) e = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (e == 0) e = pthread_create(&thread, &attributes, run_started, started.get());
  pthread_attr_destroy(&attributes);
  if (e != 0) return std::unexpected(std::string(std::strerror(e)));
  (void)started.release();  // the thread owns it now
  return {};
}

}  // namespace qel_util::thread
