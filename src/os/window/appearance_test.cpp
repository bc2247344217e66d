/*
 * Checks regions as drawn pixels, and windows through what the compositor's calls and the testing
 * records report. The region cases are plain geometry and need no window; the other tests run on
 * WindowFixture and create real handles. Pixels and regions of a window are read through seen(),
 * which copies what use_window_appearance lends for the length of its callback. Frame fills,
 * labels and flashes are compared with the whole record list, so a stray record fails a test just
 * as a missing one does.
 */
#include "os/window/appearance.h"

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;

// Draws a region into rows of '#' and '.'.
std::vector<std::string> draw_region(const Region& r, int32_t w, int32_t h) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < h; ++y) {
    std::string row;
    for (int32_t x = 0; x < w; ++x) row += r.contains({x, y}) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(Regions, RectanglesWithRoundedCornersCutToAClip) {
  struct Case {
    const char* name;
    Region region;
    std::vector<std::string> rows;
  };
  // The expected rows agree with testing pixel centres against the corner ellipses. With 4 x 4
  // corners the radii are 2: the centre of pixel (0, 0) lies 1.5 and 1.5 from the ellipse's centre
  // (2, 2), and 2.25 + 2.25 is more than 4, so it is outside; pixel (1, 0) gives 0.25 + 2.25 and
  // is inside.
  const Case cases[] = {
      {"a rectangle", rect_region({1, 1, 4, 3}), {"......", ".###..", ".###..", "......"}},
      {"rounded corners of 4 x 4",
       round_rect_region({0, 0, 6, 4}, 4, 4),
       {".####.", "######", "######", ".####."}},
      {"cut to a clip", intersect_region(round_rect_region({0, 0, 6, 4}, 4, 4), {3, 0, 9, 2}),
       {"...##.", "...###", "......", "......"}},
            // The corners take the whole rectangle: an ellipse.
      {"an ellipse larger than the rectangle", round_rect_region({0, 0, 8, 2}, 40, 40), {".######.", ".######."}},
  };
  for (const Case& c : cases) {
    // The picture's size comes from the expected rows, so a case needs at least one row and rows
    // of equal length.
    const int32_t w = static_cast<int32_t>(c.rows[0].size()), h = static_cast<int32_t>(c.rows.size());
    EXPECT_EQ(draw_region(c.region, w, h), c.rows) << c.name;
  }
}

class Appearance : public WindowFixture {
 public:
  // A copy of what the callback saw; the size stays 0 x 0 and the pixels empty for a window that
  // has a region but no surface.
  struct Seen {
    WindowAppearance look;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
  };
  static Seen seen(Hwnd h) {
    Seen out;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches the
    // result through the context pointer. The call must answer true: a window with neither surface
    // nor region fails here.
    EXPECT_TRUE(use_window_appearance(
        h,
        [](void* context, const WindowAppearance& look, const SurfacePixels* surface) {
          auto& s = *static_cast<Seen*>(context);
          s.look = look;
          if (surface != nullptr) {
            // The surface pointer is good only during the callback, so the bytes are copied. The
            // stride is not kept: pixel() takes rows to be width * 4 bytes apart.
            s.pixels.assign(surface->data, surface->data + static_cast<size_t>(surface->stride) * surface->height);
            s.width = surface->width, s.height = surface->height;
          }
        },
        &out));
    return out;
  }
  static uint32_t pixel(const Seen& s, uint32_t x, uint32_t y) {
    const uint8_t* p = s.pixels.data() + (static_cast<size_t>(y) * s.width + x) * 4;
    // Turns the bytes B, G, R, A into 0xAARRGGBB, while fill_rect takes 0x00BBGGRR: the fill
    // colour 0x000000FF (red) reads back as 0xFFFF0000. The alpha byte is widened before its shift
    // because 0xFF << 24 does not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
};

TEST_F(Appearance, AChildsDcPaintsItsTopLevelWindowsSurfaceInsideItsOwnClientArea) {
  const Hwnd top = create(WS_POPUP | WS_VISIBLE, Hwnd{}, {0, 0, 20, 10});
  // The rectangle gives edges, not a size: the child covers x 5 to 9 and y 2 to 5 of the top-level
  // window.
  const Hwnd child = create(WS_CHILD | WS_VISIBLE, top, {5, 2, 10, 6});
  EXPECT_FALSE(use_window_appearance(top, [](void*, const WindowAppearance&, const SurfacePixels*) {}, nullptr))
      << "nothing before the first paint";
  const Hdc dc = get_dc(child);
  ASSERT_TRUE(dc);
  ASSERT_TRUE(fill_rect(dc, {-5, -5, 100, 100}, 0x000000FF));  // red, cut to the child
  const Seen s = seen(top);
  ASSERT_EQ(s.width, 20u);
  ASSERT_EQ(s.height, 10u);
  // The four probes sit on both sides of the child's edges: (5, 2) and (9, 5) are its first and
  // last pixels, (10, 5) and (4, 2) the neighbours just outside.
  EXPECT_EQ(pixel(s, 5, 2), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 9, 5), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 10, 5), 0xFF000000u) << "outside the child: the surface's opaque black";
  EXPECT_EQ(pixel(s, 4, 2), 0xFF000000u);
  // The refused release must leave the DC valid, or the release by the child after it would fail.
  EXPECT_FALSE(release_dc(top, dc)) << "a DC is released by its own window";
  EXPECT_TRUE(release_dc(child, dc));
  // A region in window coordinates reaches the compositor in the client
  // area's: a captioned window's client area starts below the caption.
  const Hwnd framed = create(WS_OVERLAPPEDWINDOW, Hwnd{}, {0, 0, 300, 200});
  ASSERT_TRUE(set_window_region(framed, rect_region({0, 0, 300, 100}), false));
  const Seen f = seen(framed);
  ASSERT_TRUE(f.look.region);
  // The client area starts at (8, 31) in the window, so the region's edges become 0 - 8, 0 - 31,
  // 300 - 8 and 100 - 31. get_window_region still answers in window coordinates.
  EXPECT_EQ(f.look.region->rect, (Rect{-8, -31, 292, 69}));
  EXPECT_EQ(get_window_region(framed)->rect, (Rect{0, 0, 300, 100}));
  const uint64_t before = f.look.generation;
  ASSERT_TRUE(set_window_region(framed, std::nullopt, false));
  // With the region gone and no surface ever made, the window still has an appearance to show,
  // which is how the compositor learns of the removal; the greater generation marks the change.
  EXPECT_FALSE(seen(framed).look.region);
  EXPECT_GT(seen(framed).look.generation, before);
  // The removal is recorded too, beside the setting.
  EXPECT_EQ(testing::region_records().size(), 2u);
}

// The window DC paints the frame: it has no pixels here, so its fills and
// labels are recorded in window coordinates and leave the client surface alone.
TEST_F(Appearance, AWindowDcsFillsAndLabelsAreRecordedInWindowCoordinates) {
  const Hwnd framed = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, Hwnd{}, {0, 0, 300, 200});
  const Hdc dc = get_window_dc(framed);
  ASSERT_EQ(dc, Hdc{framed.value});
  // One pixel high, in the lowest row of the frame above the client area, which starts at y = 31.
  ASSERT_TRUE(fill_rect(dc, {8, 30, 292, 31}, 0x002B2B2B));
  EXPECT_EQ(testing::frame_fill_records(),
            (std::vector<testing::FrameFillRecord>{{framed, {8, 30, 292, 31}, 0x002B2B2B}}));
  // Its labels likewise, each up to its first NUL; a client DC letters
  // nothing.
  constexpr uint32_t kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  // The length 9 is given so that the view runs past the NUL; built from the literal alone it
  // would end at "File" and the cut would go untested.
  ASSERT_TRUE(draw_text(dc, std::u16string_view(u"File\0junk", 9), {8, 31, 50, 51}, 0x00FFFFFF, kFormat));
  const Hdc client = get_dc(framed);
  ASSERT_TRUE(client);
  EXPECT_FALSE(draw_text(client, u"Edit", {0, 0, 40, 20}, 0x00FFFFFF, kFormat));
  EXPECT_FALSE(draw_text(Hdc{0xDEAD}, u"Edit", {0, 0, 40, 20}, 0x00FFFFFF, kFormat));
  // One record only: the two refused calls leave none.
  EXPECT_EQ(testing::frame_text_records(),
            (std::vector<testing::FrameTextRecord>{{framed, {8, 31, 50, 51}, u"File", 0x00FFFFFF, kFormat}}));
  EXPECT_TRUE(release_dc(framed, client));
  EXPECT_TRUE(release_dc(framed, dc));
  EXPECT_FALSE(get_window_dc(Hwnd{0xDEAD}));
}

TEST_F(Appearance, FlashesAreRecordedAndAnswerWhetherTheWindowWasActive) {
  const Hwnd a = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const Hwnd b = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // The window created last is the active one, so its flash answers true and the earlier window's
  // answers false.
  EXPECT_TRUE(flash_window(b, FlashInfo{FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0}));
  EXPECT_FALSE(flash_window(a, FlashInfo{FLASHW_TRAY, 3, 0}));
  // An unknown handle answers false as well, but unlike an inactive window it leaves no record.
  EXPECT_FALSE(flash_window(Hwnd{9}, FlashInfo{FLASHW_TRAY, 3, 0}));
  EXPECT_EQ(testing::flash_records(),
            (std::vector<testing::FlashRecord>{{b, {FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0}}, {a, {FLASHW_TRAY, 3, 0}}}));
}

TEST_F(Appearance, TheCompositorSeesWhetherATopLevelWindowIsShownAndItsClientSizeFromAnyThread) {
  const Hwnd framed = create(WS_OVERLAPPEDWINDOW, Hwnd{}, {0, 0, 300, 200});
  const Hwnd child = create(WS_CHILD | WS_VISIBLE, framed, {0, 0, 10, 10});
  // The thread is joined before the result is read, so the captured references need no lock. An
  // empty result means that composed_window_state answered false.
  const auto seen_from_another_thread = [](Hwnd h) {
    std::optional<ComposedWindowState> out;
    std::thread([&] {
      ComposedWindowState state;
      if (composed_window_state(h, state)) out = state;
    }).join();
    return out;
  };
  auto state = seen_from_another_thread(framed);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->shown) << "not yet shown";
  show_window(framed, SW_SHOWNA);
  state = seen_from_another_thread(framed);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->shown);
  // 300 - 8 - 8 = 284, and for the height 200 - 31 - 8 = 161.
  EXPECT_EQ(state->width, 284) << "the client area: the frame's 8 on each side";
  EXPECT_EQ(state->height, 161) << "31 above, 8 below";
  show_window(framed, SW_MINIMIZE);
  EXPECT_FALSE(seen_from_another_thread(framed)->shown) << "minimised";
  show_window(framed, SW_RESTORE);
  EXPECT_TRUE(seen_from_another_thread(framed)->shown);
  EXPECT_FALSE(seen_from_another_thread(child)) << "no top-level window";
  ASSERT_TRUE(destroy_window(framed));
  EXPECT_FALSE(seen_from_another_thread(framed));
}

}  // namespace
}  // namespace os::window
