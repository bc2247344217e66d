// The clipboard: one process-wide store of entries by format id, opened by
// one thread at a time.
//
// A caller opens it (with an owner window or none), empties it, puts
// entries and closes it; a reader opens it, reads entries and closes it.
// `open` while another thread (or, through the desktop, another program)
// holds it answers ERROR_ACCESS_DENIED (5); the thread that holds it may
// open it again. `empty`, `set_data`, `get_data` and `close` on a thread
// that has not opened it answer ERROR_CLIPBOARD_NOT_OPEN (1418). After
// `open` with no owner and `empty`, `set_data` succeeds.
// `is_format_available` needs no `open`.
//
// Entries are kept byte for byte: a zero-length entry is kept as one zero
// byte (the smallest block a program can hand over), CF_UNICODETEXT as
// UTF-16 with its terminating NUL, the CF_HTML ("HTML Format") and CF_DIB
// layouts as their writers built them. `get_data` of a format the store
// lacks answers ERROR_NOT_FOUND (1168).
//
// Registered formats: `register_format` answers one id from 0xC000 to
// 0xFFFF per name (compared case-insensitively) for the life of the
// process, 0 for an empty name, one over 255 units or a full table. The
// names callers use ("HTML Format", "PNG", "image/png", "JPEG",
// "image/jpeg", "image/gif", "image/webp", "UniformResourceLocatorW",
// "UniformResourceLocator") hold the first ids, in that order.
//
// Capture: when QEL_OS_CLIPBOARD_DIR names a folder, `close` after a write
// also saves what the clipboard then holds as the folder "<n>" in it (n
// counts the saves of the process from 1), one file per entry named by its
// format id in decimal ("13" for CF_UNICODETEXT, "49152" for "HTML
// Format"), holding the entry byte for byte; so a test that runs the
// program as a child process can read back what was copied. A save that
// fails is skipped.
//
// The desktop: when a desktop clipboard is installed (the SDL backend's),
// `close` after a `set_data` of CF_UNICODETEXT also gives the desktop that
// text, and `is_format_available` and `get_data` of CF_UNICODETEXT first
// take the desktop's text when it differs from the last one given to or
// taken from it (another program copied: the store then holds that text
// alone). The import waits while another thread holds the clipboard open
// or the holder has written since its open. Other formats stay in the
// process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/handles.h"
#include "os/status.h"
#include "os/testing/fault.h"

namespace os::clipboard {

inline constexpr std::string_view kCaptureDirVariable = "QEL_OS_CLIPBOARD_DIR";

inline constexpr os::testing::FaultPoint kFaultOpen{"os::clipboard::open"};
inline constexpr os::testing::FaultPoint kFaultEmpty{"os::clipboard::empty"};
// Subject: the format id in decimal.
inline constexpr os::testing::FaultPoint kFaultSetData{"os::clipboard::set_data"};

uint32_t register_format(std::u16string_view name);

// The owner is not kept: no caller asks who owns the clipboard.
Result<void> open(Hwnd owner_or_null);
Result<void> close();
Result<void> empty();
// ERROR_INVALID_PARAMETER for format 0.
Result<void> set_data(uint32_t format, std::vector<uint8_t> data);
Result<std::vector<uint8_t>> get_data(uint32_t format);
bool is_format_available(uint32_t format);

// CF_UNICODETEXT's bytes: the UTF-16 units, little-endian, and a NUL.
std::vector<uint8_t> unicode_text_bytes(std::u16string_view text);
// The text of CF_UNICODETEXT's bytes up to their first NUL (a stray last
// byte is ignored).
std::u16string unicode_text(std::span<const uint8_t> bytes);

// The desktop's clipboard text, as a desktop backend offers it. Called
// with the store's lock held, on whatever thread called the clipboard; an
// implementation that can only work on one thread answers none (and does
// nothing) elsewhere.
class DesktopClipboard {
 public:
  virtual ~DesktopClipboard() = default;
  // None when the desktop holds no text (or cannot say now).
  virtual std::optional<std::u16string> text() = 0;
  virtual void set_text(std::u16string_view text) = 0;
};
// Null removes it.
void install_desktop_clipboard(std::shared_ptr<DesktopClipboard> desktop);

}  // namespace os::clipboard
