// A parsed URL of the URL Standard (https://url.spec.whatwg.org/), with the
// getters and setters of its API (https://url.spec.whatwg.org/#api) and its
// origin.
//
// A `Url` keeps its serialization and the positions of its components in it:
// `href()` and every getter are views into one string, and a parse makes one
// allocation, the result's. Parsing fills a per-thread URL record
// (url_record.h) and serializes it; the setters turn the URL back into a
// record, run the parser with a state override and serialize again.
//
// Input and output are UTF-8; ill-formed UTF-8 in the input is read as U+FFFD
// (as the Standard's input, a scalar value string, cannot hold it). The
// UTF-16 overloads serve the script classes.
//
// A Url is a plain value: copy it, move it, use it from any thread. Parsing
// may run on several threads at once (the scratch record is per thread).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/url/host.h"
#include "qel_core/url/url_error.h"

namespace qel_core::url {

struct UrlRecord;

// https://url.spec.whatwg.org/#concept-url-origin
// An opaque origin is same origin only with itself, and two values cannot
// tell whether they hold the same opaque origin: `same_origin` is false
// whenever one side is opaque.
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;  // the host's serialization
  HostKind host_kind = HostKind::domain;
  std::optional<std::uint16_t> port;

  // https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
  std::string serialize() const;
  // https://html.spec.whatwg.org/multipage/browsers.html#same-origin
  bool same_origin(const Origin& other) const;
};

class Url {
 public:
  // A Url is only made by parsing; there is no empty URL.
  Url() = delete;

  // https://url.spec.whatwg.org/#dom-url-href
  std::string_view href() const { return href_; }
  // The scheme without the ":".
  std::string_view scheme() const { return view(0, c_.scheme_end); }
  // https://url.spec.whatwg.org/#dom-url-protocol
  std::string_view protocol() const { return view(0, c_.scheme_end + 1); }
  std::string_view username() const { return view(c_.username_begin, c_.username_end); }
  std::string_view password() const { return view(c_.password_begin, c_.password_end); }
  // https://url.spec.whatwg.org/#dom-url-host: host and ":port".
  std::string_view host() const {
    return c_.has_host ? view(c_.host_begin, c_.port < 0 ? c_.host_end : c_.port_end) : "";
  }
  // https://url.spec.whatwg.org/#dom-url-hostname
  std::string_view hostname() const { return view(c_.host_begin, c_.host_end); }
  // https://url.spec.whatwg.org/#dom-url-port
  std::string_view port() const { return c_.port < 0 ? "" : view(c_.host_end + 1, c_.port_end); }
  std::optional<std::uint16_t> port_number() const {
    return c_.port < 0 ? std::nullopt : std::optional<std::uint16_t>(c_.port);
  }
  // https://url.spec.whatwg.org/#dom-url-pathname
  std::string_view pathname() const { return view(c_.path_begin, c_.path_end); }
  // https://url.spec.whatwg.org/#dom-url-search: "" or "?" and the query.
  std::string_view search() const {
    return c_.has_query && c_.query_end > c_.query_begin ? view(c_.query_begin - 1, c_.query_end)
                                                         : "";
  }
  // https://url.spec.whatwg.org/#dom-url-hash: "" or "#" and the fragment.
  std::string_view hash() const {
    return c_.has_fragment && href_.size() > c_.fragment_begin
               ? view(c_.fragment_begin - 1, static_cast<std::uint32_t>(href_.size()))
               : "";
  }

  // The record's components, with null told apart from empty.
  bool has_host() const { return c_.has_host; }
  // Meaningful when has_host().
  HostKind host_kind() const { return c_.host_kind; }
  bool has_opaque_path() const { return c_.opaque_path; }
  std::optional<std::string_view> query() const {
    if (!c_.has_query) return std::nullopt;
    return view(c_.query_begin, c_.query_end);
  }
  std::optional<std::string_view> fragment() const {
    if (!c_.has_fragment) return std::nullopt;
    return view(c_.fragment_begin, static_cast<std::uint32_t>(href_.size()));
  }
  // https://url.spec.whatwg.org/#is-special
  bool is_special() const { return c_.special; }
  // The serialization without the fragment
  // (https://url.spec.whatwg.org/#concept-url-serializer, exclude fragment).
  std::string_view href_without_fragment() const {
    return c_.has_fragment ? view(0, c_.fragment_begin - 1) : href();
  }

  // https://url.spec.whatwg.org/#concept-url-origin
  Origin origin() const;

  // The API setters (https://url.spec.whatwg.org/#api). They never fail:
  // a value the Standard rejects leaves the URL as it was, except for what
  // the Standard's parse had already changed before it stopped (the host
  // setter given "example.com:invalid" sets the host and keeps the port).
  // Only `set_href` reports a rejected value, as the `href` setter throws.
  std::expected<void, UrlError> set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlSerializer;
  friend void load_record(const Url& url, UrlRecord& record);

  // Positions in href_. Views of absent components are empty.
  struct Components {
    std::uint32_t scheme_end = 0;  // the ":" after the scheme
    std::uint32_t username_begin = 0, username_end = 0;
    std::uint32_t password_begin = 0, password_end = 0;
    std::uint32_t host_begin = 0, host_end = 0;
    std::uint32_t port_end = 0;  // the port is (host_end + 1, port_end)
    std::uint32_t path_begin = 0, path_end = 0;
    std::uint32_t query_begin = 0, query_end = 0;  // after the "?"
    std::uint32_t fragment_begin = 0;             // after the "#"
    std::int32_t port = -1;
    HostKind host_kind = HostKind::domain;
    bool has_host = false;
    bool opaque_path = false;
    bool has_query = false;
    bool has_fragment = false;
    bool special = false;
  };

  explicit Url(std::string href, const Components& components)
      : href_(std::move(href)), c_(components) {}

  std::string_view view(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  void replace_with(const UrlRecord& record);

  std::string href_;
  Components c_;
};

// The longest input accepted, so that every offset fits in 32 bits even when
// each byte is percent-encoded.
inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

// https://url.spec.whatwg.org/#concept-url-parser (the basic URL parser
// without a URL or state override).
std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
std::expected<Url, UrlError> parse(std::u16string_view input, const Url* base = nullptr);
// The API's parse with a base text (https://url.spec.whatwg.org/#api-url-parser):
// the base is parsed first; if it fails the whole parse fails.
std::expected<Url, UrlError> parse_with_base(std::string_view input, std::string_view base);

// The view as UTF-16, for the script classes' getters.
std::u16string to_utf16(std::string_view utf8);
// UTF-16 to UTF-8 with lone surrogates as U+FFFD (the USVString conversion).
std::string to_utf8(std::u16string_view utf16);

// Whether two URL texts have the same origin: both parse, neither origin is
// opaque, and scheme, host (a domain as text, an address by value) and port
// are equal. A text that does not parse is never of the same origin.
bool same_origin(std::string_view a, std::string_view b);

// Whether a candidate address may replace the current one: a current
// address that does not parse restricts nothing; otherwise the candidate
// must parse and be of the same origin.
bool same_origin_str(std::string_view current, std::string_view candidate);

}  // namespace qel_core::url
