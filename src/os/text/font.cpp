/*
 * Opens font files and in-memory fonts with HarfBuzz and finds a font by family name, style or
 * character. A builder makes one FontSource per face of a blob, group_families gathers the sources
 * into families, and a collection searches those. A lookup yields a Font, a light handle on a
 * shared FontSource; create_face then asks that source for its FontFace, which the source makes
 * once per simulation and keeps. The FaceData beneath is not changed once built, so faces share it
 * without a lock, while the source's mutex guards opening and the face slots. Fallback tries its
 * mappings in order, then the system collection if told to.
 */
#include "os/text/font.h"

#include <hb-ot.h>

#include <algorithm>
#include <limits>

#include "os/text/font_data.h"

namespace os::text {
namespace detail {

// Also cleans up after a refused open: when open_face returns early, font and face are still null
// and just the blob reference is dropped. Otherwise the objects go in the reverse order of their
// making.
FaceData::~FaceData() {
  if (font) hb_font_destroy(font);
  if (face) hb_face_destroy(face);
  if (blob) hb_blob_destroy(blob);
}

namespace {

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
int16_t to_i16(hb_position_t v) {
  return static_cast<int16_t>(std::clamp<hb_position_t>(v, std::numeric_limits<int16_t>::min(),
                                                        std::numeric_limits<int16_t>::max()));
}
// Negative input becomes 0; a bare cast would turn -1 into 65535.
uint16_t to_u16(hb_position_t v) {
  return static_cast<uint16_t>(std::clamp<hb_position_t>(v, 0, std::numeric_limits<uint16_t>::max()));
}

// A metric the font lacks reads as 0, so users of FontMetrics cannot tell an absent value from a
// real 0.
hb_position_t metric(hb_font_t* font, hb_ot_metrics_tag_t tag) {
  hb_position_t v = 0;
  if (!hb_ot_metrics_get_position(font, tag, &v)) return 0;
  return v;
}

}  // namespace

// Takes over the caller's blob reference, even when it fails: data owns it from the first
// assignment, so the early return releases it through ~FaceData. Null means an empty blob or an
// index past the last face.
std::shared_ptr<const FaceData> open_face(hb_blob_t* blob, uint32_t index, const std::string& path,
                                          std::shared_ptr<const std::vector<uint8_t>> memory) {
  auto data = std::make_shared<FaceData>();
  data->blob = blob;
  if (hb_blob_get_length(blob) == 0 || index >= hb_face_count(blob)) return nullptr;
  data->file = os::draw::FontFileSource{os::draw::new_glyph_face_key(), path, std::move(memory), index};
  // The memory argument was moved into file just above, so the test has to look there. Fonts from
  // memory already carry their shared bytes; a font from a path gets the mapped view instead.
  if (!path.empty() && !data->file.data) {
    // Drawing opens its face from the bytes shaping has mapped.
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(blob, &length);
    data->file.mapped = {reinterpret_cast<const uint8_t*>(bytes), length};
    // The extra blob reference keeps the mapping alive for as long as drawing holds mapped_owner,
    // even after this FaceData is gone. The deleter gives that reference back.
    data->file.mapped_owner =
        std::shared_ptr<const void>(hb_blob_reference(blob), [](const void* b) {
          hb_blob_destroy(static_cast<hb_blob_t*>(const_cast<void*>(b)));
        });
  }
  data->face = hb_face_create(blob, index);
  hb_face_make_immutable(data->face);
  data->font = hb_font_create(data->face);
  unsigned upem = hb_face_get_upem(data->face);
  // With the scale equal to the units per em, HarfBuzz answers in design units: in a 2048-unit
  // font, a glyph 1024 units wide has an advance of 1024. The metrics below and glyph_advance rely
  // on this, and it must be set before the font becomes immutable.
  hb_font_set_scale(data->font, static_cast<int>(upem), static_cast<int>(upem));
  hb_font_make_immutable(data->font);
  data->index = index;
  FontMetrics& m = data->metrics;
  m.design_units_per_em = static_cast<uint16_t>(upem);
  hb_font_extents_t ext{};
  hb_font_get_h_extents(data->font, &ext);
  m.ascent = to_u16(ext.ascender);
  // HarfBuzz gives the descender as a negative number below the baseline, while descent is a
  // positive distance: -200 is stored as 200.
  m.descent = to_u16(-ext.descender);
  m.line_gap = to_i16(ext.line_gap);
  m.cap_height = to_u16(metric(data->font, HB_OT_METRICS_TAG_CAP_HEIGHT));
  m.x_height = to_u16(metric(data->font, HB_OT_METRICS_TAG_X_HEIGHT));
  m.underline_position = to_i16(metric(data->font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET));
  m.underline_thickness = to_u16(metric(data->font, HB_OT_METRICS_TAG_UNDERLINE_SIZE));
  m.strikethrough_position = to_i16(metric(data->font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET));
  m.strikethrough_thickness = to_u16(metric(data->font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE));
  data->color = hb_ot_color_has_layers(data->face);
  return data;
}

namespace {

// Gives every character but U+0000 a nonzero glyph, so has_character holds for all of them on the
// fake face. U+1F600 becomes glyph 0xF600; U+10000 would fold to 0, the missing glyph, and is
// raised to 1.
hb_bool_t fake_nominal_glyph(hb_font_t*, void*, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*) {
  // Glyph ids are 16 bits; supplementary characters fold onto the BMP's.
  *glyph = unicode == 0 ? 0 : std::max<hb_codepoint_t>(unicode & 0xFFFF, 1);
  return true;
}

// Every glyph is half an em wide, whatever the character, which makes text widths easy to predict.
hb_position_t fake_advance(hb_font_t*, void*, hb_codepoint_t, void*) { return kFakeUnitsPerEm / 2; }

}  // namespace

std::shared_ptr<const FaceData> fake_face() {
  // A function-local static is initialised once even when threads race here, so all callers share
  // one FaceData.
  static const std::shared_ptr<const FaceData> face = [] {
    auto data = std::make_shared<FaceData>();
    data->blob = hb_blob_get_empty();
    data->face = hb_face_create(data->blob, 0);
    // There is no font table to read the units per em from, so they are set by hand, and before
    // the face is made immutable, after which HarfBuzz ignores setters.
    hb_face_set_upem(data->face, kFakeUnitsPerEm);
    hb_face_make_immutable(data->face);
    data->font = hb_font_create(data->face);
    hb_font_funcs_t* funcs = hb_font_funcs_create();
    hb_font_funcs_set_nominal_glyph_func(funcs, fake_nominal_glyph, nullptr, nullptr);
    hb_font_funcs_set_glyph_h_advance_func(funcs, fake_advance, nullptr, nullptr);
    hb_font_funcs_make_immutable(funcs);
    hb_font_set_funcs(data->font, funcs, nullptr, nullptr);
    // The font took its own reference in hb_font_set_funcs, so the creation reference can go.
    hb_font_funcs_destroy(funcs);
    hb_font_set_scale(data->font, kFakeUnitsPerEm, kFakeUnitsPerEm);
    hb_font_make_immutable(data->font);
    data->fake = true;
    FontMetrics& m = data->metrics;
    m.design_units_per_em = kFakeUnitsPerEm;
    m.ascent = 800;
    m.descent = 200;
    m.line_gap = 0;
    m.cap_height = 700;
    m.x_height = 500;
    m.underline_position = -100;
    m.underline_thickness = 50;
    m.strikethrough_position = 300;
    m.strikethrough_thickness = 50;
    return data;
  }();
  return face;
}

FontSource::~FontSource() {
  for (FontFace* face : faces) {
    if (face) face->release();
  }
}

// Opens the file on first use, under the lock, so that concurrent callers share one FaceData. A
// failure leaves data null, and the next call tries again. A source without a path just answers
// the data it was given.
std::shared_ptr<const FaceData> FontSource::open() {
  std::lock_guard lock(mutex);
  if (!data && !path.empty()) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (blob) data = open_face(blob, index, path, nullptr);
  }
  return data;
}

// Yields the one FontFace for this source and simulation, which is what lets callers use a face's
// address as its identity. Null when the file cannot be opened.
Ref<FontFace> FontSource::face(FontSimulations simulations) {
  // open() takes the same mutex and releases it before returning; calling it with the lock below
  // already held would deadlock.
  auto opened = open();
  if (!opened) return nullptr;
  std::lock_guard lock(mutex);
  // The two low bits pick one of four slots: 0 plain, 1 bold, 2 oblique, 3 both, matching the bits
  // that first_matching_font sets.
  FontFace*& slot = faces[static_cast<size_t>(simulations) & 3];
  if (!slot) slot = new FontFace(opened, simulations);
  // The slot keeps the creation reference until ~FontSource releases it; the caller gets a
  // reference of its own.
  return Ref<FontFace>::retain(slot);
}

namespace {

std::u16string read_name(hb_face_t* face, hb_ot_name_id_t id) {
  hb_language_t english = hb_language_from_string("en", -1);
  unsigned length = hb_ot_name_get_utf16(face, id, english, nullptr, nullptr);
  if (length == 0) {
    length = hb_ot_name_get_utf16(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
    english = HB_LANGUAGE_INVALID;
  }
  if (length == 0) return {};
  // The length leaves out the terminating NUL that HarfBuzz also writes, hence the extra unit. On
  // return size holds the units written without it, so the NUL stays out of the string.
  std::vector<uint16_t> buffer(length + 1);
  unsigned size = length + 1;
  hb_ot_name_get_utf16(face, id, english, &size, buffer.data());
  return std::u16string(buffer.begin(), buffer.begin() + size);
}

// Picks the nearest of nine widths and numbers them from 1: 80 is 5 from 75 and 7.5 from 87.5, so
// index 2 wins and the result is 3. The search starts at 100 and replaces it just for a strictly
// nearer width, so 93.75, halfway between 87.5 and 100, stays at 100.
FontStretch stretch_from_width(float percent) {
  static constexpr float kWidths[] = {50, 62.5f, 75, 87.5f, 100, 112.5f, 125, 150, 200};
  int best = 4;
  for (int i = 0; i < 9; ++i) {
    if (std::abs(kWidths[i] - percent) < std::abs(kWidths[best] - percent)) best = i;
  }
  return static_cast<FontStretch>(best + 1);
}

}  // namespace

FaceDescription describe_face(const FaceData& data) {
  FaceDescription d;
  d.win32_family = read_name(data.face, HB_OT_NAME_ID_FONT_FAMILY);
  d.family = read_name(data.face, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
  // Fonts without a typographic family name are grouped under their plain family name. If that is
  // missing too, family stays empty and sources_from_blob refuses the font.
  if (d.family.empty()) d.family = d.win32_family;
  float weight = hb_style_get_value(data.font, HB_STYLE_TAG_WEIGHT);
  // Rounds to the nearest integer before clamping, so 399.6 counts as 400.
  d.weight = static_cast<FontWeight>(std::clamp(static_cast<int>(weight + 0.5f), 1, 999));
  d.stretch = stretch_from_width(hb_style_get_value(data.font, HB_STYLE_TAG_WIDTH));
  // Italic is tested first, because an italic face commonly has a slant angle as well and would
  // otherwise be taken for oblique.
  if (hb_style_get_value(data.font, HB_STYLE_TAG_ITALIC) > 0.5f) {
    d.style = FontStyle::italic;
  } else if (hb_style_get_value(data.font, HB_STYLE_TAG_SLANT_ANGLE) != 0.0f) {
    d.style = FontStyle::oblique;
  }
  return d;
}

}  // namespace detail

// ---- FontFace

FontFace::FontFace(std::shared_ptr<const detail::FaceData> data, FontSimulations simulations)
    : data_(std::move(data)), simulations_(simulations) {}
FontFace::~FontFace() = default;

FontMetrics FontFace::metrics() const { return data_->metrics; }
bool FontFace::is_color_font() const { return data_->color; }
FontSimulations FontFace::simulations() const { return simulations_; }

// Glyph 0 is the missing-glyph box, so a character mapped to it counts as absent.
bool FontFace::has_character(char32_t c) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(data_->font, c, &glyph) && glyph != 0;
}

std::vector<uint16_t> FontFace::glyph_indices(std::span<const char32_t> characters) const {
  // The entries start at 0, so characters without a glyph need no further step and the result
  // stays parallel to the input.
  std::vector<uint16_t> out(characters.size());
  for (size_t i = 0; i < characters.size(); ++i) {
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(data_->font, characters[i], &glyph)) out[i] = static_cast<uint16_t>(glyph);
  }
  return out;
}

int32_t FontFace::glyph_advance(uint16_t glyph) const { return hb_font_get_glyph_h_advance(data_->font, glyph); }

HrResult<void> FontFace::glyph_run_outline(float em_size, std::span<const uint16_t> glyphs,
                                           std::span<const float> advances, std::span<const GlyphOffset> offsets,
                                           bool sideways, bool right_to_left, os::draw::GeometrySink& sink) const {
  if ((!advances.empty() && advances.size() != glyphs.size()) || (!offsets.empty() && offsets.size() != glyphs.size())) {
    return hr_error(E_INVALIDARG);
  }
  std::vector<float> design;
  // Builds the design advances in DIPs: 500 units of 1000 at an em size of 12 give 6. The span
  // then points into the local vector, which has to outlive the drawing call below; that is why it
  // is declared outside this block.
  if (advances.empty() && !glyphs.empty()) {
    const float scale = data_->metrics.design_units_per_em ? em_size / data_->metrics.design_units_per_em : 0;
    for (uint16_t g : glyphs) design.push_back(static_cast<float>(glyph_advance(g)) * scale);
    advances = design;
  }
  // Direction is passed on as a bidi level, in which odd levels run right to left.
  const os::draw::GlyphRun run{this, em_size, glyphs, advances, offsets, sideways, right_to_left ? 1u : 0u};
  return os::draw::glyph_run_outline(run, sink);
}

// The span borrows the blob's bytes, so it is valid while this face, or another holder of the same
// FaceData, lives.
std::span<const uint8_t> FontFace::file_data() const {
  if (data_->fake) return {};
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(data_->blob, &length);
  return {reinterpret_cast<const uint8_t*>(bytes), length};
}

uint32_t FontFace::face_index() const { return data_->index; }
const os::draw::FontFileSource& FontFace::font_file() const { return data_->file; }

// The result borrows the run's face and arrays and must not outlive them. Glyph indices and
// advances are taken to hold glyph_count entries each.
os::draw::GlyphRun as_draw_run(const GlyphRun& run) {
  os::draw::GlyphRun out;
  out.face = run.font_face;
  out.em_size = run.font_em_size;
  out.glyph_indices = {run.glyph_indices, run.glyph_count};
  out.advances = {run.glyph_advances, run.glyph_count};
  // Null offsets leave the span empty, which drawing reads as no offsets.
  if (run.glyph_offsets) out.offsets = {run.glyph_offsets, run.glyph_count};
  out.sideways = run.is_sideways;
  out.bidi_level = run.bidi_level;
  return out;
}
// This is the hb_font_t itself, with no reference added: the caller must keep the face alive and
// not destroy it.
void* FontFace::shaping_font_for_layout() const { return data_->font; }

// ---- Font

Font::Font(std::shared_ptr<detail::FontSource> source, FontSimulations simulations)
    : source_(std::move(source)),
      weight_(source_->weight),
      style_(simulations == FontSimulations::oblique || simulations == FontSimulations::bold_oblique
                 ? FontStyle::oblique
                 : source_->style),
      stretch_(source_->stretch),
      simulations_(simulations) {}
Font::~Font() = default;

std::u16string_view Font::family_name() const { return source_->family; }

// The source keeps just the grouping family, which may be the typographic one, so the file's plain
// family name is read again from the face. An unreadable file gives no strings instead of an
// error.
std::optional<std::vector<LocalizedName>> Font::informational_strings(InformationalString which) const {
  if (which != InformationalString::win32_family_names) return std::nullopt;
  auto data = source_->open();
  if (!data) return std::nullopt;
  auto description = detail::describe_face(*data);
  if (description.win32_family.empty()) return std::nullopt;
  return std::vector<LocalizedName>{{u"en-us", description.win32_family}};
}

// The face is cached in the shared source, not in this object, so two Font objects over one source
// with equal simulations answer the same face.
HrResult<Ref<FontFace>> Font::create_face() const {
  Ref<FontFace> face = source_->face(simulations_);
  if (!face) return std::unexpected(Error{DWRITE_E_NOFONT, u"the font file cannot be read"});
  return face;
}

bool Font::has_character(char32_t c) const {
  // Simulations alter how glyphs are drawn, not which characters exist, so the plain face answers
  // for all variants.
  Ref<FontFace> face = source_->face(FontSimulations::none);
  return face && face->has_character(c);
}

// ---- FontFamily

FontFamily::FontFamily(std::u16string name, std::vector<std::shared_ptr<detail::FontSource>> fonts)
    : name_(std::move(name)), fonts_(std::move(fonts)) {}
FontFamily::~FontFamily() = default;

std::vector<LocalizedName> FontFamily::family_names() const { return {{u"en-us", name_}}; }

HrResult<Ref<Font>> FontFamily::font(uint32_t index) const {
  if (index >= fonts_.size()) return std::unexpected(Error{E_INVALIDARG, {}});
  return make_ref<Font>(fonts_[index], FontSimulations::none);
}

namespace {

// Rank of a style for the wanted one, 0 being best. The table is indexed by the enum's value, so
// its rows must stay in the enum's order.
int style_rank(FontStyle want, FontStyle have) {
  static constexpr FontStyle kOrder[3][3] = {
      {FontStyle::normal, FontStyle::oblique, FontStyle::italic},   // normal
      {FontStyle::oblique, FontStyle::italic, FontStyle::normal},   // oblique
      {FontStyle::italic, FontStyle::oblique, FontStyle::normal}};  // italic
  const auto& order = kOrder[static_cast<int>(want)];
  return static_cast<int>(std::find(order, order + 3, have) - order);
}

// Up to normal width (5), narrower fonts are preferred; above it, wider ones. The other side costs
// 100 more, beyond any real distance: for a wanted 5, width 3 ranks 2 and width 6 ranks 101.
int stretch_rank(int want, int have) {
  if (want <= 5) return have <= want ? want - have : 100 + have - want;
  return have >= want ? have - want : 100 + want - have;
}

// https://drafts.csswg.org/css-fonts-4/#font-style-matching (font-weight)
int weight_rank(int want, int have) {
  // The steps of 1000 exceed any distance between weights, so they keep the groups apart. For a
  // wanted 400, a 500 ranks 100, a 300 ranks 1100 and a 600 ranks 2200.
  if (want >= 400 && want <= 500) {
    if (have >= want && have <= 500) return have - want;
    if (have < want) return 1000 + want - have;
    return 2000 + have - want;
  }
  if (want < 400) return have <= want ? want - have : 1000 + have - want;
  return have >= want ? have - want : 1000 + want - have;
}

}  // namespace

// Ranks compare as tuples, so style decides before stretch and stretch before weight. Asked for
// italic 700, a family with italic 400 and normal 700 ranks them (0, 0, 1300) and (2, 0, 0) at
// equal stretch: the italic wins and gets simulated bold, being 300 too light.
HrResult<Ref<Font>> FontFamily::first_matching_font(FontWeight weight, FontStretch stretch, FontStyle style) const {
  if (fonts_.empty()) return std::unexpected(Error{DWRITE_E_NOFONT, {}});
  int want_stretch = stretch == FontStretch::undefined ? 5 : static_cast<int>(stretch);
  int want_weight = static_cast<int>(weight);
  const detail::FontSource* best = nullptr;
  std::tuple<int, int, int> best_rank{};
  for (const auto& font : fonts_) {
    std::tuple<int, int, int> rank{style_rank(style, font->style),
                                   stretch_rank(want_stretch, static_cast<int>(font->stretch)),
                                   weight_rank(want_weight, static_cast<int>(font->weight))};
    // Strictly less, so of equally ranked fonts the earlier one in the family wins.
    if (!best || rank < best_rank) {
      best = font.get();
      best_rank = rank;
    }
  }
  uint8_t simulations = 0;
  // A 400 font asked for 600 is 200 short and is emboldened; a 500 font is just 100 short and is
  // used as it is.
  if (want_weight >= 600 && want_weight - static_cast<int>(best->weight) >= 150) simulations |= 1;
  if (style != FontStyle::normal && best->style == FontStyle::normal) simulations |= 2;
  // best is a bare pointer, so the list is walked again for the shared_ptr that the new Font must
  // hold.
  for (const auto& font : fonts_) {
    if (font.get() == best) return make_ref<Font>(font, static_cast<FontSimulations>(simulations));
  }
  return std::unexpected(Error{DWRITE_E_NOFONT, {}});
}

// ---- FontCollection

namespace {

// Folds A to Z alone, independent of locale: "SANS" equals "sans", but É and é differ.
bool equal_ascii_case_insensitive(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

FontCollection::FontCollection(std::vector<Ref<FontFamily>> families) : families_(std::move(families)) {}
FontCollection::~FontCollection() = default;

std::optional<uint32_t> FontCollection::find_family_name(std::u16string_view name) const {
  for (size_t i = 0; i < families_.size(); ++i) {
    for (const auto& localized : families_[i]->family_names()) {
      if (equal_ascii_case_insensitive(localized.name, name)) return static_cast<uint32_t>(i);
    }
  }
  return std::nullopt;
}

HrResult<Ref<FontFamily>> FontCollection::family(uint32_t index) const {
  if (index >= families_.size()) return std::unexpected(Error{E_INVALIDARG, {}});
  return families_[index];
}

// Each family offers just its best match, so a family is passed over when that font lacks the
// character, even if another of its fonts has it. The test may open a font file per family, which
// makes a search over a large collection costly.
Ref<Font> FontCollection::first_font_with_character(char32_t c, FontWeight weight, FontStretch stretch,
                                                    FontStyle style) const {
  for (const auto& family : families_) {
    auto font = family->first_matching_font(weight, stretch, style);
    if (font && (*font)->has_character(c)) return *font;
  }
  return nullptr;
}

// ---- FontCollectionBuilder

namespace {

// Families keep the order in which their names first appear, and the spelling of that first font.
// That order matters, as first_font_with_character takes the first family that fits.
std::vector<Ref<FontFamily>> group_families(const std::vector<std::shared_ptr<detail::FontSource>>& sources) {
  std::vector<std::u16string> names;
  std::vector<std::vector<std::shared_ptr<detail::FontSource>>> members;
  for (const auto& source : sources) {
    auto found = std::find_if(names.begin(), names.end(),
                              [&](const std::u16string& n) { return equal_ascii_case_insensitive(n, source->family); });
    if (found == names.end()) {
      names.push_back(source->family);
      members.emplace_back();
      // push_back may have moved the strings and invalidated found, so it is taken afresh; its
      // position is also the index into members.
      found = names.end() - 1;
    }
    members[static_cast<size_t>(found - names.begin())].push_back(source);
  }
  std::vector<Ref<FontFamily>> families;
  for (size_t i = 0; i < names.size(); ++i) families.push_back(make_ref<FontFamily>(names[i], members[i]));
  return families;
}

inline constexpr char16_t kNoFamilyName[] = u"the font has no family name";
inline constexpr char16_t kNotAFont[] = u"the data is not a font";

// Consumes the caller's blob reference on every path. One face without a family name rejects the
// whole blob, while a face that does not open is skipped; it is an error if none is left.
HrResult<std::vector<std::shared_ptr<detail::FontSource>>> sources_from_blob(
    hb_blob_t* blob, const std::string& path, const std::shared_ptr<const std::vector<uint8_t>>& memory) {
  unsigned count = hb_face_count(blob);
  if (count == 0) {
    hb_blob_destroy(blob);
    return std::unexpected(Error{E_INVALIDARG, kNotAFont});
  }
  std::vector<std::shared_ptr<detail::FontSource>> out;
  for (unsigned i = 0; i < count; ++i) {
    // open_face consumes a reference per call, so each face is handed its own.
    auto data = detail::open_face(hb_blob_reference(blob), i, path, memory);
    if (!data) continue;
    auto description = detail::describe_face(*data);
    if (description.family.empty()) {
      hb_blob_destroy(blob);
      return std::unexpected(Error{E_INVALIDARG, kNoFamilyName});
    }
    auto source = std::make_shared<detail::FontSource>();
    source->family = description.family;
    source->weight = description.weight;
    source->style = description.style;
    source->stretch = description.stretch;
    source->path = path;
    source->index = i;
    source->data = data;
    out.push_back(std::move(source));
  }
  hb_blob_destroy(blob);
  if (out.empty()) return std::unexpected(Error{E_INVALIDARG, kNotAFont});
  return out;
}

}  // namespace

HrResult<std::vector<std::u16string>> FontCollectionBuilder::add_font_file(std::span<const uint8_t> bytes) {
  // The faces share a copy: the caller's bytes may go after the call.
  auto copy = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
  using Keep = std::shared_ptr<const std::vector<uint8_t>>;
  // The blob points into the copy without owning it. The heap-allocated Keep holds a share of the
  // copy until HarfBuzz destroys the blob and runs the callback.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(copy->data()), static_cast<unsigned>(copy->size()),
                                   HB_MEMORY_MODE_READONLY, new Keep(copy),
                                   [](void* p) { delete static_cast<Keep*>(p); });
  auto sources = sources_from_blob(blob, {}, copy);
  if (!sources) return std::unexpected(sources.error());
  std::vector<std::u16string> names;
  for (auto& source : *sources) {
    // Several faces often share a family, so each name is reported once. This comparison is exact,
    // whereas grouping ignores ASCII case.
    if (std::find(names.begin(), names.end(), source->family) == names.end()) names.push_back(source->family);
    sources_.push_back(std::move(source));
  }
  return names;
}

HrResult<void> FontCollectionBuilder::add_font_path(const std::string& path) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) return std::unexpected(Error{hresult_from_win32(ERROR_FILE_NOT_FOUND), {}});
  auto sources = sources_from_blob(blob, path, nullptr);
  if (!sources) return std::unexpected(sources.error());
  for (auto& source : *sources) sources_.push_back(std::move(source));
  return {};
}

// sources_ is left in place, so the builder can take more fonts and build again; the collections
// then share sources, and with them their faces.
HrResult<Ref<FontCollection>> FontCollectionBuilder::build() {
  return make_ref<FontCollection>(group_families(sources_));
}

namespace detail {
// For the system collection and the fake font (system_fonts.cpp).
Ref<FontCollection> collection_from_sources(const std::vector<std::shared_ptr<FontSource>>& sources) {
  return make_ref<FontCollection>(group_families(sources));
}
}  // namespace detail

// ---- Fallback

Ref<Font> FontFallback::map_character(char32_t c, FontWeight weight, FontStretch stretch, FontStyle style) const {
  // Mapping order is priority: the first mapping with a font that has the character wins. A
  // mapping that covers it but yields no font does not end the search.
  for (const auto& mapping : mappings_) {
    bool in_range = std::any_of(mapping.ranges.begin(), mapping.ranges.end(),
                                [&](const UnicodeRange& r) { return c >= r.first && c <= r.last; });
    if (!in_range) continue;
    Ref<FontCollection> collection = mapping.collection;
    // Without a system collection this mapping is skipped, and later ones, which may bring their
    // own collection, still get their turn.
    if (!collection) {
      auto system = system_collection();
      if (!system) continue;
      collection = *system;
    }
    for (const auto& name : mapping.families) {
      auto index = collection->find_family_name(name);
      if (!index) continue;
      auto family = collection->family(*index);
      if (!family) continue;
      auto font = (*family)->first_matching_font(weight, stretch, style);
      // A family can exist and still lack the character, so its best match is checked before it is
      // accepted.
      if (font && (*font)->has_character(c)) return *font;
    }
  }
  if (system_) {
    auto system = system_collection();
    if (system) return (*system)->first_font_with_character(c, weight, stretch, style);
  }
  return nullptr;
}

HrResult<void> FontFallbackBuilder::add_mapping(std::span<const UnicodeRange> ranges,
                                                std::span<const std::u16string_view> families,
                                                FontCollection* collection, std::u16string_view, std::u16string_view,
                                                float scale) {
  // A mapping without ranges or families could not match anything, so it is refused here.
  if (ranges.empty() || families.empty()) return std::unexpected(Error{E_INVALIDARG, {}});
  FontFallback::Mapping mapping;
  mapping.ranges.assign(ranges.begin(), ranges.end());
  for (auto family : families) mapping.families.emplace_back(family);
  mapping.collection = Ref<FontCollection>::retain(collection);
  mapping.scale = scale;
  mappings_.push_back(std::move(mapping));
  return {};
}

HrResult<void> FontFallbackBuilder::add_mappings(const FontFallback& other) {
  // The copies go after the mappings added so far and therefore rank below them.
  for (const auto& mapping : other.mappings()) mappings_.push_back(mapping);
  // The flag is set but not cleared, so merging a fallback without the system search keeps one
  // merged earlier.
  if (other.ends_with_system_fallback()) system_ = true;
  return {};
}

// The fallback gets copies of the mappings, so later additions to the builder do not reach it.
HrResult<Ref<FontFallback>> FontFallbackBuilder::build() {
  return make_ref<FontFallback>(mappings_, system_);
}

}  // namespace os::text
