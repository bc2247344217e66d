/*
 * Turns the payload of a `scrollbar` prop into a ScrollbarChoice, compares it with the one stored
 * on the scroll view, and stores and queues it only when it differs. The comparison sits in
 * `apply_scrollbar_prop` alone: `set_bar_choice` queues its key on every call that reaches a
 * scroll view.
 */
#include "qel_core/commands/scrollbar_choice.h"

#include <memory>
#include <utility>
#include <variant>

#include "qel_core/messages/prop_value.h"
#include "qel_util/json.h"
#include "qel_core/commands/dispatcher.h"

namespace qel_core::commands {

namespace {

using Kind = tree::ScrollbarChoice::Kind;

}  // namespace

bool same_theme_object(const std::shared_ptr<const qel_util::JsonValue>& a,
                       const std::shared_ptr<const qel_util::JsonValue>& b) {
  if (a == b) return true;
  // Distinct objects are compared by value, so a theme parsed again from the same JSON counts as
  // unchanged.
  return a && b && *a == *b;
}

void set_bar_choice(Dispatcher& dispatcher, std::uint32_t key, tree::ScrollbarChoice choice) {
  tree::ElementNode& n = dispatcher.tree_mut().element_mut(key);
  if (!n.scroll_view()) return;
  n.scroll_view()->bar_choice = std::move(choice);
  dispatcher.flags().bar_requests.push_back(key);
}

tree::ScrollbarChoice choice_of_setting(const std::shared_ptr<const void>& record) {
  tree::ScrollbarChoice choice;
  if (!record) return choice;
  // The cast is unchecked: the pointer must really hold a ScrollbarSetting.
  const auto& setting = *static_cast<const messages::ScrollbarSetting*>(record.get());
  if (std::holds_alternative<messages::ScrollbarHidden>(setting)) choice.kind = Kind::Off;
  if (const auto* theme = std::get_if<std::shared_ptr<const qel_util::JsonValue>>(&setting)) choice.theme = *theme;
  return choice;
}

void apply_scrollbar_prop(Dispatcher& dispatcher, std::uint32_t key, const messages::PropValue& value) {
  const tree::ElementNode& n = dispatcher.tree().element(key);
  if (!n.scroll_view()) return;
  const auto* record = std::get_if<std::shared_ptr<const void>>(&value.payload);
  // A payload of another alternative is treated like a null record and gives the default choice.
  tree::ScrollbarChoice choice = choice_of_setting(record ? *record : nullptr);
  const tree::ScrollbarChoice& stored = n.scroll_view()->bar_choice;
  if (stored.kind == choice.kind && (choice.kind == Kind::Off || choice.kind == Kind::Default) &&
      same_theme_object(stored.theme, choice.theme)) {
    return;
  }
  set_bar_choice(dispatcher, key, std::move(choice));
}

}  // namespace qel_core::commands
