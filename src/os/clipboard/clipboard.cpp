/*
 * Keeps the clipboard in a single Store whose mutex each public call on it takes, while ownership
 * between open and close is a thread id checked by holds. Writes change the entries at once and
 * set flags; close reads those flags to decide whether to pass text to the desktop and save a
 * capture. Text travels the other way when CF_UNICODETEXT is asked for, through
 * import_desktop_text, and desktop_text remembers the last exchange so that an echo is not taken
 * for news. Format ids live apart in FormatNames under their own mutex.
 */
#include "os/clipboard/clipboard.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "os/clipboard/testing.h"
#include "os/env/env.h"
#include "os/icu/icu.h"

namespace os::clipboard {
namespace {

constexpr size_t kMaxFormatNameLength = 255;

// The names callers register, in the order that gives them the first ids.
constexpr std::array<std::u16string_view, 9> kWellKnownNames = {
    u"HTML Format", u"PNG",        u"image/png", u"JPEG", u"image/jpeg", u"image/gif", u"image/webp",
    u"UniformResourceLocatorW", u"UniformResourceLocator"};

// Folds one UTF-16 unit at a time. Halves of surrogate pairs stay as they are, since a half is no
// character by itself, so letters beyond U+FFFF compare case-sensitively.
std::u16string folded(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) {
    if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(os::icu::fold_case(c));
  }
  return out;
}

// The registered names, index i having id 0xC000 + i; never emptied.
class FormatNames {
 public:
  FormatNames() {
    for (std::u16string_view name : kWellKnownNames) names_.push_back(folded(name));
  }
  uint32_t id(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxFormatNameLength) return 0;
    const std::u16string key = folded(name);
    std::lock_guard lock(mutex_);
    if (auto it = std::ranges::find(names_, key); it != names_.end()) {
      return kFirstRegisteredFormat + static_cast<uint32_t>(it - names_.begin());
    }
    // Ids run out after 16384 names: 0xC000 + 16384 is 0x10000, past the last id. The search comes
    // first, so names already in the table keep answering when it is full.
    if (kFirstRegisteredFormat + names_.size() > kLastRegisteredFormat) return 0;
    names_.push_back(key);
    return kFirstRegisteredFormat + static_cast<uint32_t>(names_.size() - 1);
  }

 private:
  std::mutex mutex_;
  std::vector<std::u16string> names_;  // guarded by mutex_
};

FormatNames& format_names() {
  static FormatNames names;
  return names;
}

struct Store {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> entries;
  std::optional<std::thread::id> holder;
  bool written_since_open = false;
  bool text_written = false;       // CF_UNICODETEXT put since the open
  bool held_by_other_program = false;
  std::shared_ptr<DesktopClipboard> desktop;
  // The text last given to or taken from the desktop.
  std::optional<std::u16string> desktop_text;
};

Store& store() {
  static Store s;
  return s;
}

// Reads the holder without locking, so the caller must have the store's mutex.
bool holds(const Store& s) { return s.holder && *s.holder == std::this_thread::get_id(); }

// The pointer goes into s.entries: it holds until the entries change and must not be used after
// the lock is released.
std::vector<uint8_t>* find(Store& s, uint32_t format) {
  for (auto& [f, data] : s.entries) {
    if (f == format) return &data;
  }
  return nullptr;
}

// Takes the desktop's text when another program copied since we last gave
// or took one (with the lock held).
void import_desktop_text(Store& s) {
  if (!s.desktop) return;
  // Once the holder has emptied or written, an import would wipe its half-finished work; a holder
  // that has only read may still receive new text.
  if (s.holder && (!holds(s) || s.written_since_open)) return;
  std::optional<std::u16string> text = s.desktop->text();
  // Without the comparison, the text that close gave to the desktop would come back as an import
  // and clear the other formats copied beside it.
  if (!text || text == s.desktop_text) return;
  s.entries.clear();
  s.entries.emplace_back(CF_UNICODETEXT, unicode_text_bytes(*text));
  s.desktop_text = std::move(text);
}

// Saves the entries as the next numbered folder of the capture folder
// (with the lock held).
void save_capture(const Store& s) {
  const std::optional<std::string> dir = env::get_raw(kCaptureDirVariable);
  if (!dir || dir->empty()) return;
  // The store's lock guards this counter too. A number is used up even when its folder cannot be
  // made.
  static uint64_t saves = 0;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(*dir) / fmt::format("{}", ++saves);
  std::filesystem::create_directories(folder, ec);
  if (ec) return;
  for (const auto& [format, data] : s.entries) {
    const std::string file = (folder / fmt::format("{}", format)).string();
    if (std::FILE* f = std::fopen(file.c_str(), "wbe")) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
  }
}

std::unexpected<Win32Error> fail(uint32_t code) { return std::unexpected(Win32Error{code}); }

}  // namespace

uint32_t register_format(std::u16string_view name) { return format_names().id(name); }

std::vector<uint8_t> unicode_text_bytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::u16string unicode_text(std::span<const uint8_t> bytes) {
  std::u16string text;
  // Needs two bytes for each unit, so an odd last byte is never read as half of one: E9 00 74
  // gives one unit, 0x00E9.
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const auto unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

Result<void> open(Hwnd) {
  if (auto code = os::testing::take_fault(kFaultOpen, {})) return fail(*code);
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (s.held_by_other_program || (s.holder && !holds(s))) return fail(ERROR_ACCESS_DENIED);
  // Opening again by the holder keeps the flags, so earlier writes still count at close. Opens are
  // not counted: one close ends them all.
  if (!s.holder) {
    s.holder = std::this_thread::get_id();
    s.written_since_open = false;
    s.text_written = false;
  }
  return {};
}

Result<void> close() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (!holds(s)) return fail(ERROR_CLIPBOARD_NOT_OPEN);
  // empty does not clear text_written, so a text put and then emptied in the same open reaches the
  // desktop as an empty string.
  if (s.text_written && s.desktop) {
    const std::vector<uint8_t>* text = find(s, CF_UNICODETEXT);
    std::u16string value = text ? unicode_text(*text) : std::u16string();
    s.desktop->set_text(value);
    // Remembered after the hand-over, so the next import recognises this text as our own.
    s.desktop_text = std::move(value);
  }
  // empty counts as a write as well, so emptying and closing saves a folder without files.
  if (s.written_since_open) save_capture(s);
  s.holder.reset();
  return {};
}

Result<void> empty() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (!holds(s)) return fail(ERROR_CLIPBOARD_NOT_OPEN);
  if (auto code = os::testing::take_fault(kFaultEmpty, {})) return fail(*code);
  s.entries.clear();
  s.written_since_open = true;
  return {};
}

Result<void> set_data(uint32_t format, std::vector<uint8_t> data) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (!holds(s)) return fail(ERROR_CLIPBOARD_NOT_OPEN);
  // Spares formatting the id on each call while no fault is armed.
  if (os::testing::any_armed()) {
    if (auto code = os::testing::take_fault(kFaultSetData, fmt::format("{}", format))) return fail(*code);
  }
  if (format == 0) return fail(ERROR_INVALID_PARAMETER);
  if (data.empty()) data.push_back(0);
  // Replacing in place keeps the format's position, so entries stay in the order in which their
  // formats were first put.
  if (std::vector<uint8_t>* existing = find(s, format)) {
    *existing = std::move(data);
  } else {
    s.entries.emplace_back(format, std::move(data));
  }
  s.written_since_open = true;
  if (format == CF_UNICODETEXT) s.text_written = true;
  return {};
}

Result<std::vector<uint8_t>> get_data(uint32_t format) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (!holds(s)) return fail(ERROR_CLIPBOARD_NOT_OPEN);
  // This can replace the whole store before the lookup, so reading text may drop entries of other
  // formats.
  if (format == CF_UNICODETEXT) import_desktop_text(s);
  if (const std::vector<uint8_t>* data = find(s, format)) return *data;
  return fail(ERROR_NOT_FOUND);
}

bool is_format_available(uint32_t format) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (format == CF_UNICODETEXT) import_desktop_text(s);
  return find(s, format) != nullptr;
}

void install_desktop_clipboard(std::shared_ptr<DesktopClipboard> desktop) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.desktop = std::move(desktop);
  // What was exchanged with the former desktop says nothing about the new one, whose text is
  // therefore imported at the next request for text.
  s.desktop_text.reset();
}

namespace testing {

// Leaves the installed desktop and the registered format names in place; a test that installed a
// desktop removes it separately.
void reset_for_testing() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.entries.clear();
  s.holder.reset();
  s.written_since_open = s.text_written = s.held_by_other_program = false;
  s.desktop_text.reset();
}

void set_held_by_other_program(bool held) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.held_by_other_program = held;
}

// Copies the entries as they stand, without importing desktop text and without needing an open.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> contents_for_testing() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  return s.entries;
}

}  // namespace testing
}  // namespace os::clipboard
