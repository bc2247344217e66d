// The node list of the JSON host: element-tree code that normally talks to
// the script engine can run against plain JSON, with every value it creates
// held in one list and referred to by its position. Nodes are only appended,
// so handles are never reused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_util/json.h"

namespace qel_core::element::json_host {

inline constexpr std::string_view kBorrowedMessage = "already borrowed";

// The JSON value tree a node holds inline.
using JsonValue = qel_util::JsonValue;

struct Empty {};
// A node: a JSON value, an empty placeholder, or a counted reference to a
// value of any type.
using JsonHostNode = std::variant<JsonValue, Empty, reactive::ValueRef>;

class JsonHost {
 public:
  // Runs `f` with the list borrowed.
  void with_nodes(const std::function<void(std::vector<JsonHostNode>&)>& f);
  size_t size() const { return nodes_.size(); }
  const JsonHostNode& node(size_t handle) const { return nodes_.at(handle); }

 private:
  friend uint32_t push_node(JsonHost& host, JsonHostNode node);
  bool borrowed_ = false;
  std::vector<JsonHostNode> nodes_;
};

// The plain-data form of one value, as decoding lists and objects of
// values from the host yields it. Null also stands for every kind below
// that the value is not.
struct HostScalar {
  enum class Kind : uint8_t { Null, Bool, Number, String, Date };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;  // Number, and the Date's number
  std::string text;
  friend bool operator==(const HostScalar&, const HostScalar&) = default;
};

inline constexpr std::string_view kDateKey = "$date";

// The scalar of the value at the handle: null, a boolean, a number (integers
// to the nearest double), a copy of a string, or the date of an object whose
// "$date" member is a number; arrays, other objects, empty slots and
// counted references are Null. Changes nothing.
HostScalar read_scalar(const JsonHost& host, size_t handle);

// Appends the node and answers its handle (the old length).
uint32_t push_node(JsonHost& host, JsonHostNode node);
// Releases what the node owns.
void drop_node(JsonHostNode node);

}  // namespace qel_core::element::json_host
