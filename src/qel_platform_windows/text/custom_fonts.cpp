#include "qel_platform_windows/text/custom_fonts.h"

#include <fmt/core.h>

#include <atomic>
#include <mutex>

#include "os/text/web_font.h"
#include "os/utf.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_util/siphash.h"

namespace qel_platform_windows::text {
namespace {

struct RegisteredFile {
  uint64_t hash;
  std::vector<uint8_t> bytes;
};

struct CustomFonts {
  std::mutex lock;
  os::Ref<os::text::FontCollection> collection;  // guarded
  std::vector<RegisteredFile> files;             // guarded, in registration order
  std::atomic<uint64_t> generation{0};
};

CustomFonts& custom_fonts() {
  static CustomFonts fonts;
  return fonts;
}

uint16_t be16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }

template <class F>
void each_family_record(std::span<const uint8_t> table, F&& on_name) {
  if (table.size() < 6) return;
  uint16_t count = be16(table, 2), storage = be16(table, 4);
  if (6 + size_t{count} * 12 > table.size()) return;
  for (uint16_t i = 0; i < count; ++i) {
    size_t r = 6 + size_t{i} * 12;
    uint16_t platform = be16(table, r), encoding = be16(table, r + 2), name_id = be16(table, r + 6);
    uint16_t length = be16(table, r + 8), offset = be16(table, r + 10);
    if (name_id != 1 && name_id != 16) continue;
    if (!(platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1)))) continue;
    size_t start = size_t{storage} + offset;
    if (start + length > table.size()) continue;
    std::u16string name;
    for (size_t k = 0; k + 1 < length; k += 2) name.push_back(static_cast<char16_t>(be16(table, start + k)));
    // Unpaired surrogates become U+FFFD.
    for (size_t k = 0; k < name.size(); ++k) {
      char16_t c = name[k];
      bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
      if (high && k + 1 < name.size() && name[k + 1] >= 0xDC00 && name[k + 1] <= 0xDFFF) {
        ++k;
      } else if (high || low) {
        name[k] = 0xFFFD;
      }
    }
    if (!name.empty() && !on_name(std::move(name))) return;
  }
}

std::string error_text(const os::Error& error) {
  return error.description.empty() ? os::system_message(error.hr) : os::utf8_lossy(error.description);
}

}  // namespace

std::optional<std::u16string> next_family_name(std::span<const uint8_t> name_table) {
  std::optional<std::u16string> first;
  each_family_record(name_table, [&](std::u16string name) {
    first = std::move(name);
    return false;
  });
  return first;
}

std::vector<std::u16string> name_table_families(std::span<const uint8_t> name_table) {
  std::vector<std::u16string> all;
  each_family_record(name_table, [&](std::u16string name) {
    all.push_back(std::move(name));
    return true;
  });
  return all;
}

uint64_t font_data_hash(std::span<const uint8_t> data) {
  qel_util::SipHasher13 hasher;
  hasher.write_u64(data.size());
  hasher.write(data.data(), data.size());
  return hasher.finish();
}

std::expected<std::vector<uint8_t>, std::string> decode_web_font(std::span<const uint8_t> data) {
  auto decoded = os::text::decode_web_font(data);
  if (!decoded) return std::unexpected(error_text(decoded.error()));
  return std::move(*decoded);
}

uint64_t custom_font_generation() { return custom_fonts().generation.load(std::memory_order_acquire); }

os::Ref<os::text::FontCollection> shared_custom_collection() {
  std::lock_guard guard(custom_fonts().lock);
  return custom_fonts().collection;
}

void set_custom_collection(os::Ref<os::text::FontCollection> collection) {
  CustomFonts& state = custom_fonts();
  std::lock_guard guard(state.lock);
  state.collection = std::move(collection);
  state.files.clear();
  state.generation.fetch_add(1, std::memory_order_acq_rel);
}

namespace {

// The first family name of decoded font data, or why it is no usable font.
std::expected<std::u16string, std::string> checked_family(std::span<const uint8_t> font) {
  auto head = os::text::read_font_table(font, 0, os::text::sfnt_tag('h', 'e', 'a', 'd'));
  if (!head || head->size() < 54) return std::unexpected(std::string(kNotAFont));
  auto name = os::text::read_font_table(font, 0, os::text::sfnt_tag('n', 'a', 'm', 'e'));
  std::optional<std::u16string> family = name ? next_family_name(*name) : std::nullopt;
  if (!family) return std::unexpected(std::string(kNoFamilyName));
  return std::move(*family);
}

class CustomFontRegistrar final : public qel_core::state::FontRegistrar {
 public:
  explicit CustomFontRegistrar(std::shared_ptr<TextSystem> system) : system_(std::move(system)) {}

  std::expected<std::string, std::string> read_family_name(std::span<const uint8_t> data) override {
    auto decoded = decode_web_font(data);
    if (!decoded) return std::unexpected(decoded.error());
    auto family = checked_family(*decoded);
    if (!family) return std::unexpected(family.error());
    return os::utf8_lossy(*family);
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
  auto decoded = decode_web_font(data);
  if (!decoded) return std::unexpected(decoded.error());
  const std::vector<uint8_t>& font = *decoded;
  if (auto family = checked_family(font); !family) return std::unexpected(family.error());
  init_text_system_once();
  uint64_t hash = font_data_hash(font);
  {
    CustomFonts& state = custom_fonts();
    std::lock_guard guard(state.lock);
    bool known = false;
    for (const auto& file : state.files) known = known || file.hash == hash;
    if (!known) {
      auto builder = system.factory->create_font_set_builder();
      if (!builder) return std::unexpected(error_text(builder.error()));
      auto added = (*builder)->add_font_file(font);
      if (!added) return std::unexpected(fmt::format(fmt::runtime(kFontRejected), error_text(added.error())));
      for (const auto& file : state.files) (void)(*builder)->add_font_file(file.bytes);
      auto collection = (*builder)->build();
      if (!collection) return std::unexpected(error_text(collection.error()));
      state.files.push_back({hash, font});
      state.collection = *collection;
      state.generation.fetch_add(1, std::memory_order_acq_rel);
    }
  }
  clear_face_cache(system);
  return {};
}

}  // namespace qel_platform_windows::text
