/*
 * Builds the two text stream classes on top of an inner TransformStream, converting chunks in
 * native transform and flush functions. A constructor makes one state cell, wraps it in both
 * functions and hands them to make_text_stream, which sets up the inner stream and stores it in
 * the outer object's record. Chunks written to the inner writable side reach the transform
 * function, which enqueues its result through the controller passed as its second argument; flush
 * gets the controller as its first. State held over from one chunk lives in the cell, so chunks
 * must be handled in order and flush must come last.
 */
#include "qel_js/web/streams/text.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "qel_js/web/streams/transform.h"
#include "qel_util/utf.h"

namespace qel_js::web::streams::text {
namespace {

// The high surrogate that ended the last chunk, when one did.
struct EncoderCell {
  // Set only from a unit that is_high accepts, so encoder_transform can subtract 0xD800 from it
  // without a further check.
  std::optional<char16_t> pending;
};

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

JsResult<void> enqueue_bytes(JSContext* ctx, JSValueConst controller, const std::string& bytes) {
  Held array(ctx, JS_NewUint8ArrayCopy(ctx, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (JS_IsException(array.get())) return std::unexpected(Pending{});
  return transform::controller_enqueue(ctx, controller, array.get());
}

JsResult<void> enqueue_text(JSContext* ctx, JSValueConst controller, const std::string& text) {
  // Bytes that only begin a sequence decode to nothing yet, and such a write must not put an empty
  // string on the readable side.
  if (text.empty()) return {};
  Held string(ctx, JS_NewStringLen(ctx, text.data(), text.size()));
  if (JS_IsException(string.get())) return std::unexpected(Pending{});
  return transform::controller_enqueue(ctx, controller, string.get());
}

JSValueConst arg_at(std::span<const JSValueConst> args, size_t i) { return i < args.size() ? args[i] : JS_UNDEFINED; }

JsResult<Held> encoder_transform(EncoderCell& cell, JSContext* ctx, std::span<const JSValueConst> args) {
  // The conversion can run script (a chunk's toString) and can throw, so it comes before the cell
  // is touched: a failed chunk leaves the pending surrogate as it was.
  Held string(ctx, JS_ToString(ctx, arg_at(args, 0)));
  if (JS_IsException(string.get())) return std::unexpected(Pending{});
  size_t length = 0;
  const uint16_t* units = JS_ToCStringLenUTF16(ctx, &length, string.get());
  if (units == nullptr) return std::unexpected(Pending{});
  // The units are copied so the engine's buffer can be freed at once; `rest` is a view into this
  // copy and must not outlive it.
  std::u16string chunk(reinterpret_cast<const char16_t*>(units), length);
  JS_FreeCStringUTF16(ctx, units);
  std::string out;
  std::u16string_view rest = chunk;
  if (cell.pending) {
    // Taking the value also empties the cell, so the old surrogate is written exactly once, either
    // as half of a pair or as U+FFFD.
    const char16_t high = *std::exchange(cell.pending, std::nullopt);
    if (!rest.empty() && is_low(rest.front())) {
      // For D83D then DE00: 0x3D << 10 is 0xF400, the low half adds 0x200, and with 0x10000 the
      // sum is U+1F600. The low unit is then dropped from `rest` so that it is not converted again
      // as a lone one.
      qel_util::utf::append_utf8(out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (rest.front() - 0xDC00));
      rest.remove_prefix(1);
    } else {
      qel_util::utf::append_utf8(out, qel_util::utf::kReplacementCharacter);
    }
  }
  // Looks at what is left after pairing. A trailing high unit is held back because its partner may
  // open the next chunk; a high unit elsewhere in the chunk stays in `rest` for the lossy
  // conversion.
  if (!rest.empty() && is_high(rest.back())) {
    cell.pending = rest.back();
    rest.remove_suffix(1);
  }
  out += qel_util::utf::utf16_to_utf8_lossy(rest);
  // An empty chunk, or one that is just a high surrogate, may yield no bytes, and then nothing is
  // enqueued.
  if (!out.empty()) {
    if (auto enqueued = enqueue_bytes(ctx, arg_at(args, 1), out); !enqueued) return std::unexpected(enqueued.error());
  }
  return Held(ctx, JS_UNDEFINED);
}

JsResult<Held> encoder_flush(EncoderCell& cell, JSContext* ctx, std::span<const JSValueConst> args) {
  // With nothing pending the close adds no chunk. Otherwise the lone surrogate becomes one last
  // chunk of its own, the bytes 239, 191, 189.
  if (!std::exchange(cell.pending, std::nullopt)) return Held(ctx, JS_UNDEFINED);
  std::string replacement;
  qel_util::utf::append_utf8(replacement, qel_util::utf::kReplacementCharacter);
  if (auto enqueued = enqueue_bytes(ctx, arg_at(args, 0), replacement); !enqueued)
    return std::unexpected(enqueued.error());
  return Held(ctx, JS_UNDEFINED);
}

// Decodes under the cell's borrow; the text, or the TypeError thrown.
JsResult<std::string> decode_in(DecoderCell& cell, JSContext* ctx, std::span<const uint8_t> bytes, bool stream) {
  // The flag refuses a second use of the state while a decode is under way. It is cleared before
  // the result is examined, so invalid data does not leave the cell locked.
  if (cell.busy) return std::unexpected(throw_type_error(ctx, std::string(kTextStreamName) + kUsedReentrantly));
  cell.busy = true;
  std::optional<std::string> text = encoding::decode(cell.state, bytes, stream);
  cell.busy = false;
  if (!text) return std::unexpected(throw_type_error(ctx, encoding::kInvalidData));
  return std::move(*text);
}

JsResult<Held> decoder_transform(DecoderCell& cell, JSContext* ctx, std::span<const JSValueConst> args) {
  auto source = buffer_source_bytes(ctx, arg_at(args, 0));
  if (!source) return std::unexpected(throw_type_error(ctx, encoding::kNotBufferSource));
  // Decoding works on its own copy, independent of the script's buffer that `source` points into.
  const std::vector<uint8_t> bytes(source->begin(), source->end());
  auto text = decode_in(cell, ctx, bytes, true);
  if (!text) return std::unexpected(text.error());
  if (auto enqueued = enqueue_text(ctx, arg_at(args, 1), *text); !enqueued) return std::unexpected(enqueued.error());
  return Held(ctx, JS_UNDEFINED);
}

JsResult<Held> decoder_flush(DecoderCell& cell, JSContext* ctx, std::span<const JSValueConst> args) {
  // No bytes and stream = false mark the end of input: a sequence left unfinished by the last
  // chunk comes out here as a replacement character, or as a TypeError for a fatal decoder.
  auto text = decode_in(cell, ctx, {}, false);
  if (!text) return std::unexpected(text.error());
  if (auto enqueued = enqueue_text(ctx, arg_at(args, 0), *text); !enqueued) return std::unexpected(enqueued.error());
  return Held(ctx, JS_UNDEFINED);
}

// A native function over a shared cell.
template <class Cell, class F>
JsResult<Held> cell_function(JSContext* ctx, const char* name, int32_t length, std::shared_ptr<Cell> cell, F body) {
  // The lambda holds the shared pointer by value, so the cell lives as long as either of the two
  // functions does, whatever becomes of the outer object.
  return new_native_function(ctx, name, length,
                             [cell, body](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                          std::span<const JSValue>) { return body(*cell, ctx, args); });
}

// The inner transform stream of these functions, started; the outer object
// of class `index` owns it.
JSValue make_text_stream(JSContext* ctx, JSValueConst new_target, uint32_t index, JsResult<Held> transform_function,
                         JsResult<Held> flush_function, std::shared_ptr<DecoderCell> decoder) {
  // Both functions arrive as results, so a failure in making either one is reported here with its
  // exception still pending.
  if (!transform_function || !flush_function) return JS_EXCEPTION;
  auto inner = transform::set_up(ctx, JS_UNDEFINED, {std::move(*transform_function), Held()},
                                 {std::move(*flush_function), Held()}, {}, transform::Strategies{});
  if (!inner) return JS_EXCEPTION;
  // set_up leaves the start promise pending. These streams have no start step, so it is resolved
  // at once; without this neither side would count as started and no chunk would flow.
  resolve_capability(ctx, inner->start, JS_UNDEFINED);
  auto record = std::make_unique<TextStreamRecord>();
  record->transform = std::move(inner->stream);
  record->decoder = std::move(decoder);
  return returned(create_web_object(ctx, new_target, index, std::move(record)));
}

JSValue encoder_stream_construct(JSContext* ctx, JSValueConst new_target, int, JSValueConst*) noexcept {
  auto cell = std::make_shared<EncoderCell>();
  return make_text_stream(ctx, new_target, kTextEncoderStreamClass,
                          cell_function(ctx, "transform", 2, cell, encoder_transform),
                          cell_function(ctx, "flush", 1, cell, encoder_flush), nullptr);
}

JSValue decoder_stream_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  // Label and options are checked first, so a bad one throws before any stream exists.
  auto state = encoding::decoder_from_label(ctx, arg(argc, argv, 0), arg(argc, argv, 1));
  if (!state) return JS_EXCEPTION;
  auto cell = std::make_shared<DecoderCell>();
  cell->state = std::move(*state);
  // The record gets a share of the cell too, which is where the encoding, fatal and ignoreBOM
  // getters read their answers.
  return make_text_stream(ctx, new_target, kTextDecoderStreamClass,
                          cell_function(ctx, "transform", 2, cell, decoder_transform),
                          cell_function(ctx, "flush", 1, cell, decoder_flush), cell);
}

JsResult<Borrowed<TextStreamRecord>> text_stream_of(JSContext* ctx, JSValueConst value) {
  return brand_check<TextStreamRecord>(ctx, value, kTextStreamName);
}

JSValue stream_side(JSContext* ctx, JSValueConst this_value, const char* side) {
  Held inner;
  {
    auto record = text_stream_of(ctx, this_value);
    if (!record) return JS_EXCEPTION;
    // The handle is cloned so the borrow of the record ends before the property read, which goes
    // through the engine and can call back into this class.
    inner = (*record)->transform.clone();
  }
  return returned(get_property(ctx, inner.get(), side));
}

JSValue stream_readable(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return stream_side(ctx, this_value, "readable");
}

JSValue stream_writable(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return stream_side(ctx, this_value, "writable");
}

JSValue stream_encoding(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = text_stream_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  const auto& decoder = (*record)->decoder;
  // A null decoder marks an encoder stream, whose encoding is fixed. The next two getters answer
  // false for it by the same test.
  return JS_NewString(ctx, decoder ? encoding::encoding_name(decoder->state.encoding) : "utf-8");
}

JSValue stream_fatal(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = text_stream_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return JS_NewBool(ctx, (*record)->decoder && (*record)->decoder->state.fatal);
}

JSValue stream_ignore_bom(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = text_stream_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return JS_NewBool(ctx, (*record)->decoder && (*record)->decoder->state.ignore_bom);
}

constexpr std::array<AccessorEntry, 3> kEncoderAccessors = {{
    {"encoding", stream_encoding, nullptr},
    {"readable", stream_readable, nullptr},
    {"writable", stream_writable, nullptr},
}};

constexpr std::array<AccessorEntry, 5> kDecoderAccessors = {{
    {"encoding", stream_encoding, nullptr},
    {"fatal", stream_fatal, nullptr},
    {"ignoreBOM", stream_ignore_bom, nullptr},
    {"readable", stream_readable, nullptr},
    {"writable", stream_writable, nullptr},
}};

}  // namespace

ClassMembers encoder_stream_members() { return {{}, kEncoderAccessors, {}, {}, encoder_stream_construct}; }

ClassMembers decoder_stream_members() { return {{}, kDecoderAccessors, {}, {}, decoder_stream_construct}; }

}  // namespace qel_js::web::streams::text
