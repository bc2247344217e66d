/*
 * Turns bytes into UTF-8 text for UTF-8, UTF-16 in both byte orders and windows-1252, and exposes
 * this to script as the TextEncoder and TextDecoder members. A label picks the encoding through a
 * fixed table, and the result is a `TextDecoderState` kept in the decoder's record. `decode` joins
 * the bytes left by the previous streaming call with the new ones, deals with the byte order mark,
 * then hands over to one decoder per encoding, which may leave an unfinished tail in
 * `state.pending`. The script entries convert their arguments before they hold a record, because a
 * conversion can run script that calls the same object again.
 */
#include "qel_js/web/encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "qel_util/utf.h"
#include "qel_util/windows_1252.h"

namespace qel_js::web::encoding {
namespace {

struct Label {
  std::string_view text;
  TextEncoding encoding;
};

// Keys must be lower case, since the lookup lowers the label but not the table. The array size
// must equal the number of rows: a spare entry would have empty text and match a blank label.
constexpr std::array<Label, 32> kLabels = {{
    {"unicode-1-1-utf-8", TextEncoding::Utf8}, {"unicode11utf8", TextEncoding::Utf8},
    {"unicode20utf8", TextEncoding::Utf8},     {"utf-8", TextEncoding::Utf8},
    {"utf8", TextEncoding::Utf8},              {"x-unicode20utf8", TextEncoding::Utf8},
    {"csunicode", TextEncoding::Utf16Le},      {"iso-10646-ucs-2", TextEncoding::Utf16Le},
    {"ucs-2", TextEncoding::Utf16Le},          {"unicode", TextEncoding::Utf16Le},
    {"unicodefeff", TextEncoding::Utf16Le},    {"utf-16", TextEncoding::Utf16Le},
    {"utf-16le", TextEncoding::Utf16Le},       {"unicodefffe", TextEncoding::Utf16Be},
    {"utf-16be", TextEncoding::Utf16Be},       {"ansi_x3.4-1968", TextEncoding::Windows1252},
    {"ascii", TextEncoding::Windows1252},      {"cp1252", TextEncoding::Windows1252},
    {"cp819", TextEncoding::Windows1252},      {"csisolatin1", TextEncoding::Windows1252},
    {"ibm819", TextEncoding::Windows1252},     {"iso-8859-1", TextEncoding::Windows1252},
    {"iso-ir-100", TextEncoding::Windows1252}, {"iso8859-1", TextEncoding::Windows1252},
    {"iso88591", TextEncoding::Windows1252},   {"iso_8859-1", TextEncoding::Windows1252},
    {"iso_8859-1:1987", TextEncoding::Windows1252}, {"l1", TextEncoding::Windows1252},
    {"latin1", TextEncoding::Windows1252},     {"us-ascii", TextEncoding::Windows1252},
    {"windows-1252", TextEncoding::Windows1252}, {"x-cp1252", TextEncoding::Windows1252},
}};

// U+FFFD as UTF-8, put in place of malformed input when the decoder is not fatal.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The arrays are static because the returned span does not own its bytes. Windows-1252 gets an
// empty span, which callers take as "no mark to look for".
std::span<const uint8_t> byte_order_mark(TextEncoding encoding) {
  static constexpr uint8_t kUtf8[] = {0xEF, 0xBB, 0xBF};
  static constexpr uint8_t kUtf16Le[] = {0xFF, 0xFE};
  static constexpr uint8_t kUtf16Be[] = {0xFE, 0xFF};
  switch (encoding) {
    case TextEncoding::Utf8:
      return kUtf8;
    case TextEncoding::Utf16Le:
      return kUtf16Le;
    case TextEncoding::Utf16Be:
      return kUtf16Be;
    default:
      return {};
  }
}

// Each byte is one character, so this decoder cannot fail and keeps nothing for the next call. The
// reservation is only a lower bound: bytes from 0x80 up need two or more bytes in UTF-8.
void decode_windows_1252(std::span<const uint8_t> bytes, std::string& out) {
  out.reserve(out.size() + bytes.size());
  for (const uint8_t b : bytes) {
    if (b < 0x80)
      out.push_back(static_cast<char>(b));
    else
      qel_util::utf::append_utf8(out, qel_util::windows_1252::to_unicode(b));
  }
}

// False when the data is invalid and the decoder fatal.
bool decode_utf8(TextDecoderState& state, std::span<const uint8_t> bytes, bool stream, std::string& out) {
  // Each round copies the valid run and handles one error after it. For 41 FF 42 with
  // `valid_up_to` 1 and `error_len` 1, it appends "A" and U+FFFD, then goes on with 42.
  while (!bytes.empty()) {
    auto checked = qel_util::utf::validate_utf8(bytes);
    if (checked) {
      out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return true;
    }
    const size_t valid = checked.error().valid_up_to;
    out.append(reinterpret_cast<const char*>(bytes.data()), valid);
    if (checked.error().error_len) {
      // `out` already holds the text before the error here; `decode` drops it when this returns
      // false.
      if (state.fatal) return false;
      out.append(kReplacement);
      bytes = bytes.subspan(valid + *checked.error().error_len);
      continue;
    }
    // The input ends inside a sequence that more bytes could complete.
    const std::span<const uint8_t> tail = bytes.subspan(valid);
    // With E2 82 as the tail, a streaming call keeps both bytes, and AC in the next call completes
    // U+20AC. On a final call nothing can follow, so the whole tail counts as one error.
    if (stream) {
      state.pending.assign(tail.begin(), tail.end());
      return true;
    }
    if (state.fatal) return false;
    out.append(kReplacement);
    return true;
  }
  return true;
}

// Returns false when the data is invalid and the decoder fatal. Works on whole 16-bit units; when
// streaming, an odd last byte and a high surrogate at the end wait for the next call.
bool decode_utf16(TextDecoderState& state, std::span<const uint8_t> bytes, bool stream, std::string& out) {
  const bool little = state.encoding == TextEncoding::Utf16Le;
  auto unit = [&](size_t i) -> char16_t {
    const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
    return static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
  };
  auto is_high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto is_low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  size_t units = bytes.size() / 2;
  const bool odd = bytes.size() % 2 != 0;
  size_t kept_from = bytes.size();  // the first byte kept for the next call
  if (stream) {
    if (odd) kept_from = bytes.size() - 1;
    // The low half may come with the next chunk. Little-endian 41 00 3D D8 00 has two units and an
    // odd byte: `kept_from` goes from 4 to 2, "A" is decoded and 3D D8 00 is kept. A next chunk of
    // DE then gives D83D DE00, which is U+1F600.
    if (units > 0 && is_high(unit(units - 1))) {
      --units;
      kept_from = 2 * units;
    }
  }
  out.reserve(out.size() + units);
  for (size_t i = 0; i < units;) {
    const char16_t u = unit(i);
    if (is_high(u) && i + 1 < units && is_low(unit(i + 1))) {
      qel_util::utf::append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      i += 2;
      continue;
    }
    // A surrogate without its partner. Only this one unit is consumed, so the unit after it is
    // still decoded on its own.
    if (is_high(u) || is_low(u)) {
      if (state.fatal) return false;
      out.append(kReplacement);
    } else if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else {
      qel_util::utf::append_utf8(out, u);
    }
    ++i;
  }
  // Reached with kept bytes only when streaming. Otherwise `kept_from` is still the input size,
  // and an odd last byte is an error.
  if (kept_from < bytes.size()) {
    state.pending.assign(bytes.begin() + static_cast<ptrdiff_t>(kept_from), bytes.end());
  } else if (odd) {
    if (state.fatal) return false;
    out.append(kReplacement);
  }
  return true;
}

}  // namespace

const char* encoding_name(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return "utf-8";
    case TextEncoding::Utf16Le:
      return "utf-16le";
    case TextEncoding::Utf16Be:
      return "utf-16be";
    case TextEncoding::Windows1252:
      return "windows-1252";
  }
  return "utf-8";
}

// Trims ASCII whitespace and lowers ASCII letters only, so " UTF8\n" finds "utf8". The result is
// empty for an unknown label.
std::optional<TextEncoding> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_space(label.back())) label.remove_suffix(1);
  std::string lowered(label);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Label& entry : kLabels)
    if (entry.text.size() == lowered.size() && entry.text == lowered) return entry.encoding;
  return std::nullopt;
}

// Fails with a script exception pending. The label is converted and checked before the options are
// touched, so a bad label is reported without running any option getter.
JsResult<TextDecoderState> decoder_from_label(JSContext* ctx, JSValueConst label, JSValueConst options) {
  std::string text = "utf-8";
  if (!JS_IsUndefined(label)) {
    auto converted = value_to_string(ctx, label);
    if (!converted) return std::unexpected(converted.error());
    text = std::move(*converted);
  }
  const std::optional<TextEncoding> encoding = encoding_for_label(text);
  // The message carries the label as it was given, since trimming and lowering work on a copy.
  if (!encoding) return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kNotSupported), text)));
  TextDecoderState state;
  state.encoding = *encoding;
  if (JS_IsUndefined(options) || JS_IsNull(options)) return state;
  if (!JS_IsObject(options)) return std::unexpected(throw_type_error(ctx, kOptionsNotObject));
  // The order matters to script: a getter on "fatal" runs before one on "ignoreBOM". The flags
  // point into the local `state`, which is returned only after the loop.
  for (auto [name, flag] : {std::pair{"fatal", &state.fatal}, std::pair{"ignoreBOM", &state.ignore_bom}}) {
    auto value = get_property(ctx, options, name);
    if (!value) return std::unexpected(value.error());
    // Negative means the conversion threw, and the exception is already pending.
    const int truthy = JS_ToBool(ctx, value->get());
    if (truthy < 0) return std::unexpected(Pending{});
    *flag = truthy == 1;
  }
  return state;
}

// Decodes one chunk; `stream` says that more will follow. Returns nothing when the data is invalid
// and the decoder fatal. A call without `stream` ends the sequence, and an empty one flushes the
// bytes still kept.
std::optional<std::string> decode(TextDecoderState& state, std::span<const uint8_t> bytes, bool stream) {
  std::vector<uint8_t> joined;
  std::span<const uint8_t> input = bytes;
  if (!state.pending.empty()) {
    // Moving the kept bytes out leaves `pending` empty, so the decoders can refill it while
    // `input` views `joined`. A view of `pending` itself would be overwritten by that refill.
    joined = std::exchange(state.pending, {});
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    input = joined;
  }
  if (!state.bom_seen && !input.empty()) {
    const std::span<const uint8_t> mark = byte_order_mark(state.encoding);
    // Too short to tell whether this is a mark. EF BB alone is held back and gives an empty
    // string; if BF follows, the joined input is the full mark. Without `stream` no more bytes
    // come, so they are decoded as they are.
    if (!mark.empty() && input.size() < mark.size() && stream &&
        std::equal(input.begin(), input.end(), mark.begin())) {
      state.pending.assign(input.begin(), input.end());
      return std::string();
    }
    // Set whether or not a mark was found, because only the start of a sequence counts. With
    // `ignore_bom` the mark stays in the input and is decoded as U+FEFF.
    state.bom_seen = true;
    if (!mark.empty() && !state.ignore_bom && input.size() >= mark.size() &&
        std::equal(mark.begin(), mark.end(), input.begin()))
      input = input.subspan(mark.size());
  }
  std::string out;
  bool ok = true;
  switch (state.encoding) {
    case TextEncoding::Windows1252:
      decode_windows_1252(input, out);
      break;
    case TextEncoding::Utf8:
      ok = decode_utf8(state, input, stream, out);
      break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
      ok = decode_utf16(state, input, stream, out);
      break;
  }
  // The next call begins a new sequence and looks for a mark again, even if this one failed.
  if (!stream) state.bom_seen = false;
  if (!ok) {
    state.pending.clear();
    return std::nullopt;
  }
  if (!stream) state.pending.clear();
  return out;
}

// Copies whole characters until the next one does not fit; it never splits one. `text` must be
// well-formed UTF-8, because the length comes from the lead byte alone. For "a€" and 3 bytes of
// room, "a" is written, then 1 + 3 exceeds 3, giving `read` 1 and `written` 1.
EncodeIntoResult encode_into(std::string_view text, std::span<uint8_t> destination) {
  EncodeIntoResult result;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (result.written + n > destination.size()) break;
    std::memcpy(destination.data() + result.written, text.data() + i, n);
    result.written += n;
    // `read` counts UTF-16 units, as script string lengths do: a four-byte sequence is a surrogate
    // pair there.
    result.read += n == 4 ? 2 : 1;
    i += n;
  }
  return result;
}

// --- Script members --------------------------------------------------------------------

namespace {

// The caller holds the record exclusively until it releases or drops the result.
JsResult<Borrowed<TextDecoderRecord>> decoder_of(JSContext* ctx, JSValueConst value) {
  return brand_check<TextDecoderRecord>(ctx, value, kDecoderName);
}

JSValue encoder_construct(JSContext* ctx, JSValueConst new_target, int, JSValueConst*) noexcept {
  return returned(create_web_object(ctx, new_target, kTextEncoderClass, std::make_unique<TextEncoderRecord>()));
}

JSValue encoder_encoding(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  if (!brand_check<TextEncoderRecord>(ctx, this_value, kEncoderName)) return JS_EXCEPTION;
  return JS_NewString(ctx, "utf-8");
}

JSValue encoder_encode(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  // The borrow is a temporary that ends with this condition, so a `toString` run by the conversion
  // below can use the same encoder.
  if (!brand_check<TextEncoderRecord>(ctx, this_value, kEncoderName)) return JS_EXCEPTION;
  const JSValueConst input = arg(argc, argv, 0);
  std::string text;
  if (!JS_IsUndefined(input)) {
    auto converted = value_to_string(ctx, input);
    if (!converted) return JS_EXCEPTION;
    text = std::move(*converted);
  }
  return JS_NewUint8ArrayCopy(ctx, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

JSValue encoder_encode_into(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  if (!brand_check<TextEncoderRecord>(ctx, this_value, kEncoderName)) return JS_EXCEPTION;
  // Converted before the destination's pointer is taken, because the conversion can run script
  // that detaches the buffer.
  auto text = value_to_string(ctx, arg(argc, argv, 0));
  if (!text) return JS_EXCEPTION;
  const JSValueConst destination = arg(argc, argv, 1);
  if (!JS_IsObject(destination) || JS_GetTypedArrayType(destination) != JS_TYPED_ARRAY_UINT8)
    return JS_ThrowTypeError(ctx, "%s", kEncodeIntoNeedsUint8Array);
  size_t size = 0;
  uint8_t* data = JS_GetUint8Array(ctx, &size, destination);
  // The engine's exception is dropped, so the call succeeds with both counts 0.
  if (data == nullptr) {
    // A detached buffer has no bytes to write.
    JS_FreeValue(ctx, JS_GetException(ctx));
    size = 0;
  }
  const EncodeIntoResult result = encode_into(*text, std::span<uint8_t>(data, data == nullptr ? 0 : size));
  Held object(ctx, JS_NewObject(ctx));
  if (JS_IsException(object.get())) return JS_EXCEPTION;
  // Each define call takes over its number value even when it fails, so only the object is left to
  // free, which `Held` does.
  if (JS_DefinePropertyValueStr(ctx, object.get(), "read", number_value(ctx, static_cast<double>(result.read)),
                                JS_PROP_C_W_E) < 0 ||
      JS_DefinePropertyValueStr(ctx, object.get(), "written",
                                number_value(ctx, static_cast<double>(result.written)), JS_PROP_C_W_E) < 0)
    return JS_EXCEPTION;
  return object.release();
}

// The arguments are resolved into a state first, so a failure leaves no object behind.
JSValue decoder_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  auto state = decoder_from_label(ctx, arg(argc, argv, 0), arg(argc, argv, 1));
  if (!state) return JS_EXCEPTION;
  auto record = std::make_unique<TextDecoderRecord>();
  record->state = std::move(*state);
  return returned(create_web_object(ctx, new_target, kTextDecoderClass, std::move(record)));
}

// Reads the options, copies the input and only then borrows the record, since the "stream" getter
// can run script that calls this decoder. A wrong receiver is therefore reported after errors in
// the arguments.
JSValue decoder_decode(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  bool stream = false;
  const JSValueConst options = arg(argc, argv, 1);
  if (argc >= 2 && JS_IsObject(options)) {
    auto value = get_property(ctx, options, "stream");
    if (!value) return JS_EXCEPTION;
    const int truthy = JS_ToBool(ctx, value->get());
    if (truthy < 0) return JS_EXCEPTION;
    stream = truthy == 1;
  }
  const JSValueConst input = arg(argc, argv, 0);
  std::vector<uint8_t> bytes;
  // Without input the bytes stay empty, so a plain `decode()` flushes what earlier streaming calls
  // kept.
  if (!JS_IsUndefined(input)) {
    auto source = buffer_source_bytes(ctx, input);
    if (!source) return JS_ThrowTypeError(ctx, "%s", kNotBufferSource);
    bytes.assign(source->begin(), source->end());
  }
  auto record = decoder_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  std::optional<std::string> text = decode((*record)->state, bytes, stream);
  record->release();
  if (!text) return JS_ThrowTypeError(ctx, "%s", kInvalidData);
  return JS_NewStringLen(ctx, text->data(), text->size());
}

// Gives the encoding's own name, not the label used: a decoder made with "latin1" answers
// "windows-1252".
JSValue decoder_encoding(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = decoder_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return JS_NewString(ctx, encoding_name((*record)->state.encoding));
}

JSValue decoder_fatal(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = decoder_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return JS_NewBool(ctx, (*record)->state.fatal);
}

JSValue decoder_ignore_bom(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = decoder_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return JS_NewBool(ctx, (*record)->state.ignore_bom);
}

// The last number is the function's `length` in script. These arrays need static storage, since
// `ClassMembers` only holds spans of them.
constexpr std::array<MethodEntry, 2> kEncoderMethods = {{
    {MethodKind::Named, "encode", encoder_encode, 0},
    {MethodKind::Named, "encodeInto", encoder_encode_into, 2},
}};
constexpr std::array<AccessorEntry, 1> kEncoderAccessors = {{{"encoding", encoder_encoding, nullptr}}};

constexpr std::array<MethodEntry, 1> kDecoderMethods = {{{MethodKind::Named, "decode", decoder_decode, 0}}};
constexpr std::array<AccessorEntry, 3> kDecoderAccessors = {{
    {"encoding", decoder_encoding, nullptr},
    {"fatal", decoder_fatal, nullptr},
    {"ignoreBOM", decoder_ignore_bom, nullptr},
}};

}  // namespace

// The two empty braces are the statics and constants, which this class lacks.
ClassMembers encoder_members() { return {kEncoderMethods, kEncoderAccessors, {}, {}, encoder_construct}; }

ClassMembers decoder_members() { return {kDecoderMethods, kDecoderAccessors, {}, {}, decoder_construct}; }

}  // namespace qel_js::web::encoding
