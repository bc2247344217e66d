/*
 * Checks how next_picked_file and next_picked_image turn a queue of paths into file records under
 * a byte limit. Each test writes real files into its own folder, queues their paths, and then
 * calls the function repeatedly, since one call takes the next usable path off the shared queue.
 * The logger is created before the first call, so that its captured lines can be compared with the
 * refusals and skips the test caused.
 */
#include "qel_engine/picker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "testing/capturing_logger.h"

namespace qel_engine::picker {
namespace {

namespace fs = std::filesystem;
using qel_testing::CapturingLogger;

// A folder of files for one test, removed afterwards.
class PickedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes that run at the same time out
    // of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("qel-picker-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  std::string write(const std::string& name, std::size_t size) {
    return write(name, std::vector<std::uint8_t>(size, 'x'));
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// A PNG header with its IHDR: 3 × 2 pixels.
std::vector<std::uint8_t> png_3x2() {
  // Eight signature bytes, the chunk length 13, the tag IHDR, then width 3 and height 2 as
  // big-endian 32-bit numbers: 29 bytes, which fit well under the limit of 1000.
  return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
          0,    0,   0,   3,   0,    0,    0,    2,    8, 6, 0, 0,  0};
}

TEST_F(PickedFolder, AFileOverTheLimitComesBackUnreadWithOneWarningAndOneAtTheLimitIsRead) {
  CapturingLogger logger;
  PathQueue paths({write("big.bin", 1001), write("exact.bin", 1000)});

  std::optional<PickedFileRecord> big = next_picked_file(paths, 1000);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->name, "big.bin");
  EXPECT_TRUE(big->not_read);
  EXPECT_EQ(big->refused_size, 1001u);
  // A refused file still carries a byte buffer, an empty one, so a reader of the record need not
  // expect null here.
  ASSERT_TRUE(big->bytes);
  EXPECT_TRUE(big->bytes->empty());

  std::optional<PickedFileRecord> exact = next_picked_file(paths, 1000);
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->not_read);
  EXPECT_EQ(exact->refused_size, std::nullopt);
  EXPECT_EQ(exact->bytes->size(), 1000u);
  EXPECT_EQ(exact->size, 1000u);
  EXPECT_TRUE(exact->mime.empty());
  EXPECT_TRUE(exact->modified_ms);

  EXPECT_FALSE(next_picked_file(paths, 1000));
  EXPECT_EQ(logger.lines,
            std::vector<std::string>{"WARN qel_engine::picker: the picked big.bin is not read: larger than 1000 bytes"});
}

TEST_F(PickedFolder, AMissingPathOrAFolderIsLoggedAndSkipped) {
  CapturingLogger logger;
  const std::string missing = path("gone.txt");
  fs::create_directories(dir_ / "sub");
  // Both unusable paths stand before the good one, so a single call has to pass over them and log
  // each.
  PathQueue paths({missing, path("sub"), write("next.txt", {'h', 'i'})});

  std::optional<PickedFileRecord> next = next_picked_file(paths, 1000);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->name, "next.txt");
  EXPECT_EQ(*next->bytes, (std::vector<std::uint8_t>{'h', 'i'}));
  ASSERT_EQ(logger.lines.size(), 2u);
  // Only the prefix is compared, because the reason after the colon is not fixed by this test.
  EXPECT_TRUE(logger.lines[0].starts_with("WARN qel_engine::picker: cannot read the picked " + missing + ": "))
      << logger.lines[0];
  EXPECT_TRUE(logger.lines[1].starts_with("WARN qel_engine::picker: cannot read the picked " + path("sub") + ": "))
      << logger.lines[1];

  PathQueue all_fail({missing});
  EXPECT_FALSE(next_picked_file(all_fail, 1000));
}

TEST_F(PickedFolder, PickedImagesGetTheirTypeAndSizeAndTheSameByteLimit) {
  CapturingLogger logger;
  PathQueue paths({path("gone.png"), write("notes.txt", {'a'}), write("photo.dat", png_3x2()),
                   write("huge.jpg", 2000), write("pic.png", png_3x2())});

  // The missing path and the text file are skipped without a word.
  std::optional<PickedFileRecord> photo = next_picked_image(paths, 1000);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->name, "photo.dat");
  EXPECT_EQ(photo->mime, "image/png") << "the bytes win over the extension";
  EXPECT_EQ(photo->width, 3u);
  EXPECT_EQ(photo->height, 2u);
  EXPECT_EQ(photo->size, png_3x2().size());

  std::optional<PickedFileRecord> huge = next_picked_image(paths, 1000);
  ASSERT_TRUE(huge);
  EXPECT_TRUE(huge->not_read);
  EXPECT_EQ(huge->refused_size, 2000u);
  // The content is 2000 times 'x', so this type cannot come from the bytes; it agrees with the
  // .jpg name.
  EXPECT_EQ(huge->mime, "image/jpeg");
  EXPECT_TRUE(huge->bytes->empty());

  std::optional<PickedFileRecord> pic = next_picked_image(paths, 1000);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->name, "pic.png");
  EXPECT_FALSE(next_picked_image(paths, 1000));
  EXPECT_EQ(logger.lines,
            std::vector<std::string>{"WARN qel_engine::picker: the picked huge.jpg is not read: larger than 1000 bytes"});
}

}  // namespace
}  // namespace qel_engine::picker
