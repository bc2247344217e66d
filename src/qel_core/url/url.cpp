#include "qel_core/url/url.h"

#include <charconv>

#include "qel_core/url/code_points.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url_record.h"
#include "qel_util/utf.h"

namespace qel_core::url {

namespace {

// The record that parses and setters fill; per thread, so that its strings
// keep their capacity and a parse allocates only its result.
UrlRecord& scratch_record() {
  thread_local UrlRecord record;
  return record;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-url-serializer
// Writes the record's serialization and notes where each component lies.
class UrlSerializer {
 public:
  // Fails only when the serialization would not fit the 32-bit offsets
  // (possible when a base of gigabytes meets an input of gigabytes).
  static std::expected<Url, UrlError> serialize(const UrlRecord& url) {
    char port_text[8];
    std::size_t port_length = 0;
    if (url.port >= 0) {
      port_length = static_cast<std::size_t>(
          std::to_chars(port_text, port_text + sizeof port_text, url.port).ptr - port_text);
    }
    const bool credentials = url.has_host && url.includes_credentials();
    // "If url's host is null, url does not have an opaque path, url's path's
    // size is greater than 1, and url's path[0] is the empty string, then
    // append U+002F (/) followed by U+002E (.) to output."
    const bool dot_prefix = !url.has_host && !url.opaque_path && url.path.starts_with("//");

    std::size_t size = url.scheme.size() + 1;
    if (url.has_host) {
      size += 2 + url.host.size();
      if (credentials) size += url.username.size() + 1 + (url.password.empty() ? 0 : 1 + url.password.size());
      if (url.port >= 0) size += 1 + port_length;
    }
    if (dot_prefix) size += 2;
    size += url.path.size();
    if (url.has_query) size += 1 + url.query.size();
    if (url.has_fragment) size += 1 + url.fragment.size();
    if (size > UINT32_MAX) return std::unexpected(UrlError::input_too_long);

    std::string out;
    out.reserve(size);
    Url::Components c;
    c.special = url.is_special();
    out.append(url.scheme);
    c.scheme_end = position(out);
    out.push_back(':');
    if (url.has_host) {
      out.append("//");
      c.username_begin = position(out);
      if (credentials) {
        out.append(url.username);
        c.username_end = position(out);
        if (!url.password.empty()) {
          out.push_back(':');
          c.password_begin = position(out);
          out.append(url.password);
          c.password_end = position(out);
        } else {
          c.password_begin = c.password_end = position(out);
        }
        out.push_back('@');
      } else {
        c.username_end = c.password_begin = c.password_end = position(out);
      }
      c.has_host = true;
      c.host_kind = url.host_kind;
      c.host_begin = position(out);
      out.append(url.host);
      c.host_end = position(out);
      if (url.port >= 0) {
        out.push_back(':');
        out.append(port_text, port_length);
        c.port = url.port;
      }
      c.port_end = position(out);
    } else {
      c.username_begin = c.username_end = c.password_begin = c.password_end = c.host_begin =
          c.host_end = c.port_end = position(out);
    }
    if (dot_prefix) out.append("/.");
    c.opaque_path = url.opaque_path;
    c.path_begin = position(out);
    out.append(url.path);
    c.path_end = position(out);
    c.has_query = url.has_query;
    if (url.has_query) {
      out.push_back('?');
      c.query_begin = position(out);
      out.append(url.query);
    } else {
      c.query_begin = position(out);
    }
    c.query_end = position(out);
    c.has_fragment = url.has_fragment;
    if (url.has_fragment) out.push_back('#');
    c.fragment_begin = position(out);
    if (url.has_fragment) out.append(url.fragment);
    return Url(std::move(out), c);
  }

 private:
  static std::uint32_t position(const std::string& out) {
    return static_cast<std::uint32_t>(out.size());
  }
};

void load_record(const Url& url, UrlRecord& record) {
  record.scheme.assign(url.scheme());
  record.username.assign(url.username());
  record.password.assign(url.password());
  record.has_host = url.c_.has_host;
  record.host_kind = url.c_.host_kind;
  record.host.assign(url.hostname());
  record.port = url.c_.port;
  record.opaque_path = url.c_.opaque_path;
  record.path.assign(url.pathname());
  record.has_query = url.c_.has_query;
  record.query.assign(url.query().value_or(std::string_view{}));
  record.has_fragment = url.c_.has_fragment;
  record.fragment.assign(url.fragment().value_or(std::string_view{}));
}

void Url::replace_with(const UrlRecord& record) {
  if (auto url = UrlSerializer::serialize(record)) *this = std::move(*url);
}

std::expected<Url, UrlError> parse(std::string_view input, const Url* base) {
  UrlRecord& record = scratch_record();
  record.clear();
  if (auto ok = basic_url_parse(input, base, record); !ok) return std::unexpected(ok.error());
  return UrlSerializer::serialize(record);
}

std::expected<Url, UrlError> parse(std::u16string_view input, const Url* base) {
  // The UTF-8 form goes to a per-thread buffer, so that this entry too
  // allocates only its result once the buffer has grown.
  thread_local std::string utf8;
  utf8.clear();
  append_utf16_as_utf8(utf8, input);
  return parse(std::string_view(utf8), base);
}

std::expected<Url, UrlError> parse_with_base(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base);
  if (!parsed_base) return parsed_base;
  return parse(input, &*parsed_base);
}

std::u16string to_utf16(std::string_view utf8) { return qel_util::utf::utf8_to_utf16_lossy(utf8); }
std::string to_utf8(std::u16string_view utf16) { return qel_util::utf::utf16_to_utf8_lossy(utf16); }

// ---------------------------------------------------------------------------
// Origin

Origin Url::origin() const {
  const std::string_view s = scheme();
  // "blob": the origin of the URL in its path, when that is an http(s) URL.
  if (s == "blob") {
    auto path_url = parse(pathname());
    if (path_url && (path_url->scheme() == "http" || path_url->scheme() == "https"))
      return path_url->origin();
    return Origin{};
  }
  // "ftp", "http", "https", "ws", "wss": the tuple (scheme, host, port,
  // null). "file" and every other scheme: an opaque origin.
  if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
    Origin origin;
    origin.opaque = false;
    origin.scheme.assign(s);
    origin.host.assign(hostname());
    origin.host_kind = c_.host_kind;
    origin.port = port_number();
    return origin;
  }
  return Origin{};
}

std::string Origin::serialize() const {
  // "If origin is an opaque origin, then return "null"."
  if (opaque) return "null";
  std::string out = scheme;
  out.append("://");
  out.append(host);
  if (port) {
    out.push_back(':');
    out.append(std::to_string(*port));
  }
  return out;
}

bool Origin::same_origin(const Origin& other) const {
  if (opaque || other.opaque) return false;
  return scheme == other.scheme && host == other.host && port == other.port;
}

// ---------------------------------------------------------------------------
// The API setters. https://url.spec.whatwg.org/#api
// The Standard runs the parser on the URL itself; a state-override parse
// that fails part-way keeps what it changed before failing (for example the
// host of "example.net:abc" given to the host setter), so the record is
// written back either way.

std::expected<void, UrlError> Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  if (!parsed) return std::unexpected(parsed.error());
  *this = std::move(*parsed);
  return {};
}

namespace {

UrlRecord& record_of(const Url& url) {
  UrlRecord& record = scratch_record();
  record.clear();
  load_record(url, record);
  return record;
}

}  // namespace

// https://url.spec.whatwg.org/#dom-url-protocol
void Url::set_protocol(std::string_view value) {
  UrlRecord& record = record_of(*this);
  std::string input(value);
  input.push_back(':');
  (void)basic_url_parse(input, nullptr, record, ParserState::scheme_start);
  replace_with(record);
}

// https://url.spec.whatwg.org/#dom-url-username
void Url::set_username(std::string_view value) {
  UrlRecord& record = record_of(*this);
  // "If this's URL cannot have a username/password/port, then return."
  if (record.cannot_have_username_password_port()) return;
  // https://url.spec.whatwg.org/#set-the-username
  record.username = percent_encode(value, kUserinfoSet);
  replace_with(record);
}

// https://url.spec.whatwg.org/#dom-url-password
void Url::set_password(std::string_view value) {
  UrlRecord& record = record_of(*this);
  if (record.cannot_have_username_password_port()) return;
  // https://url.spec.whatwg.org/#set-the-password
  record.password = percent_encode(value, kUserinfoSet);
  replace_with(record);
}

// https://url.spec.whatwg.org/#dom-url-host
void Url::set_host(std::string_view value) {
  // "If this's URL has an opaque path, then return."
  if (has_opaque_path()) return;
  UrlRecord& record = record_of(*this);
  (void)basic_url_parse(value, nullptr, record, ParserState::host);
  replace_with(record);
}

// https://url.spec.whatwg.org/#dom-url-hostname
void Url::set_hostname(std::string_view value) {
  if (has_opaque_path()) return;
  UrlRecord& record = record_of(*this);
  (void)basic_url_parse(value, nullptr, record, ParserState::hostname);
  replace_with(record);
}

// https://url.spec.whatwg.org/#dom-url-port
void Url::set_port(std::string_view value) {
  UrlRecord& record = record_of(*this);
  if (record.cannot_have_username_password_port()) return;
  // "If the given value is the empty string, then set this's URL's port to
  // null." Otherwise the value is parsed with port state as state override.
  if (value.empty())
    record.port = -1;
  else
    (void)basic_url_parse(value, nullptr, record, ParserState::port);
  replace_with(record);
}

// https://url.spec.whatwg.org/#dom-url-pathname
void Url::set_pathname(std::string_view value) {
  if (has_opaque_path()) return;
  UrlRecord& record = record_of(*this);
  // "Empty this's URL's path." and parse with path start state.
  record.path.clear();
  (void)basic_url_parse(value, nullptr, record, ParserState::path_start);
  replace_with(record);
}

// https://url.spec.whatwg.org/#dom-url-search
void Url::set_search(std::string_view value) {
  UrlRecord& record = record_of(*this);
  // "If the given value is the empty string, then set url's query to null,
  // empty this's query object's list, and return." (The list belongs to the
  // script class.)
  if (value.empty()) {
    record.has_query = false;
    record.query.clear();
    replace_with(record);
    return;
  }
  // "Let input be the given value with a single leading U+003F (?) removed,
  // if any." / "Set url's query to the empty string."
  if (value.front() == '?') value.remove_prefix(1);
  record.has_query = true;
  record.query.clear();
  (void)basic_url_parse(value, nullptr, record, ParserState::query);
  replace_with(record);
}

// https://url.spec.whatwg.org/#dom-url-hash
void Url::set_hash(std::string_view value) {
  UrlRecord& record = record_of(*this);
  if (value.empty()) {
    record.has_fragment = false;
    record.fragment.clear();
    replace_with(record);
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  record.has_fragment = true;
  record.fragment.clear();
  (void)basic_url_parse(value, nullptr, record, ParserState::fragment);
  replace_with(record);
}

bool same_origin(std::string_view a, std::string_view b) {
  std::expected<Url, UrlError> first = parse(a);
  if (!first) return false;
  std::expected<Url, UrlError> second = parse(b);
  return second && first->origin().same_origin(second->origin());
}

bool same_origin_str(std::string_view current, std::string_view candidate) {
  std::expected<Url, UrlError> first = parse(current);
  if (!first) return true;
  std::expected<Url, UrlError> second = parse(candidate);
  return second && first->origin().same_origin(second->origin());
}

}  // namespace qel_core::url
