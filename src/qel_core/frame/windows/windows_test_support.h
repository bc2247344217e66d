// One-line descriptions of the requests the window phases forward to the UI
// thread, for the tests of those phases and of the engine's turns:
// "StatusBar <node> style <s> hidden <h> animated <a>", "Orientations <node>
// <mask>", "Quit <node>", "Request <node> <inner>" and "SetAttributes <node>"
// followed by each set field as " name=value".
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/messages/op_record.h"
#include "qel_core/style/window_attributes.h"
#include "qel_core/records/view_update.h"

namespace qel_core::frame::windows::testing {

inline std::string describe_attributes(const style::WindowAttributes& a) {
  std::string out;
  if (a.title) out += fmt::format(" title={}", *a.title);
  if (a.min_size && *a.min_size) out += fmt::format(" min_size={}x{}", (*a.min_size)->width, (*a.min_size)->height);
  const struct {
    const char* name;
    std::uint8_t value;
    std::uint8_t unset;
  } bytes[] = {{"frame", a.frame, style::kFlagNotGiven},
               {"resizable", a.resizable, style::kFlagNotGiven},
               {"movable", a.movable, style::kFlagNotGiven},
               {"closable", a.closable, style::kFlagNotGiven},
               {"shadow", a.shadow, style::kFlagNotGiven},
               {"backdrop", a.backdrop, style::kKeywordNotGiven}};
  for (const auto& b : bytes) {
    if (b.value != b.unset) out += fmt::format(" {}={}", b.name, int(b.value));
  }
  return out;
}

// The forwarded status-bar, orientation and desktop requests of a batch, in
// order; other updates are left out.
inline std::vector<std::string> window_requests(const std::vector<records::ViewUpdate>& updates) {
  namespace vu = records;
  namespace op = messages;
  using Kind = op::ViewCommandKind;
  std::vector<std::string> lines;
  for (const vu::ViewUpdate& u : updates) {
    const auto* c = u.get_if<vu::Command>();
    if (c == nullptr) continue;
    const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&c->command.args);
    const void* payload = boxed ? boxed->get() : nullptr;
    switch (static_cast<Kind>(c->command.code)) {
      case Kind::StatusBar: {
        const auto* bar = static_cast<const op::AppearanceCommand*>(payload);
        lines.push_back(fmt::format("StatusBar {} style {} hidden {} animated {}", c->node, int(bar->third),
                                    int(bar->first), int(bar->second)));
        break;
      }
      case Kind::Orientations:
        lines.push_back(
            fmt::format("Orientations {} {}", c->node, static_cast<const op::ViewOperand*>(payload)->value));
        break;
      case Kind::Desktop: {
        const auto* w = static_cast<const op::WindowCommand*>(payload);
        if (w->form == op::kQuitForm) {
          lines.push_back(fmt::format("Quit {}", c->node));
        } else if (w->form == op::kWindowRequestForm) {
          lines.push_back(fmt::format("Request {} {}", c->node, int(w->inner)));
        } else if (w->form == op::kSetQuitOnRequestForm) {
          lines.push_back(fmt::format("SetQuitOnRequest {} {}", c->node, w->quit_on_request));
        } else if (w->form == op::kSetAttributesForm) {
          lines.push_back(fmt::format("SetAttributes {}{}", c->node, describe_attributes(*w->attributes)));
        } else {
          lines.push_back(fmt::format("Desktop {} form {}", c->node, int(w->form)));
        }
        break;
      }
      default: break;
    }
  }
  return lines;
}

}  // namespace qel_core::frame::windows::testing
