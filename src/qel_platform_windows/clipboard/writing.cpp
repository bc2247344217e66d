/*
 * Builds clipboard entries and puts them on the clipboard in a single opening. A text, with its
 * HTML when there is one, becomes one or two entries, and `set_entries` sets them between one open
 * and one close. The HTML block starts with a header of byte offsets into the block itself, so the
 * header's fixed length is what the other offsets are computed from.
 */
#include "qel_platform_windows/clipboard/writing.h"

#include <array>
#include <cstdio>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::clipboard {

namespace {

namespace cb = os::clipboard;

// These 34 bytes put the fragment at 105 + 34 = 139. Changing the text moves that offset, which is
// taken from its size.
constexpr std::string_view kBefore = "<html><body>\r\n<!--StartFragment-->";
constexpr std::string_view kAfter = "<!--EndFragment-->\r\n</body></html>";
// The header with its four numbers, each ten digits wide.
constexpr std::size_t kHeaderSize = 105;

void append(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

// The bytes are moved out of the caller's entries, so the entries cannot be used for a second
// call. Once opened, the clipboard is closed even after a failure.
bool set_entries(std::span<ClipboardEntry> entries) {
  if (!cb::open(os::Hwnd{})) return false;
  bool ok = cb::empty().has_value();
  for (ClipboardEntry& entry : entries) {
    if (!ok) break;
    if (entry.bytes.empty()) entry.bytes.push_back(0);
    ok = cb::set_data(entry.format, std::move(entry.bytes)).has_value();
  }
  (void)cb::close();
  return ok;
}

std::vector<std::uint8_t> html_format_block(std::string_view fragment) {
  const std::uint64_t n = fragment.size();
  const std::uint64_t start_fragment = kHeaderSize + kBefore.size();
  const std::uint64_t end_fragment = start_fragment + n;
  const std::uint64_t end_html = end_fragment + kAfter.size();
  // One byte more than the header, for the NUL that snprintf writes and the block leaves out.
  std::array<char, kHeaderSize + 1> header{};
  // A fragment of 8 bytes gives 105, 181, 139 and 147, in the order the fields are written.
  const int written = std::snprintf(
      header.data(), header.size(),
      "Version:0.9\r\nStartHTML:%010llu\r\nEndHTML:%010llu\r\nStartFragment:%010llu\r\nEndFragment:%010llu\r\n",
      static_cast<unsigned long long>(kHeaderSize), static_cast<unsigned long long>(end_html),
      static_cast<unsigned long long>(start_fragment), static_cast<unsigned long long>(end_fragment));
  std::vector<std::uint8_t> block;
  block.reserve(static_cast<std::size_t>(end_html) + 1);
  append(block, std::string_view(header.data(), written > 0 ? static_cast<std::size_t>(written) : 0));
  append(block, kBefore);
  append(block, fragment);
  append(block, kAfter);
  block.push_back(0);
  return block;
}

bool write_text_html(std::string_view text, const std::optional<std::string>& html) {
  std::array<ClipboardEntry, 2> entries;
  entries[0] = {cb::CF_UNICODETEXT, cb::unicode_text_bytes(qel_util::utf::utf8_to_utf16_lossy(text))};
  // Limits the span to the entries filled in, so that without HTML the blank second one is not
  // set.
  std::size_t count = 1;
  if (html) {
    entries[1] = {cb::register_format(u"HTML Format"), html_format_block(*html)};
    ++count;
  }
  return set_entries(std::span(entries.data(), count));
}

}  // namespace qel_platform_windows::clipboard
