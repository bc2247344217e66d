// Pen and touch frames: routing, the frames of the messages, the queries
// and the promoted mouse input.
#include "os/window/pointer.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "os/clock/counters.h"
#include "os/window/geometry.h"
#include "os/window/input.h"
#include "os/window/state.h"
#include "os/window/window.h"

namespace os::window {

using namespace detail;

namespace detail {
// One frame as the device gave it.
struct PointerSample {
  // A touch frame uses it too, for its info and for its pressure, which get_pointer_touch_info
  // reads from here.
  PointerPenInfo pen;  // its info is the frame's
  uint32_t touch_mask = 0;
  Rect contact;
  uint32_t orientation = 0;
};
}  // namespace detail

namespace {

// The frames of the desktop's pointers, newest last, and what each pointer
// is doing. A thread copies a message's frames when it retrieves the
// message; a frame the ring overwrote before then is missing from the
// history.
constexpr size_t kPointerRing = 256;
constexpr size_t kPointerHistory = 64;
// Sizes both the shared tracks and each thread's latest frames; with more pointers than this, slot
// 0 is reused in both tables.
constexpr size_t kTrackedPointers = 10;

// The two states move at different times: send_input changes in_contact as a frame arrives,
// form_pointer changes capture as its message is retrieved. Code that reads both must not expect
// them to agree while messages are queued. An id of 0 marks a free slot.
struct PointerTrack {
  uint32_t id = 0;
  Hwnd capture;  // the window the contact went down on
  bool in_contact = false;
};

// One mutex guards the ring, the counter and the tracks. Frames count from 1, so the frame_id 0 of
// an unwritten ring entry does not pass for a frame.
struct PointerDevices {
  std::mutex mutex;
  std::array<PointerSample, kPointerRing> ring{};
  uint64_t next_frame = 1;
  std::array<PointerTrack, kTrackedPointers> tracks{};

  // Finds the pointer's track or starts one with no capture and out of contact. The caller must
  // hold mutex while it uses the reference, because another thread may otherwise give the slot to
  // a different pointer.
  PointerTrack& track(uint32_t id) {
    PointerTrack* free_slot = nullptr;
    for (PointerTrack& t : tracks) {
      if (t.id == id) return t;
      if (free_slot == nullptr && t.id == 0) free_slot = &t;
    }
    // More pointers than slots: the first one's slot is taken over.
    PointerTrack& t = free_slot != nullptr ? *free_slot : tracks[0];
    t = PointerTrack{id};
    return t;
  }
};

PointerDevices& pointer_devices() {
  static auto* const d = new PointerDevices();
  return *d;
}

// was_in_contact is the state before this frame, and only an update needs it: a down sets the
// contact flags itself, an up has none. A hovering primary pointer's update gives INRANGE,
// CONFIDENCE, PRIMARY and UPDATE.
uint32_t pointer_flags_for(uint32_t message, bool was_in_contact, bool primary) {
  uint32_t flags = POINTER_FLAG_INRANGE | POINTER_FLAG_CONFIDENCE;
  if (primary) flags |= POINTER_FLAG_PRIMARY;
  switch (message) {
    case WM_POINTERDOWN:
      flags |= POINTER_FLAG_NEW | POINTER_FLAG_DOWN | POINTER_FLAG_INCONTACT | POINTER_FLAG_FIRSTBUTTON;
      break;
    case WM_POINTERUPDATE:
      flags |= POINTER_FLAG_UPDATE;
      if (was_in_contact) flags |= POINTER_FLAG_INCONTACT | POINTER_FLAG_FIRSTBUTTON;
      break;
    case WM_POINTERUP: flags |= POINTER_FLAG_UP; break;
    case WM_POINTERCAPTURECHANGED: flags |= POINTER_FLAG_CANCELED | POINTER_FLAG_CAPTURECHANGED; break;
    default: break;
  }
  return flags;
}

}  // namespace

// What a thread keeps of the pointer messages it retrieved.
struct detail::PointerState {
  uint32_t current = 0;  // the pointer of the message retrieved last
  std::array<PointerSample, kPointerHistory> history{};  // newest first
  uint32_t history_count = 0;
  std::array<PointerSample, kTrackedPointers> latest{};  // of every pointer seen, by id
};

void detail::PointerStateDeleter::operator()(PointerState* state) const { delete state; }

// Stores the frame in the ring, then queues a node that carries its number, not its data. The
// device lock is released before the desktop lock is taken, so the two are not held together. The
// window chosen here is provisional: form_pointer settles it on retrieval. Other messages are
// ignored.
void send_input(const PointerInput& input) {
  if (input.message != WM_POINTERDOWN && input.message != WM_POINTERUPDATE && input.message != WM_POINTERUP &&
      input.message != WM_POINTERCAPTURECHANGED) {
    return;
  }
  Desktop& d = desktop();
  PointerDevices& devices = pointer_devices();
  Node node;
  node.raw = Raw::pointer;
  {
    std::lock_guard lock(devices.mutex);
    PointerTrack& track = devices.track(input.id);
    const uint32_t flags = pointer_flags_for(input.message, track.in_contact, input.primary);
    PointerSample sample;
    sample.pen = PointerPenInfo{PointerInfo{input.type, input.id, 0, flags, Hwnd{}, input.screen, clock::tick_count(), 1,
                                            clock::performance_counter()},
                                input.pen_flags, input.pen_mask, input.pressure, input.rotation, input.tilt_x,
                                input.tilt_y};
    sample.touch_mask = input.touch_mask;
    sample.contact = input.contact;
    sample.orientation = input.orientation;
    // The full number picks the ring slot (frame 257 overwrites frame 1) and travels with the
    // node; frame_id keeps its low 32 bits, by which a reader can tell whether the slot still
    // holds the frame it wants.
    const uint64_t frame = devices.next_frame++;
    sample.pen.info.frame_id = static_cast<uint32_t>(frame);
    devices.ring[frame % kPointerRing] = sample;
    node.pointer_frame = frame;
    node.pointer_frames = 1;
    node.msg = Msg{track.capture, input.message, static_cast<WParam>(input.id & 0xFFFF) | (static_cast<WParam>(flags & 0xFFFF) << 16),
                   make_lparam(input.screen.x, input.screen.y), sample.pen.info.time, input.screen};
    if (input.message == WM_POINTERDOWN) track.in_contact = true;
    if (input.message == WM_POINTERUP || input.message == WM_POINTERCAPTURECHANGED) track.in_contact = false;
  }
  {
    std::lock_guard lock(d.mutex);
    if (node.msg.hwnd && find_locked(node.msg.hwnd) != nullptr) {
      // The contact's window keeps it.
    } else if (input.window && find_locked(input.window) != nullptr) {
      node.msg.hwnd = input.window;
    } else {
      node.msg.hwnd = Hwnd{};
      for (const ZEntry& e : d.z_order) {
        if (takes_input_at(e, input.screen)) {
          node.msg.hwnd = e.hwnd;
          break;
        }
      }
    }
  }
  if (node.msg.hwnd) (void)enqueue_input(node);
}

namespace detail {

// Settles the target when the thread of q retrieves the message. True means m.hwnd is set and q
// delivers it; false means the node was passed to another window's queue or dropped for want of a
// target.
bool form_pointer(ThreadQueue& q, Node& node) {
  Msg& m = node.msg;
  const uint32_t id = pointer_id_of(m.wparam);
  Hwnd capture;
  {
    PointerDevices& devices = pointer_devices();
    std::lock_guard lock(devices.mutex);
    capture = devices.track(id).capture;
  }
  // A contact's frames after its down go to the window it went down on,
  // on that window's thread.
  Hwnd target;
  // A down ignores an older capture, since it starts a contact and looks for its own window. If
  // the captured window no longer exists, owner stays null and the frame falls through to the
  // search by point.
  if (capture && m.message != WM_POINTERDOWN) {
    ThreadQueue* owner = nullptr;
    {
      std::lock_guard lock(desktop().mutex);
      if (const Window* cw = find_locked(capture)) owner = cw->queue;
    }
    if (owner == &q) {
      target = capture;
    } else if (owner != nullptr) {
      m.hwnd = capture;
      (void)enqueue_input(node);
      return false;
    }
  }
  if (!target) {
    Hwnd foreign;
    target = window_at(q, m.pt, m.hwnd, foreign);
    if (foreign) {
      m.hwnd = foreign;
      (void)enqueue_input(node);
      return false;
    }
    if (!target) return false;
  }
  m.hwnd = target;
  PointerDevices& devices = pointer_devices();
  std::lock_guard lock(devices.mutex);
  // Looked up again rather than kept from above, as the lock was released in between and the slot
  // may have changed hands.
  PointerTrack& track = devices.track(id);
  // Changing the capture in retrieval order keeps queued contacts apart: after down, update, up,
  // down, the update still goes to the first window and the second down finds its own.
  if (m.message == WM_POINTERDOWN) track.capture = target;
  if (m.message == WM_POINTERUP || m.message == WM_POINTERCAPTURECHANGED) track.capture = Hwnd{};
  return true;
}

void take_pointer_frames(ThreadQueue& q, const Node& node) {
  if (!q.pointers) q.pointers.reset(new PointerState());
  PointerState& state = *q.pointers;
  const uint32_t id = pointer_id_of(node.msg.wparam);
  const uint32_t wanted = std::min<uint32_t>(node.pointer_frames, kPointerHistory);
  uint32_t count = 0;
  {
    PointerDevices& devices = pointer_devices();
    std::lock_guard lock(devices.mutex);
    // The message's own frame and the pointer's frames before it (other
    // pointers' come in between), while the ring still holds them.
    for (uint64_t frame = node.pointer_frame;
         count < wanted && frame > 0 && node.pointer_frame - frame < kPointerRing; --frame) {
      // Walks back from the newest frame. With a down 1, updates 2 to 6 and a message that stands
      // for the five updates, it copies 6, 5, 4, 3, 2 and stops before the down. Another pointer's
      // frame is passed over without counting.
      const PointerSample& s = devices.ring[frame % kPointerRing];
      // The slot no longer holds this frame; older ones would have been overwritten before it, so
      // the walk ends.
      if (s.pen.info.frame_id != static_cast<uint32_t>(frame)) break;
      if (s.pen.info.id == id) state.history[count++] = s;
    }
  }
  if (count == 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    state.history[i].pen.info.target = node.msg.hwnd;
    state.history[i].pen.info.history_count = count;
  }
  state.current = id;
  state.history_count = count;
  PointerSample* slot = nullptr;
  for (PointerSample& s : state.latest) {
    if (s.pen.info.id == id) slot = &s;
  }
  if (slot == nullptr) {
    for (PointerSample& s : state.latest) {
      if (slot == nullptr && s.pen.info.id == 0) slot = &s;
    }
  }
  if (slot == nullptr) slot = &state.latest[0];
  *slot = state.history[0];
}

void promote_pointer_message(const Window& w, uint32_t message, WParam wparam, LParam lparam) {
  const uint32_t flags = static_cast<uint32_t>(wparam >> 16) & 0xFFFF;
  if ((flags & POINTER_FLAG_PRIMARY) == 0) return;
  uint32_t type = PT_PEN;
  // wParam does not carry the pointer type, so it comes from the thread's latest frame of this id;
  // with none found it counts as a pen.
  if (const PointerState* state = w.queue->pointers.get()) {
    for (const PointerSample& s : state->latest) {
      if (s.pen.info.id == pointer_id_of(wparam) && s.pen.info.id != 0) type = s.pen.info.type;
    }
  }
  MouseInput mouse;
  mouse.screen = Point{low_word(lparam), high_word(lparam)};
  mouse.extra_info = MI_WP_SIGNATURE | (type == PT_TOUCH ? MI_WP_TOUCH : 0);
  // The move goes first, so the mouse is at the contact's point before the button changes. A down
  // at (40, 50) gives a move and a press, both there; an update ends after the move.
  mouse.message = WM_MOUSEMOVE;
  send_input(mouse);
  if (message == WM_POINTERDOWN) mouse.message = WM_LBUTTONDOWN;
  else if (message == WM_POINTERUP) mouse.message = WM_LBUTTONUP;
  else return;
  send_input(mouse);
}

void forget_pointer_window(Hwnd hwnd) {
  PointerDevices& devices = pointer_devices();
  std::lock_guard lock(devices.mutex);
  for (PointerTrack& t : devices.tracks) {
    // in_contact stays as it was: later updates can still report contact, but they are routed by
    // their point.
    if (t.capture == hwnd) t.capture = Hwnd{};
  }
}

void reset_pointer_state() {
  PointerDevices& devices = pointer_devices();
  std::lock_guard lock(devices.mutex);
  devices.ring = {};
  devices.next_frame = 1;
  devices.tracks = {};
}

}  // namespace detail

namespace {

// The thread's frame of the pointer: the message's own for the pointer of
// the message retrieved last, the latest otherwise.
const PointerSample* thread_pointer_sample(uint32_t id) {
  // The state belongs to the calling thread, so no lock is taken. The pointer returned leads into
  // it and holds only until the next pointer message is retrieved; the callers copy what they need
  // before they return.
  const PointerState* state = current_queue().pointers.get();
  // Id 0 marks unused entries in latest and would match one, so it is refused here.
  if (state == nullptr || id == 0) return nullptr;
  if (state->current == id && state->history_count > 0) return &state->history[0];
  for (const PointerSample& s : state->latest) {
    if (s.pen.info.id == id) return &s;
  }
  return nullptr;
}

}  // namespace

Result<PointerInfo> get_pointer_info(uint32_t pointer_id) {
  const PointerSample* s = thread_pointer_sample(pointer_id);
  if (s == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  return s->pen.info;
}

Result<PointerPenInfo> get_pointer_pen_info(uint32_t pointer_id) {
  const PointerSample* s = thread_pointer_sample(pointer_id);
  if (s == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  if (s->pen.info.type != PT_PEN) return std::unexpected(Win32Error{ERROR_DATATYPE_MISMATCH});
  return s->pen;
}

Result<std::vector<PointerPenInfo>> get_pointer_pen_info_history(uint32_t pointer_id) {
  const PointerSample* s = thread_pointer_sample(pointer_id);
  if (s == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  if (s->pen.info.type != PT_PEN) return std::unexpected(Win32Error{ERROR_DATATYPE_MISMATCH});
  const PointerState& state = *current_queue().pointers;
  std::vector<PointerPenInfo> out;
  if (state.current == pointer_id) {
    for (uint32_t i = 0; i < state.history_count; ++i) out.push_back(state.history[i].pen);
  } else {
    // Only the pointer of the last message has its history kept; another one has just its latest
    // frame.
    out.push_back(s->pen);
  }
  return out;
}

Result<PointerTouchInfo> get_pointer_touch_info(uint32_t pointer_id) {
  const PointerSample* s = thread_pointer_sample(pointer_id);
  if (s == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  if (s->pen.info.type != PT_TOUCH) return std::unexpected(Win32Error{ERROR_DATATYPE_MISMATCH});
  return PointerTouchInfo{s->pen.info, s->touch_mask, s->contact, s->orientation, s->pen.pressure};
}

}  // namespace os::window
