/*
 * Prints window attributes, title bars and taskbar progress through a text-form writer. Each
 * write_text opens a record, names its fields one after another and closes the record, and the
 * attributes' form calls the other two for its nested values. Small helpers turn the three ways of
 * marking an absent value into the same `None`. Every `some()` and `record()` needs its own
 * `end()`, so a branch that opens a level must also close it.
 */
#include "qel_core/style/window_text.h"

#include <array>
#include <span>
#include <string_view>

namespace qel_core::style {

namespace {

namespace tf = records::text_form;

// A keyword byte by its index, `None` when not given (or out of range).
void keyword(tf::Writer& w, std::uint8_t value, std::span<const std::string_view> names) {
  // The not-given value 255 lies beyond every table here, so this one test covers it and unknown
  // indexes alike.
  if (value >= names.size()) {
    w.none();
    return;
  }
  w.some().name(names[value]).end();
}

void flag(tf::Writer& w, std::uint8_t value) {
  if (value == kFlagNotGiven) {
    w.none();
  } else {
    // Any byte other than 0 and the marker 2 prints as true.
    w.some().boolean(value != 0).end();
  }
}

template <class T, class Write>
void clearable(tf::Writer& w, const Clearable<T>& field, Write write) {
  if (!field) {
    w.none();
  } else if (!*field) {
    w.some().none().end();
  } else {
    // Two levels are opened for a set value, giving `Some(Some(...))`, and both are closed after
    // the callback has written the inner value.
    w.some().some();
    write(**field);
    w.end().end();
  }
}

// In these tables the position is the stored byte, so entries may not be reordered:
// size_to_content 2 prints `Width`, matching kSizeToContentWidth.
constexpr std::array<std::string_view, 4> kSizeToContent = {"Off", "Both", "Width", "Height"};
constexpr std::array<std::string_view, 4> kLevels = {"Normal", "Floating", "AboveDock", "DesktopIcon"};
constexpr std::array<std::string_view, 2> kWorkspaces = {"Current", "All"};
constexpr std::array<std::string_view, 3> kPointerEvents = {"Auto", "None", "BoxNone"};
constexpr std::array<std::string_view, 5> kBackdrops = {"None", "Window", "Sidebar", "Popover", "Hud"};
constexpr std::array<std::string_view, 4> kProgressStates = {"Normal", "Indeterminate", "Paused", "Error"};

}  // namespace

void write_text(tf::Writer& w, const TitleBar& title_bar) {
  // Any style byte other than kTitleBarHidden prints as `Default`.
  w.record("TitleBarOptions").field("style").name(title_bar.style == kTitleBarHidden ? "Hidden" : "Default");
  w.field("height");
  if (title_bar.height) {
    w.some().value(tf::Pt{*title_bar.height}).end();
  } else {
    w.none();
  }
  w.field("controls_offset");
  if (title_bar.controls_offset) {
    w.some().point(title_bar.controls_offset->first, title_bar.controls_offset->second).end();
  } else {
    w.none();
  }
  w.end();
}

void write_text(tf::Writer& w, const TaskbarProgress& progress) {
  // The value is printed before the state, the reverse of their order in the struct.
  w.record("WindowProgress").field("value");
  if (progress.value) {
    w.some().value(tf::Percent{*progress.value}).end();
  } else {
    w.none();
  }
  const auto state = static_cast<std::size_t>(progress.state);
  // A state beyond the table falls back to `Normal` instead of reading past its end.
  w.field("state").name(state < kProgressStates.size() ? kProgressStates[state] : kProgressStates[0]).end();
}

void write_text(tf::Writer& w, const WindowAttributes& a) {
  auto size = [&](const WindowSize& s) { w.size(s.width, s.height); };
  w.record("WindowAttributes").field("title");
  if (a.title) {
    w.some().string(*a.title).end();
  } else {
    w.none();
  }
  w.field("title_bar");
  if (a.title_bar) {
    w.some();
    write_text(w, *a.title_bar);
    w.end();
  } else {
    w.none();
  }
  // The frame is a yes-or-no field here: the system's frame or none.
  w.field("frame");
  // The flag helper would print true or false, so the frame is written out here to get the names
  // `Default` and `None`. A frame of 0 thus prints `Some(None)`, the same text as a cleared field.
  if (a.frame == kFlagNotGiven) {
    w.none();
  } else {
    w.some().name(a.frame != 0 ? "Default" : "None").end();
  }
  w.field("min_size");
  clearable(w, a.min_size, size);
  w.field("max_size");
  clearable(w, a.max_size, size);
  w.field("aspect_ratio");
  clearable(w, a.aspect_ratio, [&](float ratio) { w.number(ratio); });
  // The one-byte fields in their order: a keyword (with its names) or a
  // yes-or-no flag (no names).
  struct ByteField {
    std::string_view name;
    std::uint8_t value;
    // Views one of the tables above, which live as long as the program; empty marks the field as a
    // flag.
    std::span<const std::string_view> keywords;
  };
  // The order of the rows is the order of the printed fields, and the name is given by hand, so a
  // new one-byte attribute needs a row here to appear in the text.
  const ByteField bytes[] = {
      {"size_to_content", a.size_to_content, kSizeToContent},
      {"resizable", a.resizable, {}},
      {"movable", a.movable, {}},
      {"minimizable", a.minimizable, {}},
      {"maximizable", a.maximizable, {}},
      {"closable", a.closable, {}},
      {"focusable", a.focusable, {}},
      {"activate", a.activate, {}},
      {"close_on_press", a.close_on_press, {}},
      {"close_on_escape", a.close_on_escape, {}},
      {"close_on_blur", a.close_on_blur, {}},
      {"level", a.level, kLevels},
      {"taskbar", a.taskbar, {}},
      {"workspaces", a.workspaces, kWorkspaces},
      {"pointer_events", a.pointer_events, kPointerEvents},
      {"transparent", a.transparent, {}},
      {"backdrop", a.backdrop, kBackdrops},
      {"shadow", a.shadow, {}},
  };
  for (const ByteField& field : bytes) {
    w.field(field.name);
    if (field.keywords.empty()) {
      flag(w, field.value);
    } else {
      keyword(w, field.value, field.keywords);
    }
  }
  w.field("progress");
  // The lambda picks the progress overload, and the record it writes ends up inside the two `Some`
  // levels.
  clearable(w, a.progress, [&](const TaskbarProgress& p) { write_text(w, p); });
  w.end();
}

}  // namespace qel_core::style
