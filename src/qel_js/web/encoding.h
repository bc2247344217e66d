// TextEncoder and TextDecoder, and the decoder they share with the text
// decoder stream.
//
// Four encodings are decoded: UTF-8, UTF-16LE, UTF-16BE and windows-1252,
// each under the labels the web's encoding rules give it; every other
// label is refused. A decoder's state holds the bytes a streaming call
// left (an incomplete UTF-8 sequence, an odd UTF-16 byte or a trailing high
// surrogate, the start of a byte order mark) and whether the mark was
// looked at; a final call flushes and starts the decoder afresh.
//
// UTF-8 is validated in one pass and valid input copied in one piece; the
// repair loop (one U+FFFD per maximal invalid subpart) runs only past an
// error. The encoder writes UTF-8, a lone surrogate of the script's string
// as U+FFFD; `encodeInto` writes straight into the destination array.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"

namespace qel_js::web::encoding {

inline constexpr const char* kNotSupported = "The encoding \"{}\" is not supported";
inline constexpr const char* kOptionsNotObject = "TextDecoder options must be an object";
inline constexpr const char* kNotBufferSource = "The provided value is not an ArrayBuffer or ArrayBufferView";
inline constexpr const char* kInvalidData = "The encoded data was not valid";
inline constexpr const char* kEncodeIntoNeedsUint8Array = "encodeInto needs a Uint8Array";

inline constexpr const char* kEncoderName = "TextEncoder";
inline constexpr const char* kDecoderName = "TextDecoder";

enum class TextEncoding : uint8_t { Utf8 = 0, Utf16Le = 1, Utf16Be = 2, Windows1252 = 3 };

// "utf-8", "utf-16le", "utf-16be" or "windows-1252".
const char* encoding_name(TextEncoding encoding);
// The encoding of a label (ASCII whitespace around it and letter case do
// not matter); none for a label of no supported encoding.
std::optional<TextEncoding> encoding_for_label(std::string_view label);

struct TextDecoderState {
  std::vector<uint8_t> pending;
  bool fatal = false;
  bool ignore_bom = false;
  bool bom_seen = false;
  TextEncoding encoding = TextEncoding::Utf8;
};

class TextDecoderRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kTextDecoderRecord;
  uint32_t record_type() const override { return kRecordType; }
  TextDecoderState state;
};

class TextEncoderRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kTextEncoderRecord;
  uint32_t record_type() const override { return kRecordType; }
};

ClassMembers encoder_members();
ClassMembers decoder_members();

// A decoder for the label (undefined: UTF-8) with the options (fatal,
// ignoreBOM); the label is looked up before the options are read.
JsResult<TextDecoderState> decoder_from_label(JSContext* ctx, JSValueConst label, JSValueConst options);

// Decodes `bytes` after what the state kept; `stream` when more follows.
// The text as UTF-8, or none when the data is invalid and the decoder is
// fatal (what this call and the earlier ones kept is dropped).
std::optional<std::string> decode(TextDecoderState& state, std::span<const uint8_t> bytes, bool stream);

// The UTF-8 bytes of `text` that fit whole into `destination`: how many
// UTF-16 units of the text they are and how many bytes were written.
struct EncodeIntoResult {
  size_t read = 0;
  size_t written = 0;
};
EncodeIntoResult encode_into(std::string_view text, std::span<uint8_t> destination);

}  // namespace qel_js::web::encoding
