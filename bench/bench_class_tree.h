// A tree of views with classes for the class benchmarks: `count` views in
// sections of a hundred under one top view (a section's first view under the
// top view, the rest of the section under it), each given the class string
// `classes(i)`, then one frame update.
#pragma once

#include <functional>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"

namespace bench {

inline void build_class_tree(qel_core::frame::testing::CoreFixture& t, int count,
                             const std::function<const char*(int)>& classes) {
  using qel_core::commands::testing::pv;
  using qel_core::commands::testing::shared;
  using qel_core::messages::PropKind;
  t.create(2);
  t.insert(1, 2);
  qel_core::records::NodeId id = 4;
  qel_core::records::NodeId section = 2;
  for (int i = 0; i < count; ++i, id += 2) {
    t.create(id);
    t.apply({qel_core::messages::SetNativeProp{id, pv(PropKind::Class, shared(classes(i)))}});
    const bool starts_section = i % 100 == 0;
    t.insert(starts_section ? 2 : section, id);
    if (starts_section) section = id;
  }
  (void)t.step();
}

}  // namespace bench
