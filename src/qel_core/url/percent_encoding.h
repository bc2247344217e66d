// Percent-encoding and -decoding of the URL Standard, and its percent-encode
// sets. https://url.spec.whatwg.org/#percent-encoded-bytes
//
// Everything here works on UTF-8: "percent-encode after encoding" with the
// UTF-8 encoding is the only form the runner needs, and percent-encoding a
// code point is then the same as percent-encoding each of its UTF-8 bytes.
// Every byte >= 0x80 is in every set, so the sets below only say which ASCII
// bytes they hold.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel_core::url {

// A percent-encode set as a 256-entry membership table, so that the per-byte
// test on the parser's hot path is a single load.
class PercentEncodeSet {
 public:
  constexpr bool contains(unsigned char byte) const { return table_[byte]; }

  // https://url.spec.whatwg.org/#c0-control-percent-encode-set
  // "The C0 control percent-encode set are the C0 controls and all code
  // points greater than U+007E (~)."
  static constexpr PercentEncodeSet c0_control() {
    PercentEncodeSet set;
    for (int b = 0; b < 256; ++b) set.table_[b] = b < 0x20 || b > 0x7E;
    return set;
  }
  constexpr PercentEncodeSet with(std::string_view bytes) const {
    PercentEncodeSet set = *this;
    for (char c : bytes) set.table_[static_cast<unsigned char>(c)] = true;
    return set;
  }
  constexpr PercentEncodeSet with_range(char first, char last) const {
    PercentEncodeSet set = *this;
    for (int b = static_cast<unsigned char>(first); b <= static_cast<unsigned char>(last); ++b)
      set.table_[b] = true;
    return set;
  }

 private:
  std::array<bool, 256> table_{};
};

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
inline constexpr PercentEncodeSet kC0ControlSet = PercentEncodeSet::c0_control();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr PercentEncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr PercentEncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr PercentEncodeSet kSpecialQuerySet = kQuerySet.with("'");
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr PercentEncodeSet kPathSet = kQuerySet.with("?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr PercentEncodeSet kUserinfoSet = kPathSet.with("/:;=@|").with_range('[', '^');
// https://url.spec.whatwg.org/#component-percent-encode-set
inline constexpr PercentEncodeSet kComponentSet = kUserinfoSet.with_range('$', '&').with("+,");
// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
inline constexpr PercentEncodeSet kFormUrlencodedSet = kComponentSet.with("!'()~");

// Appends `input` to `out`, each byte of `set` as "%XX" (upper-case hex).
// https://url.spec.whatwg.org/#string-percent-encode-after-encoding (UTF-8)
void percent_encode_append(std::string& out, std::string_view input, const PercentEncodeSet& set,
                           bool space_as_plus = false);

std::string percent_encode(std::string_view input, const PercentEncodeSet& set,
                           bool space_as_plus = false);

// https://url.spec.whatwg.org/#percent-decode
// Bytes in, bytes out: a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view input);
// The same after replacing each "+" with a space, as the
// application/x-www-form-urlencoded parser does.
std::string percent_decode_plus(std::string_view input);

}  // namespace qel_core::url
