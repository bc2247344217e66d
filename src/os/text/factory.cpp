/*
 * Creates the text engine's objects: formats, layouts, trimming signs, builders and rendering
 * parameters. Creating a format, a layout or rendering parameters first asks for an armed test
 * fault, then checks the arguments, and only then builds the result; the other methods construct
 * or forward directly. An ellipsis sign is itself a small text layout wrapped as an inline object,
 * so it draws through the same renderer as the text around it.
 */
#include "os/text/factory.h"

#include "os/text/testing.h"

namespace os::text {
namespace {

// U+2026 laid out in the format, drawn where the layout puts the sign.
class EllipsisSign : public InlineObject {
 public:
  explicit EllipsisSign(Ref<TextLayout> layout) : layout_(std::move(layout)) {}

  // The sign's position becomes the origin of its own layout, and a failure there is passed on as
  // a plain HRESULT.
  HResult draw(void* context, TextRenderer& renderer, float x, float y, bool, bool, void*) override {
    auto drawn = layout_->draw(context, renderer, x, y);
    return drawn ? S_OK : drawn.error().hr;
  }
  HResult get_metrics(InlineObjectMetrics* out) override {
    if (!out) return E_POINTER;
    auto metrics = layout_->get_metrics();
    // One element is enough, as the sign is a single character laid out without wrapping. Its
    // line's baseline becomes the object's baseline.
    LineMetrics line{};
    uint32_t count = 0;
    if (!metrics || !layout_->get_line_metrics({&line, 1}, &count).succeeded()) return E_FAIL;
    *out = InlineObjectMetrics{metrics->width_including_trailing_whitespace, metrics->height, line.baseline, false};
    return S_OK;
  }
  HResult get_overhang_metrics(OverhangMetrics* out) override {
    if (!out) return E_POINTER;
    *out = {};
    return S_OK;
  }
  HResult get_break_conditions(BreakCondition* before, BreakCondition* after) override {
    if (!before || !after) return E_POINTER;
    *before = BreakCondition::neutral;
    *after = BreakCondition::neutral;
    return S_OK;
  }

 private:
  Ref<TextLayout> layout_;
};

inline constexpr char16_t kEllipsis[] = u"\u2026";
// Width and height of the sign's layout, large enough that the box never constrains one character.
inline constexpr float kUnbounded = 1e9f;

}  // namespace

HrResult<Ref<Factory>> Factory::shared() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const Ref<Factory> factory = make_ref<Factory>();
  return factory;
}

// The flag is ignored; both values give the same collection.
HrResult<Ref<FontCollection>> Factory::system_font_collection(bool) { return system_collection(); }

HrResult<Ref<FontCollectionBuilder>> Factory::create_font_set_builder() { return make_ref<FontCollectionBuilder>(); }

HrResult<Ref<FontFallbackBuilder>> Factory::create_font_fallback_builder() {
  return make_ref<FontFallbackBuilder>();
}

HrResult<Ref<FontFallback>> Factory::system_font_fallback() {
  return make_ref<FontFallback>(std::vector<FontFallback::Mapping>{}, true);
}

HrResult<Ref<TextFormat>> Factory::create_text_format(std::u16string_view family, FontCollection* collection,
                                                      FontWeight weight, FontStyle style, FontStretch stretch,
                                                      float size, std::u16string_view locale) {
  // Asked before the argument checks, so an armed fault is used up and returned even for bad
  // arguments. The subject is empty, so only a fault armed without a subject filter applies here.
  if (auto code = os::testing::take_fault(kFaultCreateTextFormat, {})) {
    return std::unexpected(Error{HResult{static_cast<int32_t>(*code)}, {}});
  }
  // Written as a negation so that a NaN size is refused too: every comparison with NaN is false.
  if (!(size > 0) || family.empty()) return std::unexpected(Error{E_INVALIDARG, {}});
  CharacterSettings character;
  character.family = std::u16string(family);
  // The caller's pointer is only borrowed, so the format takes a reference of its own.
  character.collection = Ref<FontCollection>::retain(collection);
  character.weight = weight;
  character.style = style;
  character.stretch = stretch;
  character.size = size;
  character.locale = std::u16string(locale);
  ParagraphSettings paragraph;
  paragraph.fallback = make_ref<FontFallback>(std::vector<FontFallback::Mapping>{}, true);
  return make_ref<TextFormat>(std::move(character), std::move(paragraph));
}

HrResult<Ref<TextLayout>> Factory::create_text_layout(std::u16string_view text, TextFormat& format, float max_width,
                                                      float max_height) {
  if (auto code = os::testing::take_fault(kFaultCreateTextLayout, {})) {
    return std::unexpected(Error{HResult{static_cast<int32_t>(*code)}, {}});
  }
  // Zero is a valid width or height, while negative values and NaN are refused. The text length
  // must fit in 32 bits.
  if (!(max_width >= 0) || !(max_height >= 0) || text.size() > 0xFFFFFFFFu) {
    return std::unexpected(Error{E_INVALIDARG, {}});
  }
  return make_ref<TextLayout>(std::u16string(text), format, max_width, max_height);
}

HrResult<Ref<InlineObject>> Factory::create_ellipsis_trimming_sign(TextFormat& format) {
  ParagraphSettings paragraph = format.paragraph();
  // A separate format, so the caller's stays unchanged. It takes over the character settings, the
  // fallback and the reading direction, turns wrapping off, and leaves the other paragraph
  // settings at their defaults.
  auto plain = make_ref<TextFormat>(format.character(), ParagraphSettings{});
  (void)plain->set_font_fallback(paragraph.fallback.get());
  (void)plain->set_reading_direction(paragraph.reading_direction);
  (void)plain->set_word_wrapping(WordWrapping::no_wrap);
  auto layout = make_ref<TextLayout>(std::u16string(kEllipsis), *plain, kUnbounded, kUnbounded);
  return Ref<InlineObject>(make_ref<EllipsisSign>(std::move(layout)));
}

HrResult<Ref<Typography>> Factory::create_typography() { return make_ref<Typography>(); }

HrResult<Ref<ColorGlyphRunEnumerator>> Factory::translate_color_glyph_run(float baseline_x, float baseline_y,
                                                                          const GlyphRun& run, MeasuringMode,
                                                                          uint32_t palette) {
  // The qualified name is needed: inside the class, the plain name would find this member instead
  // of the free function.
  return os::text::translate_color_glyph_run(baseline_x, baseline_y, run, palette);
}

HrResult<RenderingParams> Factory::create_rendering_params(float gamma, float enhanced_contrast,
                                                            float cleartype_level, PixelGeometry geometry,
                                                            RenderingMode mode) const {
  if (auto code = os::testing::take_fault(kFaultCreateRenderingParams, {})) {
    return hr_error(HResult{static_cast<int32_t>(*code)});
  }
  // Gamma must lie above 0 and up to 256, contrast from 0 to below 1e30, and the ClearType level
  // from 0 to 1, ends included. NaN fails each test, and the upper bounds shut out infinity. The
  // enums are checked as numbers because a cast can give them values outside their enumerators.
  if (!(gamma > 0) || !(gamma <= 256) || !(enhanced_contrast >= 0) || !(enhanced_contrast < 1e30f) ||
      !(cleartype_level >= 0 && cleartype_level <= 1) || static_cast<uint32_t>(geometry) > 2 ||
      static_cast<uint32_t>(mode) > 6) {
    return hr_error(E_INVALIDARG);
  }
  return RenderingParams{gamma, enhanced_contrast, cleartype_level, geometry, mode};
}

}  // namespace os::text
