// ElementEvent: one event addressed to one element, and its EventPayload.
//
// The UI side (views, input, text fields, file requests, the picker) builds an
// element event and posts it to the engine as an EngineEvent with a tag from
// 0 to 31, the tag being the payload's own kind. The core hands it through its
// event steps to native handlers and then to the script; the core also queues
// element events of its own for the script in the same form.
//
// PayloadKind numbers 0 to 31 are shared with the EngineEvent tag word, so a
// payload kind is never above 31. Kinds that no code produces yet keep their
// number without a payload type; their payload types come with the code that
// builds them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/input/touch.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/time.h"
#include "qel_util/json.h"

namespace qel_core::ambient {
struct WindowState;
}

namespace qel_core::records {

enum class PayloadKind : std::uint8_t {
  None = 2,
  FieldList = 4,  // named values; the script receives an object
  Pan = 6,
  PanCancelled = 7,
  Offset = 8,  // a reported scroll offset
  Size = 9,    // a whole-number size (width, height)
  Text = 10,   // one text
  TextChange = 11,
  Touch = 12,  // an owned touch record with its move flag
  Mouse = 13,  // also called the pointer payload on the UI side
  Point = 14,  // a context point: press position for press-outside, menus
  Wheel = 15,
  PointerClick = 18,  // a pointer press with its click count
  FileDrag = 19,      // the URIs of files dragged over an element
  PositionedFileDrag = 20,  // the URIs of dropped files and the drop point
  DataDrop = 21,      // a boxed drop record: files, links, dropped contents
  Clipboard = 22,     // the clipboard content of a paste
  PickerResult = 25,
  WindowEvent = 27,  // a boxed record whose first byte is the window event code
  FileRequestResult = 28,
  CanvasImage = 29,  // an offscreen canvas's encoded file or the error text
  Audio = 30,        // a sound report for a player or a load
  Json = 31,  // a JsonValue
};

// Payload kinds and EngineEvent element-event tags run from 0 to this value.
inline constexpr std::uint8_t kLastPayloadKind = 31;

struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct SizeF {
  float width = 0;
  float height = 0;
  friend bool operator==(const SizeF&, const SizeF&) = default;
};

struct RectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const RectF&, const RectF&) = default;
};

// The five modifier keys of an input payload, each 0 or 1, in this order.
// Mouse payloads always carry false for alt_graph.
struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // the system key
  bool alt_graph = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// Button and pointer-type bytes: 255 means none.
inline constexpr std::uint8_t kNoButton = 255;
inline constexpr std::uint8_t kNoPointerType = 255;

struct NoPayload {
  static constexpr PayloadKind kKind = PayloadKind::None;
  friend bool operator==(const NoPayload&, const NoPayload&) = default;
};

struct NullValue {
  friend bool operator==(const NullValue&, const NullValue&) = default;
};

// A value in a field list. The script sees a point as {x, y}, a size as
// {width, height} and a rectangle as {origin, size}.
using FieldValue = std::variant<NullValue, bool, double, std::string, PointF, SizeF, RectF>;

// The fields of an onScroll payload, in this order: the offset (PointF),
// the content size and the view's size (SizeF), the zoom scale (double).
inline constexpr std::string_view kScrollEventOffset = "offset";
inline constexpr std::string_view kScrollEventContentSize = "contentSize";
inline constexpr std::string_view kScrollEventSize = "size";
inline constexpr std::string_view kScrollEventZoomScale = "zoomScale";

struct Field {
  std::string key;
  FieldValue value;
  friend bool operator==(const Field&, const Field&) = default;
};

// Entries in insertion order. Keys may repeat; a reader takes the first entry
// with the key and the value kind it expects.
struct FieldList {
  static constexpr PayloadKind kKind = PayloadKind::FieldList;
  std::vector<Field> fields;

  // The first entry with this key whose value holds a T, or null.
  template <class T>
  const T* find(std::string_view key) const {
    for (const Field& f : fields) {
      if (f.key != key) continue;
      if (const T* v = std::get_if<T>(&f.value)) return v;
    }
    return nullptr;
  }
  friend bool operator==(const FieldList&, const FieldList&) = default;
};

struct Offset {
  static constexpr PayloadKind kKind = PayloadKind::Offset;
  PointF offset;
  friend bool operator==(const Offset&, const Offset&) = default;
};

// The text of a text input and its change count; the core keeps the last
// count it was told next to the text.
// A size in whole numbers, as image loads report theirs.
struct WholeSizePayload {
  static constexpr PayloadKind kKind = PayloadKind::Size;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const WholeSizePayload&, const WholeSizePayload&) = default;
};

// One text, as errors report their message.
struct TextPayload {
  static constexpr PayloadKind kKind = PayloadKind::Text;
  std::string text;
  friend bool operator==(const TextPayload&, const TextPayload&) = default;
};

struct TextChange {
  static constexpr PayloadKind kKind = PayloadKind::TextChange;
  std::string text;  // UTF-8
  std::int32_t count = 0;
  friend bool operator==(const TextChange&, const TextChange&) = default;
};

struct Mouse {
  static constexpr PayloadKind kKind = PayloadKind::Mouse;
  PointF position;       // the target view's local DIPs
  PointF page_position;  // window DIPs
  float pressure = 0;
  float tilt_x = 0;  // degrees
  float tilt_y = 0;
  std::uint8_t pressed_button = kNoButton;
  std::uint8_t button = kNoButton;
  std::uint8_t pointer_type = 0;  // 0 mouse, 1 pen, 2 touch
  Modifiers modifiers;
  friend bool operator==(const Mouse&, const Mouse&) = default;
};

struct Point {
  static constexpr PayloadKind kKind = PayloadKind::Point;
  PointF position;       // local
  PointF page_position;  // window DIPs
  std::uint8_t pointer_type = kNoPointerType;
  Modifiers modifiers;
  // Non-zero: the press is not one that closes overlays it lies outside of.
  std::uint8_t flag = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct PointerClick {
  static constexpr PayloadKind kKind = PayloadKind::PointerClick;
  PointF position;       // local
  PointF page_position;  // window DIPs
  std::uint32_t click_count = 1;
  Modifiers modifiers;
  friend bool operator==(const PointerClick&, const PointerClick&) = default;
};

// A wheel turn as the script hears it: a delta in lines (a notched wheel,
// `lines` 1) or in DIPs (a precise device, 0), the point local to the target
// view and in window DIPs.
struct WheelPayload {
  static constexpr PayloadKind kKind = PayloadKind::Wheel;
  std::uint32_t lines = 0;
  PointF delta;
  PointF position;       // local
  PointF page_position;  // window DIPs
  Modifiers modifiers;
  friend bool operator==(const WheelPayload&, const WheelPayload&) = default;
};

// A JSON value, as the web views and the download service report them.
struct Json {
  static constexpr PayloadKind kKind = PayloadKind::Json;
  qel_util::JsonValue value;
  friend bool operator==(const Json&, const Json&) = default;
};

// What an offscreen canvas export gave: kind 2 with the PNG file's bytes,
// kind 1 with the UTF-8 error text; the request id is the script's.
struct CanvasImage {
  static constexpr PayloadKind kKind = PayloadKind::CanvasImage;
  std::uint64_t result_kind = 0;
  std::vector<std::uint8_t> bytes;
  std::uint32_t request_id = 0;
  friend bool operator==(const CanvasImage&, const CanvasImage&) = default;
};

// One item of the clipboard: the clipboard's sequence number when it was
// copied, its type and its data.
struct ClipboardItem {
  std::uint64_t sequence = 0;
  std::string type;
  std::vector<std::uint8_t> data;
  friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

// A file whose content came with a drop or a paste. `bytes` is null for a
// file too large to read; `size` is the file's size either way. `modified`
// is the file's modification time as a FILETIME (100 ns units since
// 1601-01-01), when the source gave one.
struct DroppedFile {
  std::string name;
  std::string type;  // MIME type
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;
  friend bool operator==(const DroppedFile& a, const DroppedFile& b) {
    const bool same_bytes = a.bytes == b.bytes || (a.bytes && b.bytes && *a.bytes == *b.bytes);
    return same_bytes && a.name == b.name && a.type == b.type && a.size == b.size && a.modified == b.modified;
  }
};

// What a paste brings: its text and HTML, the items the pasting input may
// read, and those withheld from it (newer than the input has seen; their
// data emptied); pasted files (read or too large) and the URIs of pasted
// file references.
struct ClipboardRecord {
  std::string text;
  std::string html;
  std::vector<ClipboardItem> items;
  std::vector<ClipboardItem> withheld;
  std::vector<DroppedFile> files;
  std::vector<std::string> uris;
  friend bool operator==(const ClipboardRecord&, const ClipboardRecord&) = default;
};

// The record is boxed to keep every payload small; the event's steps
// change it while the event holds the only reference.
struct ClipboardContent {
  static constexpr PayloadKind kKind = PayloadKind::Clipboard;
  std::shared_ptr<ClipboardRecord> record;
  friend bool operator==(const ClipboardContent& a, const ClipboardContent& b) {
    return a.record == b.record || (a.record && b.record && *a.record == *b.record);
  }
};

// A touch record and whether it is a move. The record is boxed: moves held
// for the script are merged into it in place.
struct TouchPayload {
  static constexpr PayloadKind kKind = PayloadKind::Touch;
  std::shared_ptr<input::TouchEvent> record;
  std::uint8_t move = 0;  // 1: the record is a move
  friend bool operator==(const TouchPayload& a, const TouchPayload& b) {
    if (a.move != b.move) return false;
    return a.record == b.record || (a.record && b.record && *a.record == *b.record);
  }
};

// A pan's state: the values bound to the node's pan (each when there is
// one), the press point, the translation from it and the pointer's
// velocity (DIPs per second).
struct PanRecord {
  std::optional<float> value_x;
  std::optional<float> value_y;
  PointF origin;
  PointF translation;
  PointF velocity;
  friend bool operator==(const PanRecord&, const PanRecord&) = default;
};

// A pan (kind 6), and the same record of a pan that was cancelled (7).
struct PanPayload {
  static constexpr PayloadKind kKind = PayloadKind::Pan;
  PanRecord pan;
  friend bool operator==(const PanPayload&, const PanPayload&) = default;
};
struct PanCancelledPayload {
  static constexpr PayloadKind kKind = PayloadKind::PanCancelled;
  PanRecord pan;
  friend bool operator==(const PanCancelledPayload&, const PanCancelledPayload&) = default;
};

// A window's event, by its code, with the code's argument: 0 the window's
// state (`state`, what the window reads now), 1 its title-bar metrics
// (`metrics`: the title bar's height, the width the caption buttons take on
// the right, two more numbers, the width taken on the left), 2 a close was
// asked for (the argument its reason), 3 the window was hidden (the reason),
// 4 a launch handed to the window, 5 the session is ending.
struct WindowEvent {
  static constexpr PayloadKind kKind = PayloadKind::WindowEvent;
  static constexpr std::uint8_t kState = 0;
  static constexpr std::uint8_t kTitleBar = 1;
  static constexpr std::uint8_t kCloseRequested = 2;
  static constexpr std::uint8_t kHidden = 3;
  static constexpr std::uint8_t kLaunch = 4;
  static constexpr std::uint8_t kSessionEnding = 5;
  std::uint8_t code = 0;
  std::uint8_t argument = 0;
  // Boxed: a state is larger than the other payloads.
  std::shared_ptr<const ambient::WindowState> state;
  std::array<float, 4> metrics{};
  // States compare by their box.
  friend bool operator==(const WindowEvent&, const WindowEvent&) = default;
};

// Files dragged over an element (enter): their `file:` URIs in the
// source's order.
struct FileDragPayload {
  static constexpr PayloadKind kKind = PayloadKind::FileDrag;
  std::vector<std::string> uris;
  friend bool operator==(const FileDragPayload&, const FileDragPayload&) = default;
};

// Files dropped on an element: their URIs and the drop point (window DIPs).
struct PositionedFileDragPayload {
  static constexpr PayloadKind kKind = PayloadKind::PositionedFileDrag;
  std::vector<std::string> uris;
  PointF page_position;
  friend bool operator==(const PositionedFileDragPayload&, const PositionedFileDragPayload&) = default;
};

// A drag or drop that carries more than file URIs: further MIME types,
// links (web URLs), files with their contents, and the point of a drop.
struct DropRecord {
  std::vector<std::string> uris;
  std::vector<std::string> mime_types;
  std::vector<std::string> links;
  std::vector<DroppedFile> files;
  std::optional<PointF> page_position;
  friend bool operator==(const DropRecord&, const DropRecord&) = default;
};

struct DataDropPayload {
  static constexpr PayloadKind kKind = PayloadKind::DataDrop;
  std::shared_ptr<const DropRecord> record;
  friend bool operator==(const DataDropPayload& a, const DataDropPayload& b) {
    return a.record == b.record || (a.record && b.record && *a.record == *b.record);
  }
};

// A picker's answer on node 1: the id of the pick request and the picked
// files, in the picker's order.
struct PickedFileEntry {
  std::string name;
  std::string path;
  friend bool operator==(const PickedFileEntry&, const PickedFileEntry&) = default;
};
struct PickAnswer {
  static constexpr PayloadKind kKind = PayloadKind::PickerResult;
  std::uint32_t id = 0;
  std::vector<PickedFileEntry> files;
  friend bool operator==(const PickAnswer&, const PickAnswer&) = default;
};

// A file request's answer on node 1: the request's id, its entries (a text
// and a flag byte each) and an optional text.
struct FileRequestAnswer {
  static constexpr PayloadKind kKind = PayloadKind::FileRequestResult;
  std::uint32_t id = 0;
  std::vector<std::pair<std::string, std::uint8_t>> entries;
  std::optional<std::string> text;
  friend bool operator==(const FileRequestAnswer&, const FileRequestAnswer&) = default;
};

// A sound report on node 1 (onAudio) for the player or load of `id`, in
// plain form: `event` is the report's tag (0 Loaded, 1 Load, 2 Playing,
// 3 Paused, 4 Progress, 5 Buffer, 6 Ended, 7 Failed); `detail` a failure's
// error kind (0 NotAllowed to 6 Failed), or 1 when a Buffer report is
// buffering or a Loaded one truncated; `message` a failure's text;
// `duration` that of a Loaded, Load or Progress report (none: unbounded,
// or for Progress unchanged); `position` a Progress report's; `bytes` a
// Loaded report's decoded size.
struct AudioPayload {
  static constexpr PayloadKind kKind = PayloadKind::Audio;
  std::uint32_t id = 0;
  std::uint8_t event = 0;
  std::uint8_t detail = 0;
  std::string message;
  std::optional<Duration> duration;
  Duration position;
  std::uint64_t bytes = 0;
  friend bool operator==(const AudioPayload&, const AudioPayload&) = default;
};

using EventPayload =
    std::variant<NoPayload, FieldList, Offset, WholeSizePayload, TextPayload, TextChange, Mouse, Point, PointerClick, Json,
                 CanvasImage, ClipboardContent, WindowEvent, TouchPayload, PanPayload, PanCancelledPayload,
                 FileDragPayload, PositionedFileDragPayload, DataDropPayload, WheelPayload, PickAnswer,
                 FileRequestAnswer, AudioPayload>;

constexpr PayloadKind kind_of(const EventPayload& payload) {
  return std::visit([](const auto& p) { return std::decay_t<decltype(p)>::kKind; }, payload);
}

struct ElementEvent {
  EventPayload payload;
  records::NodeId target = 0;
  records::EventKind kind = records::EventKind::Press;
};

}  // namespace qel_core::records
