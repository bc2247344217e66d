// SharedEntries: an entry list that copies share. A style object decoded
// once is kept by the script side and handed to every element that sets an
// equal object; each of them holds the same list instead of a copy of its
// declarations. A change copies the list first when another holder shares it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>

#include "qel_core/style/style_value.h"

namespace qel_core::style {

class SharedEntries {
 public:
  SharedEntries() = default;
  // An empty list holds nothing.
  SharedEntries(StyleEntries entries)  // NOLINT(google-explicit-constructor): a list is its entries
      : list_(entries.empty() ? nullptr : std::make_shared<StyleEntries>(std::move(entries))) {}
  SharedEntries(std::initializer_list<StyleValue> entries) : SharedEntries(StyleEntries(entries)) {}

  const StyleEntries& entries() const { return list_ ? *list_ : empty_list(); }
  operator const StyleEntries&() const { return entries(); }  // NOLINT(google-explicit-constructor)

  StyleEntries::const_iterator begin() const { return entries().begin(); }
  StyleEntries::const_iterator end() const { return entries().end(); }
  const StyleValue* data() const { return entries().data(); }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return !list_ || list_->empty(); }
  const StyleValue& operator[](std::size_t i) const { return (*list_)[i]; }

  // The list for changing: a list another holder shares is copied first.
  StyleEntries& edit() {
    if (!list_) {
      list_ = std::make_shared<StyleEntries>();
    } else if (list_.use_count() > 1) {
      list_ = std::make_shared<StyleEntries>(*list_);
    }
    return *list_;
  }
  void push_back(StyleValue value) { edit().push_back(std::move(value)); }
  void clear() { list_.reset(); }

  // Both hold the same list (or both hold none): equal without comparing.
  bool shares(const SharedEntries& other) const { return list_ == other.list_; }

 private:
  static const StyleEntries& empty_list() {
    static const StyleEntries kEmpty;
    return kEmpty;
  }

  std::shared_ptr<StyleEntries> list_;
};

}  // namespace qel_core::style
