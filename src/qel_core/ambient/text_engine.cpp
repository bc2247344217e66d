/*
 * Holds one pair of runtime and engine pointers per thread, without owning either. Setting
 * overwrites the pair, clearing empties it only on a full match, and with_text_engine measures
 * only when the pair belongs to the current runtime.
 */
#include "qel_core/ambient/text_engine.h"

#include "qel_core/reactive/reactive.h"
#include "qel_core/style/font.h"
#include "qel_util/panic.h"

namespace qel_core::ambient {

namespace {

// The one text engine of this thread and the runtime it serves.
struct TextEngineSlot {
  const reactive::ReactiveRuntime* runtime = nullptr;
  const text::TextMeasurer* engine = nullptr;
};

TextEngineSlot& text_engine_slot() {
  thread_local TextEngineSlot slot;
  return slot;
}

}  // namespace

void set_text_engine(const reactive::ReactiveRuntime& runtime, const text::TextMeasurer* engine) {
  text_engine_slot() = {&runtime, engine};
}

void clear_text_engine(const reactive::ReactiveRuntime& runtime, const text::TextMeasurer* engine) {
  TextEngineSlot& slot = text_engine_slot();
  // Both pointers must match, so a late clear for an earlier engine leaves its replacement
  // installed.
  if (slot.runtime == &runtime && slot.engine == engine) slot = {};
}

text::TextMetrics with_text_engine(std::string_view text) {
  const style::FontDescription font = style::parse_font("").value_or(style::default_font_description());
  const TextEngineSlot& slot = text_engine_slot();
  const reactive::ReactiveRuntime* runtime = reactive::try_current_runtime();
  // The engine is looked at on each call, so a measurer filled in after installation works. The
  // null test must come before the dereference.
  if (!runtime || slot.runtime != runtime || !slot.engine || !*slot.engine) {
    qel_util::invariant_stop(kTextEngineMessage);
  }
  text::TextStyle style;
  style.family = font.family;
  style.size = font.size;
  style.weight = font.weight;
  style.italic = font.style;
  style.variant = font.variant;
  return slot.engine->metrics(style, text);
}

}  // namespace qel_core::ambient
