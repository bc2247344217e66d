// The pointer code's records: one PointerTracker per pointer that is down,
// with its press (PressRecord), the gestures that may take it
// (GestureCandidate, PanActivation) and its last sixteen samples, and the
// per-surface PointerState that holds the tracker list and the two-finger
// gesture.
//
// Trackers are taken out of the list while a step works on one (the last
// tracker takes the freed place) and put back at the end, so that a step
// never holds the list while it calls out; the list's room is kept, so a
// move allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/input/gesture.h"
#include "qel_core/records/element_event.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/input/hover_state.h"
#include "qel_platform_windows/text_input/pointer_target.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::input {

using qel_core::records::NodeId;
using view::Vec2;
using view::ViewRef;

// The long press's delay when the element sets none.
inline constexpr float kDefaultLongPressMs = 500.0f;
// How long a pen or touch press inside a scroll view waits before PressDown.
inline constexpr std::uint32_t kPressInDelayMs = 130;
// How far a pointer travels before a gesture may take it, and before the
// press ends.
inline constexpr float kDecisionDistance = 6.0f;
inline constexpr float kPressEndDistance = 10.0f;
// The samples that the velocity looks back over.
inline constexpr double kVelocityWindowMs = 100.0;
inline constexpr std::size_t kHistorySize = 16;

// The gesture that has the pointer.
enum class GestureState : std::int32_t {
  Pending = 0,    // no gesture yet
  Free = 1,       // past the decision, no gesture took it (or it ended)
  Pan = 2,        // `gesture_view` is panned
  ScrollDrag = 3, // `gesture_view` is dragged; `last_point` is the last point
  ThumbDrag = 4,  // `gesture_view`'s scroll-bar thumb is dragged
  TwoFinger = 5,  // the pointer is one of a pinch's two
};

struct PressRecord {
  // 0 a press target; 1 a press target whose long press goes to
  // `long_press_node`; 2 none.
  std::uint8_t state = 2;
  NodeId long_press_node = 0;
  ViewRef target;
  // The target's handlers, with LongPress added in state 1.
  view::EventFlags handlers;
  std::uint32_t serial = 0;
  NodeId node = 0;
  float long_press_delay = kDefaultLongPressMs;
  std::uint32_t clicks = 1;
  qel_core::records::Modifiers modifiers;
  std::uint8_t pointer_type = 0;
  bool press_in_sent = false;
  // Set when the long press fired: the release sends no Press.
  bool moved_out = false;
};

struct GestureCandidate {
  ViewRef view;
  qel_core::input::DirectionRecord config;
  std::uint8_t edge = 255;
  std::array<std::uint8_t, 2> extra{0, 0};
  std::uint8_t horizontal = 0;
  std::uint8_t vertical = 0;
};

// A pan that decides by the translation before the candidates do: from
// candidate `index` on, the candidates are its own.
struct PanActivation {
  std::size_t index = 0;
  qel_core::input::DirectionRecord config;
  std::uint8_t edge = 255;
  std::array<std::uint8_t, 2> extra{0, 0};
  NodeId node = 0;
  Vec2 last_translation{0, 0};
};

struct Sample {
  double time = 0;  // ms
  float x = 0;
  float y = 0;
};

struct PointerTracker {
  // The view the press hit: touch entries are located in it.
  ViewRef target;
  std::vector<NodeId> touch_nodes;
  std::vector<ViewRef> pressed_views;
  std::vector<GestureCandidate> candidates;
  std::optional<PanActivation> pan_activation;
  GestureState gesture = GestureState::Pending;
  ViewRef gesture_view;
  Vec2 last_point{0, 0};
  std::optional<PressRecord> press;
  // A press that a move ended after its PressDown: it gets no Press, no
  // long press and no pressed look, and its PressUp waits for the button to
  // come up (or the pointer to be cancelled).
  std::optional<PressRecord> held_press_up;
  // The text field, selectable text or hosted content that took the press;
  // it is given the pointer's moves and its release
  // (text_input/pointer_target.h).
  qel_platform_windows::text_input::PointerTarget text_target;
  // 0 for the mouse, 1 for a pen or touch pointer; and its id.
  std::uint32_t pointer_flag = 0;
  std::uint32_t pointer_id = 0;
  ViewRef pinch_view;
  Vec2 start{0, 0};
  double start_time = 0;
  double last_sample_time = 0;
  std::array<Sample, kHistorySize> history{};
  std::uint8_t sample_count = 0;
  std::uint8_t next_sample = 0;
  Vec2 current{0, 0};
  std::uint32_t clicks = 1;
  std::array<std::uint8_t, 4> modifiers{};
  bool pointer_record = false;
  // The node whose press the popups heard of (popup::report_press_on_node);
  // its end is reported after the release's press events.
  std::optional<NodeId> reported_node;
  bool touch_reporting = false;
  bool moved = false;
  std::uint32_t serial = 0;

  bool is(std::uint32_t flag, std::uint32_t id) const {
    return flag == 0 ? pointer_flag == 0 : pointer_flag != 0 && pointer_id == id;
  }
  void add_sample(double time, Vec2 p);
  // DIPs per second over the last 100 ms of samples; 0 after a rest.
  Vec2 velocity() const;
};

// A pinch or rotation in progress.
struct PinchGesture {
  Vec2 focal{0, 0};  // window DIPs
  ViewRef view;
  float scale = 1.0f;
  float rotation = 0.0f;  // degrees
  bool pinch_reported = false;
  bool rotation_reported = false;
  bool native = false;
};

struct TwoFingerGesture {
  std::uint32_t first_flag = 0, first_id = 0;
  std::uint32_t second_flag = 0, second_id = 0;
  PinchGesture pinch;
  float start_distance = 1.0f;
  float start_angle = 0.0f;  // radians
};

// The surface's pointer state.
struct PointerState {
  qel_js::borrow::BorrowCell<std::vector<PointerTracker>> trackers;
  qel_js::borrow::BorrowCell<std::optional<TwoFingerGesture>> two_finger;
  // The buttons of the last mouse record.
  std::uint8_t mouse_buttons = 0;
  // Where the last mouse press or move was.
  std::optional<Vec2> last_pointer;
  // Set while the script's own responder holds the touch.
  std::uint8_t script_claim = 0;
  std::uint32_t press_serial = 0;
  // Replaces the root view for hit testing when set.
  ViewRef hit_test_root;
  // The mouse between presses and the native pointer grabs.
  HoverState hover;
};

// Takes the tracker of the pointer out of the list (the last one takes its
// place), or none.
std::optional<PointerTracker> take_tracker(std::vector<PointerTracker>& list, std::uint32_t flag, std::uint32_t id);

}  // namespace qel_platform_windows::input
