/*
 * Mounts payloads on hosts of a shared fixture and checks which objects, type records, pending
 * entries and warnings result. Helpers make payloads of both kinds; the by-name ones count how
 * often their functions run. Recorder objects note the props they are given, and Props answers
 * different numbers for an object and for keeping, so a test can tell which route was taken. The
 * last two tests cover the component table and the short type name without a fixture.
 */
#include "qel_core/components/instances/payload.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/component_test_support.h"

namespace qel_core::components::inline instances {
namespace {

using testing::ComponentFixture;

class Props final : public PayloadProps {
 public:
  explicit Props(int value) : value_(value) {}
  reactive::ValueRef props_for_object() const override { return reactive::make_value<int>(value_); }
  // Ten times the value, so props kept for a waiting host cannot be mistaken for those handed to
  // an object: Props(4) gives 4 to an object and 40 to keep.
  reactive::ValueRef props_to_keep() const override { return reactive::make_value<int>(value_ * 10); }
  PayloadPropsRef copy() const override { return PayloadPropsRef(new Props(value_)); }

 private:
  int value_;
};

// Keeps the props in the order they arrive; it reads them as int, the type Props makes.
class Recorder final : public ComponentObject {
 public:
  void set_props(reactive::ValueRef props) override { seen.push_back(*reactive::value_as<int>(props)); }
  std::vector<int> seen;
};

struct Counts {
  int descriptors = 0;
  int objects = 0;
};

// The payload's functions hold a reference to counts, so counts must outlive every call made
// through the payload.
std::shared_ptr<ComponentPayload> by_name(std::string name, Counts& counts) {
  auto payload = std::make_shared<ComponentPayload>();
  payload->type_name = std::move(name);
  payload->make_descriptor = [&counts](ComponentTypeRecord& record) {
    ++counts.descriptors;
    // Leaves a mark on the record, by which the test sees that the stored record went through this
    // function.
    record.report_children = true;
  };
  payload->make_object = [&counts] {
    ++counts.objects;
    return std::make_unique<Recorder>();
  };
  return payload;
}

// Sets neither factory function, since the UI-set route takes object and record from the
// registered entry.
std::shared_ptr<ComponentPayload> of_ui_set(std::string name, reactive::TypeId id) {
  auto payload = std::make_shared<ComponentPayload>();
  payload->kind = ComponentPayload::Kind::UiSet;
  payload->type_name = std::move(name);
  payload->type_id = id;
  return payload;
}

using Payloads = ComponentFixture;

TEST_F(Payloads, MountsByNameShareOneTypeRecordAndMakeOneObjectEach) {
  Counts counts;
  auto payload = by_name("app::List<int>", counts);
  mount_payload_component(state, 10, *payload);
  mount_payload_component(state, 12, *payload);
  EXPECT_EQ(counts.descriptors, 1);
  EXPECT_EQ(counts.objects, 2);
  ASSERT_TRUE(state.find(10) && state.find(12));
  // Compares the pointers: both hosts share one record and not two equal ones.
  EXPECT_EQ(state.find(10)->descriptor, state.find(12)->descriptor);
  EXPECT_TRUE(state.find(10)->descriptor->report_children);
  EXPECT_EQ(state.queued_instances, (std::vector<NodeId>{10, 12}));

  // A host that has an instance keeps it, whatever the payload names.
  Counts other;
  mount_payload_component(state, 10, *by_name("app::Other", other));
  // The mount returned before make_object was called, so no object was made and thrown away.
  EXPECT_EQ(other.objects, 0);
  EXPECT_EQ(state.find(10)->descriptor->type_name, "app::List<int>");

  set_payload_props(state, 10, Props(3));
  auto* box = std::get_if<ComponentObjectBox>(&state.find(10)->object);
  ASSERT_TRUE(box);
  // The cast holds because by_name makes nothing but Recorder objects.
  EXPECT_EQ(static_cast<Recorder*>(box->object.get())->seen, std::vector<int>{3});
}

TEST_F(Payloads, AMissingUiSetComponentWarnsOncePerShortNameAndKeepsItsProps) {
  const reactive::TypeId id{1, 2};
  mount_payload_component(state, 10, *of_ui_set("ui::forms::Slider<f32>", id));
  mount_payload_component(state, 12, *of_ui_set("ui::forms::Slider<f32>", id));
  // Another path and another type id, but the same short name "Slider", so this mount must not
  // warn again.
  mount_payload_component(state, 14, *of_ui_set("other::Slider", reactive::TypeId{3, 4}));
  size_t warnings = 0;
  for (const testing::LoggedLine& line : logger.lines) {
    if (line.level == qel_util::log::Level::Warn && line.target == kLogTarget) {
      ++warnings;
      EXPECT_NE(line.message.find("`Slider`"), std::string::npos) << line.message;
    }
  }
  // Three mounts give one warning.
  EXPECT_EQ(warnings, 1u);
  ASSERT_TRUE(state.find(10));
  EXPECT_TRUE(std::holds_alternative<NoObject>(state.find(10)->object));
  set_payload_props(state, 10, Props(4));
  // 40 is 4 * 10, the value from props_to_keep; it also replaces whatever the pending entry held
  // from the mount.
  EXPECT_EQ(*reactive::value_as<int>(state.pending_ui_components.at(10).kept_props), 40);
  EXPECT_EQ(state.pending_ui_components.at(10).owner, owner) << "the owner current at the mount";
}

TEST_F(Payloads, AUiSetComponentIsFoundByItsTypeId) {
  auto record = std::make_shared<ComponentTypeRecord>();
  int made = 0;
  auto entries = std::make_shared<std::vector<ComponentEntry>>();
  // The entry brings its own record and factory; the type id {9, 9} is what the payload below must
  // match.
  entries->push_back({reactive::TypeId{9, 9}, "ui::Button", record, [&made] {
                        ++made;
                        return std::make_unique<Recorder>();
                      }});
  state.ui_set_components = entries;
  mount_payload_component(state, 10, *of_ui_set("ui::Button", reactive::TypeId{9, 9}));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(state.find(10)->descriptor, record);
  // A component that was found leaves nothing waiting.
  EXPECT_TRUE(state.pending_ui_components.empty());
}

TEST(ComponentRegistry, CollectsLibrariesInOrderKeepingTheFirstEntryOfAnId) {
  const std::vector<ComponentEntry> first{{reactive::TypeId{1, 1}, "a::A", nullptr, nullptr}};
  const std::vector<ComponentEntry> second{{reactive::TypeId{1, 1}, "b::A", nullptr, nullptr},
                                           {reactive::TypeId{2, 2}, "b::B", nullptr, nullptr}};
  // The null list in the middle must be skipped without ending the walk, or "b::B" from the last
  // list would not be found.
  const std::vector<ComponentEntry>* lists[] = {&first, nullptr, &second};
  ComponentEntries table = collect_ui_components(lists);
  // Three entries go in and two come out, because {1, 1} appears in both lists and the earlier
  // "a::A" is kept.
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ(find_ui_component(table, reactive::TypeId{1, 1})->type_name, "a::A");
  EXPECT_EQ(find_ui_component(table, reactive::TypeId{2, 2})->type_name, "b::B");
  EXPECT_EQ(find_ui_component(table, reactive::TypeId{3, 3}), nullptr);
}

TEST(ShortTypeName, DropsGenericArgumentsAndThePath) {
  // The first and last rows have "::" inside the arguments, which must not be taken for the end of
  // the path.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a::b::Card<x::Y>", "Card"}, {"Card", "Card"}, {"a::Card", "Card"}, {"Card<a::B>", "Card"}};
  for (const auto& [name, want] : cases) EXPECT_EQ(short_type_name(name), want) << name;
}

}  // namespace
}  // namespace qel_core::components::instances
