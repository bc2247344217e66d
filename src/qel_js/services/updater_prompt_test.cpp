// The update prompt's own parts: the application name it shows, its
// dialogs' texts and buttons, and the preferences file, which is replaced
// whole so that a failed write keeps the earlier preferences.
#include "qel_js/services/updater_prompt.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>

#include "os/files/files.h"
#include "os/testing/fault.h"
#include "testing/capturing_logger.h"

namespace qel_js::services::updater_prompt {
namespace {

namespace fs = std::filesystem;

// Covers the climb to an ".app" folder and the fallback to the executable's own stem. "Notes.APP"
// is passed over, so the stem "run" is used; ".hidden" stays whole because a leading dot starts no
// extension; "a.b.exe" loses only its last extension.
TEST(UpdatePrompt, TheAppNameComesFromAnAppFolderOrTheExecutable) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/opt/x/Notes.app/Contents/MacOS/notes-bin", "Notes"},
      {"/opt/Notes.app", "Notes"},
      {"/opt/x/Notes.APP/bin/run", "run"},  // only the lower-case extension counts
      {"C:/Program Files/Notes/Notes.exe", "Notes"},
      {"/usr/bin/notes", "notes"},
      {"/usr/bin/.hidden", ".hidden"},
      {"/usr/bin/a.b.exe", "a.b"},
      {"", "The app"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_name(c.path), c.name) << c.path;
}

TEST(UpdatePrompt, MessageDialogsCarryOneOkButton) {
  const AlertDialogRequest fine = up_to_date("Notes", "");
  EXPECT_EQ(fine.title, "You're up to date!");
  EXPECT_EQ(fine.message, "Notes  is currently the newest version available.");
  ASSERT_EQ(fine.buttons.size(), 1u);
  EXPECT_EQ(fine.buttons[0].label, "OK");
  EXPECT_FALSE(fine.buttons[0].cancel);
  EXPECT_EQ(check_failed("boom").message,
            "An error occurred in retrieving update information. Please try again later.\n\nboom");
  namespace msg = qel_core::messages;
  // Compares the whole record, which also pins the fields `dialog_description` leaves at their
  // defaults.
  EXPECT_EQ(dialog_description(fine), (qel_core::records::AlertDialogRequest{.title = "You're up to date!",
                                                                .message = "Notes  is currently the newest version available.",
                                                                .buttons = {{"OK", qel_core::records::DialogButtonStyle::Default}},
                                                                .cancelable = true}));
  // A cancelling button is added to a copy, because the message dialogs have none and the mapping
  // to the cancel style would go untested.
  AlertDialogRequest later = fine;
  later.buttons.push_back({"Later", true});
  EXPECT_EQ(dialog_description(later).buttons.back(), (qel_core::records::DialogButton{"Later", qel_core::records::DialogButtonStyle::Cancel}));
}

// Each case gives only what follows the version line, so an empty tail proves that neither the
// blank line nor an ellipsis was added. The white-space case includes U+3000, which a trim limited
// to ASCII would leave behind.
TEST(UpdatePrompt, TheUpdateDialogCutsLongNotesAndOffersThreeButtons) {
  // Exactly the limit of `kMaxNoteChars`: 600 characters must pass uncut, and one more must bring
  // the ellipsis.
  const std::string six_hundred(600, 'n');
  const struct {
    const char* name;
    std::optional<std::string> notes;
    std::string tail;  // what follows the version line
  } cases[] = {
      {"none", std::nullopt, ""},
      {"only white space", std::string(" \n\t\u3000"), ""},
      {"trimmed", std::string("  fixes\n"), "\n\nfixes"},
      {"exactly 600", six_hundred, "\n\n" + six_hundred},
      {"601 characters", six_hundred + "x", "\n\n" + six_hundred + "\u2026"},
      // 601 characters of two bytes each: the cut counts characters.
      {"601 two-byte characters", [] {
         std::string s;
         // 601 characters make 1202 bytes here, of which 1200 are to be shown; a cut by bytes
         // would stop after 300 characters.
         for (int i = 0; i < 601; ++i) s += "\u00e9";
         return s;
       }(),
       [] {
         std::string s = "\n\n";
         for (int i = 0; i < 600; ++i) s += "\u00e9";
         return s + "\u2026";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updater::UpdateInfo info{"2.1.0", c.notes, "https://example.com/notes", false, false};
    const AlertDialogRequest request = update_dialog("Notes", "", info);
    EXPECT_EQ(request.title, "A new version of Notes is available!");
    EXPECT_EQ(request.message, "Notes 2.1.0 is now available\u2014you have ." + c.tail);
  }
  // The fourth value is `can_install`, the only thing that changes the first button's label; the
  // case after the button checks turns it off and expects "Update".
  updater::UpdateInfo installable{"2.1.0", std::nullopt, "", true, false};
  const auto buttons = update_dialog("Notes", "", installable).buttons;
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0].label, "Install Update");
  EXPECT_EQ(buttons[1].label, "Skip This Version");
  EXPECT_EQ(buttons[2].label, "Remind Me Later");
  // Only the last button cancels.
  EXPECT_TRUE(!buttons[0].cancel && !buttons[1].cancel && buttons[2].cancel);
  EXPECT_EQ(update_dialog("Notes", "", {"2.1.0", std::nullopt, "", false, false}).buttons[0].label, "Update");
}

// Gives each test a data folder of its own that does not exist until `put` or a save makes it, and
// collects the log lines written meanwhile.
struct PromptFiles : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("qel-prompt-" + std::to_string(std::random_device{}()));
  // Built from `dir`, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  std::string file = preferences_path(dir.string());
  qel_testing::CapturingLogger log;

  void TearDown() override {
    // A fault that was set but not used up would otherwise strike a later test.
    os::testing::clear_faults();
    fs::remove_all(dir);
  }
  // Makes the folder if needed and overwrites what the file held. It writes directly, without the
  // code under test, so that any text can be planted, malformed ones included.
  void put(const std::string& text) {
    fs::create_directories(dir / "updates");
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string content() const {
    auto text = os::files::read_file(file);
    // A file that cannot be read shows up as "(none)" in the failed comparison instead of ending
    // the test on an empty result.
    return text ? *text : "(none)";
  }
};

TEST_F(PromptFiles, SkippingWritesTheWholeFileInItsExactForm) {
  // Neither the data folder nor "updates" exists yet, so this also checks that saving creates
  // both.
  save_preferences(dir.string(), "2.1.0");
  EXPECT_EQ(content(), R"({"skipped":"2.1.0","automatic":false})");
  // Counts the bytes, so a trailing newline or added white space would be noticed.
  EXPECT_EQ(content().size(), 37u);
  // `automatic` is kept; a text is escaped as JSON writes it.
  put(R"({"automatic": true, "other": 1})");
  save_preferences(dir.string(), "1\"\\\b\x01");
  EXPECT_EQ(content(), R"({"skipped":"1\"\\\b\u0001","automatic":true})");
  EXPECT_EQ(load_preferences(dir.string()), (PromptPreferences{"1\"\\\b\x01", true}));
  // Successful saves and loads log nothing.
  EXPECT_TRUE(log.lines.empty());
}

// The file's text read as one record: an object or an array by position,
// white space only around it; any fault gives the defaults for both keys.
TEST(PromptPreferencesText, ReadsAnObjectOrAnArrayAndFallsBackWhole) {
  // No skipped version and `automatic` off. Several cases pair a valid version with a fault
  // elsewhere and still expect this value, which shows that no half-read record gets out.
  const PromptPreferences kDefaults;
  const struct {
    const char* text;
    PromptPreferences read;
  } cases[] = {
      {"", kDefaults},
      {" \t\r\n", kDefaults},
      {R"({"automatic": true})", {std::nullopt, true}},
      {R"({"skipped": null, "automatic": true})", {std::nullopt, true}},
      {R"({"skipped": "1.2.3"})", {"1.2.3", false}},
      {R"({"automatic": "yes", "skipped": "1.2.3"})", kDefaults},
      {R"({"skipped": "1.2.3", "skipped": "1.2.4"})", kDefaults},
      {R"({"other": 1, "other": 2})", kDefaults},
      {R"({"skipped": "1.2.3", "extra": {"deep": [1, {"x": null}]}})", {"1.2.3", false}},
      {R"(["1.2.3"])", {"1.2.3", false}},
      {R"([null, true])", {std::nullopt, true}},
      {R"(["1.2.3", true, 3])", kDefaults},
      {R"([5])", kDefaults},
      {R"("1.2.3")", kDefaults},
      {"true", kDefaults},
      {"null", kDefaults},
      {R"({"automatic": true} x)", kDefaults},
      {R"( {"automatic": true} )", {std::nullopt, true}},
      {"\v{\"automatic\": true}", kDefaults},
      // Bytes that are not UTF-8 read as the writer would write them.
      {"{\"skipped\": \"1.2\xff\"}", {"1.2\xef\xbf\xbd", false}},
      {"[\"\xc3\"]", {"\xef\xbf\xbd", false}},
  };
  // Passing the text as a `string_view` leaves out the file and its size cap, so this loop tests
  // the grammar alone. The vertical tab case fails because JSON does not count that character as
  // white space.
  for (const auto& c : cases) EXPECT_EQ(parse_preferences(c.text), c.read) << c.text;
  // With no version set the key is left out altogether, not written as null, and no comma is left
  // in front.
  EXPECT_EQ(preferences_text({std::nullopt, true}), R"({"automatic":true})");
}

// The written text against Python's json.dumps(record, separators=(",", ":"),
// ensure_ascii=False), recorded once.
TEST(PromptPreferencesText, TheWrittenTextIsCompactJson) {
  // The last case holds "é", a slash and U+2028, all of which must be written as they are, while
  // control characters and the quote are escaped.
  const struct {
    PromptPreferences preferences;
    const char* python;
  } cases[] = {
      {{"1.2.3", false}, R"({"skipped":"1.2.3","automatic":false})"},
      {{"2.0.0-beta.1", true}, R"({"skipped":"2.0.0-beta.1","automatic":true})"},
      {{"1\"\\\b\x01\t\n\x1f", false}, R"({"skipped":"1\"\\\b\u0001\t\n\u001f","automatic":false})"},
      {{"\xc3\xa9/\xe2\x80\xa8", true}, "{\"skipped\":\"\xc3\xa9/\xe2\x80\xa8\",\"automatic\":true}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preferences_text(c.preferences), c.python);
    // Reading back must give the same record, so an escape the reader does not understand would
    // show here even if the text matched.
    EXPECT_EQ(parse_preferences(preferences_text(c.preferences)), c.preferences);
  }
}

TEST_F(PromptFiles, WhatDoesNotReadAsPreferencesGivesTheDefaults) {
  // The folder itself is missing at this point, not only the file.
  EXPECT_EQ(load_preferences(dir.string()), PromptPreferences{});  // missing
  EXPECT_EQ(load_preferences(std::nullopt), PromptPreferences{});
  // Each text is malformed or has a value of the wrong kind, except "[]", which is an array that
  // sets nothing. The second one is cut off inside `false`, after a complete `skipped`, and must
  // not yield that version.
  for (const char* text : {"not json", R"({"skipped":"2.1.0","automatic":fa)", "[]", R"({"skipped":5})",
                           R"({"automatic":"yes"})"}) {
    put(text);
    EXPECT_EQ(load_preferences(dir.string()), PromptPreferences{}) << text;
  }
  // Null is a valid value here and means the same as an absent key.
  put(R"({"skipped":null})");
  EXPECT_EQ(load_preferences(dir.string()), PromptPreferences{});
  // A broken file is replaced by a well-formed one.
  put("{{{");
  // The save first loads the broken text as the defaults, hence `automatic` false in the new file.
  save_preferences(dir.string(), "3.0.0");
  EXPECT_EQ(content(), R"({"skipped":"3.0.0","automatic":false})");
}

// The data folder is the user's: a pipe, a link or an enormous file at
// prompt.json gives the defaults at once (a reader that waited on the pipe
// is let go below, and the case fails), and skipping a version then puts a
// plain file in its place.
TEST_F(PromptFiles, APipeALinkOrAnEnormousFileGiveTheDefaultsAtOnce) {
  // Lies outside `dir`, so clearing that folder between cases leaves it alone. It holds valid
  // preferences that differ from the defaults in both fields, so a read through the link could not
  // go unnoticed.
  const fs::path other = fs::temp_directory_path() / ("qel-prompt-other-" + std::to_string(std::random_device{}()));
  std::ofstream(other) << R"({"skipped":"9.9.9","automatic":true})";
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link", [&] { fs::create_symlink(other, file); }},
      {"an enormous file",
       [&] {
         std::ofstream(file) << R"({"skipped":"9.9.9","automatic":true})";
         // Extends the file to 40 GiB, far above the cap of 64 << 10 = 65536 bytes, while its
         // beginning still looks like valid preferences.
         fs::resize_file(file, uint64_t{40} << 30);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left a plain file at this path, and neither the pipe nor the link can be
    // created over an existing name.
    fs::remove_all(dir);
    fs::create_directories(dir / "updates");
    c.make();
    // Read on a thread of its own, so the test can give up on a load that blocks.
    auto read = std::async(std::launch::async, [&] { return load_preferences(dir.string()); });
    const bool at_once = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The future of `std::async` waits for its thread when destroyed, so leaving this round with
    // the reader still blocked would hang the whole test.
    if (!at_once) {
      ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));  // lets the waiting open go on
      ADD_FAILURE() << "the read waited";
      continue;
    }
    EXPECT_EQ(read.get(), PromptPreferences{});
    save_preferences(dir.string(), "2.1.0");
    // `symlink_status` does not follow links, so a link still in place would be reported as such
    // and fail the check.
    EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
    EXPECT_EQ(content(), R"({"skipped":"2.1.0","automatic":false})");
  }
  // Saving must have replaced the link itself; writing through it would have changed this file.
  EXPECT_EQ(os::files::read_file(other.string()).value_or(""), R"({"skipped":"9.9.9","automatic":true})");
  fs::remove(other);
}

// A write that fails before the new file is in place leaves the earlier
// one whole: the skipped version and the automatic preference survive.
TEST_F(PromptFiles, AFailedWriteKeepsTheEarlierFile) {
  // Differs from the defaults in both fields and from the version being saved, so keeping the
  // file, losing it and overwriting it can be told apart.
  const std::string earlier = R"({"skipped":"2.0.0","automatic":true})";
  const struct {
    os::testing::FaultPoint point;
    int code;
    const char* line;
  } cases[] = {
      {os::files::kFaultWriteTemporary, ENOSPC,
       "WARN qel_core::runtime::updater::prompt: updater: cannot keep the prompt's preferences: No space left on "
       "device (os error 28)"},
      {os::files::kFaultReplace, EACCES,
       "WARN qel_core::runtime::updater::prompt: updater: cannot keep the prompt's preferences: Permission denied "
       "(os error 13)"},
  };
  // The two faults strike on either side of the temporary file: one while it is written, the other
  // when it should take the place of the earlier file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point.name);
    put(earlier);
    // The fixture is shared by both rounds, and each expects exactly one line of its own.
    log.lines.clear();
    os::testing::fail_next(c.point, 1, static_cast<uint32_t>(c.code), {file});
    save_preferences(dir.string(), "2.1.0");
    EXPECT_EQ(content(), earlier);
    EXPECT_EQ(load_preferences(dir.string()), (PromptPreferences{"2.0.0", true}));
    // Exact equality also shows that the load just before added no line.
    EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
  }
}

TEST_F(PromptFiles, AnUpdatesFolderThatCannotBeMadeIsLogged) {
  // The data folder has to exist first, since opening a stream creates no parent folders.
  fs::create_directories(dir);
  // A plain file now holds the name the folder needs, so `create_directories` fails and the save
  // returns before it tries to write.
  std::ofstream(dir / "updates") << "a file";
  save_preferences(dir.string(), "2.1.0");
  ASSERT_EQ(log.lines.size(), 1u);
  // Only the beginning is compared, because the rest is the system's own wording of the error.
  EXPECT_TRUE(log.lines[0].starts_with(
      "WARN qel_core::runtime::updater::prompt: updater: cannot keep the prompt's preferences: "))
      << log.lines[0];
}

}  // namespace
}  // namespace qel_js::services::updater_prompt
