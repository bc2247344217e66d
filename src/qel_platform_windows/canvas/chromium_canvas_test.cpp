// The canvas replay against what a browser's canvas draws for the same
// calls.
//
// testdata/chromium/scenes.json lists small canvas scenes as 2D context
// calls (composite operations under a clip, arcTo and arcs, linear, radial
// and conic gradients, hard stops, shadows, roundRect); record.py ran each
// once in headless Chromium and kept the canvas's PNG. Here each scene
// becomes a display list, is replayed, drawn on a target of its size and
// compared pixel by pixel: a pixel matches when a pixel of the other
// picture at most one pixel away is within kCanvasTolerance on every
// channel, and at most kCanvasMissShare of a scene's pixels may miss
// (antialiased edges, the Gaussian of the shadow, the conic gradient's
// wedges and the focal radial brush are approximations by design).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "os/codec/codec.h"
#include "qel_core/paint/composite_names.h"
#include "qel_core/paint/display_list_text.h"
#include "qel_core/reactive/reactive.h"
#include "qel_js/canvas/classes.h"
#include "qel_js/canvas/convert.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/host/host.h"
#include "qel_platform_windows/canvas/replay.h"
#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::canvas {
namespace {

namespace fs = std::filesystem;
namespace cp = qel_core::paint;
using nlohmann::json;
using cp::OpKind;
using cp::PathVerb;

// Built from a path fixed at compile time, so the test finds its data whatever the working
// directory is.
const fs::path kCanvasScenes = fs::path(QEL_SOURCE_DIR) / "src/qel_platform_windows/canvas/testdata/chromium";
// In steps of a channel that runs from 0 to 255, alpha included.
constexpr int kCanvasTolerance = 24;
constexpr double kCanvasMissShare = 0.02;

// Skips the leading character and reads the rest as one base 16 number, so "#11223380" becomes
// 0x11223380. The digits are not reordered and no alpha is filled in, so a scene has to write all
// eight of them.
std::uint32_t hex_colour(const json& j) { return static_cast<std::uint32_t>(std::stoul(j.get<std::string>().substr(1), nullptr, 16)); }

// Turns [offset, colour] pairs into gradient stops and keeps their order, which matters for hard
// stops, where two stops share an offset.
std::vector<std::pair<float, std::uint32_t>> json_stops(const json& j) {
  std::vector<std::pair<float, std::uint32_t>> out;
  for (const json& s : j) out.push_back({s[0].get<float>(), hex_colour(s[1])});
  return out;
}

// One context call as the display list records it.
std::vector<cp::CanvasOp> scene_ops(const json& ops) {
  std::vector<cp::CanvasOp> out;
  // Element 0 of a call is its name, so the arguments count from 1.
  auto f = [](const json& op, std::size_t i) { return op[i].get<float>(); };
  for (const json& op : ops) {
    const std::string name = op[0];
    if (name == "fillStyle") out.push_back(testing::color_style(OpKind::FillStyle, hex_colour(op[1])));
    else if (name == "strokeStyle") out.push_back(testing::color_style(OpKind::StrokeStyle, hex_colour(op[1])));
    else if (name == "shadowColor") out.push_back(testing::shadow_color_op(hex_colour(op[1])));
    else if (name == "lineWidth") out.push_back(testing::canvas_op(OpKind::LineWidth, {f(op, 1)}));
    else if (name == "shadowBlur") out.push_back(testing::canvas_op(OpKind::ShadowBlur, {f(op, 1)}));
    else if (name == "shadowOffset") out.push_back(testing::canvas_op(OpKind::ShadowOffset, {f(op, 1), f(op, 2)}));
    else if (name == "globalCompositeOperation")
      out.push_back(testing::canvas_rule(OpKind::Composite, cp::composite_code(op[1].get<std::string>())));
    else if (name == "fillRect") out.push_back(testing::canvas_op(OpKind::FillRect, {f(op, 1), f(op, 2), f(op, 3), f(op, 4)}));
    else if (name == "save") out.push_back(testing::canvas_op(OpKind::Save));
    else if (name == "restore") out.push_back(testing::canvas_op(OpKind::Restore));
    else if (name == "beginPath") out.push_back(testing::canvas_op(OpKind::BeginPath));
    else if (name == "clip") out.push_back(testing::canvas_op(OpKind::Clip));
    else if (name == "fill") out.push_back(testing::canvas_op(OpKind::Fill));
    else if (name == "stroke") out.push_back(testing::canvas_op(OpKind::Stroke));
    else if (name == "moveTo") out.push_back(testing::path_op(PathVerb::MoveTo, {f(op, 1), f(op, 2)}));
    else if (name == "lineTo") out.push_back(testing::path_op(PathVerb::LineTo, {f(op, 1), f(op, 2)}));
    else if (name == "rect") out.push_back(testing::path_op(PathVerb::Rect, {f(op, 1), f(op, 2), f(op, 3), f(op, 4)}));
    else if (name == "arcTo")
      out.push_back(testing::path_op(PathVerb::ArcTo, {f(op, 1), f(op, 2), f(op, 3), f(op, 4), f(op, 5)}));
    else if (name == "arc")
      out.push_back(testing::path_op(PathVerb::Arc, {f(op, 1), f(op, 2), f(op, 3), f(op, 4), f(op, 5)}, op[6].get<bool>()));
    else if (name == "roundRect") {
      // The scene holds the four radii as a nested array, the form the script's roundRect takes;
      // the display list wants them flat behind x, y, width and height.
      const json& r = op[5];
      out.push_back(testing::path_op(PathVerb::RoundRect, {f(op, 1), f(op, 2), f(op, 3), f(op, 4), r[0].get<float>(),
                                                           r[1].get<float>(), r[2].get<float>(), r[3].get<float>()}));
    } else if (name == "linearGradient") {
      // A gradient entry stands for making the gradient, adding its stops and assigning it, and it
      // sets the fill style only. scene_script has to treat the three gradient names in the same
      // way.
      out.push_back(testing::gradient_style(
          OpKind::FillStyle, {cp::LinearShape{f(op, 1), f(op, 2), f(op, 3), f(op, 4)}, json_stops(op[5])}));
    } else if (name == "radialGradient") {
      out.push_back(testing::gradient_style(
          OpKind::FillStyle, {cp::RadialShape{f(op, 1), f(op, 2), f(op, 3), f(op, 4), f(op, 5), f(op, 6)}, json_stops(op[7])}));
    } else if (name == "conicGradient") {
      out.push_back(testing::gradient_style(OpKind::FillStyle,
                                            {cp::ConicShape{f(op, 1), f(op, 2), f(op, 3)}, json_stops(op[4])}));
    } else {
      // A non-fatal failure, so the loop goes on and reports each unknown call of the scene.
      ADD_FAILURE() << "no display-list form for " << name;
    }
  }
  return out;
}

TEST(ChromiumCanvasScenes, TheReplayDrawsWhatTheBrowsersCanvasDraws) {
  std::ifstream in(kCanvasScenes / "scenes.json");
  // Parsing throws on an empty stream, so a missing scenes file fails the test instead of passing
  // with no scenes run.
  const json spec = json::parse(in);
  for (const json& scene : spec["scenes"]) {
    const std::string name = scene["name"];
    SCOPED_TRACE(name);
    const auto w = scene["size"][0].get<std::uint32_t>(), h = scene["size"][1].get<std::uint32_t>();
    // Binary mode is needed on Windows, where text mode would translate line endings and corrupt
    // the PNG.
    std::ifstream png(kCanvasScenes / (name + ".png"), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(png), {}};
    auto browser = os::codec::decode_raster(bytes);
    // An ASSERT here ends the whole test, so the scenes after a missing or unreadable picture are
    // not compared.
    ASSERT_TRUE(browser.has_value()) << "record.py makes " << name << ".png";
    // The comparison below indexes both pictures with the scene's w and h, so the sizes must agree
    // before any pixel is read.
    ASSERT_EQ(browser->width, w);
    ASSERT_EQ(browser->height, h);

    testing::DrawTarget target(w, h);
    gfx::GraphicsDevice device{target.device, target.factory, target.context};
    CanvasTextCache text;
    const std::vector<cp::CanvasOp> ops = scene_ops(scene["ops"]);
    auto picture = replay({device, ops, 0, {}, nullptr, text, std::nullopt});
    ASSERT_TRUE(picture.has_value()) << os::system_message(picture.error().hr);
    // The replay yields an image, not pixels. It has to be drawn on the target, and the drawing
    // ended with success, before target.pixel can be compared.
    target.context->begin_draw();
    target.context->draw_image(**picture);
    ASSERT_TRUE(target.context->end_draw().has_value());

    // Both pictures as straight RGBA.
    auto ours = [&](std::uint32_t x, std::uint32_t y) {
      // The target's pixel is packed with alpha in the top byte, then red, green and blue, and its
      // colours are premultiplied.
      const std::uint32_t p = target.pixel(static_cast<int>(x), static_cast<int>(y));
      const int a = static_cast<int>(p >> 24);
      // Divides the alpha back out, rounding to nearest: a channel of 64 at alpha 128 gives (64 *
      // 255 + 64) / 128 = 128. Alpha 0 has no colour to recover and gives 0, which also avoids the
      // division by zero.
      auto un = [a](std::uint32_t c) { return a == 0 ? 0 : static_cast<int>((c * 255 + a / 2) / a); };
      return std::array<int, 4>{un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF), a};
    };
    auto theirs = [&](std::uint32_t x, std::uint32_t y) {
      // Rows are stepped by the stride, since a decoded row may be longer than its width times 4.
      // The row number is widened first so that the product is computed in size_t.
      const std::uint8_t* g = browser->pixels.data() + std::size_t{y} * browser->stride + x * 4;
      return std::array<int, 4>{g[0], g[1], g[2], g[3]};
    };
    auto close = [](const std::array<int, 4>& a, const std::array<int, 4>& b) {
      for (int c = 0; c < 4; ++c) {
        if (std::abs(a[c] - b[c]) > kCanvasTolerance) return false;
      }
      return true;
    };
    int misses = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        bool matched = false;
        // Looks for a partner for our pixel among the browser's pixels around it, so an edge
        // shifted by one pixel is no miss. Both loops stop at the first match.
        for (int dy = -1; dy <= 1 && !matched; ++dy) {
          for (int dx = -1; dx <= 1 && !matched; ++dx) {
            const int nx = static_cast<int>(x) + dx, ny = static_cast<int>(y) + dy;
            // Neighbours outside the picture are skipped, so a corner pixel has four candidates
            // instead of nine. The coordinates are signed so that -1 can be told apart here.
            if (nx < 0 || ny < 0 || nx >= static_cast<int>(w) || ny >= static_cast<int>(h)) continue;
            matched = close(ours(x, y), theirs(nx, ny));
          }
        }
        misses += !matched;
      }
    }
    // The limit is cut to a whole number: a scene of 64 by 64 allows 0.02 * 4096 = 81.92, so 81
    // misses. A scene over the limit does not stop the ones after it.
    EXPECT_LE(misses, static_cast<int>(kCanvasMissShare * w * h))
        << misses << " of " << w * h << " pixels differ from the browser's";
  }
}

// The scene's calls as script, for a context in `c`; colours stay in their
// eight-digit hexadecimal form.
std::string scene_script(const json& ops) {
  std::string out;
  // Joins the arguments as JSON text, which is also valid script: numbers, booleans and arrays
  // stay as they are and strings keep their quotes.
  auto list = [](const json& op, std::size_t from, std::size_t count) {
    std::string args;
    for (std::size_t i = from; i < from + count; ++i) args += (args.empty() ? "" : ", ") + op[i].dump();
    return args;
  };
  auto stops = [](const json& pairs) {
    std::string added;
    for (const json& p : pairs) added += "g.addColorStop(" + p[0].dump() + ", " + p[1].dump() + ");";
    return added;
  };
  for (const json& op : ops) {
    const std::string name = op[0];
    const std::size_t n = op.size() - 1;
    // These names are properties in the canvas API and need an assignment; the names that no
    // branch singles out are method calls.
    if (name == "fillStyle" || name == "strokeStyle" || name == "shadowColor" || name == "lineWidth" ||
        name == "shadowBlur" || name == "globalCompositeOperation") {
      out += "c." + name + " = " + op[1].dump() + ";";
    } else if (name == "shadowOffset") {
      // The scene gives both offsets in one entry, but the API has a property for each, so one
      // entry becomes two assignments.
      out += "c.shadowOffsetX = " + op[1].dump() + "; c.shadowOffsetY = " + op[2].dump() + ";";
    } else if (name == "linearGradient") {
      // The braces give each gradient its own scope for `g`. Without them a second gradient in the
      // same script would declare the constant twice and the script would not run.
      out += "{const g = c.createLinearGradient(" + list(op, 1, 4) + ");" + stops(op[5]) + "c.fillStyle = g;}";
    } else if (name == "radialGradient") {
      out += "{const g = c.createRadialGradient(" + list(op, 1, 6) + ");" + stops(op[7]) + "c.fillStyle = g;}";
    } else if (name == "conicGradient") {
      out += "{const g = c.createConicGradient(" + list(op, 1, 3) + ");" + stops(op[4]) + "c.fillStyle = g;}";
    } else {
      // Passes every argument on: ["fillRect", 1, 2, 3, 4] becomes c.fillRect(1, 2, 3, 4); and a
      // call with none, such as beginPath, gets empty parentheses.
      out += "c." + name + "(" + list(op, 1, n) + ");";
    }
  }
  return out;
}

// Comparing the text form needs no equality on the ops, and a failed comparison prints both lists
// readably.
std::string drawing_text(std::span<const cp::CanvasOp> ops) {
  qel_core::records::text_form::Writer w;
  for (const cp::CanvasOp& op : ops) cp::write_text(w, op);
  return w.take();
}

// The same scenes recorded by the script's context and converted give the
// display lists that the replay above draws like the browser. Setting both
// shadow offsets records two offset calls; the first is left out.
TEST(ChromiumCanvasScenes, TheScriptRecordsTheSameDisplayLists) {
  // Declared ahead of the host, so the runtime and its scope are destroyed after it.
  qel_core::reactive::ReactiveRuntime runtime;
  qel_core::reactive::RuntimeScope scope(runtime);
  auto host = std::move(*qel_js::host::create({}));
  qel_js::host::enter_lock_only(*host, [&](JSContext* ctx) {
    qel_js::engine_context::SetUpOptions options;
    options.shared = host->shared;
    // An ASSERT inside a lambda leaves only the lambda; the test function itself goes on.
    ASSERT_TRUE(qel_js::engine_context::set_up(ctx, options));
  });
  std::ifstream in(kCanvasScenes / "scenes.json");
  const json scenes = json::parse(in);
  for (const json& scene : scenes["scenes"]) {
    const std::string name = scene["name"];
    SCOPED_TRACE(name);
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      JSValue canvas = JS_NewObject(ctx);
      JSValue c = qel_js::canvas::new_context(ctx, canvas);
      JS_FreeValue(ctx, canvas);
      JSValue global = JS_GetGlobalObject(ctx);
      // Setting a property takes over the reference it is given. The duplicate goes to the global
      // object, so the reference in `c` stays valid for reading the call list and is freed
      // separately below. Each scene replaces the global `c` with its own context.
      JS_SetPropertyStr(ctx, global, "c", JS_DupValue(ctx, c));
      JS_FreeValue(ctx, global);
      const std::string script = scene_script(scene["ops"]);
      // Evaluated as global code, so the script finds the context under the name `c`.
      JSValue r = JS_Eval(ctx, script.c_str(), script.size(), "scene.js", JS_EVAL_TYPE_GLOBAL);
      EXPECT_FALSE(JS_IsException(r)) << script;
      JS_FreeValue(ctx, r);
      const qel_js::canvas::CallList* list = qel_js::canvas::call_list(ctx, c);
      ASSERT_NE(list, nullptr);
      auto drawing = qel_js::canvas::convert_calls(list->cells, list->cells.size());
      // Freed ahead of the next ASSERT, which may leave the lambda early, but after the call list
      // has been converted.
      JS_FreeValue(ctx, c);
      ASSERT_TRUE(drawing.has_value()) << qel_js::canvas::error_message(drawing.error());
      std::vector<cp::CanvasOp> ops;
      for (std::size_t i = 0; i < drawing->ops.size(); ++i) {
        // An offset call directly followed by another has no effect on drawing, so only the last
        // of a run is kept. For ["shadowOffset", 4, 6] that is the call carrying both 4 and 6, as
        // scene_ops writes it. The size check keeps the last op from looking past the end.
        const bool overridden = drawing->ops[i].kind == OpKind::ShadowOffset && i + 1 < drawing->ops.size() &&
                                drawing->ops[i + 1].kind == OpKind::ShadowOffset;
        if (!overridden) ops.push_back(drawing->ops[i]);
      }
      // Without this, a scene that recorded nothing could pass by matching an empty expected list.
      ASSERT_FALSE(ops.empty());
      EXPECT_EQ(drawing_text(ops), drawing_text(scene_ops(scene["ops"])));
    });
  }
}

}  // namespace
}  // namespace qel_platform_windows::canvas
