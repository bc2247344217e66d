/*
 * Drives `set_environment` with whole records and checks what each change touches: restyles,
 * queued text layouts, layout caches, menu rebuilds, pass requests and placement writes. Each
 * fixture test starts from the record `base()` returns, which the constructor has already applied,
 * and edits a copy, so the edited fields are the only difference the core sees. Counters are read
 * before a call and compared after it, while marks are cleared first, since both build up over the
 * calls. The density, placement and scale functions are also tested directly.
 */
#include "qel_core/state/environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/state/window_placement.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::state {
namespace {

namespace r = reactive;
namespace ambient = ambient;

// The root holds a view (2) that depends on the window size, a plain view
// (3), and a paragraph (4 with its text 5); one frame lays them out.
struct Environment : ::testing::Test, frame::testing::CoreFixture {
  // Tests compare this count with one taken just before the call, so runs from the setup do not
  // matter.
  int record_runs = 0;

  // The base record is applied and a frame is run before a test body starts, so layouts are valid
  // and a later invalidation shows as a change. The effect is created last, inside the runtime's
  // scope.
  Environment() {
    create(2);
    create(3);
    insert(1, 2);
    insert(1, 3);
    paragraph(4, 5, "hello");
    insert(1, 4);
    // 0x04 is one of the two bits in `kDependsWindowSize` (0x06). Sharing a single bit with the
    // mask is enough for the element to restyle.
    node(2).environment_dependencies = 0x04;
    set_environment(core, base());
    (void)step();
    // An effect that reads the whole record: it runs on every publication.
    r::RuntimeScope scope(runtime);
    r::create_effect(r::NodeKind::Effect, r::make_compute([this](r::ValueRef) -> r::Computed {
                       (void)r::get<ambient::AmbientEnvironment>(runtime.ambient.environment, "a signal", true);
                       ++record_runs;
                       return r::ValueRef();
                     }));
  }
  static ambient::AmbientEnvironment base() {
    ambient::AmbientEnvironment e;
    e.window_size = {800, 600};
    e.pixel_ratio = 1;
    e.locale = ambient::ShortText<15>::of("en-GB");
    return e;
  }
  tree::ElementNode& node(records::NodeId id) { return core.tree().element_mut(key(id)); }
  bool restyled(records::NodeId id) { return core.tree().element(key(id)).restyle; }
  // Wipes what setup or an earlier step left behind, so that a mark seen afterwards comes from the
  // call under test. The paragraph's own queued flag is cleared together with the queue, to keep
  // the two in agreement.
  void clear_marks() {
    for (records::NodeId id : {1u, 2u, 3u, 4u}) node(id).restyle = false;
    core.text_layout_queue.clear();
    for (records::NodeId id : {4u}) node(id).text_layout_queued = false;
  }
};

TEST_F(Environment, AnIdenticalRecordChangesNothing) {
  clear_marks();
  const int runs = record_runs;
  const std::uint64_t menus = core.app_menu_rebuilds;
  // Equal to the record the constructor applied, so there is no publication either, and the effect
  // must not run.
  set_environment(core, base());
  EXPECT_FALSE(restyled(2));
  EXPECT_TRUE(core.text_layout_queue.empty());
  EXPECT_EQ(record_runs, runs);
  EXPECT_EQ(core.app_menu_rebuilds, menus);
}

TEST_F(Environment, AResizeRestylesOnlyWindowSizeDependents) {
  clear_marks();
  ambient::AmbientEnvironment e = base();
  // Only the width changes, 800 to 1024. A change of one side already counts as a new window size.
  e.window_size = {1024, 600};
  const int runs = record_runs;
  const std::uint64_t restyles = core.tree().class_context().restyles;
  set_environment(core, e);
  EXPECT_EQ(core.tree().class_context().restyles, restyles + 1) << "only the window-size dependent (2) restyles";
  EXPECT_EQ(core.window_size, (std::array<float, 2>{1024, 600}));
  EXPECT_EQ(record_runs, runs + 1);
  // The root is laid out at the new size.
  (void)step();
  // Index 2 of the frame is the width. The root takes it in the next frame, whereas
  // `core.window_size` above is already new when the call returns.
  EXPECT_EQ(core.tree().element(key(1)).frame[2], 1024);
}

TEST_F(Environment, APixelRatioOfTwoDropsEveryTextLayoutAndNaNCountsAsOne) {
  clear_marks();
  // Element 2 has 1x and 2x, so going from ratio 1 to 2 moves it from no variant to 2x and it
  // restyles. Element 3 has only 1x, which gives no variant at either ratio. Their sources sit in
  // different places of the array, 0 and 1, so both places are covered.
  tree::node_extra_mut(node(2)).asset_sources = std::make_unique<std::array<tree::AssetImageSource, 2>>();
  (*tree::node_extra_mut(node(2)).asset_sources)[0] = {"asset:/logo.png", tree::kDensity1x | tree::kDensity2x};
  tree::node_extra_mut(node(3)).asset_sources = std::make_unique<std::array<tree::AssetImageSource, 2>>();
  (*tree::node_extra_mut(node(3)).asset_sources)[1] = {"asset:/flat.png", tree::kDensity1x};
  ambient::AmbientEnvironment e = base();
  e.pixel_ratio = 2;
  set_environment(core, e);
  EXPECT_TRUE(restyled(2));
  EXPECT_FALSE(restyled(3));
  // The paragraph is queued under its own key; its text child 5 does not appear.
  EXPECT_EQ(core.text_layout_queue, (std::vector<std::uint32_t>{key(4)}));
  EXPECT_TRUE(core.layout_needed);
  // Either sign of a pending layout is accepted: a registered relayout root, or a root whose final
  // layout is no longer valid.
  EXPECT_TRUE(core.tree().layout_tree().relayout_roots().size() > 0 ||
              !core.tree().layout_tree().node(*core.tree().element(key(1)).layout).cache.final_valid);

  // Back to 1, then to NaN: the text side sees 1 both times.
  set_environment(core, base());
  (void)step();
  clear_marks();
  // For text, NaN becomes 1, which is the ratio already in force, so no text layout is dropped.
  // For the images, a comparison with NaN is false, so no variant counts as large enough and
  // element 2 falls back to its largest, 2x, where ratio 1 had given none.
  e.pixel_ratio = std::nanf("");
  set_environment(core, e);
  EXPECT_TRUE(core.text_layout_queue.empty());
  EXPECT_EQ(core.text_pixel_ratio, 1.0f);
  // The density check compares the raw ratios: NaN picks the largest.
  EXPECT_TRUE(restyled(2));
}

TEST_F(Environment, ALocaleChangeRebuildsMenusWithoutARestyle) {
  clear_marks();
  ambient::AmbientEnvironment e = base();
  // Only the language list changes; `locale` stays en-GB. That alone must rebuild the menus and
  // publish the record.
  e.locale_settings.languages[0] = ambient::ShortText<15>::of("de-DE");
  e.locale_settings.language_count = 1;
  const std::uint64_t menus = core.app_menu_rebuilds;
  const int runs = record_runs;
  set_environment(core, e);
  EXPECT_EQ(core.app_menu_rebuilds, menus + 1);
  EXPECT_TRUE(core.pass_requests[1] && core.pass_requests[2] && core.pass_requests[3]);
  EXPECT_FALSE(restyled(2));
  EXPECT_EQ(record_runs, runs + 1);
}

TEST_F(Environment, ACellSizeCountsOnlyWithBothSidesPositive) {
  clear_marks();
  ambient::AmbientEnvironment e = base();
  // A zero height makes the whole cell size unusable, although the record differs from the one in
  // force. The layout tree stays out of terminal mode and no text is queued.
  e.cell_size = std::pair{8.0f, 0.0f};
  set_environment(core, e);
  EXPECT_FALSE(core.tree().layout_tree().terminal());
  EXPECT_TRUE(core.text_layout_queue.empty());
  e.cell_size = std::pair{8.0f, 16.0f};
  set_environment(core, e);
  ASSERT_TRUE(core.tree().layout_tree().terminal());
  EXPECT_EQ(core.tree().layout_tree().terminal()->cell_height, 16);
  EXPECT_EQ(core.text_layout_queue, (std::vector<std::uint32_t>{key(4)}));
  EXPECT_EQ(core.pass_requests, (std::array<bool, 4>{true, true, true, true}));
  // Element 3 is a plain view without text, so its lost cache shows that a new cell size resets
  // box layouts too.
  EXPECT_TRUE(core.tree().layout_tree().node(*core.tree().element(key(3)).layout).cache.final_valid == false);
}

TEST(DensityVariant, ChoosesTheVariantForTheRatio) {
  struct Case {
    const char* url;
    std::uint8_t variants;
    float ratio;
    std::optional<float> expected;
  };
  // With 1x and 2x, ratio 1.25 takes 2x as the first variant that is large enough, and ratio 3
  // falls back to 2x as the largest. With 2x alone, ratio 1 still gives 2, because there is no 1x
  // to stay on. A query, a fragment or another scheme means the source is no plain asset URL, and
  // so gives none.
  const Case cases[] = {
      {"asset:/a.png", tree::kDensity1x | tree::kDensity2x, 1, std::nullopt},
      {"asset:/a.png", tree::kDensity1x | tree::kDensity2x, 2, 2.0f},
      {"asset:/a.png", tree::kDensity1x | tree::kDensity2x, 1.25f, 2.0f},
      {"asset:/a.png", tree::kDensity1x | tree::kDensity2x, 3, 2.0f},
      {"asset:/a.png", tree::kDensity1x | tree::kDensity1_5x | tree::kDensity3x, 1.25f, 1.5f},
      {"asset:/a.png", tree::kDensity2x, 1, 2.0f},
      {"asset:/a.png", tree::kDensity1x, 2, std::nullopt},
      {"asset:/a.png", 0, 2, std::nullopt},
      {"asset:/a.png?v=2", tree::kDensity2x, 2, std::nullopt},
      {"asset:/a.png#x", tree::kDensity2x, 2, std::nullopt},
      {"https://x/a.png", tree::kDensity2x, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(density_variant(c.url, c.variants, c.ratio), c.expected) << c.url << " " << c.ratio;
  }
}

// Goes through `set_environment`, with a memory backend that counts its writes.
TEST_F(Environment, TheMainWindowsPlacementIsSavedOnlyWhenItsTextDiffers) {
  auto backend = std::make_shared<storage::MemoryBackend>();
  storage::attach_runtime_storage(*core.reactive_runtime, backend);
  ambient::AmbientEnvironment e = base();
  e.window = ambient::WindowState{};
  e.window->placement = {100, 50, 800, 600};
  e.window->placement_changed = true;
  // Bound restoration off: nothing is written.
  set_environment(core, e);
  EXPECT_EQ(backend->writes(), 0u);
  core.settings.placement_saving = true;
  // This record carries no change flag, yet the write is expected: the change was reported by the
  // call before, while saving was still off.
  e.window->placement_changed = false;
  set_environment(core, e);
  const std::string key = "qel.window:main";
  EXPECT_EQ(core_storage(core).storage->get(key),
            R"({"mode":"normal","bounds":{"origin":{"x":100.0,"y":50.0},"size":{"width":800.0,"height":600.0}}})");
  EXPECT_EQ(backend->writes(), 1u);
  // The same placement again (an identical record still hands it on): no
  // second write.
  set_environment(core, e);
  EXPECT_EQ(backend->writes(), 1u);
  e.window->mode = 1;
  // Covers the number format: 0.1f is written as 0.1 and not with the digits it would have as a
  // double, whole numbers keep a decimal part, 1e20 uses an exponent, and NaN, which JSON cannot
  // express, becomes null.
  e.window->placement = {0.1f, -3, 1e20f, std::nanf("")};
  set_environment(core, e);
  EXPECT_EQ(core_storage(core).storage->get(key),
            R"({"mode":"maximized","bounds":{"origin":{"x":0.1,"y":-3.0},"size":{"width":1e+20,"height":null}}})");
}

TEST(WindowPlacement, WaitsForTheFirstChangeReportAndServesTableWindows) {
  frame::testing::CoreFixture f;
  auto backend = std::make_shared<storage::MemoryBackend>();
  storage::attach_runtime_storage(*f.core.reactive_runtime, backend);
  f.core.settings.placement_saving = true;
  // The values are x, y, width, height, mode and the change flag. Without a change reported so
  // far, the main window's placement is not written.
  save_window_placement(f.core, 1, {1, 2, 3, 4, 0, false});
  EXPECT_EQ(backend->writes(), 0u);
  save_window_placement(f.core, 1, {1, 2, 3, 4, 2, true});
  EXPECT_EQ(core_storage(f.core).storage->get("qel.window:main"),
            R"({"mode":"fullScreen","bounds":{"origin":{"x":1.0,"y":2.0},"size":{"width":3.0,"height":4.0}}})");
  // Later differing placements are written without the flag.
  save_window_placement(f.core, 1, {5, 2, 3, 4, 0, false});
  EXPECT_EQ(backend->writes(), 2u);
  // Secondary windows: only those in the table that restore their bounds.
  save_window_placement(f.core, 7, {1, 2, 3, 4, 0, true});
  f.core.windows.emplace(8, WindowRecord{"tools", false});
  save_window_placement(f.core, 8, {1, 2, 3, 4, 0, true});
  EXPECT_EQ(backend->writes(), 2u);
  f.core.windows.emplace(9, WindowRecord{"inspector", true});
  // The flag is false and no change was reported for window 9 before, but its placement is saved:
  // the wait for a first report does not hold for it. The storage key is built from the name in
  // the table, not from the id.
  save_window_placement(f.core, 9, {1, 2, 3, 4, 0, false});
  EXPECT_TRUE(core_storage(f.core).storage->get("qel.window:inspector"));
}


// Nodes whose classes read the pointer (6), the terminal mode (7) and the
// scheme (8), and one that reads nothing of the environment (9).
struct ClassEnvironment : Environment {
  // The frame must run before `white` is read, because `background` dereferences the computed
  // style. Element 9 has no variant in its class, so its colour serves as the reference for the
  // others.
  ClassEnvironment() {
    const std::pair<records::NodeId, const char*> classes[] = {
        {6, "bg-white pointer-fine:bg-black"}, {7, "bg-white terminal:bg-black"}, {8, "bg-white dark:bg-black"},
        {9, "bg-white"}};
    for (const auto& [id, text] : classes) {
      create(id);
      insert(1, id);
      apply(messages::OpRecord{messages::SetNativeProp(
          id, commands::testing::pv(messages::PropKind::Class, commands::testing::shared(text)))});
    }
    (void)step();
    white = background(9);
  }
  std::uint32_t background(records::NodeId id) {
    return core.tree().element(key(id)).computed_style->background_color;
  }
  std::uint64_t restyles() const { return core.tree().class_context().restyles; }
  std::uint32_t white = 0;
};

TEST_F(ClassEnvironment, AFinePointerAndAUsableCellSizeSetTheirClassBytes) {
  EXPECT_EQ(background(6), white) << "no fine pointer reported yet";
  ambient::AmbientEnvironment e = base();
  e.fine_pointer = true;
  std::uint64_t before = restyles();
  set_environment(core, e);
  EXPECT_EQ(core.tree().class_context().environment.fine_pointer, 1);
  // No frame runs between the call and this check, so the restyle has to happen inside
  // `set_environment`.
  EXPECT_NE(background(6), white);
  EXPECT_EQ(background(7), white);
  // The pointer and the terminal mode share one dependency bit: only their
  // two nodes restyle.
  EXPECT_EQ(restyles(), before + 2);

  e.cell_size = std::pair{8.0f, 16.0f};
  before = restyles();
  set_environment(core, e);
  EXPECT_EQ(core.tree().class_context().environment.terminal, 1);
  ASSERT_TRUE(core.tree().layout_tree().terminal());
  EXPECT_EQ(background(7), background(6));
  EXPECT_EQ(background(8), white);
  // Element 6 is restyled again along with 7, though its colour stays the same, since the
  // dependency bit does not tell pointer from terminal mode.
  EXPECT_EQ(restyles(), before + 2);

  before = restyles();
  set_environment(core, e);
  EXPECT_EQ(restyles(), before) << "the same record twice restyles nothing";

  // A cell size that cannot be used leaves terminal mode.
  e.cell_size = std::pair{8.0f, 0.0f};
  set_environment(core, e);
  EXPECT_EQ(core.tree().class_context().environment.terminal, 0);
  EXPECT_EQ(background(7), white);
}

TEST_F(Environment, ANewOverlayPlacementValueAsksForLayoutOnceARootAnchoredOverlayResolves) {
  create(10, messages::element_kind::kOverlay);
  insert(1, 10);
  create(11);
  insert(1, 11);
  (void)step();
  tree::OverlayRecord& overlay = core.tree().overlays().records.at(key(10));
  // Anchored to another element first: the value changes, nothing is laid
  // out for it.
  overlay.anchor_kind = 1;
  overlay.anchor_id = 11;
  // Cleared by hand, because the frame or the setup may have left it set and the check below needs
  // a fresh answer.
  core.layout_needed = false;
  ambient::AmbientEnvironment e = base();
  e.overlay_placement = 12;
  set_environment(core, e);
  EXPECT_TRUE(core.overlay_environment_changed);
  EXPECT_FALSE(core.layout_needed);

  // Moving the anchor to the root is not enough: with the value still 12, neither flag may rise.
  // Only the step from 12 to 24 asks for layout.
  overlay.anchor_id = records::kRootNode;
  core.overlay_environment_changed = false;
  set_environment(core, e);
  EXPECT_FALSE(core.overlay_environment_changed) << "an unchanged value";
  EXPECT_FALSE(core.layout_needed);
  e.overlay_placement = 24;
  set_environment(core, e);
  EXPECT_TRUE(core.overlay_environment_changed);
  EXPECT_TRUE(core.layout_needed);
}

TEST_F(Environment, TheGridFlagResetsLayoutsOnlyWithACellSizeAndAMenuStyleRebuildsTheMenus) {
  struct Case {
    const char* name;
    std::optional<std::pair<float, float>> cells;
    std::uint8_t grid;
    std::array<std::uint8_t, 2> menu_style;
    bool layouts_reset;
    bool menus_rebuilt;
  };
  const Case cases[] = {
      {"grid without a cell size", std::nullopt, 1, {0, 0}, false, false},
      {"grid with a cell size", std::pair{8.0f, 16.0f}, 1, {0, 0}, true, false},
      {"first menu-style byte", std::nullopt, 0, {1, 0}, false, true},
      {"second menu-style byte", std::nullopt, 0, {0, 2}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ambient::AmbientEnvironment e = base();
    e.cell_size = c.cells;
    // The cell size is applied and laid out first, and the pass requests are cleared. Otherwise
    // the reset caused by the new cell size itself would hide whether the grid flag causes one.
    set_environment(core, e);
    (void)step();
    core.pass_requests = {};
    const std::uint64_t menus = core.app_menu_rebuilds;
    e.cell_grid = c.grid;
    e.menu_style = c.menu_style;
    set_environment(core, e);
    EXPECT_EQ(core.pass_requests[0], c.layouts_reset);
    EXPECT_EQ(!core.tree().layout_tree().node(*core.tree().element(key(3)).layout).cache.final_valid,
              c.layouts_reset);
    EXPECT_EQ(core.app_menu_rebuilds, menus + (c.menus_rebuilt ? 1 : 0));
    // Back to the base record, with a frame to make the layouts valid again, as the cases share
    // one core.
    set_environment(core, base());
    (void)step();
  }
}

TEST(ScaleFactor, AnUnusableScaleIsOneAndAChangedScaleRestylesTheRoot) {
  struct Case {
    float scale;
    float expected;
    std::uint64_t restyles;
  };
  // The core starts at scale 1, so the four unusable values change nothing. 1e-40 is below the
  // smallest normal float but still positive and finite, and must be kept as it is.
  const Case cases[] = {
      {0, 1, 0},
      {-1, 1, 0},
      {std::numeric_limits<float>::infinity(), 1, 0},
      {std::nanf(""), 1, 0},
      {1e-40f, 1e-40f, 1},
      {2, 2, 1},
  };
  for (const Case& c : cases) {
    // A core of its own for each case, since the scale stays in force after the call.
    frame::testing::CoreFixture f;
    const std::uint64_t before = f.core.tree().class_context().restyles;
    set_scale_factor(f.core, c.scale);
    EXPECT_EQ(f.core.device_scale, c.expected) << c.scale;
    EXPECT_EQ(f.core.tree().class_context().restyles, before + c.restyles) << c.scale;
    // The comparison has to use the cleaned scale: a raw NaN never equals anything and would
    // restyle the root on every call.
    set_scale_factor(f.core, c.scale);
    EXPECT_EQ(f.core.tree().class_context().restyles, before + c.restyles) << "the same scale again: " << c.scale;
  }
}

}  // namespace
}  // namespace qel_core::state
