// The prop cases that class resolution and the core's own elements serve:
// the state styles and the header part's inline style, `tailwindTheme`,
// `uiTheme` and `tooltip` (`disabled`, sub-kind 3 of kind 147, is the
// element-props setter's, which calls the class resolver).
//
// Payloads read here:
// - 84 to 94, 98: none, or the shared op_record::StyleDeclarations;
// - 95 (the interaction flags a component sets): an integer, its low 16
//   bits the flags;
// - 96 (the group name a component gives an element): none, or a text;
// - 97 (the data flags a component sets): none (no flags), or the shared
//   prop_value::TextList;
// - 100 (the header part's class value a component gives a screen): none
//   (cleared), or a reactive value cell holding the compiled classes
//   (style::utility::CompiledClassesRef);
// - 107 `classList`: none (no list), or the shared prop_value::TextList;
// - 108, 109: the JSON or theme text as a shared text;
// - 129: none (cleared), or the shared prop_value::NodeRef.
#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_forms.h"
#include "qel_core/messages/prop_value.h"

namespace qel_core::commands {

namespace prop = element::prop;
using prop_value::PropKind;

NodeId Dispatcher::take_core_node_id() {
  if (node_id_source_) return node_id_source_();
  const NodeId id = next_own_node_id_;
  next_own_node_id_ += 2;
  return id;
}

void Dispatcher::apply_class_prop(std::uint32_t key, prop::PropValue& value) {
  const auto kind = static_cast<PropKind>(value.kind);
  switch (kind) {
    case PropKind::TailwindTheme:
    case PropKind::UiTheme: {
      const auto* text = std::get_if<prop::SharedText>(&value.payload);
      if (!text || !*text) return;
      if (kind == PropKind::TailwindTheme) {
        tree_.classes().apply_tailwind_theme(**text);
      } else {
        core::components::apply_ui_theme(tree_, ui_theme_, **text);
      }
      return;
    }
    case PropKind::StateWord: {
      const auto* word = std::get_if<std::int64_t>(&value.payload);
      if (!word) return;
      const auto flags = static_cast<std::uint16_t>(*word & 0xFFFF);
      if (!tree_.classes().set_interaction_flags(key, flags)) return;
      const core::ElementNode& node = tree_.element(key);
      if (settings_.state_events && node.mounted) {
        node_events_.push({.kind = core::kNodeEventInteractionFlags, .node = node.id, .word = flags});
      }
      return;
    }
    case PropKind::ViewInputA: {
      std::optional<prop::SharedText> name = optional_text_of(value);
      if (!name) return;
      tree_.classes().set_group_name(key, *name ? std::optional<std::string>(**name) : std::nullopt);
      return;
    }
    case PropKind::ViewInputB:
    case PropKind::ClassList: {
      // A text list, or none for the empty list.
      std::vector<prop::SharedText> list;
      if (const auto* items = record_of<prop_value::TextList>(value)) {
        list = *items;
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return;
      }
      if (kind == PropKind::ClassList) {
        tree_.classes().apply_class_list(key, std::move(list));
      } else {
        tree_.classes().set_data_flags(key, std::move(list));
      }
      return;
    }
    case PropKind::HeaderClassValue: {
      style::utility::CompiledClassesRef classes;
      if (const auto* cell = std::get_if<element::reactive::ValueRef>(&value.payload)) {
        const auto* held = element::reactive::value_as<style::utility::CompiledClassesRef>(*cell);
        if (!held) return;
        classes = *held;
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return;
      }
      // The same record again changes nothing.
      const style::classes::NodeClasses* record = tree_.element(key).class_state.record.get();
      const style::utility::CompiledClasses* stored = nullptr;
      if (record) {
        for (const auto& [part, compiled] : record->part_classes) {
          if (part == style::classes::kHeaderPart) stored = compiled.get();
        }
      }
      if (stored == classes.get()) return;
      tree_.classes().set_part_classes(key, style::classes::kHeaderPart, std::move(classes));
      return;
    }
    case PropKind::Tooltip: {
      if (std::holds_alternative<std::monostate>(value.payload)) {
        overlay::set_tooltip(*this, tooltips_, key, false, 0);
      } else if (const auto* ref = record_of<prop_value::NodeRef>(value)) {
        overlay::set_tooltip(*this, tooltips_, key, ref->is_node, ref->id);
      }
      return;
    }
    default: {
      // The state styles, slot by kind, and the header part's style.
      style::classes::SharedEntries entries;
      if (const auto* shared = std::get_if<std::shared_ptr<const void>>(&value.payload); shared && *shared) {
        const auto* declarations = static_cast<const op_record::StyleDeclarations*>(shared->get());
        // Shares the payload's ownership; nothing is copied.
        entries = style::classes::SharedEntries(*shared, &declarations->declarations);
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return;
      }
      const std::uint8_t slot = kind == PropKind::HeaderStyle
                                    ? style::classes::kHeaderStyleSlot
                                    : std::uint8_t(value.kind - prop_value::to_byte(PropKind::ActiveStyle));
      tree_.classes().set_state_style(key, slot, std::move(entries));
      return;
    }
  }
}

}  // namespace qel_core::commands
