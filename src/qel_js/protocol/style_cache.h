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
//
// The key names the object's property keys by their atoms, so the cache
// holds a reference on each atom of a kept key: an atom whose last other
// holder goes could otherwise be given to another name while the entry
// lives. The context's teardown releases them (release).
//
// The cache also keeps the shapes that an object literal of a kept key set
// passes through ({}, {width}, {width, height}, ...), each held by an empty
// object of its own: the engine shares a shape between objects only while
// one of them lives, and each style object of a loop is garbage once its
// `style` prop is set, so every literal would otherwise build its shapes
// anew, key by key. Nothing of this is visible to the script.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <quickjs.h>

#include "qel_js/context/handles.h"

#include "qel_core/style/computed_style.h"
#include "qel_core/style/shared_entries.h"
#include "qel_core/style/style_value.h"

namespace qel_js::protocol {

class StyleObjectCache {
 public:
  static constexpr size_t kMaxEntries = 256;
  // Key sets whose shapes are kept (a full table starts over), and the
  // most keys of one set.
  static constexpr size_t kMaxShapeSets = 16;
  static constexpr size_t kMaxShapeKeys = 32;

  struct Entry {
    qel_core::style::SharedEntries declarations;
    std::shared_ptr<const qel_core::style::ComputedStyle> style;
  };

  const Entry* find(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  // Keeps `entry` under `key`, whose property keys are `atoms`.
  void insert(JSContext* ctx, std::string key, std::span<const JSAtom> atoms, Entry entry) {
    if (entries_.size() >= kMaxEntries) release_entries(JS_GetRuntime(ctx));
    auto [it, added] = entries_.insert_or_assign(std::move(key), std::move(entry));
    if (!added) return;
    for (JSAtom atom : atoms) atoms_.push_back(JS_DupAtom(ctx, atom));
  }
  size_t size() const { return entries_.size(); }

  // Keeps the shapes of a plain object literal whose keys are `atoms` in
  // this order, when `object` (the object decoded) is one; once per set.
  void keep_shapes(JSContext* ctx, JSValueConst object, std::span<const JSAtom> atoms);
  size_t shape_sets() const { return shapes_.size(); }

  // Drops every entry and kept shape, and the references they held.
  void release(JSRuntime* rt) {
    release_entries(rt);
    release_shapes();
  }

 private:
  struct ShapeSet {
    std::string keys;
    std::vector<qel_js::handles::HeldValue> holders;
  };
  void release_entries(JSRuntime* rt) {
    entries_.clear();
    for (JSAtom atom : atoms_) JS_FreeAtomRT(rt, atom);
    atoms_.clear();
  }
  void release_shapes() { shapes_.clear(); }

  std::unordered_map<std::string, Entry> entries_;
  std::vector<JSAtom> atoms_;
  std::vector<ShapeSet> shapes_;
};

}  // namespace qel_js::protocol
