/*
 * Keeps one process-wide set of application fonts behind a mutex and publishes it as a single font
 * collection. A registration unwraps the data, checks that it has a family name and that Windows
 * is new enough, then hashes the bytes and, for a font not yet held, builds a fresh collection
 * from it and the earlier files. Under the same lock it offers the font to the text fields'
 * service and moves the generation. The caller's face cache is emptied last, after the lock is
 * released.
 */
#include "qel_platform_windows/text/custom_fonts.h"

#include <fmt/core.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "os/env/env.h"
#include "os/text/web_font.h"
#include "os/textedit/text_services.h"
#include "os/utf.h"
#include "qel_core/fonts/fonts.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_util/log.h"
#include "qel_util/siphash.h"

namespace qel_platform_windows::text {
namespace {

// Holds the decoded bytes, not just the hash, because every rebuild feeds all earlier files to a
// new builder.
struct RegisteredFile {
  uint64_t hash;
  std::vector<uint8_t> bytes;
};

struct CustomFonts {
  std::mutex lock;
  os::Ref<os::text::FontCollection> collection;  // guarded
  std::vector<RegisteredFile> files;             // guarded, in registration order
  // The text fields' registrations: their handles (kept until the process
  // ends) and the family names they brought. Guarded.
  std::vector<uint64_t> gdi_handles;
  std::unordered_set<std::u16string> gdi_families;
  // Atomic so that threads can poll it without taking the lock.
  std::atomic<uint64_t> generation{0};
};

CustomFonts& custom_fonts() {
  static CustomFonts fonts;
  return fonts;
}

// Prefers the error's own description and falls back to the system's message for its result code.
std::string error_text(const os::Error& error) {
  return error.description.empty() ? os::system_message(error.hr) : os::utf8_lossy(error.description);
}

}  // namespace

uint64_t font_data_hash(std::span<const uint8_t> data) {
  qel_util::SipHasher13 hasher;
  hasher.write_u64(data.size());
  hasher.write(data.data(), data.size());
  return hasher.finish();
}

uint64_t custom_font_generation() { return custom_fonts().generation.load(std::memory_order_acquire); }

// Null until something is registered or installed. The caller gets its own reference, so a later
// registration replaces the shared one without touching it.
os::Ref<os::text::FontCollection> shared_custom_collection() {
  std::lock_guard guard(custom_fonts().lock);
  return custom_fonts().collection;
}

bool is_custom_family(std::u16string_view family) {
  CustomFonts& state = custom_fonts();
  std::lock_guard guard(state.lock);
  return state.gdi_families.contains(std::u16string(family));
}

// Forgetting the files lets the same font register again afterwards. The field service's handles
// stay, as nothing here removes those registrations. The generation moves even when the new
// collection is null.
void set_custom_collection(os::Ref<os::text::FontCollection> collection) {
  CustomFonts& state = custom_fonts();
  std::lock_guard guard(state.lock);
  state.collection = std::move(collection);
  state.files.clear();
  state.gdi_families.clear();
  state.generation.fetch_add(1, std::memory_order_acq_rel);
}

namespace {

// Registers the font for the text fields' service too; a refusal leaves
// the font to laid-out text alone. Under the custom-font lock.
void register_for_fields(CustomFonts& state, std::span<const uint8_t> font) {
  os::textedit::MemoryFont added;
  // A font whose size does not fit in 32 bits is never offered to the service.
  if (font.size() <= UINT32_MAX) added = os::textedit::add_memory_font(font);
  if (added.handle == 0 || added.handle == UINT64_MAX || added.font_count == 0) {
    QEL_DEBUG(kLogTarget, "{}", kFieldFontRefused);
    return;
  }
  state.gdi_handles.push_back(added.handle);
  // Every face of a collection was registered, so each one's names count.
  for (uint32_t face = 0; face < added.font_count; ++face) {
    // A face without a name table is passed over; the names of the other faces still count.
    auto name = os::text::read_font_table(font, face, os::text::sfnt_tag('n', 'a', 'm', 'e'));
    if (!name) continue;
    for (std::u16string& family : name_table_families(*name)) state.gdi_families.insert(std::move(family));
  }
}

class CustomFontRegistrar final : public qel_core::state::FontRegistrar {
 public:
  explicit CustomFontRegistrar(std::shared_ptr<TextSystem> system) : system_(std::move(system)) {}

  std::expected<std::string, std::string> read_family_name(std::span<const uint8_t> data) override {
    return qel_core::fonts::family_name(data);
  }
  std::expected<void, std::string> register_fonts(std::span<const uint8_t> data) override {
    return register_custom_fonts(*system_, data);
  }

 private:
  std::shared_ptr<TextSystem> system_;
};

}  // namespace

std::shared_ptr<qel_core::state::FontRegistrar> font_registrar(std::shared_ptr<TextSystem> system) {
  return std::make_shared<CustomFontRegistrar>(std::move(system));
}

std::expected<void, std::string> register_custom_fonts(TextSystem& system, std::span<const uint8_t> data) {
  // WOFF and WOFF2 data through this thread's decoder; the text engine
  // takes only SFNT data with a usable head table and a family name.
  auto unwrapped = qel_core::fonts::unwrap_woff(data);
  if (!unwrapped) return std::unexpected(std::move(unwrapped.error()));
  // Only a view: the bytes must outlive it, so the file list below takes a copy.
  const std::span<const uint8_t> font = unwrapped->bytes();
  if (auto family = qel_core::fonts::family_name(font); !family) return std::unexpected(std::move(family.error()));
  init_text_system_once();
  // The packed version has the major number in its low 16 bits and the build in its high 32.
  // Version 10 build 15062 has the right major number but too low a build and is refused; 6.3
  // build 9600 already fails on the major number.
  if (const uint64_t version = os::env::os_version();
      (version & 0xFFFF) < os::env::kWindowsMajorVersion ||
      ((version & 0xFFFF) == os::env::kWindowsMajorVersion && (version >> 32) < kFirstCustomFontsBuild)) {
    return std::unexpected(std::string(kCustomFontsNeedNewerWindows));
  }
  uint64_t hash = font_data_hash(font);
  {
    CustomFonts& state = custom_fonts();
    // Held from the search to the generation's move, so two threads bringing the same font cannot
    // both add it.
    std::lock_guard guard(state.lock);
    bool known = false;
    for (const auto& file : state.files) known = known || file.hash == hash;
    if (!known) {
      auto builder = system.factory->create_font_set_builder();
      if (!builder) return std::unexpected(error_text(builder.error()));
      // The new font goes in first and its result is checked. The earlier files were each accepted
      // by their own registration, so their results are dropped.
      auto added = (*builder)->add_font_file(font);
      if (!added) return std::unexpected(fmt::format(fmt::runtime(kFontRejected), error_text(added.error())));
      for (const auto& file : state.files) (void)(*builder)->add_font_file(file.bytes);
      auto collection = (*builder)->build();
      if (!collection) return std::unexpected(error_text(collection.error()));
      // Shared state changes only from here on: a failure above leaves the earlier files and
      // collection in place.
      state.files.push_back({hash, std::vector<uint8_t>(font.begin(), font.end())});
      state.collection = *collection;
      // The fields' editable-text service finds the family by its name.
      register_for_fields(state, font);
      state.generation.fetch_add(1, std::memory_order_acq_rel);
    }
  }
  // Runs for an already known font too, and outside the custom-font lock.
  clear_face_cache(system);
  return {};
}

}  // namespace qel_platform_windows::text
