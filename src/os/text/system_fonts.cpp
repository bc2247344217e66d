// The system collection: fontconfig's list of scalable fonts, grouped by
// family and sorted by family name so that its order does not depend on the
// order of the font folders; or the pinned test fonts.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "os/text/font.h"
#include "os/text/font_data.h"
#include "os/text/testing.h"
#include "os/utf.h"

namespace os::text {
namespace detail {
Ref<FontCollection> collection_from_sources(const std::vector<std::shared_ptr<FontSource>>& sources);
}

namespace {

std::mutex g_mutex;
std::vector<std::string> g_pinned;        // guarded
Ref<FontCollection> g_collection;          // guarded; made on first use
std::atomic<bool> g_available{true};

FontStretch stretch_from_fc_width(int width) {
  static constexpr int kWidths[] = {50, 63, 75, 87, 100, 113, 125, 150, 200};
  int best = 4;
  for (int i = 0; i < 9; ++i) {
    if (std::abs(kWidths[i] - width) < std::abs(kWidths[best] - width)) best = i;
  }
  return static_cast<FontStretch>(best + 1);
}

// The process's one configuration, loaded at the first call: threads that
// ask while it loads wait for that one load instead of each parsing the
// configuration and caches again (loading a private one would too).
FcConfig* current_config() {
  static FcConfig* const config = FcConfigGetCurrent();
  return config;
}

std::vector<std::shared_ptr<detail::FontSource>> fontconfig_sources() {
  std::vector<std::shared_ptr<detail::FontSource>> out;
  FcConfig* config = current_config();
  if (!config) return out;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      FcChar8* family = nullptr;
      FcChar8* file = nullptr;
      if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) continue;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(font, FC_SLANT, 0, &slant);
      FcPatternGetInteger(font, FC_WIDTH, 0, &width);
      auto source = std::make_shared<detail::FontSource>();
      source->family = utf16_lossy(reinterpret_cast<const char*>(family));
      source->path = reinterpret_cast<const char*>(file);
      source->index = static_cast<uint32_t>(index & 0xFFFF);  // the upper bits name variable instances
      source->weight = static_cast<FontWeight>(std::clamp(FcWeightToOpenType(weight), 1, 999));
      source->style = slant == FC_SLANT_ITALIC ? FontStyle::italic
                      : slant == FC_SLANT_OBLIQUE ? FontStyle::oblique
                                                  : FontStyle::normal;
      source->stretch = stretch_from_fc_width(width);
      out.push_back(std::move(source));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a->family != b->family) return a->family < b->family;
    return a->path < b->path;
  });
  return out;
}

Ref<FontCollection> pinned_collection(const std::vector<std::string>& files) {
  auto builder = make_ref<FontCollectionBuilder>();
  for (const auto& file : files) (void)builder->add_font_path(file);
  auto built = builder->build();
  return built ? *built : nullptr;
}

}  // namespace

std::string matched_font_family(std::string_view family) {
  std::string name;
  FcConfig* config = current_config();
  if (!config) return name;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return name;
  const std::string wanted(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
    FcChar8* found = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch) {
      name = reinterpret_cast<const char*>(found);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return name;
}

std::u16string message_font_family() { return utf16_lossy(matched_font_family("sans-serif")); }

bool has_font_family(std::string_view family) {
  FcConfig* config = current_config();
  if (!config) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  const std::string wanted(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = objects ? FcFontList(config, pattern, objects) : nullptr;
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

namespace {
// Family names go into the rule as XML text.
std::string xml_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

bool substitute_font_family(std::string_view generic, std::string_view family) {
  FcConfig* config = current_config();
  if (!config) return false;
  // Put first, strongly bound, so the rules already in the configuration
  // that name their own faces for the generic family come after it.
  const std::string rule =
      "<?xml version=\"1.0\"?><fontconfig><match target=\"pattern\"><test name=\"family\"><string>" +
      xml_text(generic) + "</string></test><edit name=\"family\" mode=\"prepend_first\" binding=\"strong\"><string>" +
      xml_text(family) + "</string></edit></match></fontconfig>";
  return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule.c_str()), FcTrue) == FcTrue;
}

bool add_font_folder(const std::string& folder) {
  FcConfig* config = current_config();
  return config && FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str())) == FcTrue;
}

HrResult<Ref<FontCollection>> system_collection() {
  if (!g_available.load(std::memory_order_relaxed)) {
    return std::unexpected(Error{E_FAIL, u"the system font collection is not available"});
  }
  std::lock_guard lock(g_mutex);
  if (!g_collection) {
    g_collection = g_pinned.empty() ? detail::collection_from_sources(fontconfig_sources())
                                    : pinned_collection(g_pinned);
  }
  return g_collection;
}

namespace testing {

void pin_system_fonts(std::vector<std::string> files) {
  std::lock_guard lock(g_mutex);
  if (files == g_pinned && g_collection) return;
  g_pinned = std::move(files);
  g_collection = nullptr;
}

void set_system_fonts_available(bool available) { g_available.store(available, std::memory_order_relaxed); }

std::vector<std::string> test_font_files(std::string_view source_dir) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
  return {dejavu + "DejaVuSans.ttf",     dejavu + "DejaVuSans-Bold.ttf", dejavu + "DejaVuSans-Oblique.ttf",
          dejavu + "DejaVuSansMono.ttf", dejavu + "DejaVuSerif.ttf",
          std::string(source_dir) + "/src/os/text/testdata/qel-color-test.ttf"};
}

Ref<FontCollection> fake_font_collection() {
  static const Ref<FontCollection> collection = [] {
    auto source = std::make_shared<detail::FontSource>();
    source->family = std::u16string(kFakeFamily);
    source->data = detail::fake_face();
    return detail::collection_from_sources({source});
  }();
  return collection;
}

}  // namespace testing
}  // namespace os::text
