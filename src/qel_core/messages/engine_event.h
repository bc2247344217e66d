// EngineEvent: the one message type that reaches the engine thread.
//
// The UI thread (windows, views, input, text fields, popups, tray, file
// requests, picker), the engine's own services (host bridge, asset serving,
// host calls, chunk loading) and the engine itself post EngineEvents into one
// unbounded channel whose only receiver is the engine main. The engine's
// dispatcher handles the clock and GPU-surface kinds itself and hands every
// other kind to the core's event handler, which is why the record lives in the
// core: the core consumes it, the engine and the UI side (both above the core)
// produce it.
//
// The tag word selects the kind. Tags 0 to 31 are one kind, the element event,
// whose tag is its payload's own kind (PayloadKind); tags 32 to 79 are the
// other kinds; 80 and 81 carry the two start-up reports that nothing else
// numbers, and 82 on are later kinds. Tag numbers never leave the process; code names kinds, not numbers.
//
// The payload types below are the ones built so far. A kind without one keeps
// its tag; its payload struct comes with the code that posts or handles it.
// The tag of an event is derived from its payload type, so the two can never
// disagree. Dropping an event releases what it owns: a boxed callback inside a
// dropped event is destroyed without being called, and whoever waits for it
// must treat the drop as the end of the wait.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_core/messages/url_request.h"

// The frame-time statistics record; the engine keeps it, the core only
// carries it from the UI thread to the engine.
namespace qel_engine::perf {
class PerfStats;
}
#include "qel_core/records/node_id.h"
#include "qel_core/tokens/tokens.h"
#include "qel_util/channel.h"
#include "qel_util/json.h"

namespace qel_core::ambient {
// qel_core/ambient/ambient.h; only the screens report and the environment
// provider name them.
struct Display;
struct AmbientEnvironment;
}  // namespace qel_core::ambient

namespace qel_core::messages {

// Beside each kind, the other names it goes by in the core's handlers and on
// the posting side, for readers who meet those names.
enum class EngineEventTag : std::uint8_t {
  // 0 to 31: an element event; the tag is the payload kind.
  ElementEventFirst = 0,
  ElementEventLast = 31,

  ScrollOffset = 32,       // "scroll report"
  ViewValue = 33,          // "end report", "keyboard scroll"
  NodeList = 34,           // "visible nodes report"
  SettingsByte = 35,       // "pacing report"; the platform's context flag
  TextFieldMetrics = 36,   // "input scroll report"
  TextInputValue = 37,     // "input value report"
  ScrollValue = 38,        // "input metric report", "zoom"
  MeasuredSize = 39,       // "measured size report"
  FrameResultList = 40,    // animation results of a frame
  RootSize = 41,           // "window resized": the main window's client size
  Wake = 42,               // "tasks ready"
  EnvironmentRecord = 43,  // "environment report", "environment changed" on the UI side
  EnvironmentChanged = 44, // "environment refresh", "no shader device"
  GpuSurfaceReport = 45,
  GpuSurfaceReady = 46,
  EnvironmentProvider = 47,
  ViewFrame = 48,            // "window size report", "window metrics"
  ExternalAnchor = 49,       // the main window's anchor rectangle
  ExternalAnchorArea = 50,   // a window's monitor area
  ExternalAnchorPoint = 51,  // an anchor point
  OverlaySpaceReport = 52,   // "overlay area report"
  PressPosition = 53,
  PopupPressPosition = 54,   // a press outside in a popup or window
  NodePointerPosition = 55,
  NodeValue = 56,
  FrameTick = 57,
  InteractionState = 58,
  InteractionStateWithHold = 59,
  InteractionFlag = 60,
  TextRefresh = 61,
  TextRefreshWithRemeasure = 62,
  AssetResponse = 63,       // "URL answer part", of assets and network requests alike
  AssetRequest = 64,        // "asset load result", back from the blocking pool
  HotUpdate = 65,            // appended to the hot-update queue ("script task")
  ChunkLoaded = 66,
  PerfRecorderSwitch = 67,
  ThemeTokens = 68,          // "palette report"
  FontData = 69,
  HostEvent = 70,
  HostEventSecondForm = 71,
  HostCallAnswerForScript = 72,  // the reply to a host channel call
  HostCallAnswerForNative = 73,  // the reply to a call the engine loop dispatched
  ServiceText = 74,          // "host id message"
  AdvanceClock = 75,
  RunClosure = 76,
  Settle = 77,               // also carries one-shot closures that must run
                             // after what was queued before them
  CountersQuery = 78,
  Stop = 79,

  // Kinds only the window shell and the surface set-up need.
  ScreensReport = 80,  // the shared list of display records
  KeyTables = 81,      // the pending key tables record; released on arrival

  NodePressEnd = 82,  // the end of a press reported as a NodePointerPosition
};

inline constexpr std::uint8_t to_byte(EngineEventTag tag) { return static_cast<std::uint8_t>(tag); }

constexpr bool is_element_event(EngineEventTag tag) {
  return to_byte(tag) <= to_byte(EngineEventTag::ElementEventLast);
}

using records::PointF;
using records::RectF;
using records::SizeF;

// Edge insets in CSS order.
struct EdgeInsetsF {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;
  friend bool operator==(const EdgeInsetsF&, const EdgeInsetsF&) = default;
};

// Tags 0 to 31.
struct ElementEventMessage {
  records::ElementEvent event;
};

// Where a scroll view's content is scrolled to, as the platform reports it;
// the sequence number orders reports of one view.
struct ScrollOffset {
  static constexpr EngineEventTag kTag = EngineEventTag::ScrollOffset;
  PointF offset;
  records::NodeId node = 0;
  std::uint32_t sequence = 0;
};

// A scroll view's state report: state 3 means "scrolled to the end".
struct ViewValue {
  static constexpr EngineEventTag kTag = EngineEventTag::ViewValue;
  static constexpr std::uint32_t kStateAtEnd = 3;
  records::NodeId node = 0;
  std::uint32_t state = 0;
  float amount = 0;
};

struct TextFieldMetrics {
  static constexpr EngineEventTag kTag = EngineEventTag::TextFieldMetrics;
  records::NodeId node = 0;
  PointF scroll_offset;
  SizeF content_size;
  SizeF viewport_size;
};

// The nodes the UI side reports as visible (none: it reports no list).
struct NodeList {
  static constexpr EngineEventTag kTag = EngineEventTag::NodeList;
  std::optional<std::vector<records::NodeId>> nodes;
};

// The platform's pacing byte: nonzero paces attaching by distance.
struct SettingsByte {
  static constexpr EngineEventTag kTag = EngineEventTag::SettingsByte;
  std::uint8_t value = 0;
};

// A native text input's value as the UI side holds it (none: no text).
struct TextInputValue {
  static constexpr EngineEventTag kTag = EngineEventTag::TextInputValue;
  std::optional<std::string> text;
  records::NodeId node = 0;
};

// One value a scroll view reports (its zoom scale).
struct ScrollValue {
  static constexpr EngineEventTag kTag = EngineEventTag::ScrollValue;
  records::NodeId node = 0;
  float value = 0;
};

// The size a view that the UI side measures took.
struct MeasuredSize {
  static constexpr EngineEventTag kTag = EngineEventTag::MeasuredSize;
  SizeF size;
  records::NodeId node = 0;
};

struct AnimationResult {
  bool has_value = false;
  float value = 0;
  std::uint32_t animation_id = 0;
  bool finished = false;
};

struct FrameResultList {
  static constexpr EngineEventTag kTag = EngineEventTag::FrameResultList;
  std::vector<AnimationResult> results;
};

// The main window's client size in device-independent pixels.
struct RootSize {
  static constexpr EngineEventTag kTag = EngineEventTag::RootSize;
  SizeF size;
};

struct Wake {
  static constexpr EngineEventTag kTag = EngineEventTag::Wake;
};

// A window's (or stack's) size with its insets; the window is named by its
// root NodeId.
struct ViewFrame {
  static constexpr EngineEventTag kTag = EngineEventTag::ViewFrame;
  records::NodeId window = records::kRootNode;
  EdgeInsetsF insets;
  SizeF size;
};

// A window's monitor area in the window's coordinates; present false when
// the window is gone.
struct ExternalAnchorArea {
  static constexpr EngineEventTag kTag = EngineEventTag::ExternalAnchorArea;
  records::NodeId window = records::kRootNode;
  bool present = false;
  RectF area;
};

// The main window's anchor rectangle; present false removes it.
struct ExternalAnchor {
  static constexpr EngineEventTag kTag = EngineEventTag::ExternalAnchor;
  bool present = false;
  RectF rect;
};

// An anchor point under an id; present false removes it.
struct ExternalAnchorPoint {
  static constexpr EngineEventTag kTag = EngineEventTag::ExternalAnchorPoint;
  std::int32_t id = 0;
  bool present = false;
  PointF point;
};

// The area an overlay's own window may take, as the platform measured it
// for an overlay anchored to a point: the area's origin (x, y), whether the
// platform knows it (`known` 0: no limits), and its size.
struct OverlaySpaceReport {
  static constexpr EngineEventTag kTag = EngineEventTag::OverlaySpaceReport;
  records::NodeId overlay = 0;
  PointF origin;
  std::uint8_t known = 0;
  SizeF size;
};

// A window root's inset value: it counts when `flag` is set and the value
// is zero or a positive finite number.
struct NodeValue {
  static constexpr EngineEventTag kTag = EngineEventTag::NodeValue;
  std::uint32_t flag = 0;
  float value = 0;
  records::NodeId node = 0;
};

// An interaction state like InteractionState's, whose change the platform
// asks to hold back for `hold`: until it passes, the element keeps its
// pressed bit (bit 0).
struct InteractionStateWithHold {
  static constexpr EngineEventTag kTag = EngineEventTag::InteractionStateWithHold;
  std::chrono::nanoseconds hold{0};
  records::NodeId target = 0;
  std::uint16_t state = 0;
};

// Every text block is laid out again (fonts or the text scale changed).
struct TextRefresh {
  static constexpr EngineEventTag kTag = EngineEventTag::TextRefresh;
};

// As TextRefresh, and every mounted element is measured and laid out again.
struct TextRefreshWithRemeasure {
  static constexpr EngineEventTag kTag = EngineEventTag::TextRefreshWithRemeasure;
};

// A press at a window position, outside any element the engine knows of.
struct PressPosition {
  static constexpr EngineEventTag kTag = EngineEventTag::PressPosition;
  PointF position;
};

struct PopupPressPosition {
  static constexpr EngineEventTag kTag = EngineEventTag::PopupPressPosition;
  PointF position;
  records::NodeId window = records::kRootNode;
};

// A press at a window position on `node`.
struct NodePointerPosition {
  static constexpr EngineEventTag kTag = EngineEventTag::NodePointerPosition;
  PointF position;
  records::NodeId node = 0;
};

// The pointer of a press that began with a NodePointerPosition on `node`
// came up, or was cancelled: whatever press events its release made were
// sent before this, and the gesture is over.
struct NodePressEnd {
  static constexpr EngineEventTag kTag = EngineEventTag::NodePressEnd;
  records::NodeId node = 0;
};

struct FrameTick {
  static constexpr EngineEventTag kTag = EngineEventTag::FrameTick;
};

// The interaction state the platform reports for an element: its pressed,
// hovered and focused bits (the kState* bits of class resolution). A focus
// bit that turns on moves the focus to the element; one that turns off on
// the focused element leaves nothing focused.
struct InteractionState {
  static constexpr EngineEventTag kTag = EngineEventTag::InteractionState;
  records::NodeId target = 0;
  std::uint16_t state = 0;
};

// Advances the engine's manual clock by `duration`, then calls `callback`.
// Whoever sets `taken` first (the engine or the poster taking the request
// back) acts on the request.
struct AdvanceClock {
  static constexpr EngineEventTag kTag = EngineEventTag::AdvanceClock;
  std::move_only_function<void()> callback;
  std::shared_ptr<std::atomic<bool>> taken;
  std::chrono::nanoseconds duration{0};
};

// Runs on the engine thread without draining the queue first. `pause` stops
// the UI's frame ticks from making frames until a run closure without it.
struct RunClosure {
  static constexpr EngineEventTag kTag = EngineEventTag::RunClosure;
  std::move_only_function<void()> closure;
  bool pause = false;
};

struct SettleReport {
  bool idle = false;
  std::optional<std::chrono::steady_clock::time_point> next_instant;
  bool loading = false;
};

// Drains what was queued before it (at most 64 rounds), then reports.
// One-shot closures that must run after the engine has handled everything
// queued before them are sent as a Settle whose callback ignores the report.
// The report runs on the engine thread. `after_commit` goes to the UI
// thread with the closures of the engine's next turn, behind that turn's
// view updates on the channel that carries them: it runs there once the
// window's views hold what the engine made of everything queued before the
// request.
struct Settle {
  static constexpr EngineEventTag kTag = EngineEventTag::Settle;
  std::move_only_function<void(const SettleReport&)> report;
  std::move_only_function<void()> after_commit;
};

using CoreCounters = std::array<std::uint64_t, 5>;

struct CountersQuery {
  static constexpr EngineEventTag kTag = EngineEventTag::CountersQuery;
  std::move_only_function<void(const CoreCounters&)> callback;
};

struct Stop {
  static constexpr EngineEventTag kTag = EngineEventTag::Stop;
};

// Switches frame statistics on (with the record the UI thread records into)
// or off (none).
struct PerfRecorderSwitch {
  static constexpr EngineEventTag kTag = EngineEventTag::PerfRecorderSwitch;
  std::shared_ptr<qel_engine::perf::PerfStats> recorder;
};

struct EnvironmentChanged {
  static constexpr EngineEventTag kTag = EngineEventTag::EnvironmentChanged;
};

// Which requester a URL request belongs to: queue 1 is the script's fetch
// queue, 0 the core's own request queue; `id` is the requester's own number.
struct RequestKey {
  std::uint32_t queue = 0;
  std::uint32_t id = 0;
  friend bool operator==(const RequestKey&, const RequestKey&) = default;
};
struct RequestKeyHash {
  std::size_t operator()(const RequestKey& k) const {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(k.queue) << 32) | k.id);
  }
};

// One part of the answer to a URL request, an asset's or the network's. The
// request host numbers every request it starts; a part whose number is not
// the pending request's belongs to one cancelled or replaced since.
struct AssetResponse {
  static constexpr EngineEventTag kTag = EngineEventTag::AssetResponse;
  RequestKey key;
  std::uint64_t request_number = 0;
  std::unique_ptr<messages::FetchEvent> part;
};

// An asset's bytes, or the text of why it could not be read.
using AssetLoad = std::variant<std::vector<std::uint8_t>, std::string>;

struct AssetLoadResult {
  AssetLoad result;
  messages::UrlRequest request;
  RequestKey key;
  std::uint64_t request_number = 0;
  // The share of the runner's budget for asset bytes that the read holds;
  // let go once the bytes are handed on (or dropped with them).
  std::shared_ptr<void> hold;
};

// An asset read on the blocking pool, handed back to the engine thread's
// request host, which answers the request from it (or falls back to a URL).
struct AssetRequest {
  static constexpr EngineEventTag kTag = EngineEventTag::AssetRequest;
  std::unique_ptr<AssetLoadResult> load;
};

// An event from the embedding application for the script; the two kinds
// are handled alike.
template <EngineEventTag Tag>
struct HostEventOf {
  static constexpr EngineEventTag kTag = Tag;
  std::string name;
  qel_util::JsonValue payload;
};
using HostEvent = HostEventOf<EngineEventTag::HostEvent>;
using HostEventSecondForm = HostEventOf<EngineEventTag::HostEventSecondForm>;

// The kind of the latest input: true when it came from a pointer, false
// when it came from the keyboard.
struct InteractionFlag {
  static constexpr EngineEventTag kTag = EngineEventTag::InteractionFlag;
  bool pointer = false;
};

// One message of a host id stream: a part of its text (none: nothing to
// add), the stream's id, and whether the stream ends with it.
struct ServiceText {
  static constexpr EngineEventTag kTag = EngineEventTag::ServiceText;
  std::optional<std::string> text;
  records::NodeId id = 0;
  bool done = false;
};

// A host call's outcome: its value, or an error text.
using HostResult = std::variant<qel_util::JsonValue, std::string>;

template <EngineEventTag Tag>
struct HostCallAnswer {
  static constexpr EngineEventTag kTag = Tag;
  HostResult result;
  std::uint64_t call_id = 0;
};
using HostCallAnswerForScript = HostCallAnswer<EngineEventTag::HostCallAnswerForScript>;
using HostCallAnswerForNative = HostCallAnswer<EngineEventTag::HostCallAnswerForNative>;

// The displays as the window shell sees them, sent at start and whenever
// they change. The list is shared and never changed once sent.
struct ScreensReport {
  static constexpr EngineEventTag kTag = EngineEventTag::ScreensReport;
  std::shared_ptr<const std::vector<ambient::Display>> screens;
};

// The window's environment as the surface saw it when it started the engine
// (size, scale, insets, appearance, system settings); shared, never changed
// once sent.
struct EnvironmentProvider {
  static constexpr EngineEventTag kTag = EngineEventTag::EnvironmentProvider;
  std::shared_ptr<const ambient::AmbientEnvironment> environment;
};

// A boxed environment record: the box is freed where the record's type is
// complete (engine_event.cpp), so this header needs only its declaration.
struct AmbientEnvironmentDelete {
  void operator()(ambient::AmbientEnvironment* environment) const;
};
using AmbientEnvironmentBox = std::unique_ptr<ambient::AmbientEnvironment, AmbientEnvironmentDelete>;
AmbientEnvironmentBox box_environment(const ambient::AmbientEnvironment& environment);

// The main window's environment as the platform reports it now: held back
// while only the window's geometry moves, applied at once otherwise.
struct EnvironmentRecord {
  static constexpr EngineEventTag kTag = EngineEventTag::EnvironmentRecord;
  AmbientEnvironmentBox environment;
};

// The key tables that waited for an engine: two tables of text entries and a
// set of texts.
struct KeyTablesRecord {
  std::vector<std::pair<std::string, std::string>> first;
  std::vector<std::pair<std::string, std::string>> second;
  std::vector<std::string> names;
  friend bool operator==(const KeyTablesRecord&, const KeyTablesRecord&) = default;
};

// A hot update from the development tooling: its file name (the evaluated
// script's file name and the key of its source map), the JavaScript code,
// evaluated as a global script, and the code's source map, shared and never
// changed (none when it has none).
struct HotUpdate {
  static constexpr EngineEventTag kTag = EngineEventTag::HotUpdate;
  std::string name;
  std::string code;
  std::shared_ptr<const std::string> source_map;
};

// The outcome of loading one chunk that the script imported (a split
// build): the chunk's code as bytecode (kind 0) or module source (kind 1)
// with its source map when it has one, or kind 2, the chunk could not be
// loaded and `failure` says why. Whoever loads chunks posts it; the engine
// hands it to the script's waiting imports.
struct ChunkLoaded {
  static constexpr EngineEventTag kTag = EngineEventTag::ChunkLoaded;
  enum class Kind : std::uint8_t { Bytecode = 0, Source = 1, Failed = 2 };
  Kind kind = Kind::Failed;
  std::string name;
  std::string code;
  std::shared_ptr<const std::string> source_map;
  std::string failure;
};

// The theme tokens the platform brings (the system's palette): they lay
// over the application's base tokens; none clears them.
struct ThemeTokensReport {
  static constexpr EngineEventTag kTag = EngineEventTag::ThemeTokens;
  std::shared_ptr<const tokens::Tokens> tokens;
};

// The bytes of one font file for the text engine (none: nothing to
// register), registered at once or queued behind the fonts that wait.
struct FontData {
  static constexpr EngineEventTag kTag = EngineEventTag::FontData;
  std::optional<std::vector<std::uint8_t>> bytes;
};

struct KeyTables {
  static constexpr EngineEventTag kTag = EngineEventTag::KeyTables;
  std::unique_ptr<KeyTablesRecord> tables;
};

struct EngineEvent {
  using Payload = std::variant<ElementEventMessage, ScrollOffset, ViewValue, TextFieldMetrics, NodeList,
                               SettingsByte, TextInputValue, ScrollValue, MeasuredSize, FrameResultList, RootSize, Wake,
                               EnvironmentChanged, ViewFrame, ExternalAnchorArea, PopupPressPosition, FrameTick,
                               AssetResponse, AssetRequest, HostEvent, HostCallAnswerForScript,
                               HostCallAnswerForNative, AdvanceClock, RunClosure, Settle, CountersQuery, Stop,
                               ScreensReport, PerfRecorderSwitch, EnvironmentProvider, KeyTables, HotUpdate,
                               InteractionState, ThemeTokensReport, ChunkLoaded, FontData,
                               ExternalAnchor, ExternalAnchorPoint, PressPosition, NodePointerPosition,
                               HostEventSecondForm, InteractionFlag, ServiceText, EnvironmentRecord,
                               OverlaySpaceReport, NodeValue, InteractionStateWithHold, TextRefresh,
                               TextRefreshWithRemeasure, NodePressEnd>;

  Payload payload;

  // The constructor from an element event and the tag are out of line: the
  // payload's conversions and its visit over every alternative are large,
  // and this header is in most of the core's files.
  EngineEvent(records::ElementEvent event);
  template <class T>
    requires std::is_constructible_v<Payload, T&&> && (!std::is_same_v<std::decay_t<T>, EngineEvent>)
  EngineEvent(T&& p) : payload(std::forward<T>(p)) {}

  EngineEventTag tag() const;

  template <class T>
  T* get_if() {
    return std::get_if<T>(&payload);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload);
  }
};

// The engine's one channel: many senders, the engine main its only receiver.
using EngineSender = qel_util::Sender<EngineEvent>;
using EngineReceiver = qel_util::Receiver<EngineEvent>;

}  // namespace qel_core::messages
