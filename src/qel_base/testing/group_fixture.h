// A fixture for group components and their items: components made the
// way the element tree places them, the roving group's key bindings
// pressed, the focus requests taken, layout events fired.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qel_base/roving/group.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_base/testing/owners.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/style/style_value.h"

namespace qel_base::testing {

namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
using qel_core::records::EventKind;

// Components are made the way the element tree places them: a child of a
// group component under that component's own owner.
class GroupFixture : public ControlFixture {
 protected:
  struct Made {
    registry::TableComponent* component = nullptr;
    c::ElementBuilder root;
  };
  Made build(std::string_view type_name, const registry::TableComponent* parent = nullptr,
             std::vector<std::pair<std::string_view, std::string_view>> props = {}) {
    Made out;
    under(parent ? parent->props_owner() : outer_, [&] {
      out.component = &make(type_name);
      for (const auto& [name, json] : props) set(*out.component, name, json);
      std::optional<c::ElementBuilder> root = out.component->view();
      EXPECT_TRUE(root);
      if (root) out.root = std::move(*root);
    });
    return out;
  }
  // An item whose element the tree made as node `node`.
  Made item(std::string_view type_name, const registry::TableComponent& parent, uint32_t node) {
    Made out = build(type_name, &parent);
    *c::node_handle_cell(out.root.props.extras->node_handle) = node;
    return out;
  }
  static bool has_declaration(const st::StyleEntries& entries, st::PropertyId property) {
    for (const st::StyleValue& value : entries)
      if (const auto* d = std::get_if<st::DeclarationEntry>(&value); d && d->property == property) return true;
    return false;
  }
  std::vector<std::string> bound_keys() {
    std::vector<std::string> out;
    for (const ex::KeyBinding& b : executor_->key_bindings->entries) out.push_back(*b.keystroke);
    return out;
  }
  void press(std::string_view keystroke) {
    for (const ex::KeyBinding& b : executor_->key_bindings->entries)
      if (*b.keystroke == keystroke) {
        ASSERT_EQ(b.options, roving::kBindingOptions);
        ASSERT_EQ(b.flag, 1);
        ASSERT_TRUE(ex::run_key_command(*executor_, ex::kFirstKeyBindingAction + b.id));
        return;
      }
    FAIL() << keystroke << " is not bound";
  }
  std::vector<uint32_t> focus_requests() {
    std::vector<uint32_t> out;
    for (ex::TaskRecord& record : executor_->take_all()) {
      const auto* command = std::get_if<ex::ElementCommand>(&record.payload);
      if (command && command->tag == static_cast<uint32_t>(m::ViewCommandKind::Focus)) out.push_back(record.id);
    }
    return out;
  }
  // The tab-stop entry: 1 for the tab stop, 0 for never, 3 off the stop.
  static int64_t tab_entry(const c::ElementBuilder& element) {
    const c::ElementProps props = applied(element);
    const m::PropValue* v = entry(props, m::PropKind::Focusable);
    if (v == nullptr) return -1;
    if (const bool* on = std::get_if<bool>(&v->payload)) return *on ? 1 : 0;
    return std::get<int64_t>(v->payload);
  }
  static void lay_out(const c::ElementBuilder& element, float x, float width) {
    rec::FieldList fields;
    fields.fields.push_back({qel_core::commands::kLayoutField, rec::RectF{x, 0, width, 18}});
    fire(element, EventKind::Layout, fields);
  }

  void SetUp() override {
    ControlFixture::SetUp();
    outer_ = kept_owner();
  }

  r::OptionalHandle outer_;
};

}  // namespace qel_base::testing
