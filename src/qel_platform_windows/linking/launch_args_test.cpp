#include "qel_platform_windows/linking/launch_args.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/linking/app_id.h"

namespace qel_platform_windows::linking {
namespace {

namespace fs = std::filesystem;
using qel_engine::manifest::FileType;

FileType type_of(std::vector<std::string> extensions) {
  FileType type;
  type.name = "Document";
  type.extensions = std::move(extensions);
  return type;
}

// A folder with the files the cases name: photo.JPG, notes.txt, a file
// named --verbose.txt, a file named .jpg, a folder photo.jpg, a link to
// notes.txt and a link to nothing.
class LaunchArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"photo.JPG", "notes.txt", "--verbose.txt", ".jpg", "noext", "a.b.Note"}) {
      std::ofstream(dir_.path() / name) << "x";
    }
    fs::create_directory(dir_.path() / "photo.jpg");
    fs::create_symlink(dir_.path() / "notes.txt", dir_.path() / "link.txt");
    fs::create_symlink(dir_.path() / "missing.txt", dir_.path() / "dangling.txt");
  }
  std::string url(const std::string& name) const { return "file://" + (dir_.path() / name).string(); }

  qel_engine::testing::TempDir dir_;
  const std::vector<std::string> schemes_{"myapp", "web+notes"};
  const std::vector<FileType> types_{type_of({"jpg", "png"}), type_of({"txt", "note"})};
};

TEST_F(LaunchArgs, SchemesAndFilesOfTheDeclaredKindsBecomeLaunchUrls) {
  struct Case {
    std::string argument;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // A scheme's compare ignores case; the text comes back as it was.
      {"MyApp://Open/Thing?x=1", "MyApp://Open/Thing?x=1"},
      {"myapp:", "myapp:"},
      {"WEB+NOTES:a", "WEB+NOTES:a"},
      {"other://x", std::nullopt},
      {"my_app://x", std::nullopt},
      {"1myapp://x", std::nullopt},
      {":myapp", std::nullopt},
      // Files: the extension's case is not looked at; the URL is the path's.
      {"photo.JPG", url("photo.JPG")},
      {"a.b.Note", url("a.b.Note")},
      {(dir_.path() / "notes.txt").string(), url("notes.txt")},
      // A link is followed to a regular file and named by its own path.
      {"link.txt", url("link.txt")},
      {"dangling.txt", std::nullopt},
      // Options never name files; neither do folders, names without an
      // extension, a lone leading dot, files of other kinds or nothing.
      {"--verbose.txt", std::nullopt},
      {"photo.jpg", std::nullopt},
      {".jpg", std::nullopt},
      {"noext", std::nullopt},
      {"missing.txt", std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(launch_url_of(c.argument, dir_.path(), schemes_, types_), c.expected) << c.argument;
  }
}

TEST_F(LaunchArgs, WithoutDeclarationsNothingIsALaunchUrl) {
  EXPECT_EQ(launch_url_of("myapp://x", dir_.path(), {}, types_), std::nullopt);
  EXPECT_EQ(launch_url_of("photo.JPG", dir_.path(), schemes_, {}), std::nullopt);
  // A drive-letter path is a file unless the one-letter scheme is claimed.
  EXPECT_EQ(launch_url_of("C:\\doc.txt", dir_.path(), schemes_, types_), std::nullopt);
  const std::vector<std::string> c_scheme{"c"};
  EXPECT_EQ(launch_url_of("C:\\doc.txt", dir_.path(), c_scheme, types_), "C:\\doc.txt");
}

TEST_F(LaunchArgs, ARelativeNameWithoutABaseResolvesAgainstTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  EXPECT_EQ(launch_url_of("notes.txt", std::nullopt, schemes_, types_), url("notes.txt"));
  // The start's own arguments: the program is skipped, the rest keep
  // their order.
  const std::vector<std::string> arguments{"notes.txt", "--verbose.txt", "photo.JPG", "myapp:x", "notes.txt"};
  EXPECT_EQ(launch_items(arguments, schemes_, types_),
            (std::vector<std::string>{url("photo.JPG"), "myapp:x", url("notes.txt")}));
  fs::current_path(before);
  // A base that is not the current directory wins over it.
  EXPECT_EQ(launch_url_of("notes.txt", fs::path("/nonexistent-base"), schemes_, types_), std::nullopt);
}

TEST(AppId, EveryCharacterOutsideTheKeptSetBecomesOneUnderscore) {
  struct Case {
    std::string id, expected;
  };
  const Case cases[] = {
      {"com.example.Mail app", "com.example.Mail_app"},
      {"dev.qel-test.9", "dev.qel-test.9"},
      {"a/b\\c:d", "a_b_c_d"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80!", "caf____"},
      {"bad\xFFtail", "bad_tail"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_app_id(c.id), c.expected) << c.id;
}

}  // namespace
}  // namespace qel_platform_windows::linking
