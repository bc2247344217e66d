// Per-node handler lists: a table from a node key to the handlers that
// components and slots registered for that node, in registration order.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "qel_util/rc.h"

namespace qel_core::handlers {

// A registered handler; the table holds it by a counted reference.
class Handler : public qel_util::RcCounted {
 public:
  virtual ~Handler() = default;
};

struct HandlerEntry {
  int32_t kind = 0;
  qel_util::Rc<Handler> handler;
  std::array<uint8_t, 16> data{};
};

using HandlerTable = std::unordered_map<uint32_t, std::vector<HandlerEntry>>;

// Appends the entry to the node's list, making the list when it is new.
void add(HandlerTable& table, uint32_t node, HandlerEntry entry);
// Removes the node's list, releasing every handler in it.
void remove_node(HandlerTable& table, uint32_t node);
// Appends from's entries, in order, to to's list and removes from's list;
// nothing when from and to are the same node.
void move_node(HandlerTable& table, uint32_t from, uint32_t to);

}  // namespace qel_core::handlers
