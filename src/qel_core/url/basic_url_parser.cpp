// The basic URL parser's state machine.
// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// It walks UTF-8 bytes instead of code points: every decision the states take
// tests ASCII code points only, and percent-encoding a code point is
// percent-encoding its UTF-8 bytes, so both give the same URL.
#include <cstddef>

#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url.h"
#include "qel_core/url/url_record.h"
#include "qel_util/utf.h"

namespace qel_core::url {

bool UrlRecord::path_has_one_segment() const {
  return !path.empty() && path.find('/', 1) == std::string::npos;
}

namespace {

// The first segment of a list path kept serialized ("/a/b" gives "a").
std::string_view first_segment_of(std::string_view path) {
  if (path.empty()) return {};
  const std::size_t next = path.find('/', 1);
  return path.substr(1, next == std::string_view::npos ? next : next - 1);
}

}  // namespace

std::string_view UrlRecord::path_first_segment() const { return first_segment_of(path); }

void UrlRecord::shorten_path() {
  // 2. "If url's scheme is "file", path's size is 1, and path[0] is a
  // normalized Windows drive letter, then return."
  if (scheme == "file" && path_has_one_segment() &&
      is_normalized_windows_drive_letter(path_first_segment()))
    return;
  // 3. "Remove path's last item, if any."
  const std::size_t last = path.rfind('/');
  if (last != std::string::npos) path.resize(last);
}

namespace {

constexpr int kEof = -1;

constexpr ByteSet kSchemeBytes(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
// The bytes that end a run in the authority and host states, for special
// URLs (with the backslash) and the others.
constexpr ByteSet kAuthorityStopSpecial("@/?#\\");
constexpr ByteSet kAuthorityStop("@/?#");
constexpr ByteSet kHostStopSpecial(":/?#[]\\");
constexpr ByteSet kHostStop(":/?#[]");
constexpr ByteSet kPathStopSpecial("/\\?#");
constexpr ByteSet kPathStop("/?#");
constexpr ByteSet kPathStopSpecialOverride("/\\");
constexpr ByteSet kPathStopOverride("/");
constexpr ByteSet kOpaquePathStop("?# ");
constexpr ByteSet kQueryStop("#");
constexpr ByteSet kNoStop("");

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  auto dot_at = [&](std::size_t& i) {
    if (i < s.size() && s[i] == '.') {
      ++i;
      return true;
    }
    if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' &&
        (s[i + 2] == 'e' || s[i + 2] == 'E')) {
      i += 3;
      return true;
    }
    return false;
  };
  if (s.size() < 2 || s.size() > 6) return false;
  std::size_t i = 0;
  return dot_at(i) && dot_at(i) && i == s.size();
}

// The base URL as the parser reads it.
void copy_base_host(const Url& base, UrlRecord& url) {
  url.has_host = base.has_host();
  url.host_kind = base.host_kind();
  url.host.assign(base.hostname());
}
void copy_base_credentials_host_port(const Url& base, UrlRecord& url) {
  url.username.assign(base.username());
  url.password.assign(base.password());
  copy_base_host(base, url);
  url.port = base.port_number() ? *base.port_number() : -1;
}
void copy_base_query(const Url& base, UrlRecord& url) {
  const auto query = base.query();
  url.has_query = query.has_value();
  url.query.assign(query.value_or(std::string_view{}));
}

class BasicUrlParser {
 public:
  BasicUrlParser(std::string_view input, const Url* base, UrlRecord& url, ParserState override,
                 std::string& buffer, std::string& host_scratch)
      : input_(input),
        base_(base),
        url_(url),
        override_(override),
        buffer_(buffer),
        host_scratch_(host_scratch) {
    buffer_.clear();
    special_ = url_.is_special();
  }

  std::expected<void, UrlError> run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // "remaining": the bytes after the pointer.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view{};
  }
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here <= input_.size() ? input_.substr(here) : std::string_view{};
  }
  bool has_override() const { return override_ != ParserState::none; }
  // "Set url's query to the empty string and state to query state."
  void begin_query() {
    url_.has_query = true;
    url_.query.clear();
    state_ = ParserState::query;
  }
  // "Set url's fragment to the empty string and state to fragment state."
  void begin_fragment() {
    url_.has_fragment = true;
    url_.fragment.clear();
    state_ = ParserState::fragment;
  }

  void set_scheme(std::string_view scheme) {
    url_.scheme.assign(scheme);
    special_ = is_special_scheme(url_.scheme);
  }
  // Appends the run of bytes from the pointer up to the next byte of `stop`
  // (or the end) percent-encoded with `set`, and leaves the pointer on the
  // last byte appended. The query, fragment and opaque path states append
  // byte by byte in the Standard; a run is the same and much faster.
  void append_run(std::string& out, const PercentEncodeSet& set, const ByteSet& stop) {
    std::size_t end = static_cast<std::size_t>(pointer_);
    while (end < input_.size() && !stop.contains(input_[end])) ++end;
    percent_encode_append(out, input_.substr(static_cast<std::size_t>(pointer_),
                                             end - static_cast<std::size_t>(pointer_)),
                          set);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }

  using Step = std::expected<bool, UrlError>;  // false: stop with success
  Step scheme_start_state(int c);
  Step scheme_state(int c);
  Step no_scheme_state(int c);
  Step relative_state(int c);
  Step relative_slash_state(int c);
  Step authority_state(int c);
  Step host_state(int c);
  Step port_state(int c);
  Step file_state(int c);
  Step file_slash_state(int c);
  Step file_host_state(int c);
  Step path_start_state(int c);
  Step path_state(int c);
  Step opaque_path_state(int c);

  std::string_view input_;
  const Url* base_;
  UrlRecord& url_;
  ParserState override_;
  std::string& buffer_;
  ParserState state_ = ParserState::scheme_start;
  std::ptrdiff_t pointer_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Whether url's scheme is special, kept up to date by set_scheme: the
  // states ask for every byte.
  bool special_ = false;
  // The host parser's output, swapped into the record on success so that a
  // failed host leaves the record's host as it was.
  std::string& host_scratch_;
};

std::expected<void, UrlError> BasicUrlParser::run() {
  state_ = has_override() ? override_ : ParserState::scheme_start;
  for (pointer_ = 0;; ++pointer_) {
    const int c = at(pointer_);
    Step step = true;
    switch (state_) {
      case ParserState::none:
      case ParserState::scheme_start: step = scheme_start_state(c); break;
      case ParserState::scheme: step = scheme_state(c); break;
      case ParserState::no_scheme: step = no_scheme_state(c); break;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case ParserState::special_relative_or_authority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = ParserState::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state_ = ParserState::relative;
          --pointer_;
        }
        break;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case ParserState::path_or_authority:
        if (c == '/') {
          state_ = ParserState::authority;
        } else {
          state_ = ParserState::path;
          --pointer_;
        }
        break;

      case ParserState::relative: step = relative_state(c); break;
      case ParserState::relative_slash: step = relative_slash_state(c); break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case ParserState::special_authority_slashes:
        state_ = ParserState::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with('/'))
          ++pointer_;
        else
          --pointer_;
        break;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case ParserState::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = ParserState::authority;
          --pointer_;
        }
        break;

      case ParserState::authority: step = authority_state(c); break;
      case ParserState::host:
      case ParserState::hostname: step = host_state(c); break;
      case ParserState::port: step = port_state(c); break;
      case ParserState::file: step = file_state(c); break;
      case ParserState::file_slash: step = file_slash_state(c); break;
      case ParserState::file_host: step = file_host_state(c); break;
      case ParserState::path_start: step = path_start_state(c); break;
      case ParserState::path: step = path_state(c); break;
      case ParserState::opaque_path: step = opaque_path_state(c); break;

      // https://url.spec.whatwg.org/#query-state
      case ParserState::query:
        // "If one of the following is true: state override is not given and
        // c is U+0023 (#); c is the EOF code point" the buffer is
        // percent-encoded into the query; with UTF-8 that is the same as
        // encoding each byte as it comes.
        if (!has_override() && c == '#') {
          begin_fragment();
        } else if (c != kEof) {
          append_run(url_.query, special_ ? kSpecialQuerySet : kQuerySet,
                     has_override() ? kNoStop : kQueryStop);
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case ParserState::fragment:
        if (c != kEof) append_run(url_.fragment, kFragmentSet, kNoStop);
        break;
    }
    if (!step) return std::unexpected(step.error());
    // "If after a run pointer points to the EOF code point, go to the next
    // step. Otherwise, increase pointer by 1 and continue with the state
    // machine."
    if (!*step || (pointer_ >= 0 && static_cast<std::size_t>(pointer_) >= input_.size())) break;
  }
  return {};
}

// https://url.spec.whatwg.org/#scheme-start-state
BasicUrlParser::Step BasicUrlParser::scheme_start_state(int c) {
  if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    state_ = ParserState::scheme;
  } else if (!has_override()) {
    state_ = ParserState::no_scheme;
    --pointer_;
  } else {
    return std::unexpected(UrlError::state_override_rejected);
  }
  return true;
}

// https://url.spec.whatwg.org/#scheme-state
BasicUrlParser::Step BasicUrlParser::scheme_state(int c) {
  if (c != kEof && kSchemeBytes.contains(static_cast<char>(c))) {
    // "append c, lowercased, to buffer", for the whole run at once.
    const auto begin = static_cast<std::size_t>(pointer_);
    std::size_t end = begin + 1;
    while (end < input_.size() && kSchemeBytes.contains(input_[end])) ++end;
    const std::size_t old_size = buffer_.size();
    buffer_.append(input_.substr(begin, end - begin));
    for (std::size_t i = old_size; i < buffer_.size(); ++i) buffer_[i] = ascii_lower(buffer_[i]);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return true;
  }
  if (c == ':') {
    if (has_override()) {
      const bool url_special = special_;
      const bool buffer_special = is_special_scheme(buffer_);
      // "If url's scheme is a special scheme and buffer is not a special
      // scheme, then return." and the converse.
      if (url_special != buffer_special) return false;
      // "If url includes credentials or has a non-null port, and buffer is
      // "file", then return."
      if ((url_.includes_credentials() || url_.port >= 0) && buffer_ == "file") return false;
      // "If url's scheme is "file" and its host is an empty host, then
      // return."
      if (url_.scheme == "file" && url_.has_host && url_.host_kind == HostKind::empty)
        return false;
    }
    set_scheme(buffer_);
    if (has_override()) {
      // "If url's port is url's scheme's default port, then set url's port
      // to null."
      const auto default_port = special_scheme_default_port(url_.scheme);
      if (default_port && url_.port == *default_port) url_.port = -1;
      return false;
    }
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = ParserState::file;
    } else if (special_ && base_ != nullptr && base_->scheme() == url_.scheme) {
      state_ = ParserState::special_relative_or_authority;
    } else if (special_) {
      state_ = ParserState::special_authority_slashes;
    } else if (remaining().starts_with('/')) {
      state_ = ParserState::path_or_authority;
      ++pointer_;
    } else {
      // "Otherwise, set url's path to the empty string and set state to
      // opaque path state."
      url_.opaque_path = true;
      url_.path.clear();
      state_ = ParserState::opaque_path;
    }
    return true;
  }
  if (!has_override()) {
    // "Otherwise, if state override is not given, set buffer to the empty
    // string, state to no scheme state, and start over (from the first code
    // point in input)."
    buffer_.clear();
    state_ = ParserState::no_scheme;
    pointer_ = -1;
    return true;
  }
  return std::unexpected(UrlError::state_override_rejected);
}

// https://url.spec.whatwg.org/#no-scheme-state
BasicUrlParser::Step BasicUrlParser::no_scheme_state(int c) {
  if (base_ == nullptr || (base_->has_opaque_path() && c != '#'))
    return std::unexpected(UrlError::missing_scheme_non_relative_url);
  if (base_->has_opaque_path() && c == '#') {
    set_scheme(base_->scheme());
    url_.opaque_path = true;
    url_.path.assign(base_->pathname());
    copy_base_query(*base_, url_);
    begin_fragment();
  } else if (base_->scheme() != "file") {
    state_ = ParserState::relative;
    --pointer_;
  } else {
    state_ = ParserState::file;
    --pointer_;
  }
  return true;
}

// https://url.spec.whatwg.org/#relative-state
BasicUrlParser::Step BasicUrlParser::relative_state(int c) {
  set_scheme(base_->scheme());
  if (c == '/' || (special_ && c == '\\')) {
    state_ = ParserState::relative_slash;
    return true;
  }
  copy_base_credentials_host_port(*base_, url_);
  url_.path.assign(base_->pathname());
  copy_base_query(*base_, url_);
  if (c == '?') {
    begin_query();
  } else if (c == '#') {
    begin_fragment();
  } else if (c != kEof) {
    url_.has_query = false;
    url_.query.clear();
    url_.shorten_path();
    state_ = ParserState::path;
    --pointer_;
  }
  return true;
}

// https://url.spec.whatwg.org/#relative-slash-state
BasicUrlParser::Step BasicUrlParser::relative_slash_state(int c) {
  if (special_ && (c == '/' || c == '\\')) {
    state_ = ParserState::special_authority_ignore_slashes;
  } else if (c == '/') {
    state_ = ParserState::authority;
  } else {
    copy_base_credentials_host_port(*base_, url_);
    state_ = ParserState::path;
    --pointer_;
  }
  return true;
}

// https://url.spec.whatwg.org/#authority-state
BasicUrlParser::Step BasicUrlParser::authority_state(int c) {
  if (!at_sign_seen_ && buffer_.empty()) {
    // Most authorities have no "@": then this state would only copy the
    // host to the buffer and go back to its start, so go to host state at
    // once.
    const ByteSet& stop = special_ ? kAuthorityStopSpecial : kAuthorityStop;
    std::size_t end = static_cast<std::size_t>(pointer_);
    while (end < input_.size() && !stop.contains(input_[end])) ++end;
    if (end == input_.size() || input_[end] != '@') {
      state_ = ParserState::host;
      --pointer_;
      return true;
    }
  }
  if (c == '@') {
    // "If atSignSeen is true, then prepend "%40" to buffer."
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    // The buffer's code points go to the username until the first ":",
    // then to the password, percent-encoded with the userinfo set.
    std::string_view rest = buffer_;
    if (!password_token_seen_) {
      const std::size_t colon = rest.find(':');
      percent_encode_append(url_.username, rest.substr(0, colon), kUserinfoSet);
      if (colon == std::string_view::npos) {
        rest = {};
      } else {
        password_token_seen_ = true;
        rest.remove_prefix(colon + 1);
      }
    }
    percent_encode_append(url_.password, rest, kUserinfoSet);
    buffer_.clear();
    return true;
  }
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
    // "If atSignSeen is true and buffer is the empty string, host-missing
    // validation error, return failure."
    if (at_sign_seen_ && buffer_.empty()) return std::unexpected(UrlError::host_missing);
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = ParserState::host;
    return true;
  }
  // "Otherwise, append c to buffer." The run up to the next byte this state
  // acts on is appended at once.
  const ByteSet& stop = special_ ? kAuthorityStopSpecial : kAuthorityStop;
  std::size_t end = static_cast<std::size_t>(pointer_) + 1;
  while (end < input_.size() && !stop.contains(input_[end])) ++end;
  buffer_.append(input_.substr(static_cast<std::size_t>(pointer_), end - static_cast<std::size_t>(pointer_)));
  pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  return true;
}

// https://url.spec.whatwg.org/#host-state
BasicUrlParser::Step BasicUrlParser::host_state(int c) {
  if (has_override() && url_.scheme == "file") {
    --pointer_;
    state_ = ParserState::file_host;
    return true;
  }
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return std::unexpected(UrlError::host_missing);
    // "If state override is given and state override is hostname state,
    // then return failure."
    if (override_ == ParserState::hostname) return std::unexpected(UrlError::state_override_rejected);
    auto kind = parse_host(buffer_, !special_, host_scratch_);
    if (!kind) return std::unexpected(kind.error());
    url_.has_host = true;
    url_.host_kind = *kind;
    url_.host.swap(host_scratch_);
    buffer_.clear();
    state_ = ParserState::port;
    return true;
  }
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
    --pointer_;
    if (special_ && buffer_.empty()) return std::unexpected(UrlError::host_missing);
    // "Otherwise, if state override is given, buffer is the empty string,
    // and either url includes credentials or url's port is non-null,
    // return."
    if (has_override() && buffer_.empty() && (url_.includes_credentials() || url_.port >= 0))
      return false;
    if (buffer_.empty()) {
      // An empty opaque host: the host parser would return it too.
      url_.set_empty_host();
    } else {
      auto kind = parse_host(buffer_, !special_, host_scratch_);
      if (!kind) return std::unexpected(kind.error());
      url_.has_host = true;
      url_.host_kind = *kind;
      url_.host.swap(host_scratch_);
    }
    buffer_.clear();
    state_ = ParserState::path_start;
    return !has_override();
  }
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_.push_back(static_cast<char>(c));
  // The bytes up to the next one this state acts on go in at once.
  const ByteSet& stop = special_ ? kHostStopSpecial : kHostStop;
  std::size_t end = static_cast<std::size_t>(pointer_) + 1;
  while (end < input_.size() && !stop.contains(input_[end])) ++end;
  const auto next = static_cast<std::size_t>(pointer_) + 1;
  buffer_.append(input_.substr(next, end - next));
  pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  return true;
}

// https://url.spec.whatwg.org/#port-state
BasicUrlParser::Step BasicUrlParser::port_state(int c) {
  if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\') ||
      has_override()) {
    if (!buffer_.empty()) {
      std::uint32_t port = 0;
      for (char d : buffer_) {
        port = port * 10 + static_cast<std::uint32_t>(d - '0');
        // "If port is greater than 2^16 − 1, port-out-of-range validation
        // error, return failure."
        if (port > 65535) return std::unexpected(UrlError::port_out_of_range);
      }
      const auto default_port = special_scheme_default_port(url_.scheme);
      url_.port = default_port && *default_port == static_cast<int>(port)
                      ? -1
                      : static_cast<std::int32_t>(port);
      buffer_.clear();
      if (has_override()) return false;
    }
    if (has_override()) return std::unexpected(UrlError::state_override_rejected);
    state_ = ParserState::path_start;
    --pointer_;
    return true;
  }
  return std::unexpected(UrlError::port_invalid);
}

// https://url.spec.whatwg.org/#file-state
BasicUrlParser::Step BasicUrlParser::file_state(int c) {
  set_scheme("file");
  url_.set_empty_host();
  if (c == '/' || c == '\\') {
    state_ = ParserState::file_slash;
  } else if (base_ != nullptr && base_->scheme() == "file") {
    copy_base_host(*base_, url_);
    url_.path.assign(base_->pathname());
    copy_base_query(*base_, url_);
    if (c == '?') {
      begin_query();
    } else if (c == '#') {
      begin_fragment();
    } else if (c != kEof) {
      url_.has_query = false;
      url_.query.clear();
      // "If the code point substring from pointer to the end of input does
      // not start with a Windows drive letter, then shorten url's path."
      if (!starts_with_windows_drive_letter(from_pointer()))
        url_.shorten_path();
      else
        url_.path.clear();
      state_ = ParserState::path;
      --pointer_;
    }
  } else {
    state_ = ParserState::path;
    --pointer_;
  }
  return true;
}

// https://url.spec.whatwg.org/#file-slash-state
BasicUrlParser::Step BasicUrlParser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state_ = ParserState::file_host;
    return true;
  }
  if (base_ != nullptr && base_->scheme() == "file") {
    copy_base_host(*base_, url_);
    // "If the code point substring from pointer to the end of input does not
    // start with a Windows drive letter and base's path[0] is a normalized
    // Windows drive letter, then append base's path[0] to url's path."
    const std::string_view base_first = first_segment_of(base_->pathname());
    if (!starts_with_windows_drive_letter(from_pointer()) && !base_->has_opaque_path() &&
        is_normalized_windows_drive_letter(base_first))
      url_.append_path_segment(base_first);
  }
  state_ = ParserState::path;
  --pointer_;
  return true;
}

// https://url.spec.whatwg.org/#file-host-state
BasicUrlParser::Step BasicUrlParser::file_host_state(int c) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --pointer_;
    if (!has_override() && is_windows_drive_letter(buffer_)) {
      // "This is a (platform-independent) Windows drive letter quirk.
      // buffer is not reset here and instead used in the path state."
      state_ = ParserState::path;
    } else if (buffer_.empty()) {
      url_.set_empty_host();
      if (has_override()) return false;
      state_ = ParserState::path_start;
    } else {
      auto kind = parse_host(buffer_, !special_, host_scratch_);
      if (!kind) return std::unexpected(kind.error());
      // "If host is "localhost", then set host to the empty string."
      if (*kind == HostKind::domain && host_scratch_ == "localhost") {
        url_.set_empty_host();
      } else {
        url_.has_host = true;
        url_.host_kind = *kind;
        url_.host.swap(host_scratch_);
      }
      if (has_override()) return false;
      buffer_.clear();
      state_ = ParserState::path_start;
    }
    return true;
  }
  buffer_.push_back(static_cast<char>(c));
  return true;
}

// https://url.spec.whatwg.org/#path-start-state
BasicUrlParser::Step BasicUrlParser::path_start_state(int c) {
  if (special_) {
    state_ = ParserState::path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (!has_override() && c == '?') {
    begin_query();
  } else if (!has_override() && c == '#') {
    begin_fragment();
  } else if (c != kEof) {
    state_ = ParserState::path;
    if (c != '/') --pointer_;
  } else if (has_override() && !url_.has_host) {
    // "Otherwise, if state override is given and url's host is null, append
    // the empty string to url's path."
    url_.append_path_segment("");
  }
  return true;
}

// https://url.spec.whatwg.org/#path-state
BasicUrlParser::Step BasicUrlParser::path_state(int c) {
  const bool special_slash = special_ && c == '\\';
  if (c == kEof || c == '/' || special_slash || (!has_override() && (c == '?' || c == '#'))) {
    const bool slash = c == '/' || special_slash;
    if (is_double_dot_segment(buffer_)) {
      url_.shorten_path();
      if (!slash) url_.append_path_segment("");
    } else if (is_single_dot_segment(buffer_) && !slash) {
      url_.append_path_segment("");
    } else if (!is_single_dot_segment(buffer_)) {
      // "If url's scheme is "file", url's path is empty, and buffer is a
      // Windows drive letter, then replace the second code point in buffer
      // with U+003A (:)."
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_))
        buffer_[1] = ':';
      url_.append_path_segment(buffer_);
    }
    buffer_.clear();
    if (c == '?') {
      begin_query();
    } else if (c == '#') {
      begin_fragment();
    }
    return true;
  }
  // "UTF-8 percent-encode c using the path percent-encode set and append
  // the result to buffer." A run of ordinary bytes is taken at once.
  const ByteSet& stop = has_override() ? (special_ ? kPathStopSpecialOverride : kPathStopOverride)
                                        : (special_ ? kPathStopSpecial : kPathStop);
  append_run(buffer_, kPathSet, stop);
  return true;
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
BasicUrlParser::Step BasicUrlParser::opaque_path_state(int c) {
  if (c == '?') {
    begin_query();
  } else if (c == '#') {
    begin_fragment();
  } else if (c == ' ') {
    // "If remaining starts with U+003F (?) or U+0023 (#), then append "%20"
    // to url's path. Otherwise, append U+0020 SPACE to url's path." A space
    // before the query or fragment would otherwise be lost when they are
    // removed by a setter.
    const std::string_view rest = remaining();
    if (rest.starts_with('?') || rest.starts_with('#'))
      url_.path.append("%20");
    else
      url_.path.push_back(' ');
  } else if (c != kEof) {
    append_run(url_.path, kC0ControlSet, kOpaquePathStop);
  }
  return true;
}

// Removes what the Standard's preprocessing removes: leading and trailing C0
// controls and spaces (without a state override), and every ASCII tab or
// newline. Copies only when there is something to remove inside.
std::string_view preprocess(std::string_view input, bool trim, std::string& storage) {
  if (trim) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  // The common case: nothing to remove, nothing to replace.
  if (is_printable_ascii(input)) return input;
  bool has_tab_or_newline = false;
  bool ascii = true;
  for (char c : input) {
    has_tab_or_newline |= is_ascii_tab_or_newline(c);
    ascii &= static_cast<unsigned char>(c) < 0x80;
  }
  if (has_tab_or_newline) {
    storage.clear();
    for (char c : input)
      if (!is_ascii_tab_or_newline(c)) storage.push_back(c);
    input = storage;
  }
  if (!ascii && !qel_util::utf::is_valid_utf8(input)) {
    storage = qel_util::utf::utf8_lossy(input);
    input = storage;
  }
  return input;
}

}  // namespace

std::expected<void, UrlError> basic_url_parse(std::string_view input, const Url* base,
                                              UrlRecord& url, ParserState state_override) {
  if (input.size() > kMaxInputBytes) return std::unexpected(UrlError::input_too_long);
  thread_local std::string input_storage;
  thread_local std::string buffer;
  thread_local std::string host_scratch;
  const std::string_view prepared =
      preprocess(input, state_override == ParserState::none, input_storage);
  BasicUrlParser parser(prepared, base, url, state_override, buffer, host_scratch);
  return parser.run();
}

}  // namespace qel_core::url
