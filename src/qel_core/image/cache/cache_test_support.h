// A cache folder of its own for each test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/image/cache/entry.h"

namespace qel_core::image::cache::testing {

// The cache object is built before each test, but its folder is not: a test starts with no folder
// on disk until it stores something.
class CacheFolder : public ::testing::Test {
 protected:
  std::filesystem::path folder;
  std::shared_ptr<ImageDiskCache> cache;

  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep test processes that run side by side out of each
    // other's folders.
    folder = std::filesystem::temp_directory_path() /
             ("qel-image-cache-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    cache = std::make_shared<ImageDiskCache>(folder.string(), limit());
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // Called from SetUp, so a derived fixture can override it to give its cache a smaller limit.
  virtual uint64_t limit() const { return kDefaultLimit; }

  // A file that cannot be opened reads as empty, the same as an empty file.
  std::vector<uint8_t> file_bytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void put_file(const std::string& path, const std::vector<uint8_t>& bytes) const {
    // A test may plant a file before the cache has written anything, so the folder is made here.
    std::filesystem::create_directories(folder);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

inline std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace qel_core::image::cache::testing
