// Presence of a popup's content: it mounts one frame early with its
// starting class and style (entry) and stays mounted with its ending class
// and style, and no pointer events, while it leaves (exit).
//
// The presence effect follows the component's show memo. An entry with a
// transition sets the phase to starting, mounts the content and starts two
// tasks: the next frame's answer and a 50 ms timer; the first to finish
// sets the phase to open. An exit with a transition sets the phase to
// ending and starts two tasks: the transition time the core reports for
// the popup element (capped at 2 s) and a 2 s timer; the first to finish
// unmounts. Without a transition, or under reduced motion, both ways are
// immediate. A generation counter makes the tasks of a superseded phase do
// nothing; the tasks are tied to the effect's owner and removed, unpolled,
// when it is disposed.
//
// The phase gives the popup element its class (the popup class, with the
// phase's classes marked important), its style (the popup style with the
// phase's style merged over it) and its closing flag. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qel_core/reactive/reactive.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/time.h"
#include "qel_core/style/style_value.h"

namespace qel_base::popup {

namespace r = qel_core::reactive;

enum class PopupPhase : uint8_t { Starting = 0, Open = 1, Ending = 2 };

inline constexpr uint64_t kEntryFallbackMillis = 50;
inline constexpr uint64_t kExitLimitMillis = 2000;

struct PresenceCells {
  uint64_t generation = 0;
  bool skip_entry = false;
};

struct PopupPresence {
  r::ReactiveHandle present;  // bool
  r::ReactiveHandle phase;    // PopupPhase
  // The popup element's reference: a shared NodeId cell the element
  // record fills once mounted (0 while not).
  r::ValueRef element;
  std::shared_ptr<PresenceCells> cells;
  std::optional<r::ReactiveHandle> popup_class;  // PropText
  std::optional<r::ReactiveHandle> popup_style;  // StyleProp
  r::ReactiveHandle starting_class, starting_style, ending_class, ending_style;
};

// Made while the view is built, after the open state.
PopupPresence new_presence(std::optional<r::ReactiveHandle> popup_class, std::optional<r::ReactiveHandle> popup_style,
                           r::ReactiveHandle starting_class, r::ReactiveHandle starting_style,
                           r::ReactiveHandle ending_class, r::ReactiveHandle ending_style);

// The node the element reference names, 0 while none.
qel_core::records::NodeId element_node(const PopupPresence& presence);

// The presence effect over `show` (a bool memo); runs once at once.
void presence_effect(r::ReactiveHandle show, const PopupPresence& presence);

uint64_t bump_generation(const PopupPresence& presence);
void finish_enter(const PopupPresence& presence, uint64_t generation);
void finish_exit(const PopupPresence& presence, uint64_t generation);

// Tracked reads of the phase and the present flag.
std::expected<PopupPhase, r::Failure> read_phase(const PopupPresence& presence);

// The phase's class, style and closing flag, read with tracking.
std::expected<std::optional<std::string>, r::Failure> phase_class(const PopupPresence& presence);
std::expected<std::shared_ptr<const qel_core::style::StyleEntries>, r::Failure> phase_style(
    const PopupPresence& presence);
std::expected<bool, r::Failure> is_ending(const PopupPresence& presence);

}  // namespace qel_base::popup
