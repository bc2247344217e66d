// The shell tests' temporary folders, files and helper programs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/shell/testing.h"
#include "os/testing/env_guard.h"
#include "os/testing/fault.h"

namespace os::shell::test_support {

namespace fs = std::filesystem;

// A fresh folder below the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qel-shell-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = fs::canonical(pattern);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program the tests start: written with O_CLOEXEC, so a child another
// thread starts meanwhile cannot hold it open ("text file busy").
inline void write_program(const fs::path& path, const std::string& script) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::close(fd);
}

// The names in a folder, sorted; none for a folder that is not there.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline unsigned mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_for_testing();
    os::testing::clear_faults();
    ASSERT_FALSE(temp_.path().empty());
    home_ = temp_.path() / "home";
    data_home_ = home_ / ".local" / "share";
    env_.set("HOME", home_.string());
    env_.set("XDG_DATA_HOME", data_home_.string());
  }
  void TearDown() override {
    testing::reset_for_testing();
    os::testing::clear_faults();
  }

  TempFolder temp_;
  fs::path home_, data_home_;
  os::testing::EnvGuard env_;
};

}  // namespace os::shell::test_support
