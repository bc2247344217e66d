/*
 * Turns a name into initials, a status into its event word and a delay in milliseconds into a
 * timer length, without keeping any state. Initials are taken from code points rather than bytes,
 * after malformed input has been replaced. A delay ends up as no wait, a timer or no timer at all,
 * and fallback_allowed_now() weighs that against the status.
 */
#include "qel_base/avatar/model.h"

#include <array>
#include <cmath>
#include <vector>

#include "os/icu/icu.h"
#include "qel_util/utf.h"
#include "qel_util/white_space.h"

namespace qel_base::avatar {

namespace {

constexpr std::array<std::string_view, 4> kStatusNames = {"idle", "loading", "loaded", "error"};
constexpr double kLongestTimerMs = 2147483647.0;

// The scalar values of a UTF-8 text; each malformed subpart reads as one
// U+FFFD (the lossy conversion's), so the walk below reads only
// well-formed sequences.
std::vector<char32_t> scalars(std::string_view bytes) {
  const std::string text = qel_util::utf::utf8_lossy(bytes);
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes.
    size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // Skips a single byte, so the walk moves on whatever it meets and never reads past the end.
    if (length == 0 || i + length > text.size()) {
      out.push_back(qel_util::utf::kReplacementCharacter);
      ++i;
      continue;
    }
    // The mask drops the length bits. For C3 89 it is 0x1F, giving 3, and (3 << 6) | 9 is U+00C9.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

bool cased(char32_t c) {
  return os::icu::has_binary_property(c, os::icu::Property::kLowercase) ||
         os::icu::has_binary_property(c, os::icu::Property::kUppercase);
}

}  // namespace

// The names stand in the order of Status; the mask keeps the index inside the four entries.
std::string_view status_name(Status status) { return kStatusNames[static_cast<uint8_t>(status) & 3]; }

std::string initials(std::string_view name) {
  std::vector<std::vector<char32_t>> words;
  bool in_word = false;
  for (char32_t c : scalars(name)) {
    if (qel_util::white_space::is_white_space(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      if (words.size() == 2) break;  // later words do not count
      words.emplace_back();
      in_word = true;
    }
    words.back().push_back(c);
  }
  std::string out;
  if (words.empty()) return out;
  if (words.size() == 1) {
    const std::vector<char32_t>& word = words[0];
    qel_util::utf::append_utf8(out, word[0]);
    // "tom" gives "to", but "42nd" gives "4" because a digit has no case.
    if (word.size() > 1 && cased(word[0])) qel_util::utf::append_utf8(out, word[1]);
    return out;
  }
  qel_util::utf::append_utf8(out, words[0][0]);
  qel_util::utf::append_utf8(out, words[1][0]);
  return out;
}

FallbackDelay fallback_delay(double ms) {
  // Written as a negation so that NaN, for which every comparison is false, lands here with 0 and
  // negative values.
  if (!(ms > 0)) return {};
  if (ms > kLongestTimerMs) return {.timer = false};
  const double secs = std::floor(ms / 1000.0);
  const auto nanos = static_cast<uint32_t>(std::llround((ms - secs * 1000.0) * 1e6));
  // 1500.5 ms gives 1 s and 500500000 ns. Rounding can reach a full 1000000000 ns, as for
  // 999.9999999 ms, so the nanoseconds are capped just below it.
  return {.duration = qel_core::records::Duration{static_cast<uint64_t>(secs), std::min<uint32_t>(nanos, 999999999)}};
}

bool fallback_allowed_now(Status status, const FallbackDelay& delay) {
  // zero() is false when there is no timer, so an overlong delay holds the fallback back instead
  // of showing it at once.
  return status != Status::Loading || delay.zero();
}

}  // namespace qel_base::avatar
