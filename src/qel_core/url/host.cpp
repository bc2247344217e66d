#include "qel_core/url/host.h"

#include <memory>
#include <optional>

#include "os/icu/icu.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_util/utf.h"

namespace qel_core::url {

namespace {

// ---------------------------------------------------------------------------
// UTS #46 through ICU.
//
// The options are the URL Standard's: CheckBidi and CheckJoiners on,
// Nontransitional processing, and UseSTD3ASCIIRules, CheckHyphens and
// VerifyDnsLength as beStrict. ICU always checks hyphens and DNS lengths, so
// with beStrict false those errors are ignored.

struct UidnaClose {
  void operator()(os::icu::Idna* idna) const { os::icu::idna_close(idna); }
};

// The UTS #46 instances are immutable once opened and ICU allows their use
// from several threads at once, so each is shared. beStrict adds
// UseSTD3ASCIIRules (and keeps the hyphen and length errors, below).
const os::icu::Idna* uts46(bool be_strict) {
  auto open = [](uint32_t extra) {
    os::icu::ErrorCode status = os::icu::kZeroError;
    os::icu::Idna* idna = os::icu::idna_open_uts46(os::icu::kIdnaCheckBidi | os::icu::kIdnaCheckContextj |
                                                         os::icu::kIdnaNontransitionalToAscii |
                                                         os::icu::kIdnaNontransitionalToUnicode | extra,
                                                     &status);
    return std::unique_ptr<os::icu::Idna, UidnaClose>(os::icu::succeeded(status) ? idna : nullptr);
  };
  static const std::unique_ptr<os::icu::Idna, UidnaClose> lenient = open(0);
  static const std::unique_ptr<os::icu::Idna, UidnaClose> strict = open(os::icu::kIdnaUseStd3Rules);
  return be_strict ? strict.get() : lenient.get();
}

// The errors CheckHyphens and VerifyDnsLength would report; with beStrict
// false the Standard turns both off.
constexpr uint32_t kHyphenAndLengthErrors =
    os::icu::kIdnaErrorEmptyLabel | os::icu::kIdnaErrorLabelTooLong | os::icu::kIdnaErrorDomainNameTooLong |
    os::icu::kIdnaErrorLeadingHyphen | os::icu::kIdnaErrorTrailingHyphen | os::icu::kIdnaErrorHyphen34;

bool uts46_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  const os::icu::Idna* idna = uts46(be_strict);
  const uint32_t ignored = be_strict ? 0 : kHyphenAndLengthErrors;
  if (idna == nullptr) return false;
  if (domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return false;
  out.resize(domain.size() * 4 + 64);
  for (;;) {
    os::icu::ErrorCode status = os::icu::kZeroError;
    uint32_t errors = 0;
    const int32_t length =
        os::icu::idna_name_to_ascii_utf8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &errors, &status);
    if (status == os::icu::kBufferOverflowError) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (os::icu::failed(status) || (errors & ~ignored) != 0) return false;
    out.resize(static_cast<std::size_t>(length));
    return true;
  }
}

// The forbidden domain code points as a table: the test runs on every byte
// of every domain.
constexpr auto kForbiddenDomain = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 128; ++b) table[b] = is_forbidden_domain_code_point(static_cast<char>(b));
  return table;
}();

constexpr auto kAsciiLower = [] {
  std::array<char, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = ascii_lower(static_cast<char>(b));
  return table;
}();

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// https://url.spec.whatwg.org/#ipv4-number-parser
// The value saturates above 2^32, which fails every later range check.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  constexpr uint64_t kSaturated = uint64_t{1} << 40;
  uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::expected<HostKind, UrlError> parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input)
    if (is_forbidden_host_code_point(c)) return std::unexpected(UrlError::host_invalid_code_point);
  out.clear();
  percent_encode_append(out, input, kC0ControlSet);
  return HostKind::opaque;
}

}  // namespace

std::expected<void, UrlError> domain_to_ascii(std::string_view domain, bool be_strict,
                                              std::string& out) {
  // The test data this module is checked against (the web-platform-tests
  // URL data in testdata/) expect every ASCII domain, "xn--" labels
  // included, to come out ASCII-lower-cased without Punycode validation:
  // "xn--a" stays "xn--a", while "xn--a.ß" fails in UTS #46. With beStrict
  // false and UseSTD3ASCIIRules off, UTS #46 maps ASCII only by lower-casing
  // it, so this is also the fast path.
  bool forbidden = false;
  if (!be_strict && is_ascii(domain)) {
    out.assign(domain);
    for (char& c : out) {
      forbidden |= kForbiddenDomain[static_cast<unsigned char>(c)];
      c = kAsciiLower[static_cast<unsigned char>(c)];
    }
  } else if (!uts46_to_ascii(domain, be_strict, out)) {
    return std::unexpected(UrlError::domain_to_ascii);
  } else {
    for (char c : out) forbidden |= kForbiddenDomain[static_cast<unsigned char>(c)];
  }
  // "If result is the empty string, domain-to-ASCII validation error, return
  // failure."
  if (out.empty()) return std::unexpected(UrlError::domain_to_ascii);
  // "If result contains a forbidden domain code point,
  // domain-invalid-code-point validation error, return failure."
  if (forbidden) return std::unexpected(UrlError::domain_invalid_code_point);
  return {};
}

std::expected<HostKind, UrlError> parse_host(std::string_view input, bool is_opaque,
                                             std::string& out) {
  // 1. "If input starts with U+005B ([), then: If input does not end with
  // U+005D (]), IPv6-unclosed validation error, return failure. Return the
  // result of IPv6 parsing input with its leading U+005B ([) and trailing
  // U+005D (]) removed."
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2)
      return std::unexpected(UrlError::ipv6_unclosed);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    out.clear();
    out.push_back('[');
    serialize_ipv6(*address, out);
    out.push_back(']');
    return HostKind::ipv6;
  }
  // 2. "If isOpaque is true, then return the result of opaque-host parsing
  // input."
  if (is_opaque) return parse_opaque_host(input, out);

  // 4. "Let domain be the result of running UTF-8 decode without BOM on the
  // percent-decoding of input."
  std::string decoded_storage;
  std::string_view domain = input;
  bool ascii = true;
  bool escaped = false;
  for (char c : input) {
    ascii &= static_cast<unsigned char>(c) < 0x80;
    escaped |= c == '%';
  }
  if (escaped) {
    decoded_storage = percent_decode(input);
    domain = decoded_storage;
    ascii = is_ascii(domain);
  }
  if (!ascii && !qel_util::utf::is_valid_utf8(domain)) {
    decoded_storage = qel_util::utf::utf8_lossy(domain);
    domain = decoded_storage;
  }
  // 5. "Let asciiDomain be the result of running domain to ASCII with domain
  // and false."
  if (auto ok = domain_to_ascii(domain, false, out); !ok) return std::unexpected(ok.error());
  // 7. "If asciiDomain ends in a number, then return the result of IPv4
  // parsing asciiDomain."
  if (ends_in_a_number(out)) {
    auto address = parse_ipv4(out);
    if (!address) return std::unexpected(address.error());
    out.clear();
    serialize_ipv4(*address, out);
    return HostKind::ipv4;
  }
  return HostKind::domain;
}

bool ends_in_a_number(std::string_view input) {
  // 1. "Let parts be the result of strictly splitting input on U+002E (.)."
  // 2. "If the last item in parts is the empty string, then: If parts's size
  // is 1, return false. Remove the last item from parts."
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;
  }
  // A number ends in a digit (or is "0x"); most domains end in a letter
  // that is not a hexadecimal digit.
  const char end = input.back();
  if (!is_ascii_hex_digit(end) && end != 'x' && end != 'X') return false;
  // 3. "Let last be the last item in parts."
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // 4. "If last is non-empty and contains only ASCII digits, then return
  // true."
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  // 5. "If parsing last as an IPv4 number does not return failure, then
  // return true."
  return parse_ipv4_number(last).has_value();
}

std::expected<uint32_t, UrlError> parse_ipv4(std::string_view input) {
  // 1-2. Split on "."; a single trailing empty part is dropped.
  std::array<uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // 3. "If parts's size is greater than 4, IPv4-too-many-parts validation
    // error, return failure."
    if (count == 4) return std::unexpected(UrlError::ipv4_too_many_parts);
    // 5.1-2. "If result is failure, IPv4-non-numeric-part validation error,
    // return failure."
    auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected(UrlError::ipv4_non_numeric_part);
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // 7. "If any but the last item in numbers is greater than 255, then return
  // failure."
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::unexpected(UrlError::ipv4_out_of_range_part);
  // 8. "If the last item in numbers is greater than or equal to
  // 256^(5 − numbers's size), then return failure."
  const uint64_t limit = uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::unexpected(UrlError::ipv4_out_of_range_part);
  // 9-12.
  uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  // 5. "If c is U+003A (:), then: If remaining does not start with U+003A
  // (:), IPv6-invalid-compression validation error, return failure."
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::unexpected(UrlError::ipv6_invalid_compression);
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. "While c is not the EOF code point:"
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::unexpected(UrlError::ipv6_too_many_pieces);
    if (at(pointer) == ':') {
      if (compress) return std::unexpected(UrlError::ipv6_multiple_compression);
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(static_cast<char>(at(pointer)))) {
      value = value * 0x10 + hex_value(static_cast<char>(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::unexpected(UrlError::ipv4_in_ipv6_invalid_code_point);
      pointer -= length;
      if (piece_index > 6) return std::unexpected(UrlError::ipv4_in_ipv6_too_many_pieces);
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4)
            ++pointer;
          else
            return std::unexpected(UrlError::ipv4_in_ipv6_invalid_code_point);
        }
        if (at(pointer) == -1 || !is_ascii_digit(static_cast<char>(at(pointer))))
          return std::unexpected(UrlError::ipv4_in_ipv6_invalid_code_point);
        while (at(pointer) != -1 && is_ascii_digit(static_cast<char>(at(pointer)))) {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::unexpected(UrlError::ipv4_in_ipv6_invalid_code_point);
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::unexpected(UrlError::ipv4_in_ipv6_out_of_range_part);
          ++pointer;
        }
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::unexpected(UrlError::ipv4_in_ipv6_too_few_parts);
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1) return std::unexpected(UrlError::ipv6_invalid_code_point);
    } else if (at(pointer) != -1) {
      return std::unexpected(UrlError::ipv6_invalid_code_point);
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  // 7. "If compress is non-null, then: ..." move the pieces after the
  // compression to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. "Otherwise, if compress is null and pieceIndex is not 8,
    // IPv6-too-few-pieces validation error, return failure."
    return std::unexpected(UrlError::ipv6_too_few_pieces);
  }
  return address;
}

void serialize_ipv4(uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    const unsigned part = (address >> (8 * i)) & 0xFF;
    if (part >= 100) out.push_back(static_cast<char>('0' + part / 100));
    if (part >= 10) out.push_back(static_cast<char>('0' + part / 10 % 10));
    out.push_back(static_cast<char>('0' + part % 10));
    if (i != 0) out.push_back('.');
  }
}

void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  // 2. "Let compress be an index to the first IPv6 piece in the first
  // longest sequences of address's IPv6 pieces that are 0." Sequences of
  // one piece are not compressed.
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  bool ignore0 = false;
  constexpr char kLowerHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    // The shortest lower-case hexadecimal form.
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kLowerHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

}  // namespace qel_core::url
