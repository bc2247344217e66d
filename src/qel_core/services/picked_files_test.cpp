#include "qel_core/services/picked_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// Each chosen path is read with its name, type and size; one over the size
// limit is marked and left unread; the pick keeps at most its limit.
TEST_F(PickedFiles, EachPathIsReadUnlessItIsOverTheLimit) {
  const std::string small = file("notes.TXT", "hello");
  const std::string large = file("photo.png", std::string(64, 'x'));
  const std::string extra = file("third.bin", "z");
  const std::vector<executor::PickedEntry> entries = read_picked_files({small, large, extra}, 2, 10);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "notes.TXT");
  EXPECT_EQ(entries[0].mime, "text/plain; charset=utf-8");
  EXPECT_EQ(entries[0].size, 5u);
  ASSERT_TRUE(entries[0].contents);
  EXPECT_EQ(std::string(entries[0].contents->begin(), entries[0].contents->end()), "hello");
  EXPECT_FALSE(entries[0].over_limit);
  EXPECT_EQ(entries[1].name, "photo.png");
  EXPECT_EQ(entries[1].mime, "image/png");
  EXPECT_EQ(entries[1].size, 64u);
  EXPECT_TRUE(entries[1].over_limit);
  EXPECT_FALSE(entries[1].contents) << "a file over the limit is not read";
  // A limit of 0 bytes marks every file with contents; no limit reads all.
  EXPECT_TRUE(read_picked_files({small}, 1, 0)[0].over_limit);
  EXPECT_EQ(read_picked_files({large}, 1, std::nullopt)[0].contents->size(), 64u);
}

// A pick reads at most 512 MiB of a file whatever its own cap: a larger
// cap and no cap both become 512 MiB, a smaller one holds. A sparse file
// just over 512 MiB is marked over the limit under a 1 GiB cap.
TEST_F(PickedFiles, TheByteCapIsAtMost512MiB) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  const struct {
    std::optional<std::uint64_t> asked;
    std::uint64_t cap;
  } cases[] = {{kGiB, kPickByteCap}, {std::nullopt, kPickByteCap}, {kPickByteCap, kPickByteCap},
               {kPickByteCap - 1, kPickByteCap - 1}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(pick_byte_cap(c.asked), c.cap) << c.asked.value_or(-1);
  EXPECT_EQ(kPickByteCap, 512ull << 20);

  const std::string big = file("big.bin", "");
  fs::resize_file(big, kPickByteCap + 1);
  const std::vector<executor::PickedEntry> entries = read_picked_files({big}, 1, pick_byte_cap(kGiB));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].over_limit);
  EXPECT_FALSE(entries[0].contents);
}

// The modification time is the file's, as a Windows file time.
TEST_F(PickedFiles, TheModificationTimeIsAWindowsFileTime) {
  const std::string path = file("a.txt", "a");
  // 2024-01-14T16:00:12.345678Z: 1,705,248,012.345678 s after 1970.
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(1'705'248'012)) + std::chrono::microseconds(345'678);
  fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
  const std::vector<executor::PickedEntry> entries = read_picked_files({path}, 1, std::nullopt);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].modified, std::optional<std::uint64_t>(133'497'216'123'456'780ull));
}

// A path that cannot be read still answers its entry, empty.
TEST_F(PickedFiles, AMissingFileAnswersAnEmptyEntry) {
  const std::vector<executor::PickedEntry> entries = read_picked_files({(dir_ / "gone.json").string()}, 1, std::nullopt);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "gone.json");
  EXPECT_EQ(entries[0].mime, "application/json");
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_FALSE(entries[0].modified);
  EXPECT_FALSE(entries[0].contents);
}

}  // namespace
}  // namespace qel_core::services
