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
//
// Before the text key is made, an object is looked up by the identity of
// its entries: each key's atom, its value's kind, and a number's bits or a
// string's address. A loop hands `style` the same strings each time (its
// literals, the items of one array), so a repeated object is found without
// its strings' text being converted, copied and hashed. The identity table
// holds a reference on every atom and string of the identities it keeps,
// so no address it keys on can be given to another string or name while
// it lives; an object whose strings are other strings of the same text
// misses it, takes the text key's decoding and is then kept by its own
// identity too. A string made of pieces (a rope) has no identity: such
// objects take the text key only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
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

  // One entry of an object by its identity: the key's atom, the value's
  // tag (JS_TAG_INT and JS_TAG_FLOAT64 both as JS_TAG_FLOAT64: a number
  // decodes by its value alone), and the number's bits as a double or the
  // string's address.
  struct Piece {
    JSAtom atom;
    int32_t tag;
    uint64_t bits;
    friend bool operator==(const Piece&, const Piece&) = default;
  };
  // Pieces are compared as their bytes: two are equal exactly when their
  // members are.
  static_assert(sizeof(Piece) == 16 && std::has_unique_object_representations_v<Piece>);
  // Objects of more keys are looked up by their text key only.
  static constexpr size_t kMaxPieces = 32;
  // The identity table's slots (a power of two), in pairs: an identity is
  // kept in one of the two slots of its pair.
  static constexpr size_t kIdentitySlots = 256;

  // The hash of `count` pieces: hash_start(count), then hash_step with
  // each piece in order, as a reader that makes the pieces one by one
  // folds them in.
  static uint64_t hash_start(size_t count) { return 0x243F6A8885A308D3ull ^ count; }
  static uint64_t hash_step(uint64_t h, const Piece& p) {
    h = (h ^ (uint64_t{p.atom} | (uint64_t{static_cast<uint32_t>(p.tag)} << 32))) * 0x9E3779B97F4A7C15ull;
    h = (h ^ p.bits) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  }
  static uint64_t hash_pieces(std::span<const Piece> pieces) {
    uint64_t h = hash_start(pieces.size());
    for (const Piece& p : pieces) h = hash_step(h, p);
    return h;
  }
  // The decoding kept for an object of these pieces (hash_pieces(pieces)).
  const Entry* find_identity(std::span<const Piece> pieces, uint64_t hash) const {
    if (identities_.empty()) return nullptr;
    const size_t first = hash & (kIdentitySlots - 2);
    for (size_t i = first; i < first + 2; ++i) {
      const Identity& slot = identities_[i];
      if (slot.hash == hash && slot.pieces.size() == pieces.size() &&
          std::memcmp(slot.pieces.data(), pieces.data(), pieces.size_bytes()) == 0) {
        return &slot.entry;
      }
    }
    return nullptr;
  }
  // Keeps `entry` for objects of these pieces, in a free slot of the pair
  // or else in place of the pair's older identity; the atoms and strings
  // the pieces name are held while it is kept.
  void insert_identity(JSContext* ctx, std::span<const Piece> pieces, uint64_t hash, const Entry& entry);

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
    for (Identity& slot : identities_) release_identity(rt, slot);
    identities_.clear();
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
  struct Identity {
    uint64_t hash = 0;
    std::vector<Piece> pieces;
    Entry entry;
    // The pair's slot filled last is the one kept when the pair is full.
    bool newer = false;
  };
  static void release_identity(JSRuntime* rt, Identity& slot);

  std::unordered_map<std::string, Entry> entries_;
  std::vector<JSAtom> atoms_;
  std::vector<ShapeSet> shapes_;
  // kIdentitySlots slots once the first identity is kept.
  std::vector<Identity> identities_;
};

}  // namespace qel_js::protocol
