// A 128-bit identity of a C++ type, made at compile time from the type's
// name: the key under which type-erased records (reactive values, native
// classes, per-runtime service states) are filed and checked. Only equality
// is used.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel_util {

struct TypeId {
  uint64_t hi = 0;
  uint64_t lo = 0;
  friend bool operator==(const TypeId&, const TypeId&) = default;
};

namespace detail {
// FNV-1a (128-bit) over the text, at compile time.
constexpr TypeId fnv1a_128(std::string_view text) {
  using u128 = unsigned __int128;
  constexpr u128 kPrime = (static_cast<u128>(0x0000000001000000ULL) << 64) | 0x000000000000013BULL;
  u128 h = (static_cast<u128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= kPrime;
  }
  return {static_cast<uint64_t>(h >> 64), static_cast<uint64_t>(h)};
}
template <class T>
constexpr std::string_view type_name() {
  return __PRETTY_FUNCTION__;
}
// A variable, so the hash is computed by the compiler and never at run time.
template <class T>
inline constexpr TypeId kTypeId = fnv1a_128(type_name<T>());
}  // namespace detail

template <class T>
constexpr TypeId type_id_of() {
  return detail::kTypeId<T>;
}

}  // namespace qel_util
