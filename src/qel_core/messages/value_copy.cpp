/*
 * Copies and compares prop values by visiting the payload variant. Cloning and comparing both
 * recurse: a payload that holds nested values calls back into clone_prop_value or
 * prop_values_equal, which handle the prop's own fields and then hand its payload over again. A
 * new payload alternative falls into the last branch of each visitor unless it gets one of its
 * own.
 */
#include "qel_core/messages/value_copy.h"

#include <type_traits>
#include <utility>

#include "qel_core/tree/shared_elements.h"

namespace qel_core::commands {

namespace prop = element::prop;

namespace {

prop::PropPayload clone_payload(const prop::PropPayload& source) {
  return std::visit(
      [](const auto& p) -> prop::PropPayload {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::unique_ptr<prop::PropValue>>) {
          // A null pointer stays a null pointer of the same alternative; dereferencing it for the
          // clone would be undefined.
          if (!p) return std::unique_ptr<prop::PropValue>();
          return std::make_unique<prop::PropValue>(clone_prop_value(*p));
        } else if constexpr (std::is_same_v<T, std::vector<std::pair<prop::SharedText, prop::PropValue>>>) {
          T copy;
          copy.reserve(p.size());
          for (const auto& [name, value] : p) copy.emplace_back(name, clone_prop_value(value));
          return copy;
        } else {
          // Plain values and byte lists are copied; shared texts, records
          // and reactive values take one more reference.
          return p;
        }
      },
      source);
}

}  // namespace

bool prop_payloads_equal(const prop::PropPayload& a, const prop::PropPayload& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        // std::get cannot throw here because the index check above has ensured that b holds the
        // same alternative as x.
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<T, prop::SharedText>) {
          return shared_texts_equal(x, y);
        } else if constexpr (std::is_same_v<T, element::reactive::ValueRef>) {
          return x.get() == y.get();
        } else if constexpr (std::is_same_v<T, std::unique_ptr<prop::PropValue>>) {
          // With either pointer null, the payloads are equal only if both are, and nothing is
          // dereferenced.
          if (!x || !y) return !x && !y;
          return prop_values_equal(*x, *y);
        } else if constexpr (std::is_same_v<T, std::vector<std::pair<prop::SharedText, prop::PropValue>>>) {
          if (x.size() != y.size()) return false;
          // Pairs are compared by position, so the same names and values in another order count as
          // different.
          for (std::size_t i = 0; i < x.size(); ++i) {
            if (!shared_texts_equal(x[i].first, y[i].first) || !prop_values_equal(x[i].second, y[i].second)) {
              return false;
            }
          }
          return true;
        } else {
          return x == y;
        }
      },
      a);
}

prop::PropValue same_prop_empty(const prop::PropValue& source) {
  prop::PropValue copy;
  copy.kind = source.kind;
  copy.name = source.name;
  copy.static_name = source.static_name;
  copy.sub_kind = source.sub_kind;
  return copy;
}

prop::PropValue clone_prop_value(const prop::PropValue& source) {
  prop::PropValue copy = same_prop_empty(source);
  copy.payload = clone_payload(source.payload);
  return copy;
}

bool shared_texts_equal(const prop::SharedText& a, const prop::SharedText& b) { return shared::same_name(a, b); }

bool prop_values_equal(const prop::PropValue& a, const prop::PropValue& b) {
  // The payload is compared last, so a mismatch in kind or names avoids a possibly deep recursion.
  return a.kind == b.kind && a.sub_kind == b.sub_kind && a.static_name == b.static_name &&
         shared_texts_equal(a.name, b.name) && prop_payloads_equal(a.payload, b.payload);
}

}  // namespace qel_core::commands
