// The image grant filter of canvas drawings.
#include "qel_core/commands/canvas_images.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_util/json.h"

namespace qel_core::commands::canvas_images_test {
namespace {

using paint::CanvasOp;
using paint::OpKind;

access::GrantScope scope(std::string_view document) {
  return access::GrantScope{.main = access::parse_capabilities(*qel_util::json::parse(document)).capabilities};
}

constexpr std::string_view kGranted = "https://cdn.test/a.png";
constexpr std::string_view kRefused = "https://elsewhere.test/b.png";
constexpr std::string_view kLocalFile = "file:///music/cover.png";

CanvasOp op(OpKind kind) {
  CanvasOp o;
  o.kind = kind;
  return o;
}
CanvasOp image(std::string_view uri) {
  CanvasOp o = op(OpKind::DrawImage);
  auto draw = std::make_shared<paint::CanvasImageDraw>();
  draw->uri = std::make_shared<const std::string>(uri);
  o.values = {1, 2, 3, 4};
  o.payload = std::move(draw);
  return o;
}
std::string uri_of(const CanvasOp& o) {
  if (o.kind != OpKind::DrawImage) return "";
  return *static_cast<const paint::CanvasImageDraw*>(o.payload.get())->uri;
}

// FillRect, then images in op order, a Save marked with a stroke width
// between them, and the same sources in the image list.
std::shared_ptr<const messages::CanvasDrawing> drawing(const std::vector<std::string_view>& sources) {
  auto d = std::make_shared<messages::CanvasDrawing>();
  d->display.ops.push_back(op(OpKind::FillRect));
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i == 2) {
      d->display.view_paints.push_back({static_cast<std::uint32_t>(d->display.ops.size()), paint::StrokeWidthPaint{}});
      d->display.ops.push_back(op(OpKind::Save));
    }
    d->display.ops.push_back(image(sources[i]));
    d->images.emplace_back(sources[i]);
  }
  return d;
}

struct Filter : ::testing::Test {
  access::GrantScope grants = scope(R"({"network": {"hosts": ["cdn.test"]}, "fs": {"read": ["/music"]}})");
  access::ReadRoots roots{.manifest = {"/music"}, .package = std::nullopt};
  ImageGrantCache cache;
};

TEST_F(Filter, RefusedImagesLeaveTheDrawingAndGrantedOnesTakeTheirResolvedForm) {
  // Ops: FillRect, granted, refused, Save (stroke width), local file,
  // refused; a second view paint marks the refused image at 2 and a third
  // lies past the ops.
  auto source = std::make_shared<messages::CanvasDrawing>(*drawing({kGranted, kRefused, kLocalFile, kRefused}));
  source->display.view_paints.push_back({2, paint::FillCurrentColor{}});
  source->display.view_paints.push_back({99, paint::StrokeCurrentColor{}});
  FilteredDrawing out = filter_canvas_images(grants, roots, cache, source);

  ASSERT_NE(out.drawing, source);
  std::vector<std::string> ops;
  for (const CanvasOp& o : out.drawing->display.ops) ops.push_back(o.kind == OpKind::DrawImage ? uri_of(o) : "op");
  EXPECT_EQ(ops, (std::vector<std::string>{"op", std::string(kGranted), "op", "/music/cover.png"}));
  EXPECT_EQ(out.drawing->display.ops[3].values, source->display.ops[4].values);
  EXPECT_EQ(out.drawing->images, (std::vector<std::string>{std::string(kGranted), "/music/cover.png"}));
  // The stroke width still marks the Save; the mark on the refused image
  // is gone; the one past the ops stays past them.
  ASSERT_EQ(out.drawing->display.view_paints.size(), 2u);
  EXPECT_EQ(out.drawing->display.view_paints[0].op, 2u);
  EXPECT_TRUE(std::holds_alternative<paint::StrokeWidthPaint>(out.drawing->display.view_paints[0].paint));
  EXPECT_EQ(out.drawing->display.view_paints[1].op, 99u);
  // Each refused source once; the recording itself is untouched.
  EXPECT_EQ(out.refused, (std::vector<std::string>{std::string(kRefused)}));
  EXPECT_EQ(source->display.ops.size(), 6u);
}

TEST_F(Filter, ADrawingWithNothingToChangeIsPassedOn) {
  struct Case {
    std::string name;
    access::GrantScope grants;
    std::vector<std::string_view> sources;
  };
  const std::vector<Case> cases = {
      {"every image granted as written", grants, {kGranted, "asset:/img/a.png", "data:image/png;base64,AA=="}},
      {"grants that allow everything", access::GrantScope{}, {kRefused, kLocalFile}},
      {"no images", grants, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = drawing(c.sources);
    FilteredDrawing out = filter_canvas_images(c.grants, roots, cache, d);
    EXPECT_EQ(out.drawing, d);
    EXPECT_TRUE(out.refused.empty());
  }
}

TEST_F(Filter, OnlySourcesThatAreNoFilesAreKeptInTheCoresCache) {
  (void)filter_canvas_images(grants, roots, cache, drawing({kGranted, kRefused, kLocalFile, "asset:/a.png", "b.png"}));
  EXPECT_EQ(cache.size(), 2u);
  ASSERT_TRUE(cache.contains(std::string(kRefused)));
  EXPECT_FALSE(cache.at(std::string(kRefused)));
  EXPECT_EQ(cache.at(std::string(kGranted)), std::string(kGranted));

  // The cache answers before the grant check does.
  cache[std::string(kGranted)] = std::nullopt;
  FilteredDrawing out = filter_canvas_images(grants, roots, cache, drawing({kGranted}));
  EXPECT_EQ(out.refused, (std::vector<std::string>{std::string(kGranted)}));

  // A full cache is emptied before the next insert.
  cache.clear();
  for (std::size_t i = 0; i < kImageGrantCacheLimit; ++i) cache["https://cdn.test/" + std::to_string(i)] = "x";
  (void)filter_canvas_images(grants, roots, cache, drawing({kRefused}));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.contains(std::string(kRefused)));
}

}  // namespace
}  // namespace qel_core::commands::canvas_images_test
