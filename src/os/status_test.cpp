/*
 * Checks the texts system_message gives for plain Win32 codes and for HRESULTs, the wrapping done
 * by hresult_from_win32, and the conversions between UTF-8 and UTF-16. Texts are compared exactly,
 * punctuation included. The strict conversions must yield no value on malformed input, where the
 * lossy ones put U+FFFD in its place.
 */
#include "os/status.h"

#include <gtest/gtest.h>

#include "os/utf.h"

namespace os {
namespace {

TEST(SystemMessage, FixedTextsAndUnknownCodes) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, "The operation completed successfully."},
      {2, "The system cannot find the file specified."},
      {5, "Access is denied."},
      {109, "The pipe has been ended."},
      {126, "The specified module could not be found."},
      {183, "Cannot create a file when that file already exists."},
      {206, "The filename or extension is too long."},
      {13, "The data is invalid."},
      {234, "More data is available."},
      {997, "Overlapped I/O operation is in progress."},
      {1400, "Invalid window handle."},
      {1407, "Cannot find window class."},
      {1401, "Invalid menu handle."},
      {1410, "Class already exists."},
      {1418, "Thread does not have a clipboard open."},
      {1436, "Child windows cannot have menus."},
      {1446, "Popup menu already active."},
      {1456, "A menu item was not found."},
      {1460, "This operation returned because the timeout period expired."},
      {1629, "The data supplied is of the wrong type."},
      {1816, "Not enough quota is available to process this command."},
      {1155, "No application is associated with the specified file for this operation."},
      {1168, "Element not found."},
      {1223, "The operation was canceled by the user."},
      {1409, "Hot key is already registered."},
      {1419, "Hot key is not registered."},
      {17, "The system cannot move the file to a different disk drive."},
      {112, "There is not enough space on the disk."},
      {123, "Unknown error 0x0000007B"},
  };
  // The streamed code names the failing row. The last row, 123, has no text of its own and comes
  // out in hexadecimal, padded to eight digits.
  for (const auto& c : cases) EXPECT_EQ(system_message(Win32Error{c.code}), c.text) << c.code;
  // The wrapped value is 0x80070002, which must read the same as plain code 2.
  EXPECT_EQ(system_message(hresult_from_win32(2)), "The system cannot find the file specified.");
  EXPECT_EQ(system_message(HResult{static_cast<int32_t>(0x8899000C)}), "Unknown error 0x8899000C");
  EXPECT_EQ(system_message(E_ABORT), "Operation aborted");
  EXPECT_EQ(system_message(REGDB_E_CLASSNOTREG), "Class not registered");
  EXPECT_EQ(system_message(DWM_E_COMPOSITIONDISABLED),
            "{Desktop composition is disabled} The operation could not be completed because desktop "
            "composition is disabled.");
}

TEST(HresultFromWin32, ZeroStaysZero) {
  EXPECT_EQ(hresult_from_win32(0).value, 0);
  // 1223 is 0x4C7, so the result is 0x80070000 | 0x4C7; value is signed and negative here, hence
  // the cast.
  EXPECT_EQ(static_cast<uint32_t>(hresult_from_win32(1223).value), 0x800704C7u);
  EXPECT_FALSE(hresult_from_win32(5).succeeded());
}

TEST(Utf, StrictFailsWhereLossyReplaces) {
  EXPECT_EQ(utf16_strict("a\xC3\xA9\xF0\x9F\x98\x80").value(), u"a\u00E9\U0001F600");
  // Decoded without the strict checks, C0 AF would give '/' and ED A0 80 the surrogate U+D800; E2
  // 82 lacks its third byte.
  EXPECT_FALSE(utf16_strict("\xC0\xAF").has_value());       // overlong
  EXPECT_FALSE(utf16_strict("\xED\xA0\x80").has_value());   // encoded surrogate
  EXPECT_FALSE(utf16_strict("\xE2\x82").has_value());       // truncated
  // The literal is split because \xFFb would be read as one hex escape.
  EXPECT_EQ(utf16_lossy("a\xFF" "b"), u"a\uFFFDb");
  // 0xD800 needs a low surrogate after it, and 'y' is none.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  EXPECT_FALSE(utf8_strict(lone).has_value());
  EXPECT_EQ(utf8_lossy(lone), "x\xEF\xBF\xBDy");
  EXPECT_EQ(utf8_strict(u"\U0001F600").value(), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace os
