// The log records of one target (or of all, with an empty target) up to a
// level, as "message" lines, installed as the process's logger while it
// lives.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qel_util/log.h"

namespace qel_platform_windows::testing {

class LogLines : public qel_util::log::Logger {
 public:
  LogLines(qel_util::log::Level level, std::string_view target) : target_(target) {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(this, level);
  }
  ~LogLines() override { qel_util::log::reset_for_testing(); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  bool enabled(qel_util::log::Level, std::string_view target) const override {
    return target_.empty() || target == target_;
  }
  void log(const qel_util::log::Record& r) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(r.message);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::string target_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace qel_platform_windows::testing
