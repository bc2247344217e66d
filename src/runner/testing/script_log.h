// A logger for in-process runs: keeps the records of the listed targets
// from every thread as "LEVEL target: message" lines.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qel_util/log.h"

namespace runner::testing_support {

class ScriptLog : public qel_util::log::Logger {
 public:
  ScriptLog(std::initializer_list<std::string_view> targets) : targets_(targets.begin(), targets.end()) {}
  bool enabled(qel_util::log::Level, std::string_view target) const override {
    return std::find(targets_.begin(), targets_.end(), target) != targets_.end();
  }
  void log(const qel_util::log::Record& r) override {
    std::lock_guard lock(mutex_);
    text_ += std::string(qel_util::log::level_name(r.level)) + " " + std::string(r.target) + ": " +
             std::string(r.message) + "\n";
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::vector<std::string> targets_;
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace runner::testing_support
