/*
 * Gives the core its text service on Windows: it hands layout building, measuring, line layout and
 * baseline queries to the block functions, and holds the state they share. One factory is made per
 * process and every text system takes a reference to it, while the font collection, default family
 * and typography cache belong to each system. The default family and font collection are resolved
 * on first use and then kept. Measured sizes live in a cache of two generations, where a hit in
 * the old one moves the entry back to the young one.
 */
#include "qel_platform_windows/text/text_system.h"


#include <bit>
#include <cmath>
#include <mutex>

#include "os/utf.h"
#include "qel_core/style/text_values.h"
#include "qel_platform_windows/text/block.h"
#include "qel_platform_windows/text/fonts.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/measure.h"
#include "qel_platform_windows/text/min_content.h"
#include "qel_util/panic.h"

namespace qel_platform_windows::text {
namespace {

inline constexpr std::string_view kNoFactory = "the text service is part of every supported system";
// When the cache reaches this many entries it is emptied whole before the next one is stored.
inline constexpr size_t kTypographyCacheLimit = 256;
// The size of one generation; with the old one kept beside it, the cache holds at most 1024 sizes.
inline constexpr size_t kMeasureGeneration = 512;

os::Ref<os::text::Factory>& shared_factory() {
  static os::Ref<os::text::Factory> factory;
  return factory;
}

}  // namespace

// Splits a monotonic time into whole seconds and the nanoseconds left over, so the second part
// stays below 1,000,000,000: 2.5 s becomes {2, 500000000}. The clock's start is arbitrary, so only
// differences between two values mean anything.
TextTime TextTime::now() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return {static_cast<uint64_t>(seconds.count()), static_cast<uint32_t>(nanos.count())};
}

void init_text_system_once() {
  static std::once_flag once;
  // Concurrent first callers wait here until the factory is stored, so whoever returns can read
  // `shared_factory` without a lock.
  std::call_once(once, [] {
    auto factory = os::text::Factory::shared();
    // Both a failed call and a null factory stop the program, so later code uses the factory
    // without checking it.
    if (!factory || !*factory) qel_util::invariant_stop(kNoFactory);
    shared_factory() = *factory;
  });
}

const std::u16string& system_message_font() {
  // Asked once per process; a later change of the system's message font is not picked up. An empty
  // answer falls back to the built-in name.
  static const std::u16string family = [] {
    std::u16string name = os::text::message_font_family();
    return name.empty() ? std::u16string(kFallbackMessageFont) : name;
  }();
  return family;
}

TextSystem::TextSystem() {
  init_text_system_once();
  factory = shared_factory();
}

// Delegates first, so the factory is already set when the collection is fetched. Unlike the
// default constructor, this one loads the collection at once.
TextSystem::TextSystem(std::u16string family) : TextSystem() {
  default_family_ = std::move(family);
  (void)system_collection();
}

TextSystem::~TextSystem() = default;

const std::u16string& TextSystem::default_family() {
  if (!default_family_) default_family_ = system_message_font();
  return *default_family_;
}

// The optional tells "not asked yet" from "asked and failed": a failure is stored as a null
// reference and is not tried again. Callers can therefore receive null.
const os::Ref<os::text::FontCollection>& TextSystem::system_collection() {
  if (!system_collection_) {
    auto collection = factory->system_font_collection(false);
    system_collection_ = collection ? *collection : nullptr;
  }
  return *system_collection_;
}

std::shared_ptr<TextSystem> new_text_system() { return std::make_shared<TextSystem>(); }

std::shared_ptr<TextSystem> new_text_system(std::u16string default_family) {
  return std::make_shared<TextSystem>(std::move(default_family));
}

// ---- Typography

namespace {

struct FlagFeature {
  uint8_t bit;
  uint32_t tag;  // os::text packing
};
// Each bit of the flags byte turns on one OpenType feature. The bits are distinct powers of two,
// so flags 5 means small capitals and lining figures.
constexpr FlagFeature kFlagFeatures[] = {
    {1, os::text::make_opentype_tag('s', 'm', 'c', 'p')}, {2, os::text::make_opentype_tag('o', 'n', 'u', 'm')},
    {4, os::text::make_opentype_tag('l', 'n', 'u', 'm')}, {8, os::text::make_opentype_tag('t', 'n', 'u', 'm')},
    {16, os::text::make_opentype_tag('p', 'n', 'u', 'm')}};

// The style tables pack the first letter in the high byte; the text
// service packs it in the low byte.
uint32_t from_style_tag(uint32_t tag) { return std::byteswap(tag); }

}  // namespace

os::Ref<os::text::Typography> create_typography(os::text::Factory& factory, uint32_t feature_list,
                                                uint8_t feature_flags) {
  auto typography = factory.create_typography();
  if (!typography) return nullptr;
  std::vector<qel_core::style::FeaturePair> pairs = qel_core::style::feature_settings_pairs(feature_list);
  for (const auto& f : kFlagFeatures) {
    // A flag gives way to the same feature in the explicit list: with the small capitals flag set
    // and `smcp` 0 listed, only the 0 is added.
    if (!(feature_flags & f.bit)) continue;
    bool listed = false;
    // Tags are compared in the text service's byte order: the list's `smcp` is 0x736D6370 and
    // becomes 0x70636D73.
    for (const auto& p : pairs) listed = listed || from_style_tag(p.first) == f.tag;
    if (!listed) (void)(*typography)->add_font_feature({f.tag, 1});
  }
  for (const auto& p : pairs) (void)(*typography)->add_font_feature({from_style_tag(p.first), p.second});
  return *typography;
}

os::Ref<os::text::Typography> typography_for(TextSystem& system, uint8_t feature_flags, uint32_t feature_list) {
  // Null means no special typography here, but it is also the result when making one fails.
  if (feature_flags == 0 && feature_list == 0) return nullptr;
  // The flags sit above the 32 bits of the list, so two different pairs never share a key: flags 1
  // with list 5 gives 0x100000005.
  uint64_t key = (uint64_t{feature_flags} << 32) | feature_list;
  if (auto hit = system.typography_cache.find(key); hit != system.typography_cache.end()) return hit->second;
  auto typography = create_typography(*system.factory, feature_list, feature_flags);
  // A failure is not cached, so the next request tries again.
  if (!typography) return nullptr;
  if (system.typography_cache.size() >= kTypographyCacheLimit) system.typography_cache.clear();
  system.typography_cache.emplace(key, typography);
  return typography;
}

// ---- Measure cache

uint32_t MeasureCache::unconstrained() { return std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()); }

// Widths are compared by their bits, so only exactly the same float hits. No constraint is stored
// as the bits of a NaN; as an integer it equals itself, which a float NaN would not.
std::optional<qel_core::text::TextSize> MeasureCache::get(uint64_t key, bool constrained, float width) {
  std::pair<uint64_t, uint32_t> k{key, constrained ? std::bit_cast<uint32_t>(width) : unconstrained()};
  if (auto hit = young_.find(k); hit != young_.end()) return hit->second;
  if (auto hit = old_.find(k); hit != old_.end()) {
    // The size is copied before the erase, which ends the life of the entry that `hit` points to.
    auto size = hit->second;
    old_.erase(hit);
    // Storing it again puts it in the young generation, so sizes still in use survive the next
    // rotation. This store can itself cause a rotation.
    put(key, k.second, size.width, size.height);
    return size;
  }
  return std::nullopt;
}

void MeasureCache::put(uint64_t key, uint32_t constraint, float width, float height) {
  std::pair<uint64_t, uint32_t> k{key, constraint};
  // A full young generation turns old at the next store, also when that
  // store only overwrites a key it holds: the rotation follows the count.
  if (young_.size() >= kMeasureGeneration) {
    // The previous old generation is dropped here, and with it every size not asked for since the
    // last rotation.
    old_ = std::move(young_);
    // A moved-from map has no promised contents, so a new one is assigned before use.
    young_ = Map();
    young_.reserve(kMeasureGeneration);
  }
  young_[k] = {width, height};
}

// ---- The core's interface

namespace {
// The cast is unchecked: a layout passed in must be a `Utf16Block`, as those from `build_layout`
// are.
Utf16Block& block_of(qel_core::text::TextLayout& layout) { return static_cast<Utf16Block&>(layout); }
}  // namespace

std::unique_ptr<qel_core::text::TextLayout> TextSystem::build_layout(const qel_core::text::SharedTextParams& params,
                                                                     const qel_core::text::BuildOptions& options) {
  return build_block(*this, params, options);
}

qel_core::text::TextSize TextSystem::measure_text(qel_core::text::TextLayout& layout, uint32_t width_mode,
                                                  float width) {
  // The `text::` prefix is needed: without it the name would find this member, which hides the
  // free function.
  return text::measure_text(*this, block_of(layout), width_mode, width);
}

qel_core::text::SharedLaidOutText TextSystem::layout_lines(qel_core::text::TextLayout& layout, float width,
                                                           bool remember) {
  return text::layout_lines(*this, block_of(layout), width, remember);
}

float TextSystem::min_content_width(qel_core::text::TextLayout& layout) {
  return text::min_content_width(*this, block_of(layout));
}

std::optional<float> TextSystem::first_baseline(qel_core::text::TextLayout& layout, float width) {
  return text::first_baseline(*this, block_of(layout), width);
}

// Measures the character "0" in the given style by laying it out. Any failing step after the font
// lookup gives 0, so callers must allow for a zero width.
float TextSystem::zero_width(const qel_core::text::TextRunStyle& style) {
  auto entry = find_font(*this, style);
  // A null collection makes the text service use the system's fonts; the custom view is passed
  // only when the entry came from it. The size is held to at least 0.1, because a format needs a
  // size above zero.
  auto format = factory->create_text_format(entry->primary_family, entry->custom ? custom_collection_view.get() : nullptr,
                                            static_cast<os::text::FontWeight>(style.weight),
                                            style.italic ? os::text::FontStyle::italic : os::text::FontStyle::normal,
                                            os::text::FontStretch::normal, std::max(style.size, 0.1f), u"");
  if (!format) return 0;
  // The layout box is made far larger than one digit so that it cannot affect the measured width.
  auto layout = factory->create_text_layout(u"0", **format, 8192.0f, 1e9f);
  if (!layout) return 0;
  auto metrics = (*layout)->get_metrics();
  return metrics ? metrics->width_including_trailing_whitespace : 0;
}

}  // namespace qel_platform_windows::text
