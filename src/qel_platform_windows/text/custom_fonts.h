// Custom fonts: the application's own fonts (TrueType, OpenType, font
// collections, WOFF and WOFF2), registered one file at a time on the engine
// thread and searched before the system fonts by every thread.
//
// The state is process-wide under the custom-font lock: the registered
// files (by a SipHash-1-3 of their decoded bytes; the same font twice
// registers once) and the collection of all of them, rebuilt on every
// registration; an atomic generation, moved after the new collection is in
// place, tells each thread's text system to refresh its view. Custom fonts
// are only ever added.
#pragma once

#include <cstdint>
#include <memory>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/ref.h"
#include "os/text/font.h"
#include "qel_platform_windows/text/name_table.h"
#include "qel_core/state/text_invalidation.h"

namespace qel_platform_windows::text {

class TextSystem;

inline constexpr std::string_view kFontRejected = "font rejected: {}";
// Fonts from memory need the text service of Windows 10 version 1703
// (build 15063); older systems register none.
inline constexpr std::string_view kCustomFontsNeedNewerWindows = "custom fonts need Windows 10 1703 or later";
inline constexpr uint32_t kFirstCustomFontsBuild = 15063;
// Debug: the text fields' service refused a font that laid-out text uses.
inline constexpr std::string_view kFieldFontRefused = "GDI AddFontMemResourceEx could not register custom font";

// Registers one font file; then empties the text system's face-metrics
// cache (the core then lays its text out again). Failures are the messages
// callers report.
std::expected<void, std::string> register_custom_fonts(TextSystem& system, std::span<const uint8_t> data);

// The core's registrar of custom fonts over `system` (the engine thread's
// text system): registers through `register_custom_fonts` and reads a
// font's family name.
std::shared_ptr<qel_core::state::FontRegistrar> font_registrar(std::shared_ptr<TextSystem> system);

// SipHash-1-3, zero key, over the length (8 bytes, little-endian) then the data.
uint64_t font_data_hash(std::span<const uint8_t> data);

uint64_t custom_font_generation();
// Whether a registered font brought `family` (exact) to the text fields'
// service as well: a field reaches such a family by its name there.
bool is_custom_family(std::u16string_view family);
os::Ref<os::text::FontCollection> shared_custom_collection();
// Replaces the collection outright (tests that install a collection of
// their own, such as the fake font), forgets the fields' family names and
// moves the generation.
void set_custom_collection(os::Ref<os::text::FontCollection> collection);

}  // namespace qel_platform_windows::text
