#include "qel_core/services/picked_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/capturing_logger.h"

namespace qel_core::services {
namespace {

namespace fs = std::filesystem;

class PickedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qel-picked-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& contents) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
  }
  fs::path dir_;
};

executor::FilePickerOptions files(std::uint32_t limit, std::optional<std::uint64_t> max_size) {
  executor::FilePickerOptions options;
  options.limit = limit;
  options.max_size = max_size;
  return options;
}

executor::ImagePickerOptions images(std::uint32_t limit) {
  executor::ImagePickerOptions options;
  options.limit = limit;
  return options;
}

// A PNG signature with its IHDR: 3 x 2 pixels.
const std::string kPng3x2("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02\x08\x06\0\0\0", 29);

// Each chosen path is read with its name, type and size; one over the size
// limit is marked, logged and left unopened; the pick reads no more paths
// than its limit.
TEST_F(PickedFiles, EachPathIsReadUnlessItIsOverTheLimit) {
  qel_testing::CapturingLogger logger;
  const std::string small = file("notes.TXT", "hello");
  const std::string large = file("photo.png", std::string(64, 'x'));
  const std::string extra = file("third.bin", "z");
  const std::vector<executor::PickedEntry> entries = read_picked_files({small, large, extra}, files(2, 10));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "notes.TXT");
  EXPECT_EQ(entries[0].mime, "text/plain");
  EXPECT_EQ(entries[0].size, 5u);
  ASSERT_TRUE(entries[0].contents);
  EXPECT_EQ(std::string(entries[0].contents->begin(), entries[0].contents->end()), "hello");
  EXPECT_FALSE(entries[0].over_limit);
  EXPECT_EQ(entries[1].name, "photo.png");
  EXPECT_EQ(entries[1].mime, "image/png");
  EXPECT_EQ(entries[1].size, 64u);
  EXPECT_TRUE(entries[1].over_limit);
  EXPECT_FALSE(entries[1].contents) << "a file over the limit is not read";
  EXPECT_EQ(logger.lines, (std::vector<std::string>{"WARN qel_core::services::picker: the picked " + large +
                                                    " is not read: larger than 10 bytes"}));
  // A limit of 0 bytes marks every file with contents; no limit reads all.
  EXPECT_TRUE(read_picked_files({small}, files(1, 0))[0].over_limit);
  EXPECT_EQ(read_picked_files({large}, files(1, std::nullopt))[0].contents->size(), 64u);
}

// The reader's limits, one row each: the count (0 counts as 1), the size
// cap at and just past it, a cap of 0, no cap, and a file whose size reads
// as 0 though it holds more (a file of /proc): it is read only up to the
// cap, then marked and dropped.
TEST_F(PickedFiles, TheReadersLimits) {
  struct Case {
    std::string name;
    picker::Request request;
    std::vector<std::size_t> sizes;  // SIZE_MAX: /proc/self/status
    std::size_t kept;
    std::vector<bool> over;  // per kept entry
  };
  constexpr std::size_t kProc = SIZE_MAX;
  const std::vector<Case> cases = {
      {"a limit of 0 keeps one", files(0, std::nullopt), {1, 1, 1}, 1, {false}},
      {"a limit of 2 keeps the first two", files(2, std::nullopt), {1, 1, 1}, 2, {false, false}},
      {"an image limit of 0 keeps one", images(0), {29, 29}, 1, {false}},
      {"a file at the cap is read", files(1, 10), {10}, 1, {false}},
      {"a file one byte past the cap is not", files(1, 10), {11}, 1, {true}},
      {"a cap of 0 marks any byte", files(1, 0), {1}, 1, {true}},
      {"no cap reads the file", files(1, std::nullopt), {64}, 1, {false}},
      {"a size that reads as 0 is read only to the cap", files(1, 10), {kProc}, 1, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const bool image = std::holds_alternative<executor::ImagePickerOptions>(c.request);
      if (c.sizes[i] == kProc) {
        paths.push_back("/proc/self/status");
      } else {
        paths.push_back(file("f" + std::to_string(i) + (image ? ".png" : ".bin"),
                             image ? kPng3x2 : std::string(c.sizes[i], 'x')));
      }
    }
    const std::vector<executor::PickedEntry> entries = read_picked_files(paths, c.request);
    ASSERT_EQ(entries.size(), c.kept);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].over_limit, c.over[i]) << i;
      EXPECT_EQ(static_cast<bool>(entries[i].contents), !c.over[i]) << i;
      if (!c.over[i] && c.sizes[i] != kProc && !std::holds_alternative<executor::ImagePickerOptions>(c.request)) {
        EXPECT_EQ(entries[i].contents->size(), c.sizes[i]);
      }
    }
  }
}

// A pick reads at most 512 MiB of a file whatever its own cap: a sparse
// file just over 512 MiB is marked over the limit under a 1 GiB cap, and
// an image pick holds it to the same ceiling.
TEST_F(PickedFiles, TheByteCapIsAtMost512MiB) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  const std::string big = file("big.png", "");
  fs::resize_file(big, picker::kSizeCeiling + 1);
  for (const picker::Request& request : {picker::Request(files(1, kGiB)), picker::Request(images(1))}) {
    const std::vector<executor::PickedEntry> entries = read_picked_files({big}, request);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].over_limit);
    EXPECT_EQ(entries[0].size, picker::kSizeCeiling + 1);
    EXPECT_FALSE(entries[0].contents);
  }
}

// A path that cannot be read (missing, a folder, a named pipe, which is
// never waited on) is skipped with a warning for files and silently for
// images; the next path is still read. An image pick skips what is not an
// image, and its records are finished as images.
TEST_F(PickedFiles, UnreadablePathsAndNonImagesAreSkipped) {
  qel_testing::CapturingLogger logger;
  const std::string missing = (dir_ / "gone.json").string();
  const std::string folder = (dir_ / "sub").string();
  fs::create_directories(folder);
  const std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string text = file("a.txt", "a");
  const std::string photo = file("holiday.jpg", kPng3x2);
  const std::vector<executor::PickedEntry> picked =
      read_picked_files({missing, folder, pipe, text}, files(5, std::nullopt));
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].name, "a.txt");
  ASSERT_EQ(logger.lines.size(), 3u);
  EXPECT_TRUE(logger.lines[0].starts_with("WARN qel_core::services::picked_files: cannot read the picked " + missing + ": "))
      << logger.lines[0];
  EXPECT_EQ(logger.lines[1], "WARN qel_core::services::picked_files: cannot read the picked " + folder +
                                 ": Is a directory");
  EXPECT_EQ(logger.lines[2], "WARN qel_core::services::picked_files: cannot read the picked " + pipe +
                                 ": not a regular file");

  logger.lines.clear();
  const std::vector<executor::PickedEntry> shown = read_picked_files({missing, text, photo}, images(5));
  EXPECT_TRUE(logger.lines.empty());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].name, "holiday.png");
  EXPECT_EQ(shown[0].mime, "image/png");
  EXPECT_EQ(shown[0].width, 3);
  EXPECT_EQ(shown[0].height, 2u);
}

// The modification time is the file's, as a Windows file time.
TEST_F(PickedFiles, TheModificationTimeIsAWindowsFileTime) {
  const std::string path = file("a.txt", "a");
  // 2024-01-14T16:00:12.345678Z: 1,705,248,012.345678 s after 1970.
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(1'705'248'012)) + std::chrono::microseconds(345'678);
  fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
  const std::vector<executor::PickedEntry> entries = read_picked_files({path}, files(1, std::nullopt));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].modified, std::optional<std::uint64_t>(133'497'216'123'456'780ull));
}

}  // namespace
}  // namespace qel_core::services
