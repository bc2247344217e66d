// The point decoding of RFC 8032 section 5.1.3 for edwards25519, on
// integers modulo p = 2^255 - 19 held as four 64-bit limbs, least
// significant first. Every operation leaves its result fully reduced
// (below p), so equal numbers have equal limbs. A key is decoded once, so
// the arithmetic is plain rather than fast, and it touches no secret.
#include <array>
#include <cstdint>

#include "qel_util/crypto.h"

namespace qel_util::crypto {

namespace {

using Limbs = std::array<uint64_t, 4>;
using u128 = unsigned __int128;

constexpr Limbs kP = {0xFFFFFFFFFFFFFFEDull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull};
// (p - 5) / 8 = 2^252 - 3, (p - 1) / 4 = 2^253 - 5, p - 2.
constexpr Limbs kPMinus5Over8 = {0xFFFFFFFFFFFFFFFDull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                                 0x0FFFFFFFFFFFFFFFull};
constexpr Limbs kPMinus1Over4 = {0xFFFFFFFFFFFFFFFBull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                                 0x1FFFFFFFFFFFFFFFull};
constexpr Limbs kPMinus2 = {0xFFFFFFFFFFFFFFEBull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                            0x7FFFFFFFFFFFFFFFull};

bool at_least(const Limbs& a, const Limbs& b) {
  for (int i = 3; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return true;
}

// a - b for a >= b.
Limbs minus(const Limbs& a, const Limbs& b) {
  Limbs out{};
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 d = u128{a[i]} - b[i] - borrow;
    out[i] = static_cast<uint64_t>(d);
    borrow = static_cast<uint64_t>(d >> 64) != 0 ? 1 : 0;
  }
  return out;
}

Limbs reduced(Limbs a) {
  while (at_least(a, kP)) a = minus(a, kP);
  return a;
}

// low + high * 2^256 with high small, reduced: 2^256 = 38 (mod p).
Limbs fold(Limbs low, uint64_t high) {
  while (high != 0) {
    u128 carry = u128{high} * 38;
    high = 0;
    for (int i = 0; i < 4; ++i) {
      const u128 s = u128{low[i]} + static_cast<uint64_t>(carry);
      low[i] = static_cast<uint64_t>(s);
      carry = (carry >> 64) + (s >> 64);
    }
    high = static_cast<uint64_t>(carry);
  }
  return reduced(low);
}

Limbs add(const Limbs& a, const Limbs& b) {
  Limbs out{};
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 s = u128{a[i]} + b[i] + carry;
    out[i] = static_cast<uint64_t>(s);
    carry = s >> 64;
  }
  return fold(out, static_cast<uint64_t>(carry));
}

Limbs negate(const Limbs& a) { return reduced(minus(kP, a)); }

Limbs sub(const Limbs& a, const Limbs& b) { return add(a, negate(b)); }

Limbs mul(const Limbs& a, const Limbs& b) {
  std::array<uint64_t, 8> wide{};
  for (int i = 0; i < 4; ++i) {
    u128 carry = 0;
    for (int j = 0; j < 4; ++j) {
      const u128 t = u128{a[i]} * b[j] + wide[i + j] + carry;
      wide[i + j] = static_cast<uint64_t>(t);
      carry = t >> 64;
    }
    wide[i + 4] = static_cast<uint64_t>(carry);
  }
  // low + 38 * high, then the carry out of that folded again.
  Limbs low{};
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = u128{wide[i]} + u128{wide[i + 4]} * 38 + carry;
    low[i] = static_cast<uint64_t>(t);
    carry = t >> 64;
  }
  return fold(low, static_cast<uint64_t>(carry));
}

Limbs power(const Limbs& base, const Limbs& exponent) {
  Limbs result = {1, 0, 0, 0};
  for (int i = 255; i >= 0; --i) {
    result = mul(result, result);
    if ((exponent[i / 64] >> (i % 64)) & 1) result = mul(result, base);
  }
  return result;
}

Limbs small(uint64_t v) { return {v, 0, 0, 0}; }

// d = -121665 / 121666 and sqrt(-1) = 2^((p - 1) / 4).
const Limbs& curve_d() {
  static const Limbs d = mul(negate(small(121665)), power(small(121666), kPMinus2));
  return d;
}

const Limbs& sqrt_minus_one() {
  static const Limbs root = power(small(2), kPMinus1Over4);
  return root;
}

Limbs y_of(const Ed25519PublicKey::Bytes& bytes) {
  Limbs y{};
  for (int i = 0; i < 32; ++i) y[i / 8] |= uint64_t{bytes[i]} << (8 * (i % 8));
  y[3] &= 0x7FFFFFFFFFFFFFFFull;
  return y;
}

}  // namespace

bool is_small_order_ed25519(const Ed25519PublicKey::Bytes& bytes) {
  // Doubling on -x^2 + y^2 = 1 + d x^2 y^2 gives y' = (y^2 + x^2) /
  // (2 + x^2 - y^2), and the curve gives x^2 = (y^2 - 1) / (d y^2 + 1): the
  // y of a double depends on y alone. Neither denominator is ever 0 (d and
  // -1/d are not squares), and after three doublings y = 1 only at the
  // neutral point.
  Limbs y = y_of(bytes);
  for (int i = 0; i < 3; ++i) {
    const Limbs y2 = mul(y, y);
    const Limbs x2 = mul(sub(y2, small(1)), power(add(mul(curve_d(), y2), small(1)), kPMinus2));
    y = mul(add(y2, x2), power(sub(add(small(2), x2), y2), kPMinus2));
  }
  return y == small(1);
}

bool is_ed25519_point(const Ed25519PublicKey::Bytes& bytes) {
  // 1. y is the little-endian number with bit 255 cleared, x_0 that bit;
  //    y must be below p.
  Limbs y{};
  for (int i = 0; i < 32; ++i) y[i / 8] |= uint64_t{bytes[i]} << (8 * (i % 8));
  const bool x_0 = (y[3] >> 63) != 0;
  y[3] &= 0x7FFFFFFFFFFFFFFFull;
  if (at_least(y, kP)) return false;
  // 2. x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1; the candidate root is
  //    x = u v^3 (u v^7)^((p - 5) / 8).
  const Limbs y2 = mul(y, y);
  const Limbs u = sub(y2, small(1));
  const Limbs v = add(mul(curve_d(), y2), small(1));
  const Limbs v3 = mul(mul(v, v), v);
  const Limbs v7 = mul(mul(v3, v3), v);
  Limbs x = mul(mul(u, v3), power(mul(u, v7), kPMinus5Over8));
  // 3. v x^2 = u: x is a root; v x^2 = -u: x sqrt(-1) is; else there is none.
  const Limbs vx2 = mul(v, mul(x, x));
  if (vx2 != u) {
    if (vx2 != negate(u)) return false;
    x = mul(x, sqrt_minus_one());
  }
  // 4. x = 0 has no negative: the sign bit must then be clear.
  if (x == Limbs{} && x_0) return false;
  return true;
}

}  // namespace qel_util::crypto
