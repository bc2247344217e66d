// Writing the clipboard on the UI thread: entries put in one transaction,
// and a copied text with its HTML fragment in the "HTML Format" layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel_platform_windows::clipboard {

// One format's bytes.
struct ClipboardEntry {
  std::uint32_t format = 0;
  std::vector<std::uint8_t> bytes;
};

// Opens the clipboard (no owner), empties it and sets the entries in order,
// stopping at the first that cannot be set; closes it again. Answers
// whether every entry was set (false when the clipboard would not open or
// empty).
bool set_entries(std::span<ClipboardEntry> entries);

// The "HTML Format" block of a fragment: the header with its four offsets
// (ten digits each), the document around the fragment's comments and a
// terminating NUL, which the entry's size counts and EndHTML does not.
std::vector<std::uint8_t> html_format_block(std::string_view fragment);

// Puts `text` as CF_UNICODETEXT (NUL-terminated UTF-16) and, when given,
// `html` as "HTML Format" on the clipboard in one transaction; answers
// `set_entries`'s result.
bool write_text_html(std::string_view text, const std::optional<std::string>& html);

}  // namespace qel_platform_windows::clipboard
