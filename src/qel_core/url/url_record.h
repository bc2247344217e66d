// The URL record the parser works on (https://url.spec.whatwg.org/#concept-url).
// Internal to the module: callers hold a `Url`.
//
// The path is kept as its serialization rather than a list of strings: a
// list path is "/" followed by each segment ("" for an empty list), and no
// segment holds a "/", so "shorten" cuts at the last "/" and the segment count
// is the number of "/". This keeps the record free of per-segment
// allocations; a per-thread record keeps the capacity of its strings from one
// parse to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/url/code_points.h"
#include "qel_core/url/host.h"

namespace qel_core::url {

class Url;

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  bool has_host = false;  // null host when false
  HostKind host_kind = HostKind::domain;
  std::string host;  // the host's serialization
  std::int32_t port = -1;
  bool opaque_path = false;
  std::string path;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  void clear() {
    scheme.clear();
    username.clear();
    password.clear();
    has_host = false;
    host_kind = HostKind::domain;
    host.clear();
    port = -1;
    opaque_path = false;
    path.clear();
    has_query = false;
    query.clear();
    has_fragment = false;
    fragment.clear();
  }

  // https://url.spec.whatwg.org/#is-special
  bool is_special() const { return is_special_scheme(scheme); }
  // https://url.spec.whatwg.org/#include-credentials
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  // https://url.spec.whatwg.org/#cannot-have-a-username-password-port
  bool cannot_have_username_password_port() const {
    return !has_host || host_kind == HostKind::empty || scheme == "file";
  }
  void set_empty_host() {
    has_host = true;
    host_kind = HostKind::empty;
    host.clear();
  }

  // "path's size is 1", without counting every segment: shortening a long
  // path segment by segment stays linear.
  bool path_has_one_segment() const;
  std::string_view path_first_segment() const;
  void append_path_segment(std::string_view segment) {
    path.push_back('/');
    path.append(segment);
  }
  // https://url.spec.whatwg.org/#shorten-a-urls-path
  void shorten_path();
};

// The record's components from a parsed URL.
void load_record(const Url& url, UrlRecord& record);

// https://url.spec.whatwg.org/#concept-basic-url-parser
enum class ParserState : std::uint8_t {
  none,  // no state override
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Runs the basic URL parser on `input` into `url`. Without a state
// override, `url` must be cleared and `input` may carry leading and trailing
// C0 controls and spaces. With one, `url` holds what the Standard's parse
// changed before it returned, on failure too, as the setters expect.
std::expected<void, UrlError> basic_url_parse(std::string_view input, const Url* base,
                                              UrlRecord& url,
                                              ParserState state_override = ParserState::none);

}  // namespace qel_core::url
