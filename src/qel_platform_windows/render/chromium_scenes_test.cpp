// The render walk against what a browser draws for the same boxes.
//
// testdata/chromium/scenes.json describes small scenes of absolutely placed
// boxes (colours, radii, borders of each kind, outlines, opacity groups,
// clips, 2D transforms, perspective and hidden backfaces); record.py turned each into a page
// once and kept headless Chromium's screenshot as <scene>.png. Here each
// scene is built as a view tree, drawn through the walk at scale 1 over a
// white root, and compared pixel by pixel, in both directions: a pixel
// matches when a pixel of the other picture at most one pixel away is within
// kChannelTolerance on every channel. Every pixel must come within
// kEdgeTolerance so, and at most kEdgeShare of a scene's pixels may miss
// kChannelTolerance: antialiased curves, where the browser's coverage runs
// lower than the exact area by up to about 30 per channel, more where two
// antialiased edges meet (a border over its background, a clip over its
// children). A missing or misplaced shape fails. Where the two engines are
// known to draw differently the scene is named with the reason, and only
// its amount of ink is compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include <fmt/core.h>

#include "os/codec/codec.h"
#include "qel_core/css/gradient.h"
#include "qel_core/style/shared_style.h"
#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::render {
namespace {

namespace fs = std::filesystem;
namespace vu = qel_core::records;
using nlohmann::json;
using qel_core::style::StepKind;

const fs::path kSceneDir = fs::path(QEL_SOURCE_DIR) / "src/qel_platform_windows/render/testdata/chromium";
constexpr int kChannelTolerance = 24;
constexpr int kEdgeTolerance = 64;
constexpr double kEdgeShare = 0.005;

// Scenes drawn differently on purpose, with the reason; their ink (the sum
// of how far each pixel is from white) must agree within `ink_share`.
struct KnownDifference {
  std::string_view scene;
  double ink_share;
  std::string_view why;
};
constexpr KnownDifference kKnownDifferences[] = {
    {"borders-dashed", 0.3,
     "dashes here are three widths on and three off and dots one round dot every two widths, laid along "
     "the outline from its start; the browser sizes dashes and dots to fit each side whole, starting and "
     "ending at the corners, so its dashes are spaced differently and carry about a third more ink"},
};

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t rgba_of(const json& text) {
  const std::string s = text.get<std::string>();
  return static_cast<std::uint32_t>(std::stoul(s.substr(1), nullptr, 16));
}

StepKind step_kind(const std::string& name) {
  static const std::pair<std::string_view, StepKind> kinds[] = {
      {"translateX", StepKind::TranslateX}, {"translateY", StepKind::TranslateY},
      {"scale", StepKind::Scale},           {"rotate", StepKind::RotateZ},
      {"rotateX", StepKind::RotateX},       {"rotateY", StepKind::RotateY},
      {"skewX", StepKind::SkewX},           {"perspective", StepKind::Perspective},
  };
  for (const auto& [n, k] : kinds) {
    if (n == name) return k;
  }
  ADD_FAILURE() << "unknown transform step " << name;
  return StepKind::TranslateX;
}

std::uint8_t blend_mode(const std::string& name) {
  static const std::string_view modes[] = {"normal",      "multiply",   "screen",     "overlay",   "darken",
                                           "lighten",     "color-dodge", "color-burn", "hard-light", "soft-light",
                                           "difference",  "exclusion",  "hue",        "saturation", "color",
                                           "luminosity"};
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    if (modes[i] == name) return static_cast<std::uint8_t>(i);
  }
  ADD_FAILURE() << "unknown blend mode " << name;
  return 0;
}

qel_core::style::StoredFilter filter_of(const json& f) {
  using K = qel_core::css::FilterKind;
  static const std::pair<std::string_view, K> kinds[] = {
      {"blur", K::Blur},         {"brightness", K::Brightness}, {"contrast", K::Contrast},
      {"grayscale", K::Grayscale}, {"hue-rotate", K::HueRotate}, {"invert", K::Invert},
      {"opacity", K::Opacity},   {"saturate", K::Saturate},     {"sepia", K::Sepia},
      {"drop-shadow", K::DropShadow},
  };
  const std::string name = f[0].get<std::string>();
  qel_core::style::StoredFilter out;
  for (const auto& [n, k] : kinds) {
    if (n == name) out.kind = k;
  }
  out.amount = f[1].get<float>();
  if (out.kind == K::DropShadow) {
    out.y = f[2].get<float>();
    out.blur = f[3].get<float>();
    out.color = rgba_of(f[4]);
  }
  return out;
}

class SceneBuilder {
 public:
  // Without `decorations` the boxes' shadows, gradients, filters and blend
  // modes are left out.
  explicit SceneBuilder(bool decorations = true) : decorations_(decorations) {}
  view::ViewRef build(const json& scene, float width, float height) {
    view::ViewRef root = view::new_view(next_id_++, view::ViewKind::Plain);
    root->frame = {0, 0, width, height};
    root->paint_props.edit().background_color = 0xFFFFFFFFu;
    for (const json& box : scene["boxes"]) add(*root, box);
    return root;
  }

 private:
  void add(view::View& parent, const json& box) {
    view::ViewRef v = view::new_view(next_id_++, view::ViewKind::Plain);
    const json& f = box["frame"];
    v->frame = {f[0].get<float>(), f[1].get<float>(), f[2].get<float>(), f[3].get<float>()};
    vu::NodePaint& p = v->paint_props.edit();
    if (box.contains("background")) p.background_color = rgba_of(box["background"]);
    if (box.contains("border")) {
      const json& b = box["border"];
      const json& colours = b["colors"];
      for (int side = 0; side < 4; ++side) {
        p.border_widths[side] = b["widths"][side].get<float>();
        p.border_colors[side] = rgba_of(colours[colours.size() == 1 ? 0 : side]);
      }
      const std::string style = b.value("style", "solid");
      p.border_style = style == "dashed" ? 1 : style == "dotted" ? 2 : 0;
    }
    if (box.contains("radii")) {
      for (int corner = 0; corner < 4; ++corner) p.radii[corner] = box["radii"][corner].get<float>();
    }
    if (box.contains("outline")) {
      const json& o = box["outline"];
      p.outline_width = o["width"].get<float>();
      p.outline_color = rgba_of(o["color"]);
      p.outline_offset = o["offset"].get<float>();
    }
    if (decorations_) add_decorations(p, box);
    p.opacity = box.value("opacity", 1.0f);
    p.clip = box.value("clip", false);
    p.backface_hidden = box.value("backface_hidden", false);
    if (box.contains("transform")) {
      auto t = std::make_shared<vu::NodeTransform>();
      for (const json& step : box["transform"]) {
        t->steps.push_back({static_cast<std::uint8_t>(step_kind(step[0].get<std::string>())), step[1].get<float>()});
      }
      t->width = v->frame.width;
      t->height = v->frame.height;
      v->side.edit().transform = std::move(t);
    }
    view::insert_child(parent, *v, nullptr);
    for (const json& child : box.value("children", json::array())) add(*v, child);
  }

  void add_decorations(vu::NodePaint& p, const json& box) {
    qel_core::style::SharedStyle d;
    for (const json& sh : box.value("shadows", json::array())) {
      d.box_shadows.push_back({sh["x"].get<float>(), sh["y"].get<float>(), sh["blur"].get<float>(),
                               sh["spread"].get<float>(), rgba_of(sh["color"]),
                               static_cast<std::uint8_t>(sh.value("inset", false) ? 1 : 0)});
    }
    for (const json& g : box.value("gradients", json::array())) {
      std::optional<qel_core::css::Gradient> parsed = qel_core::css::parse_gradient(g.get<std::string>());
      EXPECT_TRUE(parsed.has_value()) << g;
      if (parsed) d.background_images.push_back(std::move(*parsed));
    }
    for (const json& f : box.value("filters", json::array())) d.filters.push_back(filter_of(f));
    if (box.contains("blend")) p.mix_blend_mode = blend_mode(box["blend"].get<std::string>());
    if (!d.empty()) p.decorations = std::make_shared<const qel_core::style::SharedStyle>(std::move(d));
  }

  bool decorations_;
  view::NodeId next_id_ = 1;
};

struct Rgb {
  int r, g, b;
};

// Pictures as straight RGB rows.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Picture from_frame(const os::codec::Frame& f) {
  Picture p{static_cast<int>(f.width), static_cast<int>(f.height), {}};
  for (std::uint32_t y = 0; y < f.height; ++y) {
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const std::uint8_t* q = f.pixels.data() + y * f.stride + x * 4;
      p.pixels.push_back(f.format == os::codec::PixelFormat::rgba_straight ? Rgb{q[0], q[1], q[2]}
                                                                          : Rgb{q[2], q[1], q[0]});
    }
  }
  return p;
}

// The drawn target over white is opaque: premultiplied equals straight.
Picture from_target(const testing::DrawTarget& target, int width, int height) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = target.pixel(x, y);
      p.pixels.push_back({static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                          static_cast<int>(v & 0xFF)});
    }
  }
  return p;
}

bool close(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Pixels of `a` with no pixel of `b` at most one away within `tolerance`.
std::vector<std::pair<int, int>> unmatched(const Picture& a, const Picture& b, int tolerance) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy) {
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const int bx = x + dx, by = y + dy;
          if (bx >= 0 && by >= 0 && bx < b.width && by < b.height) found = close(a.at(x, y), b.at(bx, by), tolerance);
        }
      }
      if (!found) out.emplace_back(x, y);
    }
  }
  return out;
}

double ink(const Picture& p) {
  double sum = 0;
  for (const Rgb& c : p.pixels) sum += 765 - c.r - c.g - c.b;
  return sum;
}

std::string describe(const Picture& ours, const Picture& browser, const std::vector<std::pair<int, int>>& misses) {
  std::string out;
  for (std::size_t i = 0; i < std::min<std::size_t>(misses.size(), 5); ++i) {
    const auto [x, y] = misses[i];
    const Rgb o = ours.at(x, y), c = browser.at(x, y);
    out += fmt::format(" ({}, {}) ours {},{},{} browser {},{},{};", x, y, o.r, o.g, o.b, c.r, c.g, c.b);
  }
  return out;
}

// Our drawing as a PNG beside the test's working directory, for looking at
// a failure.
void keep_picture(const testing::DrawTarget& target, const std::string& name) {
  const auto view = target.bitmap->pixels();
  os::codec::FrameView frame{{view.data, static_cast<std::size_t>(view.stride) * view.height}, view.width, view.height,
                             view.stride, os::codec::PixelFormat::bgra_straight};
  if (auto png = os::codec::encode_png(frame)) {
    std::ofstream(fmt::format("scene-{}.png", name), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
}

// Drawn as a window frame draws: clipped to the target, its pixels
// readable for blending.
void draw_scene(testing::DrawTarget& target, view::View& root, int width, int height) {
  (void)target.record([&](RenderPass& pass) {
    pass.track_clip = true;
    pass.backdrop_readable = true;
    pass.bounds = {0, 0, static_cast<float>(width), static_cast<float>(height)};
    draw_view(pass, root, {}, {}, true);
  });
}

TEST(ChromiumScenes, DrawnScenesMatchTheBrowsersPixels) {
  const json spec = json::parse(read_bytes(kSceneDir / "scenes.json"));
  const int width = spec["size"][0].get<int>(), height = spec["size"][1].get<int>();
  ASSERT_FALSE(spec["scenes"].empty());
  for (const json& scene : spec["scenes"]) {
    const std::string name = scene["name"].get<std::string>();
    SCOPED_TRACE(name);
    auto decoded = os::codec::decode_raster(read_bytes(kSceneDir / (name + ".png")));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    const Picture browser = from_frame(*decoded);
    ASSERT_EQ(browser.width, width);
    ASSERT_EQ(browser.height, height);

    testing::DrawTarget target(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    SceneBuilder builder;
    view::ViewRef root = builder.build(scene, static_cast<float>(width), static_cast<float>(height));
    draw_scene(target, *root, width, height);
    const Picture ours = from_target(target, width, height);
    bool failed = false;
    const KnownDifference* known = nullptr;
    for (const KnownDifference& d : kKnownDifferences) {
      if (d.scene == name) known = &d;
    }
    if (known) {
      const double a = ink(ours), b = ink(browser);
      EXPECT_NEAR(a / b, 1.0, known->ink_share) << known->why;
      failed = std::abs(a / b - 1.0) > known->ink_share;
    } else {
      const auto far = unmatched(ours, browser, kEdgeTolerance);
      const auto far_back = unmatched(browser, ours, kEdgeTolerance);
      EXPECT_TRUE(far.empty() && far_back.empty())
          << far.size() << " of our pixels and " << far_back.size() << " of the browser's are far off:"
          << describe(ours, browser, far.empty() ? far_back : far);
      const auto near = unmatched(ours, browser, kChannelTolerance);
      const auto near_back = unmatched(browser, ours, kChannelTolerance);
      const double share = static_cast<double>(near.size() + near_back.size()) / (2.0 * width * height);
      EXPECT_LE(share, kEdgeShare) << near.size() << " of our pixels and " << near_back.size()
                                   << " of the browser's miss:" << describe(ours, browser, near);
      failed = !far.empty() || !far_back.empty() || share > kEdgeShare;
    }
    if (failed) keep_picture(target, name);
  }
}

// Scenes whose reference is still to be recorded (record.py records them;
// recorded, they move to "scenes"): each is drawn, and its decorations must
// change its pixels.
TEST(ChromiumScenes, ScenesAwaitingTheirReferenceDrawTheirDecorations) {
  const json spec = json::parse(read_bytes(kSceneDir / "scenes.json"));
  const int width = spec["size"][0].get<int>(), height = spec["size"][1].get<int>();
  for (const json& scene : spec.value("to_record", json::array())) {
    const std::string name = scene["name"].get<std::string>();
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::exists(kSceneDir / (name + ".png"))) << "recorded: move it to \"scenes\"";
    testing::DrawTarget decorated(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    testing::DrawTarget plain(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    SceneBuilder with;
    SceneBuilder without(false);
    view::ViewRef a = with.build(scene, static_cast<float>(width), static_cast<float>(height));
    view::ViewRef b = without.build(scene, static_cast<float>(width), static_cast<float>(height));
    draw_scene(decorated, *a, width, height);
    draw_scene(plain, *b, width, height);
    const Picture ours = from_target(decorated, width, height), bare = from_target(plain, width, height);
    // Every decorated box shows a difference in its frame or within 8
    // pixels around it (an outer shadow paints only outside).
    for (const json& box : scene["boxes"]) {
      const json& f = box["frame"];
      const int left = std::max(f[0].get<int>() - 8, 0), top = std::max(f[1].get<int>() - 8, 0);
      const int right = std::min(f[0].get<int>() + f[2].get<int>() + 8, width);
      const int bottom = std::min(f[1].get<int>() + f[3].get<int>() + 8, height);
      bool differs = false;
      for (int y = top; y < bottom && !differs; ++y) {
        for (int x = left; x < right && !differs; ++x) differs = !close(ours.at(x, y), bare.at(x, y), 2);
      }
      const bool decorated_box = box.contains("shadows") || box.contains("gradients") || box.contains("filters") ||
                                 box.contains("blend");
      if (decorated_box) {
        EXPECT_TRUE(differs) << box.dump();
      }
    }
  }
}

}  // namespace
}  // namespace qel_platform_windows::render
