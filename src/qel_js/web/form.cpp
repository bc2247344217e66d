/*
 * Turns a FormData entry list into multipart/form-data bytes, and received bytes back into a
 * FormData object. On the way out encode_multipart walks the entries and uses normalize_newlines
 * and escape_field_name to keep each name inside its header line. On the way in parse_form_body
 * picks a reader by media type; for multipart it gets the boundary from header_parameter, cuts the
 * body with read_multipart and makes a string or a File entry of each part. The parts are views
 * into the caller's bytes, so those bytes must stay alive until parse_form_body has copied them.
 */
#include "qel_js/web/form.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <functional>

#include "qel_core/url/code_points.h"
#include "qel_js/context/globals.h"
#include "qel_js/web/blob.h"
#include "qel_js/web/url.h"
#include "qel_util/utf.h"
#include "qel_util/white_space.h"

namespace qel_js::web::form {
namespace {

namespace ws = qel_util::white_space;

constexpr std::string_view kBoundaryPrefix = "----qelFormBoundary";
constexpr std::string_view kCrLf = "\r\n";

void append(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return qel_core::url::ascii_lower(x) == qel_core::url::ascii_lower(y); });
}

// A view without a copy. An offset in it is the same offset in the span, which read_multipart
// relies on when it cuts a part's content out of `bytes`.
std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The first `needle` in `hay` at or after `from`; npos without one.
size_t find(std::string_view hay, std::string_view needle, size_t from) {
  // An iterator past the end would be undefined behaviour, so such an offset means no match. An
  // offset equal to hay.size() is valid and searches an empty range.
  if (from > hay.size()) return std::string_view::npos;
  const auto start = hay.begin() + static_cast<std::ptrdiff_t>(from);
  const auto it = std::search(start, hay.end(), std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  // An empty needle matches at `from`, which may be hay.end(), so reaching the end is a miss only
  // for a needle that has characters.
  return it == hay.end() && !needle.empty() ? std::string_view::npos : static_cast<size_t>(it - hay.begin());
}

// What one part's header block says.
struct PartHeaders {
  std::optional<std::string> name;
  std::optional<std::string> file_name;
  std::string content_type;
};

PartHeaders read_headers(std::string_view block) {
  PartHeaders out;
  const std::string text = qel_util::utf::utf8_lossy(block);
  size_t start = 0;
  // The last line sets `start` to text.size() + 2, which ends the loop. An empty block gives one
  // empty line, which has no colon and is passed over.
  while (start <= text.size()) {
    size_t end = text.find(kCrLf, start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + kCrLf.size();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = ws::trim(line.substr(0, colon));
    const std::string_view rest = line.substr(colon + 1);
    if (equals_ignoring_case(name, "content-disposition")) {
      // Both fields are overwritten together, so a later line without a name clears an earlier
      // name and read_multipart then refuses the part.
      out.name = header_parameter(rest, "name");
      out.file_name = header_parameter(rest, "filename");
    } else if (equals_ignoring_case(name, "content-type")) {
      out.content_type = std::string(ws::trim(rest));
    }
  }
  return out;
}

// The media type of a content type: up to its first ";", trimmed and
// lower-cased.
std::string media_type(std::string_view content_type) {
  return qel_core::url::ascii_lowercase(ws::trim(content_type.substr(0, content_type.find(';'))));
}

}  // namespace

std::string multipart_boundary() {
  // One counter for the whole process, atomic so that threads can ask for boundaries at the same
  // time.
  static std::atomic<uint64_t> boundaries{0};
  return std::string(kBoundaryPrefix) + blob::random_hex_token(boundaries).substr(0, kBoundaryDigits);
}

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // The LF of a pair is consumed with its CR, otherwise the pair would give two breaks:
      // "a\r\nb\rc" becomes "a\r\nb\r\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.append(kCrLf);
    } else if (c == '\n') {
      out.append(kCrLf);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string escape_field_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n')
      out.append("%0A");
    else if (c == '\r')
      out.append("%0D");
    else if (c == '"')
      out.append("%22");
    else
      out.push_back(c);
  }
  return out;
}

JsResult<MultipartBody> encode_multipart(JSContext* ctx, std::span<const form_data::Entry> entries,
                                         std::string_view boundary) {
  MultipartBody body;
  body.content_type = "multipart/form-data; boundary=" + std::string(boundary);
  std::vector<uint8_t>& out = body.bytes;
  for (const form_data::Entry& entry : entries) {
    append(out, "--");
    append(out, boundary);
    append(out, kCrLf);
    append(out, "Content-Disposition: form-data; name=\"");
    // Line breaks are normalized before they are escaped: "a\nb" becomes "a\r\nb" and then
    // "a%0D%0Ab". In the other order the LF would already be "%0A" and would never gain its CR.
    append(out, escape_field_name(normalize_newlines(entry.name)));
    append(out, "\"");
    if (const std::string* text = std::get_if<std::string>(&entry.value)) {
      append(out, "\r\n\r\n");
      append(out, normalize_newlines(*text));
    } else {
      const JSValueConst file = std::get<Held>(entry.value).get();
      auto data = blob::read_blob_data(ctx, file);
      if (!data) return std::unexpected(data.error());
      // This check comes before the first use of `*data`, so a held value that is not a File ends
      // in an error here.
      auto record = brand_check<blob::FileRecord>(ctx, file, blob::kFileClassName);
      if (!record) return std::unexpected(record.error());
      // The name is copied out so that the borrow of the file's record can end at once.
      const std::string file_name = escape_field_name((*record)->name);
      record->release();
      append(out, "; filename=\"");
      append(out, file_name);
      append(out, "\"\r\nContent-Type: ");
      append(out, (*data)->type.empty() ? std::string_view("application/octet-stream") : (*data)->type);
      append(out, "\r\n\r\n");
      const std::span<const uint8_t> bytes = (*data)->bytes();
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // This CR LF belongs to the next delimiter, not to the content; read_multipart searches for it
    // together with the "--" and the boundary.
    append(out, kCrLf);
  }
  // The closing delimiter is written for an empty list too, so no entries under the boundary "B"
  // give "--B--\r\n", which read_multipart reads as zero parts.
  append(out, "--");
  append(out, boundary);
  append(out, "--\r\n");
  return body;
}

std::optional<std::string> header_parameter(std::string_view value, std::string_view wanted) {
  size_t semicolon = value.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  std::string_view rest = value.substr(semicolon + 1);
  while (true) {
    // A ";" before any "=" means a piece without a value, which is skipped. In `form-data; x;
    // name=a` the piece "x" is dropped and the search goes on at "name".
    const size_t stop = rest.find_first_of("=;");
    if (stop == std::string_view::npos) return std::nullopt;
    if (rest[stop] == ';') {
      rest = rest.substr(stop + 1);
      continue;
    }
    const std::string_view key = ws::trim(rest.substr(0, stop));
    std::string_view text = ws::trim_start(rest.substr(stop + 1));
    std::string_view found;
    std::string_view next;
    bool more = false;
    // A quoted value may contain ";": `name="a;b"; filename="c"` gives "a;b" for "name", and the
    // search for the next parameter starts only after the closing quote. Without that quote the
    // value runs to the end of the text.
    if (text.starts_with('"')) {
      const size_t close = text.find('"', 1);
      if (close == std::string_view::npos) {
        found = text.substr(1);
      } else {
        found = text.substr(1, close - 1);
        const size_t after = text.find(';', close + 1);
        if (after != std::string_view::npos) {
          next = text.substr(after + 1);
          more = true;
        }
      }
    } else {
      const size_t end = text.find(';');
      found = ws::trim(text.substr(0, end));
      if (end != std::string_view::npos) {
        next = text.substr(end + 1);
        more = true;
      }
    }
    // The first parameter with the wanted name wins. An empty value such as `name=""` is returned
    // as an empty string, which callers tell apart from a missing parameter.
    if (equals_ignoring_case(key, wanted)) return std::string(found);
    if (!more) return std::nullopt;
    rest = next;
  }
}

std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view text) {
  return url_search_params::parse_pairs(text);
}

std::optional<std::vector<ReadPart>> read_multipart(std::span<const uint8_t> bytes, std::string_view boundary) {
  const std::string_view body = as_text(bytes);
  const std::string delimiter = "--" + std::string(boundary);
  const std::string inner = std::string(kCrLf) + delimiter;
  if (body.size() < delimiter.size()) return std::nullopt;
  size_t pos = find(body, delimiter, 0);
  if (pos == std::string_view::npos) return std::nullopt;
  pos += delimiter.size();
  std::vector<ReadPart> parts;
  while (true) {
    // `pos` stands right after a delimiter and is never beyond body.size(), so the subtraction
    // cannot wrap. With the boundary "B" and the body `--B\r\nContent-Disposition: form-data;
    // name="a"\r\n\r\nx\r\n--B--`, pos is 3, the headers run from 5 to 45, the content is the byte
    // at 49, and pos moves to 55, where "--" ends the list.
    if (body.size() - pos < 2) return std::nullopt;
    const std::string_view mark = body.substr(pos, 2);
    if (mark == "--") return parts;
    if (mark != kCrLf) return std::nullopt;
    const size_t header_start = pos + 2;
    if (body.size() - header_start < 4) return std::nullopt;
    const size_t header_end = find(body, "\r\n\r\n", header_start);
    if (header_end == std::string_view::npos) return std::nullopt;
    const size_t content_start = header_end + 4;
    const size_t content_end = find(body, inner, content_start);
    if (content_end == std::string_view::npos) return std::nullopt;
    PartHeaders headers = read_headers(body.substr(header_start, header_end - header_start));
    if (!headers.name) return std::nullopt;
    parts.push_back(ReadPart{std::move(*headers.name), std::move(headers.file_name), std::move(headers.content_type),
                             bytes.subspan(content_start, content_end - content_start)});
    pos = content_end + inner.size();
  }
}

JsResult<Held> parse_form_body(JSContext* ctx, std::string_view content_type, std::span<const uint8_t> bytes) {
  const std::string media = media_type(content_type);
  form_data::EntryList entries;
  if (media == "application/x-www-form-urlencoded") {
    // The pairs own their strings, so they can be moved into the entries and do not depend on the
    // decoded text.
    for (auto& [name, value] : parse_urlencoded(qel_util::utf::utf8_lossy(as_text(bytes))))
      entries.push_back(form_data::Entry{std::move(name), std::move(value)});
    return form_data::create(ctx, JS_UNDEFINED, std::move(entries));
  }
  if (media != "multipart/form-data") return std::unexpected(throw_type_error(ctx, kNotFormData));
  // Read from `content_type` and not from `media`, which has lost its parameters and its letter
  // case; a boundary has to match byte for byte.
  const std::optional<std::string> boundary = header_parameter(content_type, "boundary");
  if (!boundary) return std::unexpected(throw_type_error(ctx, kNoBoundary));
  const std::optional<std::vector<ReadPart>> parts = read_multipart(bytes, *boundary);
  if (!parts) return std::unexpected(throw_type_error(ctx, kMalformed));
  for (const ReadPart& part : *parts) {
    // The presence of a file name decides, not its text: `filename=""` still makes a File, with an
    // empty name.
    if (!part.file_name) {
      entries.push_back(form_data::Entry{part.name, qel_util::utf::utf8_lossy(as_text(part.content))});
      continue;
    }
    // The File gets its own copy of the content, since `part.content` only points into the
    // caller's bytes.
    auto file = blob::create_file(
        ctx, JS_UNDEFINED,
        blob::new_blob_data(std::vector<uint8_t>(part.content.begin(), part.content.end()),
                            blob::normalize_type(part.content_type)),
        *part.file_name, std::trunc(globals::wall_now_ms(ctx)));
    if (!file) return std::unexpected(file.error());
    entries.push_back(form_data::Entry{part.name, std::move(*file)});
  }
  return form_data::create(ctx, JS_UNDEFINED, std::move(entries));
}

}  // namespace qel_js::web::form
