/*
 * Computes registry key paths from an application identity and touches no registry itself. The
 * class id is a hash of the seeded identity with six bits overwritten to make it a GUID, and the
 * key function puts it below the class root. Nothing is stored, so a change to the seed, the hash
 * or the format gives different keys for an identity that is already registered.
 */
#include "qel_engine/notifications.h"

#include <cstdint>

#include <fmt/core.h>

namespace qel_engine::notifications {
namespace {

using u128 = unsigned __int128;

constexpr std::string_view kAppUserModelIdRoot = "Software\\Classes\\AppUserModelId\\";
constexpr std::string_view kClsidRoot = "Software\\Classes\\CLSID\\";
constexpr std::string_view kActivatorSeed = "qel.notifications:";

// FNV-1a, 128 bits: http://www.isthe.com/chongo/tech/comp/fnv/
constexpr u128 kFnvOffset = (static_cast<u128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
constexpr u128 kFnvPrime = (static_cast<u128>(0x0000000001000000ull) << 64) | 0x000000000000013Bull;

}  // namespace

u128 fnv1a_128(std::string_view bytes) {
  u128 hash = kFnvOffset;
  for (unsigned char c : bytes) {
    // The xor comes before the multiplication, as FNV-1a requires; the product wraps modulo 2^128.
    hash ^= c;
    hash *= kFnvPrime;
  }
  return hash;
}

std::string app_user_model_id_key(std::string_view identity) {
  return fmt::format("{}{}", kAppUserModelIdRoot, identity);
}

std::string activator_clsid(std::string_view identity) {
  const u128 hash = fnv1a_128(fmt::format("{}{}", kActivatorSeed, identity));
  uint64_t high = static_cast<uint64_t>(hash >> 64);
  uint64_t low = static_cast<uint64_t>(hash);
  high = (high & ~0xF000ull) | 0x4000ull;                         // version 4
  // Sets the top two bits to 10, so the fourth group opens with 8, 9, A or B.
  low = (low & ~(0x3ull << 62)) | (0x2ull << 62);                  // RFC 4122 variant
  return fmt::format("{{{:08X}-{:04X}-{:04X}-{:04X}-{:012X}}}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF,
                     low >> 48, low & 0xFFFFFFFFFFFFull);
}

std::string activator_clsid_key(std::string_view identity) {
  return fmt::format("{}{}", kClsidRoot, activator_clsid(identity));
}

}  // namespace qel_engine::notifications
