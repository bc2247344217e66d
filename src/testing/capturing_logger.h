// A logger for tests: installed for its lifetime, it takes every record at
// every level and keeps it as one line, "LEVEL target: message", so a test
// compares what was logged with a table of exact lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qel_util/log.h"

namespace qel_testing {

class CapturingLogger : public qel_util::log::Logger {
 public:
  CapturingLogger() {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(this, qel_util::log::Level::Trace);
  }
  CapturingLogger(const CapturingLogger&) = delete;
  CapturingLogger& operator=(const CapturingLogger&) = delete;
  ~CapturingLogger() override { qel_util::log::reset_for_testing(); }

  bool enabled(qel_util::log::Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& r) override {
    lines.push_back(std::string(qel_util::log::level_name(r.level)) + " " + std::string(r.target) + ": " +
                    std::string(r.message));
  }

  std::vector<std::string> lines;
};

}  // namespace qel_testing
