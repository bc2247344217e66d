// Helpers shared by the logging tests: a temporary directory per test (the
// engine tests' TempDir) and file reading.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex.h>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"

namespace qel_engine::logging::testing {

// A fresh directory for each test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  ::qel_engine::testing::TempDir temp_;
  std::filesystem::path dir_ = temp_.path();
};

// Whether all of `text` matches the POSIX extended regular expression
// `pattern` ("." also matches a line feed).
inline bool matches(const std::string& text, const std::string& pattern) {
  regex_t re;
  if (::regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
    ADD_FAILURE() << "bad pattern " << pattern;
    return false;
  }
  bool found = ::regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  ::regfree(&re);
  return found;
}

// The timestamp at the start of each line.
inline constexpr char kTimestampPattern[] = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";

}  // namespace qel_engine::logging::testing
