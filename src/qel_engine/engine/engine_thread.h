// The handle of a started engine thread, apart from the engine's state so
// that the UI side can hold one without parsing the engine.
#pragma once

#include "qel_util/error.h"

namespace qel_engine::engine {

struct EngineStart;

// A started engine thread, joined by `join`.
class EngineThread {
 public:
  EngineThread() = default;
  EngineThread(EngineThread&& other) noexcept;
  EngineThread& operator=(EngineThread&& other) noexcept;
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;
  // Joins a thread still running.
  ~EngineThread();
  bool joinable() const { return started_; }
  void join();
  // Joins the thread when it has already ended, without waiting; true when
  // there is no thread left to join.
  bool try_join();

 private:
  friend qel_util::Result<EngineThread> start_engine_thread(EngineStart start);
  unsigned long handle_ = 0;
  bool started_ = false;
};

}  // namespace qel_engine::engine
