/*
 * Runs the registration against a registry store that can be emptied, dumped as text and told to
 * fail chosen writes. The tests cover the exact layout after one start, what a second start or a
 * moved executable changes, and how far a failure reaches. A further group takes the stored open
 * command, expands it with hostile-looking link texts and feeds the result to the launch argument
 * readers, so the written command and its later reading are checked together.
 */
#include "qel_platform_windows/linking/registration.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "os/registry/registry.h"
#include "os/testing/fault.h"
#include "os/utf.h"
#include "qel_platform_windows/linking/launch_args.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::linking {
namespace {

using qel_engine::manifest::FileType;

// The path need not exist: registration puts it into text and checks just that it is not empty.
constexpr std::string_view kExe = "/opt/Mail/qel-runner";

// A REG_SZ value as the store's dump writes it: type 1, UTF-16LE with NUL.
std::string sz(std::string_view text) {
  // Each UTF-16 unit is written low byte first, and the closing 0000 is the terminator. "A" gives
  // 1:41000000 and an empty text gives 1:0000.
  std::string hex;
  for (const char16_t unit : os::utf16_lossy(text)) hex += fmt::format("{:02x}{:02x}", unit & 0xFF, unit >> 8);
  return "1:" + hex + "0000";
}

// A failed read becomes <missing>, which no registered command can equal because those begin with
// a quote. Tests can thus compare both outcomes with plain equality.
std::u16string command_of(std::string_view key) {
  return read_default_value(os::utf16_lossy(fmt::format("Software\\Classes\\{}\\shell\\open\\command", key)))
      .value_or(u"<missing>");
}

// The store is shared by the whole process, so it is emptied on both sides of each test. The two
// types get the ProgID numbers 1 and 2 from their order here.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { os::registry::reset_for_testing(); }
  void TearDown() override { os::registry::reset_for_testing(); }
  std::vector<FileType> types{{.name = "Mail message", .extensions = {"eml", "msg", "mbox"}},
                              {.name = "Contact", .extensions = {"vcf"}}};
};

// Replacement goes by character, not by byte: the two bytes of the last letter in the caf case
// give one underscore, as do the four bytes between x and y.
TEST(SanitizeAppId, KeepsLettersDigitsDashesAndDotsAndReplacesEachOtherCharacterOnce) {
  const struct {
    std::string_view id, sanitized;
  } cases[] = {
      {"com.example.Mail app", "com.example.Mail_app"},
      {"a-b.C9", "a-b.C9"},
      {"a/b\\c:d", "a_b_c_d"},
      {"caf\xC3\xA9", "caf_"},            // a two-byte character
      {"x\xF0\x9F\x93\xA7y", "x_y"},      // a four-byte character
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_app_id(c.id), c.sanitized) << c.id;
}

// The whole store after one start equals the layout the shell reads.
TEST_F(RegistrationTest, OneStartWritesExactlyTheSchemeAndFileTypeKeys) {
  register_schemes(std::vector<std::string>{"mymail"}, "Mail", kExe);
  register_file_types(types, "com.example.Mail app", kExe);
  const std::string command = sz("\"/opt/Mail/qel-runner\" --qel-open \"%1\"");
  const std::string icon = sz("/opt/Mail/qel-runner,0");
  // The dump is sorted by key, so .mbox stands before .msg although the type declares msg first.
  // Parent keys such as shell and shell\open appear without values because creating command
  // creates them. Comparing the entire dump also catches a key or value written in excess.
  const std::string expected = "[]\n[Software]\n[Software\\Classes]\n"
                               "[Software\\Classes\\.eml]\n[Software\\Classes\\.eml\\OpenWithProgids]\n"
                               "com.example.Mail_app.1=" + sz("") + "\n"
                               "[Software\\Classes\\.mbox]\n[Software\\Classes\\.mbox\\OpenWithProgids]\n"
                               "com.example.Mail_app.1=" + sz("") + "\n"
                               "[Software\\Classes\\.msg]\n[Software\\Classes\\.msg\\OpenWithProgids]\n"
                               "com.example.Mail_app.1=" + sz("") + "\n"
                               "[Software\\Classes\\.vcf]\n[Software\\Classes\\.vcf\\OpenWithProgids]\n"
                               "com.example.Mail_app.2=" + sz("") + "\n"
                               "[Software\\Classes\\com.example.Mail_app.1]\n@=" + sz("Mail message") + "\n"
                               "[Software\\Classes\\com.example.Mail_app.1\\DefaultIcon]\n@=" + icon + "\n"
                               "[Software\\Classes\\com.example.Mail_app.1\\shell]\n"
                               "[Software\\Classes\\com.example.Mail_app.1\\shell\\open]\n"
                               "[Software\\Classes\\com.example.Mail_app.1\\shell\\open\\command]\n@=" + command + "\n"
                               "[Software\\Classes\\com.example.Mail_app.2]\n@=" + sz("Contact") + "\n"
                               "[Software\\Classes\\com.example.Mail_app.2\\DefaultIcon]\n@=" + icon + "\n"
                               "[Software\\Classes\\com.example.Mail_app.2\\shell]\n"
                               "[Software\\Classes\\com.example.Mail_app.2\\shell\\open]\n"
                               "[Software\\Classes\\com.example.Mail_app.2\\shell\\open\\command]\n@=" + command + "\n"
                               "[Software\\Classes\\mymail]\n@=" + sz("URL:Mail") + "\nURL Protocol=" + sz("") + "\n"
                               "[Software\\Classes\\mymail\\DefaultIcon]\n@=" + icon + "\n"
                               "[Software\\Classes\\mymail\\shell]\n[Software\\Classes\\mymail\\shell\\open]\n"
                               "[Software\\Classes\\mymail\\shell\\open\\command]\n@=" + command + "\n";
  EXPECT_EQ(os::registry::dump_for_testing(), expected);
}

// With the commands in place a second start writes nothing for schemes or
// file types but the OpenWithProgids entries: with every write failing,
// only the file types report a failure.
TEST_F(RegistrationTest, ASecondStartWritesOnlyTheOpenWithEntries) {
  // The first start runs without faults and puts all commands in place; the failures are set up
  // after it.
  register_schemes(std::vector<std::string>{"mymail"}, "Mail", kExe);
  register_file_types(types, "com.example.Mail app", kExe);
  qel_testing::CapturingLogger log;
  os::testing::fail_next(os::registry::kFaultSetValue, 100, 5);
  // This call logs nothing even though writes now fail, which shows that a scheme with its command
  // in place is not written at all.
  register_schemes(std::vector<std::string>{"mymail"}, "Mail", kExe);
  register_file_types(types, "com.example.Mail app", kExe);
  // The file types stop at their first failed write, so most of the prepared failures are still
  // pending and would hit later writes if they were not cleared.
  os::testing::clear_faults();
  ASSERT_EQ(log.lines.size(), 1u);
  // The start of the line is compared, since the rest is the error text of the failed write.
  EXPECT_TRUE(log.lines[0].starts_with("WARN qel_platform_windows::linking: links: cannot register the app's file types: "))
      << log.lines[0];
}

TEST_F(RegistrationTest, AMovedExecutableIsRegisteredAgainEverywhere) {
  register_schemes(std::vector<std::string>{"mymail"}, "Mail", kExe);
  register_file_types(types, "com.example.Mail app", kExe);
  // The second pair of calls differs from the first in the path alone, so each stored command no
  // longer matches and each class is written again.
  register_schemes(std::vector<std::string>{"mymail"}, "Mail", "/home/u/Mail/qel-runner");
  register_file_types(types, "com.example.Mail app", "/home/u/Mail/qel-runner");
  for (const std::string_view key : {"mymail", "com.example.Mail_app.1", "com.example.Mail_app.2"}) {
    EXPECT_EQ(command_of(key), u"\"/home/u/Mail/qel-runner\" --qel-open \"%1\"") << key;
  }
  // The icon is checked as well because it is written on the same path as the command and must
  // follow the executable too.
  EXPECT_EQ(read_default_value(u"Software\\Classes\\mymail\\DefaultIcon"), u"/home/u/Mail/qel-runner,0");
}

// One scheme that cannot be written leaves the next registered; in file
// types the first failure ends the registration of this start.
TEST_F(RegistrationTest, ASchemeFailsAloneButAFileTypeFailureStopsTheRest) {
  qel_testing::CapturingLogger log;
  // The failure is tied to the key of the first scheme, whose default value is the first write of
  // its registration. Nothing after it is written, so its command is missing, while the second
  // scheme goes through.
  os::testing::fail_next(os::registry::kFaultSetValue, 1, 5, {"Software\\Classes\\first"});
  register_schemes(std::vector<std::string>{"first", "second"}, "Mail", kExe);
  EXPECT_EQ(command_of("first"), u"<missing>");
  EXPECT_EQ(command_of("second"), u"\"/opt/Mail/qel-runner\" --qel-open \"%1\"");

  std::vector<FileType> three = types;
  three.push_back({.name = "Calendar", .extensions = {"ics"}});
  // The failing key is the second type's own class key. Its OpenWithProgids entry for vcf comes
  // earlier and is written; the type's name then fails, so its command is missing and the third
  // type is not begun.
  os::testing::fail_next(os::registry::kFaultSetValue, 1, 5, {"Software\\Classes\\com.example.Mail_app.2"});
  register_file_types(three, "com.example.Mail app", kExe);
  EXPECT_EQ(command_of("com.example.Mail_app.1"), u"\"/opt/Mail/qel-runner\" --qel-open \"%1\"");
  EXPECT_EQ(command_of("com.example.Mail_app.2"), u"<missing>");
  EXPECT_EQ(command_of("com.example.Mail_app.3"), u"<missing>");
  // The absence of the ics entry shows that the third type was not reached, since that entry would
  // be its first write.
  EXPECT_FALSE(read_default_value(u"Software\\Classes\\.ics\\OpenWithProgids").has_value());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(log.lines[0].starts_with("WARN qel_platform_windows::linking: links: cannot register the scheme first: "));
  EXPECT_TRUE(log.lines[1].starts_with("WARN qel_platform_windows::linking: links: cannot register the app's file types: "));

  // The next start writes what broke off, the command last of all.
  register_file_types(three, "com.example.Mail app", kExe);
  // The prepared failure was good for one write and is used up, so this run gets past the second
  // type and on to the third.
  EXPECT_EQ(command_of("com.example.Mail_app.3"), u"\"/opt/Mail/qel-runner\" --qel-open \"%1\"");
}

// The stored command as the shell expands it: "%1" replaced by the link
// text unchanged, then split into arguments (spaces separate outside
// double quotes; a quote opens or closes a quoted run and is dropped).
std::vector<std::string> expand_and_split(std::u16string_view command, std::string_view link) {
  std::string line = os::utf8_lossy(command);
  line.replace(line.find("%1"), 2, link);
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, started = false;
  for (const char c : line) {
    // The quote is dropped but marks an argument as begun. The link `myapp:x" --qel-unregister "`
    // gives five arguments: the program, --qel-open, myapp:x, --qel-unregister and an empty one
    // from the last two quotes.
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (c == ' ' && !quoted) {
      if (started) args.push_back(std::exchange(current, {}));
      started = false;
    } else {
      current += c;
      started = true;
    }
  }
  if (started) args.push_back(current);
  return args;
}

// A link that closes the quote around it cannot add options: what the
// runner reads as its options ends at the marker, and the one argument
// after it is the only launch item.
TEST_F(RegistrationTest, ALinkHoldingQuotesGivesOneUrlAndNoOption) {
  register_schemes(std::vector<std::string>{"myapp"}, "App", kExe);
  const std::vector<std::string> schemes{"myapp"};
  // A space inside the quotes does not split, so `myapp:a b` stays one link. In the third case
  // myapp:z is a valid link of its own but is the second argument after the marker, so it is left
  // out. In the last case the first argument after the marker is empty, which gives no link.
  const struct {
    std::string_view link;
    std::vector<std::string> urls;
  } cases[] = {
      {"myapp:x\" --qel-unregister \"", {"myapp:x"}},
      {"myapp:a b", {"myapp:a b"}},
      {"myapp:y\" myapp:z", {"myapp:y"}},
      {"\" --qel-unregister", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const std::vector<std::string> args = expand_and_split(command_of("myapp"), c.link);
    // Stops the test here if the split went wrong, because the next line reads args[0].
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[0], kExe);
    EXPECT_TRUE(option_arguments(args).empty()) << "no option before the marker";
    EXPECT_EQ(launch_items(args, schemes, {}), c.urls);
  }
  // Without the marker every argument is read, as before.
  const std::vector<std::string> plain{std::string(kExe), "--qel-unregister", "myapp:q"};
  // The two are the arguments after the program; the program itself is not counted as an option.
  EXPECT_EQ(option_arguments(plain).size(), 2u);
  EXPECT_EQ(launch_items(plain, schemes, {}), std::vector<std::string>{"myapp:q"});
}

TEST_F(RegistrationTest, AnExecutableThatCannotBeFoundRegistersNothing) {
  qel_testing::CapturingLogger log;
  register_schemes(std::vector<std::string>{"mymail"}, "Mail", "");
  register_file_types(types, "com.example.Mail", "");
  // The dump of an empty store is the root line alone, so not even a parent key was created.
  EXPECT_EQ(os::registry::dump_for_testing(), "[]\n");
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "WARN qel_platform_windows::linking: links: cannot register the scheme mymail: the "
                           "executable's path cannot be read",
                           "WARN qel_platform_windows::linking: links: cannot register the app's file types: the "
                           "executable's path cannot be read"}));
}

}  // namespace
}  // namespace qel_platform_windows::linking
