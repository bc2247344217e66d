// The system collection: fontconfig's list of scalable fonts, grouped by
// family and sorted by family name so that its order does not depend on the
// order of the font folders; or the pinned test fonts.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "os/text/factory.h"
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

// The process's configuration, loaded at the first use: threads that ask
// while it loads wait for that one load instead of each parsing the
// configuration and caches again (loading a private one would too). Binding
// the generic families replaces it, so each use holds a reference to the
// configuration it started with for as long as it works with it.
class Config {
 public:
  Config() {
    static FcConfig* const first = FcConfigGetCurrent();
    if (first != nullptr) config_ = FcConfigReference(nullptr);
  }
  ~Config() {
    if (config_ != nullptr) FcConfigDestroy(config_);
  }
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;
  FcConfig* get() const { return config_; }
  explicit operator bool() const { return config_ != nullptr; }

 private:
  FcConfig* config_ = nullptr;
};

// The font folders added to the configuration, so that a configuration
// built to replace it holds them too. Guarded by g_folders_mutex.
std::mutex g_folders_mutex;
std::vector<std::string> g_folders;

std::vector<std::shared_ptr<detail::FontSource>> fontconfig_sources() {
  std::vector<std::shared_ptr<detail::FontSource>> out;
  const Config config;
  if (!config) return out;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* set = FcFontList(config.get(), pattern, objects);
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
  const Config config;
  if (!config) return name;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return name;
  const std::string wanted(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  FcConfigSubstitute(config.get(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(config.get(), pattern, &result)) {
    FcChar8* found = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch) {
      name = reinterpret_cast<const char*>(found);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return name;
}

void load_font_configuration_ahead() {
  try {
    std::thread([] { const Config loaded; }).detach();
  } catch (const std::system_error&) {
    // No thread: the first use loads it.
  }
}

std::u16string message_font_family() { return utf16_lossy(matched_font_family("sans-serif")); }

bool has_font_family(std::string_view family) {
  const Config config;
  if (!config) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  const std::string wanted(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = objects ? FcFontList(config.get(), pattern, objects) : nullptr;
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

bool bind_generic_families(std::span<const FamilyBinding> bindings) {
  const Config current;
  if (!current) return false;
  // The bindings' rules come first, ahead of the system's configuration: a
  // request for a generic family gets the bound family before the faces the
  // system's own rules name for it, while a request for a named family is
  // left alone (the system's rules add its generic family only later). As
  // rules added to the loaded configuration, they would also catch every
  // named family the system's rules had given a generic family.
  std::string rules = "<?xml version=\"1.0\"?><fontconfig>";
  for (const FamilyBinding& binding : bindings) {
    rules += "<match target=\"pattern\"><test name=\"family\"><string>" + xml_text(binding.generic) +
             "</string></test><edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>" +
             xml_text(binding.family) + "</string></edit></match>";
  }
  rules += "</fontconfig>";
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return false;
  const bool built = FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue) &&
                     FcConfigParseAndLoad(config, nullptr, FcTrue) && FcConfigBuildFonts(config);
  if (built) {
    std::lock_guard lock(g_folders_mutex);
    for (const std::string& folder : g_folders) {
      (void)FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str()));
    }
  }
  const bool replaced = built && FcConfigSetCurrent(config);
  FcConfigDestroy(config);  // the configuration holds its own reference once current
  return replaced;
}

bool add_font_folder(const std::string& folder) {
  const Config config;
  if (!config || FcConfigAppFontAddDir(config.get(), reinterpret_cast<const FcChar8*>(folder.c_str())) != FcTrue) {
    return false;
  }
  std::lock_guard lock(g_folders_mutex);
  g_folders.push_back(folder);
  return true;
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
