// StyleObjectCache: the decoded form of recent plain style objects.
//
// An application that styles many elements alike hands the `style` prop a
// fresh object of the same keys and values for each. When every value of
// the object is a number, a string or null, its decoding (the declarations
// and the computed style they give) follows from the keys and values alone,
// so the context keeps the latest such decodings by a key made of them: a
// repeated object takes the kept declarations and shares the kept computed
// style instead of parsing again and making a style record of its own.
// Objects whose decoding reported a refusal, and values of other kinds
// (arrays, animated values, functions), are never kept. At most kMaxEntries
// decodings are kept; a full cache starts over empty.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "qel_core/style/computed_style.h"
#include "qel_core/style/shared_entries.h"
#include "qel_core/style/style_value.h"

namespace qel_js::protocol {

class StyleObjectCache {
 public:
  static constexpr size_t kMaxEntries = 256;

  struct Entry {
    qel_core::style::SharedEntries declarations;
    std::shared_ptr<const qel_core::style::ComputedStyle> style;
  };

  const Entry* find(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  void insert(std::string key, Entry entry) {
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.insert_or_assign(std::move(key), std::move(entry));
  }
  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace qel_js::protocol
