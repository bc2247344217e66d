/*
 * Keeps the node list behind a borrowed flag that with_nodes and push_node share, so appending
 * from inside a with_nodes callback stops instead of moving the nodes under it. read_scalar only
 * looks at a node and ignores the flag.
 */
#include "qel_core/reactive/json_host.h"

#include "qel_util/panic.h"

namespace qel_core::element::json_host {

namespace {
constexpr size_t kMinCapacity = 4;
}

void JsonHost::with_nodes(const std::function<void(std::vector<JsonHostNode>&)>& f) {
  if (borrowed_) qel_util::invariant_stop(kBorrowedMessage);
  borrowed_ = true;
  // Clears the flag on every way out of f, a thrown exception included.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{borrowed_};
  f(nodes_);
}

uint32_t push_node(JsonHost& host, JsonHostNode node) {
  if (host.borrowed_) {
    // Released before the stop, while the node is still in hand.
    drop_node(std::move(node));
    qel_util::invariant_stop(kBorrowedMessage);
  }
  host.borrowed_ = true;
  std::vector<JsonHostNode>& nodes = host.nodes_;
  // Capacity goes 4, 8, 16: the fifth node moves the list to room for 8.
  if (nodes.size() == nodes.capacity()) nodes.reserve(std::max(kMinCapacity, nodes.capacity() * 2));
  const uint32_t handle = static_cast<uint32_t>(nodes.size());
  nodes.push_back(std::move(node));
  host.borrowed_ = false;
  return handle;
}

void drop_node(JsonHostNode node) { (void)node; }

HostScalar read_scalar(const JsonHost& host, size_t handle) {
  using K = HostScalar::Kind;
  const JsonValue* value = std::get_if<JsonValue>(&host.node(handle));
  if (value == nullptr) return {};
  if (std::optional<bool> b = value->as_bool()) return {K::Bool, *b, 0, {}};
  if (std::optional<double> n = value->as_f64()) return {K::Number, false, *n, {}};
  if (const std::string* text = value->as_string()) return {K::String, false, 0, *text};
  if (const qel_util::json::JsonObject* object = value->as_object()) {
    auto date = object->find(kDateKey);
    if (date != object->end()) {
      // A "$date" that is not a number, such as "1000", falls through to Null.
      if (std::optional<double> n = date->second.as_f64()) return {K::Date, false, *n, {}};
    }
  }
  return {};
}

}  // namespace qel_core::element::json_host
