// The text system of one thread: the platform's implementation of the
// core's text interface on os/text.
//
// One `TextSystem` per thread that lays out text (the engine thread for the
// core, the UI thread for text fields): a reference to the shared factory,
// the default family, the system collection, and the caches of fonts, face
// metrics and typography, the view of the custom fonts, and the queue of
// recently used layouts with its optional shared time. Everything in it
// belongs to its thread; a nested mutable use of a guarded part is a broken
// invariant. The engine start-up makes the engine thread's with one call,
// `text::new_text_system()`, whose default family and system collection are
// looked up when it first resolves a font: an application that shows no
// text never loads the system's font configuration.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "os/ref.h"
#include "os/text/factory.h"
#include "qel_core/text/text_system.h"

namespace qel_platform_windows::text {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::text";
// The face name of the system message font when the system names none.
inline constexpr std::u16string_view kFallbackMessageFont = u"Segoe UI";

// A resolved font request: the family handed to the layout, the metrics the
// core needs as fractions of the em, the fallback of the request's other
// families, and whether the family came from the custom fonts.
struct FontEntry {
  std::u16string primary_family;
  float ascent_ratio = 1.07f;
  float descent_ratio = 0.26f;
  float cap_height_ratio = 0.7f;
  float x_height_ratio = 0.5f;
  os::Ref<os::text::FontFallback> fallback;
  bool custom = false;
};
using SharedFontEntry = std::shared_ptr<const FontEntry>;

// The metrics of one face at one em size, in pixels (positions keep their
// sign, up from the baseline). Shared with the UI thread.
struct FontFaceInfo {
  os::Ref<os::text::FontFace> face;
  float underline_position = 0;
  float underline_thickness = 0;
  float strikethrough_position = 0;
  float strikethrough_thickness = 0;
  float cap_height = 0;
  float x_height = 0;
  float ascent = 0;
  float descent = 0;
  float em_size = 0;
  bool color_font = false;
};
using SharedFaceInfo = std::shared_ptr<const FontFaceInfo>;

struct TextLayoutCell;

// A time of last use: seconds and nanoseconds of the steady clock.
struct TextTime {
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;
  static TextTime now();
};

struct LayoutQueueEntry {
  uint64_t stamp = 0;
  std::weak_ptr<TextLayoutCell> cell;
  TextTime time;
};

// The core's measure cache (young and old generations of 512).
class MeasureCache {
 public:
  std::optional<qel_core::text::TextSize> get(uint64_t key, bool constrained, float width);
  void put(uint64_t key, uint32_t constraint, float width, float height);
  static uint32_t unconstrained();
  size_t young_size_for_testing() const { return young_.size(); }

 private:
  struct KeyHash {
    size_t operator()(const std::pair<uint64_t, uint32_t>& k) const { return k.first * 31 + k.second; }
  };
  using Map = std::unordered_map<std::pair<uint64_t, uint32_t>, qel_core::text::TextSize, KeyHash>;
  Map young_, old_;
};

class TextSystem final : public qel_core::text::TextSystem {
 public:
  // The default family is the system message font, and it and the system
  // collection are looked up at their first use.
  TextSystem();
  // The given default family, and the system collection as it is now.
  explicit TextSystem(std::u16string default_family);
  ~TextSystem() override;

  // qel_core::text::TextSystem
  std::unique_ptr<qel_core::text::TextLayout> build_layout(const qel_core::text::SharedTextParams& params,
                                                           const qel_core::text::BuildOptions& options) override;
  qel_core::text::TextSize measure_text(qel_core::text::TextLayout& layout, uint32_t width_mode,
                                        float width) override;
  qel_core::text::SharedLaidOutText layout_lines(qel_core::text::TextLayout& layout, float width,
                                                 bool remember) override;
  float min_content_width(qel_core::text::TextLayout& layout) override;
  std::optional<float> first_baseline(qel_core::text::TextLayout& layout, float width) override;
  float zero_width(const qel_core::text::TextRunStyle& style) override;

  // The default family, looked up at the first call when none was given.
  const std::u16string& default_family();
  // The system collection (none when it could not be had), asked for at the
  // first call when the text system was made without a family.
  const os::Ref<os::text::FontCollection>& system_collection();

  // Fields of the text system that the text code reads and writes.
  os::Ref<os::text::Factory> factory;

  struct FontKey {
    uint32_t family = 0;  // the family table index
    bool has_family = false;
    uint16_t weight = 400;
    bool italic = false;
    bool operator==(const FontKey&) const = default;
  };
  struct FontKeyHash {
    size_t operator()(const FontKey& k) const {
      return std::hash<uint32_t>()(k.family) ^ (size_t{k.weight} << 1) ^ (k.italic ? 0x9e3779b9u : 0) ^
             (k.has_family ? 0x7f4a7c15u : 0);
    }
  };
  std::unordered_map<FontKey, SharedFontEntry, FontKeyHash> font_cache;

  struct FaceKey {
    const os::text::FontFace* face;
    uint32_t size_bits;
    bool operator==(const FaceKey&) const = default;
  };
  struct FaceKeyHash {
    size_t operator()(const FaceKey& k) const { return std::hash<const void*>()(k.face) ^ (size_t{k.size_bits} << 7); }
  };
  std::unordered_map<FaceKey, SharedFaceInfo, FaceKeyHash> face_cache;
  std::unordered_map<uint64_t, os::Ref<os::text::Typography>> typography_cache;

  uint64_t custom_generation = ~uint64_t{0};
  os::Ref<os::text::FontCollection> custom_collection_view;

  std::deque<LayoutQueueEntry> layout_queue;
  uint64_t stamp_counter = 0;
  std::optional<TextTime> shared_time;

  MeasureCache measure_cache;

  // The time for eviction: the shared time when set, else now.
  TextTime current_time() const { return shared_time ? *shared_time : TextTime::now(); }

 private:
  std::optional<std::u16string> default_family_;
  std::optional<os::Ref<os::text::FontCollection>> system_collection_;
};

// Makes the shared factory once for the process (safe from any thread).
void init_text_system_once();
// The engine start-up's one call: a text system for this thread whose
// default family is the system message font, both looked up at first use.
std::shared_ptr<TextSystem> new_text_system();
// A text system for this thread with the given default family.
std::shared_ptr<TextSystem> new_text_system(std::u16string default_family);
// The system message font: what fontconfig gives for "sans-serif", or
// kFallbackMessageFont; looked up once for the process (safe from any
// thread; a thread that asks during the look-up waits for its answer).
const std::u16string& system_message_font();

// The typography of a feature-flag byte (bit 0 smcp, 1 onum, 2 lnum,
// 3 tnum, 4 pnum) and a feature-set index: the flags' features with value 1
// unless the list names the same tag, then the list's pairs in order.
os::Ref<os::text::Typography> create_typography(os::text::Factory& factory, uint32_t feature_list,
                                                uint8_t feature_flags);
// From the text system's cache (emptied when it reaches 256); none for no
// features.
os::Ref<os::text::Typography> typography_for(TextSystem& system, uint8_t feature_flags, uint32_t feature_list);

}  // namespace qel_platform_windows::text
