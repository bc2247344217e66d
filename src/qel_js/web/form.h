// Form bodies: a FormData list written as a multipart/form-data body, and
// received multipart/form-data or application/x-www-form-urlencoded bytes
// read back into a FormData object.
//
// Writing: one part per entry, in list order, each opened by "--" and the
// boundary; an entry name has its line breaks made CR LF and then CR, LF
// and '"' escaped as %0D, %0A and %22 (so a caller's text can never end
// the header line or the quoted name); a string value has its line breaks
// made CR LF; a file name is escaped only; a file's bytes are written
// unchanged, with its type or "application/octet-stream". Every body gets
// a fresh random boundary (a test that checks a body byte for byte gives
// `encode_multipart` its own, or reads the boundary from the content type).
//
// Reading a multipart body skips a preamble and an epilogue, takes the last
// Content-Disposition line of a part, keeps names and values exactly as
// they stand (nothing is unescaped), and refuses any framing error, or a
// part without a name, with "the multipart body is malformed". Delimiters
// are found with a Boyer-Moore-Horspool search.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_js/web/binding.h"
#include "qel_js/web/form_data.h"
#include "quickjs.h"

namespace qel_js::web::form {

inline constexpr std::string_view kNotFormData = "the body is not form data";
inline constexpr std::string_view kNoBoundary = "the multipart body has no boundary";
inline constexpr std::string_view kMalformed = "the multipart body is malformed";

inline constexpr size_t kBoundaryDigits = 24;
// "----qelFormBoundary" and the first 24 digits of a random hex token
// (web/blob.h) of the boundaries' own process-wide counter: new for every
// call.
std::string multipart_boundary();

// CR LF and lone CR become LF, then every LF becomes CR LF.
std::string normalize_newlines(std::string_view text);
// LF, CR and '"' become %0A, %0D and %22.
std::string escape_field_name(std::string_view text);

struct MultipartBody {
  std::vector<uint8_t> bytes;
  std::string content_type;
};
// The body of `entries` under `boundary` (multipart_boundary() for a real
// body). Pending only when a File entry cannot be read.
JsResult<MultipartBody> encode_multipart(JSContext* ctx, std::span<const form_data::Entry> entries,
                                         std::string_view boundary);

// The value of the parameter `wanted` (ASCII case-insensitive) of a header
// value such as `form-data; name="a"`; none without it.
std::optional<std::string> header_parameter(std::string_view value, std::string_view wanted);

// The (name, value) pairs of an application/x-www-form-urlencoded text,
// one leading "?" dropped.
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view text);

// A name and the content of one part of a read multipart body; a file name
// and the part's content type for a file part.
struct ReadPart {
  std::string name;
  std::optional<std::string> file_name;
  std::string content_type;
  std::span<const uint8_t> content;
};
// The parts of a multipart body under `boundary`; none when it is
// malformed. The contents point into `bytes`.
std::optional<std::vector<ReadPart>> read_multipart(std::span<const uint8_t> bytes, std::string_view boundary);

// A new FormData object of the entries of `bytes` read as the media type
// of `content_type` ("" when there is none); a TypeError otherwise.
JsResult<Held> parse_form_body(JSContext* ctx, std::string_view content_type, std::span<const uint8_t> bytes);

}  // namespace qel_js::web::form
