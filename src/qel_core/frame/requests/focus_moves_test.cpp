// Focus moves through the frame: the modal auto-focus after a modal is shown
// again, and the focus moves components ask for, read back as the `Focus`
// and `Blur` requests that the frame forwards.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/frame/requests/focus_moves.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/records/event_kind.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/tree/classes/classes.h"

namespace qel_core::frame::requests {
namespace {

namespace vu = records;
using style::StyleInput;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kInputKind = 6;
constexpr std::uint8_t kPress = static_cast<std::uint8_t>(records::EventKind::Press);

struct Scene {
  testing::CoreFixture fx;

  void button(records::NodeId id, records::NodeId parent) {
    fx.create(id);
    fx.insert(parent, id);
    fx.listen(id, kPress);
  }
  void view(records::NodeId id, records::NodeId parent, std::uint8_t kind = testing::kViewKind) {
    fx.create(id, kind);
    fx.insert(parent, id);
  }
  void disable(records::NodeId id) {
    const std::uint32_t key = fx.key(id);
    const std::uint16_t flags = fx.core.tree().element(key).class_state.state_flags;
    fx.core.tree().classes().set_state_flags(key, flags | tree::kStateDisabled);
  }
  void focus(records::NodeId id) {
    tree::classes::FocusRecord& f = fx.core.tree().class_context().focus;
    f.focused_not_root = true;
    f.key = fx.key(id);
    f.id = id;
  }
  void overlay(records::NodeId id, records::NodeId parent) { view(id, parent, messages::element_kind::kOverlay); }
  // A backdrop: it takes presses but never the focus.
  void backdrop(records::NodeId id, records::NodeId parent) {
    overlay(id, parent);
    fx.listen(id, kPress);
    tree::node_interaction_mut(fx.core.tree().element_mut(fx.key(id))).focusable = 0;
  }
  void hide(records::NodeId id) { fx.style(id, {{"display", StyleInput::str("none")}}); }
  void show(records::NodeId id) { fx.style(id, {{"display", StyleInput::str("flex")}}); }
  // The focus requests one watch step forwards: "Focus 9", "Blur 4".
  Lines requests() {
    Lines out;
    std::optional<std::vector<vu::ViewUpdate>> batch = frame::watch_step(fx.core);
    if (!batch) return out;
    for (const vu::ViewUpdate& u : *batch) {
      const auto* c = u.get_if<vu::Command>();
      if (c && c->command.code == 10) out.push_back(fmt::format("Focus {}", c->node));
      if (c && c->command.code == 11) out.push_back(fmt::format("Blur {}", c->node));
    }
    return out;
  }
  Lines move(records::NodeId from, std::uint8_t mode, std::optional<records::NodeId> scope = std::nullopt) {
    fx.core.requests.focus_move = state::FocusMove{scope, from, mode};
    return requests();
  }
};

// A modal (7) inside a view (3) that starts hidden, its content made by
// `build`; showing the view shows the modal again, which makes it a
// candidate of the automatic focus. Each case's requests are checked, with
// the auto-focus marker on the last of them.
struct ModalCase {
  std::string name;
  std::function<void(Scene&)> build;
  Lines expected;
};

void expect_focus_when_shown(const std::vector<ModalCase>& cases) {
  for (const ModalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.view(3, 1);
    s.hide(3);
    s.view(7, 3, messages::element_kind::kModal);
    c.build(s);
    (void)s.requests();
    s.show(3);
    EXPECT_EQ(s.requests(), c.expected);
    if (c.expected.empty()) {
      EXPECT_FALSE(s.fx.core.requests.auto_focused.has_value());
    } else {
      EXPECT_EQ(fmt::format("Focus {}", s.fx.core.requests.auto_focused.value_or(0)), c.expected.back());
    }
  }
}

TEST(ModalAutoFocus, AShownModalFocusesItsFirstFocusableElement) {
  expect_focus_when_shown({
      {"the first pressable inside a plain view",
       [](Scene& s) {
         s.view(8, 7);
         s.view(9, 8);  // not focusable
         s.button(10, 8);
         s.button(11, 7);
       },
       {"Focus 10"}},
      {"a disabled button is passed over",
       [](Scene& s) {
         s.button(10, 7);
         s.disable(10);
         s.button(11, 7);
       },
       {"Focus 11"}},
      {"a text input with autoFocus takes it itself, even after a button",
       [](Scene& s) {
         s.button(10, 7);
         s.view(12, 7, kInputKind);
         s.fx.core.tree().element_mut(s.fx.key(12)).input()->auto_focus = 1;
       },
       {}},
      {"a nested modal's content is its own: each modal focuses its first",
       [](Scene& s) {
         s.view(13, 7, messages::element_kind::kModal);
         s.button(14, 13);
         s.button(15, 7);
       },
       {"Focus 15", "Focus 14"}},
      {"phones give no automatic focus",
       [](Scene& s) {
         s.button(10, 7);
         s.fx.core.requests.platform_kind = state::kPlatformAndroid;
       },
       {}},
      {"focus already inside stays",
       [](Scene& s) {
         s.button(10, 7);
         s.button(11, 7);
         s.focus(11);
       },
       {}},
      {"a modal shown in a window of its own is left to it",
       [](Scene& s) {
         s.button(10, 7);
         s.fx.core.requests.modal_windows.insert(7);
       },
       {}},
  });
}

// The modal's own overlays (its children, as a sheet's backdrop and panel
// are) are part of its scope; an overlay placed deeper inside, as a
// popover's panel is, belongs to its component and stays out.
TEST(ModalAutoFocus, TheModalsOwnOverlaysArePartOfItsScope) {
  expect_focus_when_shown({
      {"a field in the panel, past the backdrop",
       [](Scene& s) {
         s.backdrop(20, 7);
         s.overlay(21, 7);
         s.view(22, 21);
         s.view(23, 22, kInputKind);
       },
       {"Focus 23"}},
      {"the same panel in a modal with autoFocus off",
       [](Scene& s) {
         s.overlay(21, 7);
         s.view(23, 21, kInputKind);
         tree::ElementNode& modal = s.fx.core.tree().element_mut(s.fx.key(7));
         if (!modal.screen()) modal.side_mut().screen = std::make_unique<tree::ScreenRecord>();
         modal.screen()->sheet[7] = 1;
       },
       {}},
      {"the panel's first pressable, before a button after the panel",
       [](Scene& s) {
         s.overlay(21, 7);
         s.button(24, 21);
         s.button(11, 7);
       },
       {"Focus 24"}},
      {"a field with autoFocus in the panel takes it itself",
       [](Scene& s) {
         s.overlay(21, 7);
         s.button(24, 21);
         s.view(23, 21, kInputKind);
         s.fx.core.tree().element_mut(s.fx.key(23)).input()->auto_focus = 1;
       },
       {}},
      {"a hidden panel is passed over",
       [](Scene& s) {
         s.overlay(21, 7);
         s.button(24, 21);
         s.hide(21);
         s.button(11, 7);
       },
       {"Focus 11"}},
      {"a popover's panel inside the modal stays out",
       [](Scene& s) {
         s.view(30, 7);
         s.overlay(31, 30);
         s.button(32, 31);
         s.button(11, 7);
       },
       {"Focus 11"}},
      {"only a popover's panel: no automatic focus",
       [](Scene& s) {
         s.view(30, 7);
         s.overlay(31, 30);
         s.button(32, 31);
       },
       {}},
      {"a nested modal's overlay is the nested modal's",
       [](Scene& s) {
         s.view(13, 7, messages::element_kind::kModal);
         s.overlay(21, 13);
         s.button(24, 21);
         s.button(15, 7);
       },
       {"Focus 15", "Focus 24"}},
  });
}

// A modal that shows when it is first mounted is a candidate as well, once
// per mounting: on desktop platforms it takes the focus into its first
// focusable element; taken out and mounted again, it does so again.
TEST(ModalAutoFocus, AModalMountedShownFocusesItsFirstFocusableElement) {
  struct Case {
    const char* name;
    std::uint8_t platform;
    Lines expected;
  };
  const Case cases[] = {
      {"linux", state::kPlatformLinux, {"Focus 10"}},
      {"macos", state::kPlatformMacos, {"Focus 10"}},
      {"ios", state::kPlatformIos, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.fx.core.requests.platform_kind = c.platform;
    (void)s.requests();
    s.fx.create(7, messages::element_kind::kModal);
    s.view(8, 7);
    s.button(10, 8);
    s.fx.insert(1, 7);
    EXPECT_EQ(s.requests(), c.expected);
    EXPECT_TRUE(s.requests().empty()) << "once per mounting";
    s.fx.remove(1, 7);
    (void)s.requests();
    s.fx.insert(1, 7);
    EXPECT_EQ(s.requests(), c.expected) << "mounted again";
  }
}

// Three buttons (10, 11, 12) under the root with a scope element (20)
// between the first two that holds a button (21).
struct MoveScene : Scene {
  MoveScene() {
    button(10, 1);
    view(20, 1);
    button(21, 20);
    button(11, 1);
    view(30, 1);
    button(12, 30);
    (void)requests();
  }
};

TEST(FocusMove, MovesWrapAndSkipTheScope) {
  struct Case {
    std::string name;
    records::NodeId from;
    std::uint8_t mode;
    std::optional<records::NodeId> scope;
    Lines expected;
  };
  const Case cases[] = {
      {"forward", 10, state::FocusMove::kForward, std::nullopt, {"Focus 21"}},
      {"forward from the last wraps to the first", 12, state::FocusMove::kForward, std::nullopt, {"Focus 10"}},
      {"backward from the first wraps to the last", 10, state::FocusMove::kBackward, std::nullopt, {"Focus 12"}},
      {"a given scope and its subtree are skipped", 10, state::FocusMove::kForward, 20, {"Focus 11"}},
      {"from inside the skipped scope: the element itself", 21, state::FocusMove::kForward, 20, {"Focus 21"}},
      {"backward from inside a plain view", 12, state::FocusMove::kBackward, std::nullopt, {"Focus 11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoveScene s;
    EXPECT_EQ(s.move(c.from, c.mode, c.scope), c.expected);
    EXPECT_FALSE(s.fx.core.requests.focus_move.has_value()) << "taken";
  }
}

TEST(FocusMove, DisabledSubtreesAndTheOnlyCandidate) {
  MoveScene s;
  s.disable(30);
  EXPECT_EQ(s.move(11, state::FocusMove::kForward), Lines{"Focus 10"}) << "below a disabled element counts as disabled";
  // A modal as the scope root: its own buttons only.
  s.view(40, 1, messages::element_kind::kModal);
  s.button(41, 40);
  (void)s.requests();
  EXPECT_EQ(s.move(41, state::FocusMove::kForward), Lines{"Focus 41"}) << "the only candidate, not focused";
  s.focus(41);
  EXPECT_EQ(s.move(41, state::FocusMove::kForward), Lines{}) << "already focused";
}

// Moves inside a modal (40) made of a backdrop (41) and a panel (42) with
// two buttons (43, 44) and a popover's panel (46) inside a view (45): the
// panel's buttons are the scope, the popover's panel is not part of it.
// An overlay (50) placed straight in the page holds a button (51) that no
// modal owns.
TEST(FocusMove, TheModalsOwnOverlaysArePartOfItsScope) {
  struct Case {
    std::string name;
    records::NodeId from;
    std::uint8_t mode;
    Lines expected;
  };
  const Case cases[] = {
      {"forward in the panel", 43, state::FocusMove::kForward, {"Focus 44"}},
      {"forward from the panel's last wraps past the backdrop", 44, state::FocusMove::kForward, {"Focus 43"}},
      {"backward from the panel's first wraps to its last", 43, state::FocusMove::kBackward, {"Focus 44"}},
      {"from inside the popover's panel: the element itself", 47, state::FocusMove::kForward, {"Focus 47"}},
      {"in the page an overlay no modal owns stays out", 12, state::FocusMove::kForward, {"Focus 10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoveScene s;
    s.view(40, 1, messages::element_kind::kModal);
    s.backdrop(41, 40);
    s.overlay(42, 40);
    s.button(43, 42);
    s.view(45, 42);
    s.overlay(46, 45);
    s.button(47, 46);
    s.button(44, 42);
    s.overlay(50, 1);
    s.button(51, 50);
    (void)s.requests();
    EXPECT_EQ(s.move(c.from, c.mode), c.expected);
  }
}

TEST(FocusMove, AQueuedFocusInsideTheScopeWins) {
  MoveScene s;
  s.fx.core.dispatcher.node_requests().push_back(
      {.node = 21, .kind = static_cast<std::uint32_t>(messages::ViewCommandKind::Focus)});
  EXPECT_EQ(s.move(10, state::FocusMove::kForward, 20), Lines{"Focus 21"}) << "only the queued one";
}

TEST(FocusMove, ReturnsGoBackToTheElementOrTheSavedFocus) {
  {
    MoveScene s;
    EXPECT_EQ(s.move(11, state::FocusMove::kReturn), Lines{"Focus 11"}) << "nothing saved";
  }
  {
    MoveScene s;
    s.fx.core.requests.saved_focus.push_back({11, true, s.fx.key(12), 12});
    EXPECT_EQ(s.move(11, state::FocusMove::kReturn, 20), Lines{"Focus 11"});
    EXPECT_EQ(s.fx.core.requests.focus_restored, 11u);
    EXPECT_TRUE(s.fx.core.requests.saved_focus.empty()) << "the saved entry is used up";
  }
  {
    // A platform that returns to the saved focus: the saved element was
    // removed and the focus is inside the closing scope, which drops it.
    MoveScene s;
    s.fx.core.requests.platform_kind = state::kPlatformMacos;
    s.fx.core.requests.saved_focus.push_back({20, true, s.fx.key(12), 12});
    s.fx.remove(30, 12);
    s.fx.release(12);
    s.focus(21);
    EXPECT_EQ(s.move(20, state::FocusMove::kReturn, 20), Lines{"Blur 21"});
  }
  {
    MoveScene s;
    s.fx.core.requests.platform_kind = state::kPlatformIos;
    s.fx.core.requests.saved_focus.push_back({20, true, s.fx.key(11), 11});
    s.focus(21);
    EXPECT_EQ(s.move(20, state::FocusMove::kReturn, 20), Lines{"Focus 11"}) << "the saved element, outside the scope";
  }
}

// On a platform that gives the focus back to the trigger, the element
// inside the trigger (20) that had the focus when the scope opened gets it
// again; a saved element outside the trigger, or one removed since, leaves
// the trigger itself to take it.
TEST(FocusMove, AReturnToTheTriggerGoesToTheSavedElementInsideIt) {
  struct Case {
    std::string name;
    records::NodeId saved;
    bool remove_saved;
    Lines expected;
  };
  const Case cases[] = {
      {"saved inside the trigger", 21, false, {"Focus 21"}},
      {"saved outside the trigger", 12, false, {"Focus 20"}},
      {"saved inside the trigger, removed since", 21, true, {"Focus 20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoveScene s;
    s.fx.core.requests.saved_focus.push_back({20, true, s.fx.key(c.saved), c.saved});
    if (c.remove_saved) {
      s.fx.remove(20, c.saved);
      s.fx.release(c.saved);
    }
    EXPECT_EQ(s.move(20, state::FocusMove::kReturn, 30), c.expected);
    EXPECT_EQ(s.fx.core.requests.focus_restored, c.expected == Lines{"Focus 21"} ? 21u : 20u);
  }
}

// The remember-focus request records the focused element for its owner,
// replacing the owner's earlier entry and dropping entries of owners that
// are gone; without a focused element the owner is left with none. It
// answers the list's new length. On a platform that goes back to the
// saved focus, the return then uses the entry.
TEST(FocusMove, RememberingRecordsTheFocusedElementForItsOwner) {
  MoveScene s;
  auto& saved = s.fx.core.requests.saved_focus;
  saved.push_back({99, true, s.fx.key(12), 12});
  s.focus(12);
  EXPECT_EQ(touch_recent_node(s.fx.core, 11), 1u) << "the gone owner's entry is dropped";
  EXPECT_EQ(touch_recent_node(s.fx.core, 20), 2u) << "another owner keeps its own entry";
  s.focus(21);
  EXPECT_EQ(touch_recent_node(s.fx.core, 11), 2u) << "the owner's earlier entry is replaced";
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].owner, 20u);
  EXPECT_EQ(saved[0].id, 12u);
  EXPECT_EQ(saved[1].owner, 11u);
  EXPECT_EQ(saved[1].id, 21u);
  EXPECT_EQ(saved[1].key, s.fx.key(21));

  s.fx.core.requests.platform_kind = state::kPlatformMacos;
  EXPECT_EQ(s.move(11, state::FocusMove::kReturn), Lines{"Focus 21"}) << "the remembered element gets it back";

  // With only the root focused, the owner's entry goes and none comes.
  s.fx.core.tree().class_context().focus.focused_not_root = false;
  EXPECT_EQ(touch_recent_node(s.fx.core, 20), 0u);
  EXPECT_TRUE(saved.empty());
}

}  // namespace
}  // namespace qel_core::frame::requests
