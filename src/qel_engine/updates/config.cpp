/*
 * Turns the bytes of an updater configuration record into a checked Config, or into an UpdateError
 * whose text names what is wrong. Work runs in two stages from parse_config: read_config walks the
 * text once with a RecordReader and fills the struct field by field, then check applies the rules
 * that span fields, such as which feeds need a public key. Reader failures travel up as Result
 * errors, while the checking helpers return an optional text in which empty means no fault. The
 * helpers for quoting, versions, keys, loopback hosts, feed addresses and names sit outside the
 * unnamed namespaces, so they have external linkage. No state is kept between calls.
 */
#include "qel_engine/updates/config.h"

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "os/icu/icu.h"
#include "qel_core/url/url.h"
#include "qel_package/trust/keys.h"
#include "qel_package/trust/record_texts.h"
#include "qel_util/base64.h"
#include "qel_util/record_reader.h"
#include "qel_util/white_space.h"

namespace qel_engine::updates {
namespace {

using qel_util::Result;
using qel_util::record::RecordReader;
using Next = RecordReader::Next;

// The position of a name here is the index handed to the switch in read_packages and the bit
// number in its optional_fields mask, so the table, the switch and the mask must change together.
constexpr std::string_view kPackagesFields[] = {"roots", "source", "allowHttp", "maxSize"};
// Tied by position to the switch in read_config_field and to the kOptional mask: "build" is entry
// 3, so it is case 3 and bit 3. Inserting a name in the middle shifts all that follow.
constexpr std::string_view kConfigFields[] = {"id",       "name",   "version",   "build",     "url",     "github",
                                              "channels", "source", "allowHttp", "publicKey", "packages"};
// Starts with a space because it is appended directly after the quoted name.
constexpr std::string_view kNameRule = R"( is not a name (letters, digits, "-", "_", "."))";

// An explicit null gives an empty optional and counts as success, so a caller cannot tell it from
// a field that was left out. The outer Result carries read errors only.
Result<std::optional<std::string>> read_opt_string(RecordReader& reader) {
  if (reader.peek() == Next::Null) {
    if (auto r = reader.read_null("a string"); !r) return std::unexpected(r.error());
    return std::optional<std::string>();
  }
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::string unknown_source(std::string_view text) {
  return fmt::format("unknown variant `{}`, expected `runtime`", text);
}

// "runtime", or the one-key object {"runtime": null}; null is absent.
Result<std::optional<FeedSource>> read_source(RecordReader& reader) {
  // The kind of the next value is looked at without consuming it, so that each accepted form gets
  // its own read call.
  const Next next = reader.peek();
  if (next == Next::Null) {
    if (auto r = reader.read_null("enum FeedSource"); !r) return std::unexpected(r.error());
    return std::optional<FeedSource>();
  }
  if (next == Next::String) {
    auto text = reader.read_string("enum FeedSource");
    if (!text) return std::unexpected(text.error());
    if (*text != "runtime") return std::unexpected(reader.error(unknown_source(*text)));
    return std::optional<FeedSource>(FeedSource::Runtime);
  }
  if (next != Next::Object) return std::unexpected(reader.invalid_type("enum FeedSource"));
  if (auto r = reader.begin_object("enum FeedSource"); !r) return std::unexpected(r.error());
  auto key = reader.next_key();
  if (!key) return std::unexpected(key.error());
  // No key means the object was empty, and {} names no variant.
  if (!*key) return std::unexpected(reader.error("invalid type: map, expected enum FeedSource"));
  if (**key != "runtime") return std::unexpected(reader.error(unknown_source(**key)));
  if (auto r = reader.read_null("unit variant"); !r) return std::unexpected(r.error());
  // A second call must find the end of the object. This refuses {"runtime": null, "x": null} and
  // also moves the reader past the closing brace, so that the caller goes on with the next field.
  auto end = reader.next_key();
  if (!end) return std::unexpected(end.error());
  if (*end) return std::unexpected(reader.error("invalid type: map, expected enum FeedSource"));
  return std::optional<FeedSource>(FeedSource::Runtime);
}

// An empty array is read without complaint here; check is what refuses it later.
Result<std::vector<std::string>> read_roots(RecordReader& reader) {
  if (auto r = reader.begin_array("a sequence"); !r) return std::unexpected(r.error());
  std::vector<std::string> roots;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto root = reader.read_string("a string");
    if (!root) return std::unexpected(root.error());
    roots.push_back(std::move(*root));
  }
  return roots;
}

Result<std::optional<Packages>> read_packages(RecordReader& reader) {
  if (reader.peek() == Next::Null) {
    if (auto r = reader.read_null("struct Packages"); !r) return std::unexpected(r.error());
    return std::optional<Packages>();
  }
  Packages packages;
  // Bit n of optional_fields stands for entry n of the field table. In 0b1110 bit 0 is clear, so
  // "roots" must be present, while the other three may be missing. Unlike the outer record, this
  // one is read with refuse_other_keys set.
  auto read = qel_util::record::read_record(
      reader, "struct Packages", kPackagesFields, {.refuse_other_keys = true, .optional_fields = 0b1110},
      [&](RecordReader& r, size_t index) -> Result<void> {
        switch (index) {
          case 0: {
            auto roots = read_roots(r);
            if (!roots) return std::unexpected(roots.error());
            packages.roots = std::move(*roots);
            return {};
          }
          case 1: {
            auto source = read_source(r);
            if (!source) return std::unexpected(source.error());
            packages.source = *source;
            return {};
          }
          case 2: {
            auto flag = r.read_bool("a boolean");
            if (!flag) return std::unexpected(flag.error());
            packages.allow_http = *flag;
            return {};
          }
          // Index 3, "maxSize", lands here. A field added to the table without a case of its own
          // would be read as this size.
          default: {
            auto size = r.read_u64("u64");
            if (!size) return std::unexpected(size.error());
            packages.max_size = *size;
            return {};
          }
        }
      });
  if (!read) return std::unexpected(read.error());
  return std::optional<Packages>(std::move(packages));
}

// A later value of a name replaces the earlier one.
Result<std::map<std::string, std::string>> read_channels(RecordReader& reader) {
  if (auto r = reader.begin_object("a map"); !r) return std::unexpected(r.error());
  std::map<std::string, std::string> channels;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    // The end of the object ends the loop; an empty object gives an empty map, which check
    // accepts.
    if (!*key) break;
    auto address = reader.read_string("a string");
    if (!address) return std::unexpected(address.error());
    channels.insert_or_assign(std::move(**key), std::move(*address));
  }
  return channels;
}

// Called back by read_record for a field it has met, with the reader standing at that field's
// value. Each case has to consume exactly that value, or the reader would be out of step for the
// next key.
Result<void> read_config_field(RecordReader& reader, size_t index, Config& config) {
  // Shared by the four text fields that may be null. On a read error the field is left untouched.
  auto set_text = [&](std::optional<std::string>& field) -> Result<void> {
    auto text = read_opt_string(reader);
    if (!text) return std::unexpected(text.error());
    field = std::move(*text);
    return {};
  };
  switch (index) {
    case 0:
    case 2: {
      auto text = reader.read_string("a string");
      if (!text) return std::unexpected(text.error());
      (index == 0 ? config.id : config.version) = std::move(*text);
      return {};
    }
    case 1: return set_text(config.name);
    case 3: {
      // A null is consumed and leaves config.build as it was, the same outcome as leaving the
      // field out.
      if (reader.peek() == Next::Null) return reader.read_null("u64");
      auto build = reader.read_u64("u64");
      if (!build) return std::unexpected(build.error());
      config.build = *build;
      return {};
    }
    case 4: return set_text(config.url);
    case 5: return set_text(config.github);
    case 6: {
      auto channels = read_channels(reader);
      if (!channels) return std::unexpected(channels.error());
      config.channels = std::move(*channels);
      return {};
    }
    case 7: {
      auto source = read_source(reader);
      if (!source) return std::unexpected(source.error());
      config.source = *source;
      return {};
    }
    case 8: {
      auto flag = reader.read_bool("a boolean");
      if (!flag) return std::unexpected(flag.error());
      config.allow_http = *flag;
      return {};
    }
    case 9: return set_text(config.public_key);
    default: {
      auto packages = read_packages(reader);
      if (!packages) return std::unexpected(packages.error());
      config.packages = std::move(*packages);
      return {};
    }
  }
}

Result<Config> read_config(std::string_view text) {
  // The file nests to 128 levels, counted from its outermost object, as the
  // package's own records do.
  RecordReader reader(text, qel_package::trust::record_texts::kNestingLimit);
  Config config;
  // Everything but `id` and `version` may be left out.
  constexpr uint32_t kOptional = 0b11111111010;
  auto read = qel_util::record::read_record(
      reader, "struct Config", kConfigFields, {.refuse_other_keys = false, .optional_fields = kOptional},
      [&](RecordReader& r, size_t index) { return read_config_field(r, index, config); });
  if (!read) return std::unexpected(read.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return config;
}

// A numeric identifier: digits, without a leading zero unless it is "0".
std::optional<std::string> number_fault(std::string_view part, std::string_view what) {
  // Reached for a text such as "1..3", where nothing stands between the dots.
  if (part.empty()) return fmt::format("empty {} number", what);
  for (char c : part)
    if (c < '0' || c > '9') return fmt::format("unexpected character {} in {} number", quoted_form({&c, 1}), what);
  if (part.size() > 1 && part[0] == '0') return fmt::format("invalid leading zero in {} number", what);
  // The number is compared as text, so no overflow can happen. For two digit strings of equal
  // length, text order is numeric order, and the leading zero test above makes length meaningful:
  // 18446744073709551615 passes, 18446744073709551616 does not.
  if (part.size() > 20 || (part.size() == 20 && part > "18446744073709551615"))
    return fmt::format("value of {} number exceeds u64::MAX", what);
  return std::nullopt;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones in a
// pre-release have no leading zero.
std::optional<std::string> identifiers_fault(std::string_view part, std::string_view what, bool numbers_strict) {
  size_t start = 0;
  for (;;) {
    // After a trailing dot, as in "rc.", start equals the length; substr then gives an empty view,
    // which is reported as an empty segment.
    const size_t dot = part.find('.', start);
    const std::string_view id = part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return fmt::format("empty identifier segment in {}", what);
    bool numeric = true;
    for (char c : id) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return fmt::format("unexpected character {} in {}", quoted_form({&c, 1}), what);
      if (c < '0' || c > '9') numeric = false;
    }
    // With numbers_strict "rc.01" is refused, but "rc.0a" passes because the letter makes the
    // identifier non-numeric. Build metadata is checked without it, so "+01" is accepted.
    if (numbers_strict && numeric && id.size() > 1 && id[0] == '0')
      return fmt::format("invalid leading zero in {} identifier", what);
    if (dot == std::string_view::npos) return std::nullopt;
    start = dot + 1;
  }
}

}  // namespace

std::string UpdateError::display() const {
  // This starting value is what Kind::Other keeps.
  std::string_view prefix = "update: ";
  switch (kind) {
    case Kind::Configuration: prefix = "update configuration: "; break;
    case Kind::Manifest: prefix = "update manifest: "; break;
    case Kind::Download: prefix = "update download: "; break;
    case Kind::Install: prefix = "update install: "; break;
    case Kind::Other: break;
  }
  return std::string(prefix) + text;
}

// Makes text from the configuration printable inside an error message: quotes, backslashes,
// control characters and ill-formed bytes come out as escapes, other characters unchanged.
std::string quoted_form(std::string_view text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    // U8_NEXT moves at past the whole character, so the start is kept to copy the original bytes
    // below.
    const int32_t start = at;
    // Signed: an ill-formed sequence reads as a negative code point.
    int32_t c = 0;
    U8_NEXT(bytes, at, length, c);
    // Inside this switch, continue goes on with the while loop, so a character with a short escape
    // skips the category tests.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c < 0) {
      out += "\\u{fffd}";
      continue;
    }
    const int8_t category = os::icu::char_type(c);
    const bool control =
        os::icu::category_mask(category) & (os::icu::kCategoryControlMask | os::icu::kCategorySeparatorMask);
    if ((control && c != ' ') || os::icu::has_binary_property(c, os::icu::Property::kGraphemeExtend)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
    }
  }
  out += '"';
  return out;
}

// Returns the first fault found, or nothing for a valid version. "1.2.3-rc.1+b-7" is split into
// core "1.2.3", pre-release "rc.1" and build "b-7".
std::optional<std::string> semver_fault(std::string_view text) {
  if (text.empty()) return std::string("empty string, expected a semver version");
  std::string_view core = text;
  // Optional views keep "no suffix" apart from "empty suffix": "1.2.3-" sets pre to an empty view,
  // which is then reported as an empty segment.
  std::optional<std::string_view> pre, build;
  // The plus sign must be cut off before the dash is looked for, since build metadata may contain
  // dashes. In "1.2.3+b-7" the other order would take "7" for a pre-release.
  if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
  }
  if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
  }
  constexpr std::string_view kParts[] = {"major", "minor", "patch"};
  size_t start = 0;
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = core.find('.', start);
    const bool last = i == 2;
    if (!last && dot == std::string_view::npos) {
      // A missing dot means the following part is absent, hence i + 1: "1.2" stops at i = 1 and
      // names the patch number. The index stays in range because the last part never gets here.
      return fmt::format("unexpected end of input while parsing {} version number", kParts[i + 1]);
    }
    const std::string_view part = last ? core.substr(start) : core.substr(start, dot - start);
    if (last && part.find('.') != std::string_view::npos) return std::string("unexpected character '.' after patch version number");
    if (auto fault = number_fault(part, kParts[i])) return fault;
    start = dot + 1;
  }
  if (pre) {
    if (auto fault = identifiers_fault(*pre, "pre-release", true)) return fault;
  }
  if (build) {
    if (auto fault = identifiers_fault(*build, "build metadata", false)) return fault;
  }
  return std::nullopt;
}

std::expected<std::array<uint8_t, 32>, std::string> decode_key32(std::string_view text, std::string_view what) {
  const std::string failure = fmt::format("{}: expected 32 bytes of base64", what);
  auto decoded = qel_util::base64::decode_strict(qel_util::white_space::trim(text));
  // White space around the key, such as a final newline, is trimmed first. The size test also
  // guards the copy below, which would otherwise run past the array for longer input.
  if (!decoded || decoded->size() != 32) return std::unexpected(failure);
  std::array<uint8_t, 32> key{};
  std::copy(decoded->begin(), decoded->end(), key.begin());
  return key;
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

std::optional<std::string> check_feed_url(std::string_view text) {
  if (text.starts_with("https://")) return std::nullopt;
  // The host is the parsed one: a text that only begins like a loopback
  // address ("http://localhost:80@example.com/") names another host.
  if (text.starts_with("http://")) {
    if (const auto url = qel_core::url::parse(text); url && is_loopback_host(url->hostname())) return std::nullopt;
  }
  return quoted_form(text) + " is not an https:// URL";
}

bool is_name(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

namespace {

// Returns the first fault only, so the order of the tests decides which message a configuration
// with several faults gets.
std::optional<std::string> check(const Config& c) {
  if (auto fault = semver_fault(c.version)) return fmt::format("version {}: {}", quoted_form(c.version), *fault);
  // An absent source compares unequal to Runtime, so leaving the field out means the feed is not a
  // runtime one.
  const bool runtime = c.source == FeedSource::Runtime;
  if (runtime && !c.public_key) return std::string("source: a runtime feed needs publicKey (`qel keygen`'s .pub), as url does");
  if (!runtime && c.allow_http) {
    return std::string(R"(allowHttp: only feeds the app names at run time ("source": "runtime") may be plain HTTP)");
  }
  if (c.github && c.url) return std::string("set one of github and url");
  if (c.url) {
    if (auto fault = check_feed_url(*c.url)) return fault;
    if (!c.public_key) {
      return std::string(
          "url: a custom host needs publicKey (`qel keygen`'s .pub): whoever controls the host would otherwise "
          "control what the app runs");
    }
  } else if (c.github) {
    // Exactly one slash with a valid name on each side. "a/b/c" fails on the second slash and
    // "/repo" on the empty owner. The npos test has to come first, since the later terms use the
    // slash position.
    const size_t slash = c.github->find('/');
    const bool two = slash != std::string::npos && c.github->find('/', slash + 1) == std::string::npos &&
                     is_name(std::string_view(*c.github).substr(0, slash)) &&
                     is_name(std::string_view(*c.github).substr(slash + 1));
    if (!two) return R"(github: expected "owner/repo", got )" + quoted_form(*c.github);
  } else if (!runtime && !(c.packages && c.packages->source == FeedSource::Runtime)) {
    // With neither address set, a runtime source is enough, be it the application's own or that of
    // packages.
    return std::string("set one of github and url");
  }
  // The map is walked in name order, so of several faulty channels the one sorting first is
  // reported. The name is tested before the address because the address message prints it
  // unquoted.
  for (const auto& [name, address] : c.channels) {
    if (!is_name(name)) return "channels: " + quoted_form(name) + std::string(kNameRule);
    if (auto fault = check_feed_url(address)) return fmt::format("channels.{}: {}", name, *fault);
  }
  if (!c.channels.empty() && !c.public_key) return std::string("channels: they need publicKey (`qel keygen`'s .pub), as url does");
  if (c.public_key) {
    // Length and encoding are tested first to give a specific message; a key of the right size
    // that still does not parse gets the general one below.
    if (auto key = decode_key32(*c.public_key, "publicKey"); !key) return key.error();
    if (!qel_package::trust::parse_public_key(*c.public_key)) return std::string("publicKey: signature error");
  }
  if (!c.packages) return std::nullopt;
  const Packages& p = *c.packages;
  const bool packages_runtime = p.source == FeedSource::Runtime;
  // packages has no public key field of its own, so its runtime feed depends on the outer
  // publicKey.
  if (packages_runtime && !c.public_key) {
    return std::string("packages.source: a runtime feed needs publicKey (`qel keygen`'s .pub), as url does");
  }
  if (!packages_runtime && p.allow_http) {
    return std::string(
        R"(packages.allowHttp: only feeds the app names at run time ("source": "runtime") may be plain HTTP)");
  }
  // The reader only ensures that the field is present; "roots": [] gets as far as this test.
  if (p.roots.empty()) return std::string("packages.roots: name at least one root key (`qel keygen`'s root.pub)");
  for (const std::string& root : p.roots) {
    if (auto key = decode_key32(root, "packages.roots"); !key) return key.error();
  }
  return std::nullopt;
}

}  // namespace

std::expected<Config, UpdateError> parse_config(std::span<const uint8_t> bytes) {
  // A view of the caller's bytes, not a copy, so they must stay alive during the call.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto config = read_config(text);
  if (!config) return std::unexpected(UpdateError{UpdateError::Kind::Configuration, config.error().message});
  // Runs only on a fully read record, so check can rely on the required fields having been read.
  // Both stages report the same kind of error.
  if (auto fault = check(*config)) return std::unexpected(UpdateError{UpdateError::Kind::Configuration, *fault});
  return std::move(*config);
}

}  // namespace qel_engine::updates
