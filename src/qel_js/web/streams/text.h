// TextEncoderStream and TextDecoderStream: each owns a TransformStream whose
// transform and flush are native functions over a cell of state shared by
// the two. The encoder keeps a high surrogate that ended a chunk, to pair
// it with a low surrogate that starts the next one (or write U+FFFD for it
// at close); the decoder keeps the TextDecoder state of its label and
// options, decoding every chunk as a streaming call and flushing at close.
//
// Both classes have one record and one brand check ("text stream"), so
// their getters accept either class.
#pragma once

#include <memory>

#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "qel_js/web/encoding.h"

namespace qel_js::web::streams::text {

inline constexpr const char* kTextStreamName = "text stream";

// The decoder state, used by one caller at a time.
struct DecoderCell {
  encoding::TextDecoderState state;
  bool busy = false;
};

class TextStreamRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kTextStreamRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override { transform.mark(rt, mark); }

  Held transform;
  std::shared_ptr<DecoderCell> decoder;  // none for an encoder stream
};

ClassMembers encoder_stream_members();
ClassMembers decoder_stream_members();

}  // namespace qel_js::web::streams::text
