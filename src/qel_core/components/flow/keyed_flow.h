// The keyed children flow: the element flow over a component's children,
// one row per child, rendered by the view's children render function and
// kept across changes by the child's NodeId.
//
// Engine thread only, inside the thread's reactive runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qel_core/components/flow/element_flow.h"

namespace qel_core::components::inline flow {

// One child of a component as the flow sees it: its NodeId (the row key),
// a version that changes when the child was replaced in place, and what
// the host knows the child to be (`kChildElement`, `kChildTextElement`,
// `kChildTextNode`; the text kinds are the element tree's node kind bytes).
inline constexpr uint8_t kChildElement = 0;
inline constexpr uint8_t kChildTextElement = 1;
inline constexpr uint8_t kChildTextNode = 2;

struct ChildRef {
  NodeId node = 0;
  uint8_t version = 0;
  uint8_t kind = kChildElement;
  friend bool operator==(const ChildRef&, const ChildRef&) = default;
};
using ChildRefs = std::vector<ChildRef>;

struct ChildRefTraits {
  using Item = ChildRef;
  using Key = uint32_t;
  static Key key_of(const ChildRef& item) { return item.node; }
  static bool same_key(Key a, Key b) { return a == b; }
  static size_t hash(Key key) { return std::hash<Key>{}(key); }
  static bool same_item(const ChildRef& a, const ChildRef& b) { return a == b; }
};

extern template class ElementFlow<ChildRefTraits>;
using KeyedFlow = ElementFlow<ChildRefTraits>;
using KeyedFlowRef = qel_util::Rc<KeyedFlow>;
using FlowRow = KeyedFlow::Row;

}  // namespace qel_core::components::flow
