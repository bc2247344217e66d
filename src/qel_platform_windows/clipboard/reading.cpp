/*
 * Reads text, images, file lists and HTML from the clipboard and turns them into UTF-8 text, image
 * file bytes or file URLs. The reading functions fetch their data through read_block, which opens
 * and closes the clipboard for each format. The parsing is kept apart in functions that take plain
 * bytes or text and touch no clipboard, so they can be run on any input. An absent or unusable
 * entry gives an empty optional, or an empty list for files.
 */
#include "qel_platform_windows/clipboard/reading.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/codec/codec.h"
#include "os/utf.h"
#include "qel_util/utf.h"
#include "qel_core/url/percent_encoding.h"

namespace qel_platform_windows::clipboard {

namespace {

namespace cb = os::clipboard;

// The registered image formats, in the order they are tried.
constexpr std::array<std::u16string_view, 6> kImageFormats = {u"PNG", u"image/png", u"JPEG",
                                                              u"image/jpeg", u"image/gif", u"image/webp"};

// The length is tested before the comparison, so a block too short for the prefix is simply no
// match.
bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix, size_t at = 0) {
  return bytes.size() >= at + prefix.size() && std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Does not check its range: the caller must have made sure that four bytes stand at `at`. The
// bytes are read lowest first.
uint32_t u32_at(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A format's block, read in an opening of its own.
std::optional<std::vector<uint8_t>> read_block(uint32_t format) {
  // Zero is no clipboard format on Windows, so it is turned away before the clipboard is asked.
  if (format == 0 || !cb::is_format_available(format)) return std::nullopt;
  if (!cb::open(os::Hwnd{})) return std::nullopt;
  // The result is held while the clipboard is closed and only then examined, so a failed read does
  // not leave the clipboard open and block other programs.
  os::Result<std::vector<uint8_t>> data = cb::get_data(format);
  (void)cb::close();
  if (!data) return std::nullopt;
  return std::move(*data);
}

// The Unicode white space a header value is trimmed of: its length at the
// start of `text` (0 when none begins there).
size_t white_space_at(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  for (std::string_view space : {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                 "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
                                 "\u202F", "\u205F", "\u3000"}) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Tries tails of one to three bytes, the longest a listed space takes in UTF-8. The match must
// fill the whole tail: for " 5" the two-byte tail begins with a space of length 1, which is not 2,
// so the digit is not cut off.
size_t white_space_before(std::string_view text) {
  for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (white_space_at(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

// A candidate line's value: trimmed, one leading "+" at most, then only
// decimal digits that fit in 64 bits.
std::optional<uint64_t> header_value(std::string_view value) {
  if (!qel_util::utf::is_valid_utf8(value)) return std::nullopt;
  while (size_t n = white_space_at(value)) value.remove_prefix(n);
  while (size_t n = white_space_before(value)) value.remove_suffix(n);
  if (value.starts_with('+')) value.remove_prefix(1);
  // Refuses an empty value, such as a lone "+", and anything like "-1" or "12x".
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // With only digits left, what can still fail is the range: 18446744073709551616 is one more than
  // 64 bits hold and gives none.
  if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return number;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A file URL keeps letters, digits and "-./:_~" as they are; every other
// byte is percent-encoded.
constexpr qel_core::url::PercentEncodeSet kFileUrlSet =
    qel_core::url::kC0ControlSet.with(" !\"#$%&'()*+,;<=>?@[\\]^`{|}");

}  // namespace

std::optional<std::string> read_text() {
  const std::optional<std::vector<uint8_t>> block = read_block(cb::CF_UNICODETEXT);
  if (!block) return std::nullopt;
  return os::utf8_lossy(cb::unicode_text(*block));
}

std::optional<std::vector<uint8_t>> read_format_bytes(uint32_t format) { return read_block(format); }

// Tells the type from the first bytes alone. PNG is the fallback for whatever matches nothing,
// even an empty block, so that answer does not prove the bytes are a PNG.
ImageType image_type_of(std::span<const uint8_t> b) {
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return {"image/jpeg", "image.jpg"};
  if (starts_with(b, "GIF8")) return {"image/gif", "image.gif"};
  if (b.size() >= 12 && starts_with(b, "RIFF") && starts_with(b, "WEBP", 8)) return {"image/webp", "image.webp"};
  // The first four bytes are a box length and are not compared. "ftyphei" fills bytes 4 to 10, and
  // byte 11 ends the brand, "heic" or "heix".
  if (b.size() >= 12 && starts_with(b, "ftyphei", 4) && (b[11] == 'c' || b[11] == 'x')) {
    return {"image/heic", "image.heic"};
  }
  // The explicit length is needed because the marks contain a NUL: without it "MM\0*" would be cut
  // to "MM".
  if (starts_with(b, std::string_view("II*\0", 4)) || starts_with(b, std::string_view("MM\0*", 4))) {
    return {"image/tiff", "image.tiff"};
  }
  if (starts_with(b, "BM")) return {"image/bmp", "image.bmp"};
  return {"image/png", "image.png"};
}

std::optional<std::vector<uint8_t>> bmp_of_dib(std::span<const uint8_t> dib) {
  constexpr uint64_t kFileHeader = 14;
  constexpr uint32_t kBitfields = 3;
  // The last field read below, the colour count, ends at byte 36.
  if (dib.size() < 36) return std::nullopt;
  const uint32_t header_size = u32_at(dib, 0);
  const uint32_t bit_count = uint32_t{dib[14]} | uint32_t{dib[15]} << 8;
  const uint32_t compression = u32_at(dib, 16);
  const uint32_t colours_used = u32_at(dib, 32);
  uint64_t table = 0;
  // A palette entry takes 4 bytes. Up to 8 bits a count of zero means the full palette, so 8 bits
  // give 256 entries or 1024 bytes; above 8 bits there is a table only if the header counts one.
  if (bit_count > 8 || colours_used != 0) {
    table = 4 * uint64_t{colours_used};
  } else {
    table = 4 * (uint64_t{1} << bit_count);
  }
  // With the 40-byte header the three 4-byte masks follow it; longer headers hold them within
  // their own size.
  const uint64_t masks = header_size == 40 && compression == kBitfields ? 12 : 0;
  const uint64_t file_size = dib.size() + kFileHeader;
  // For a plain 24-bit block this is 14 + 40 = 54. The sum is made in 64 bits because the header's
  // fields can hold any value and could wrap around in 32.
  const uint64_t offset = kFileHeader + header_size + table + masks;
  constexpr uint64_t kMost = std::numeric_limits<uint32_t>::max();
  if (file_size > kMost || offset > kMost) return std::nullopt;
  std::vector<uint8_t> file = {'B', 'M'};
  file.reserve(static_cast<size_t>(file_size));
  put_u32(file, static_cast<uint32_t>(file_size));
  // The four reserved bytes between the file's size and the pixel offset.
  put_u32(file, 0);
  put_u32(file, static_cast<uint32_t>(offset));
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

// Asks only which formats are present and reads no data, so it can be true when read_image then
// finds nothing usable.
bool has_image() {
  if (cb::is_format_available(cb::CF_DIB)) return true;
  return std::ranges::any_of(kImageFormats,
                             [](std::u16string_view name) { return cb::is_format_available(cb::register_format(name)); });
}

std::optional<std::vector<uint8_t>> read_image() {
  for (std::u16string_view name : kImageFormats) {
    std::optional<std::vector<uint8_t>> bytes = read_block(cb::register_format(name));
    if (!bytes) continue;
    // An icon has a size too, but it is not a pasted image.
    const bool icon = starts_with(*bytes, std::string_view("\0\0\1\0", 4));
    // An icon, or a block whose size cannot be read, passes the turn to the next format; the DIB
    // is tried last.
    if (!icon && os::codec::probe_size(*bytes)) return bytes;
  }
  const std::optional<std::vector<uint8_t>> dib = read_block(cb::CF_DIB);
  if (!dib) return std::nullopt;
  return bmp_of_dib(*dib);
}

std::optional<std::string> file_url_of(std::string_view path) {
  std::string p(path);
  // A drive is a letter and a colon followed by a slash or the end, so "C:notes" does not count.
  // `p` is captured by reference, so the later call sees the path after its prefix is cut.
  const auto drive_at = [&](size_t at) {
    return p.size() >= at + 2 && is_ascii_alpha(p[at]) && p[at + 1] == ':' &&
           (p.size() == at + 2 || p[at + 2] == '\\' || p[at + 2] == '/');
  };
  // "\\?\C:\..." is the long form of "C:\...".
  if (p.starts_with("\\\\?\\") && drive_at(4)) p.erase(0, 4);
  const bool network = p.starts_with("\\\\") || p.starts_with("//");
  const bool drive = drive_at(0) && p.size() > 2;
  if (!network && !drive && !p.starts_with('/')) return std::nullopt;
  // A path that begins with a single "/" keeps its backslashes, which are then percent-encoded as
  // %5C.
  if (network || drive) std::replace(p.begin(), p.end(), '\\', '/');
  std::string host;
  if (p.starts_with("//")) {
    const size_t slash = p.find('/', 2);
    host = p.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    p = slash == std::string::npos ? std::string() : p.substr(slash + 1);
  }
  std::string url = "file://" + host;
  if (!p.starts_with('/')) url.push_back('/');
  qel_core::url::percent_encode_append(url, p, kFileUrlSet);
  return url;
}

std::vector<std::string> read_file_urls() {
  std::vector<std::string> urls;
  const std::optional<std::vector<uint8_t>> block = read_block(cb::CF_HDROP);
  if (!block) return urls;
  for (const std::u16string& wide : cb::decode_file_list(*block)) {
    // A path that has no file URL is left out, so the list can be shorter than the one on the
    // clipboard.
    if (std::optional<std::string> url = file_url_of(os::utf8_lossy(wide))) urls.push_back(std::move(*url));
  }
  return urls;
}

std::optional<uint64_t> html_header_number(std::string_view data, std::string_view key) {
  while (!data.empty()) {
    const size_t lf = data.find('\n');
    std::string_view line = data.substr(0, lf);
    data = lf == std::string_view::npos ? std::string_view{} : data.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // The size test comes first so that the byte after the key exists. Requiring ":" there keeps a
    // longer key with the same start from matching.
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ':') continue;
    // A line with an unusable value does not end the search: after "StartFragment:abc" a later
    // "StartFragment:105" still gives 105.
    if (std::optional<uint64_t> number = header_value(line.substr(key.size() + 1))) return number;
  }
  return std::nullopt;
}

std::optional<std::string> html_fragment(std::span<const uint8_t> block) {
  // The text ends at the first NUL, or at the block's end without one; offsets past that point are
  // refused below.
  const size_t n = static_cast<size_t>(std::find(block.begin(), block.end(), uint8_t{0}) - block.begin());
  const std::string_view data(reinterpret_cast<const char*>(block.data()), n);
  const size_t start = data.find_first_not_of("\t\n\f\r ");
  if (start == std::string_view::npos || !data.substr(start).starts_with("Version:")) return std::nullopt;
  const size_t first_tag = data.find('<');
  // Only what stands before the first "<" is searched for keys, so page text that looks like a
  // header line is not read as one.
  const std::string_view header = data.substr(0, first_tag);
  using Part = std::optional<std::string_view>;
  const auto between = [&](std::optional<uint64_t> from, std::optional<uint64_t> to) -> Part {
    // Offsets count bytes from the start of the data. Testing their order first keeps the
    // subtraction below from wrapping.
    if (!from || !to || *from > *to || *to > n) return std::nullopt;
    return data.substr(static_cast<size_t>(*from), static_cast<size_t>(*to - *from));
  };
  // Sources are tried in order: the fragment offsets, the comment markers, the HTML offsets, then
  // everything from the first tag. An empty range, with both offsets equal, counts as found and
  // ends the search.
  Part fragment = between(html_header_number(header, "StartFragment"), html_header_number(header, "EndFragment"));
  if (!fragment && n > 19) {
    constexpr std::string_view kStart = "<!--StartFragment-->";
    constexpr std::string_view kEnd = "<!--EndFragment-->";
    const size_t open = data.find(kStart);
    const size_t close = data.find(kEnd);
    // The end marker must begin at or after the start marker's end, so the length below cannot go
    // under zero.
    if (open != std::string_view::npos && close != std::string_view::npos && close >= open + kStart.size()) {
      fragment = data.substr(open + kStart.size(), close - open - kStart.size());
    }
  }
  if (!fragment) fragment = between(html_header_number(header, "StartHTML"), html_header_number(header, "EndHTML"));
  if (!fragment) {
    if (first_tag == std::string_view::npos) return std::nullopt;
    fragment = data.substr(first_tag);
  }
  // Byte offsets can cut a character in two; going through UTF-16 and back makes the result valid
  // UTF-8 even then.
  return os::utf8_lossy(os::utf16_lossy(*fragment));
}

std::optional<std::string> read_html() {
  const std::optional<std::vector<uint8_t>> block = read_block(cb::register_format(u"HTML Format"));
  if (!block) return std::nullopt;
  return html_fragment(*block);
}

}  // namespace qel_platform_windows::clipboard
