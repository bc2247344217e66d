/*
 * Turns a ws: or wss: URL into a connection target, builds and checks the opening handshake, and
 * converts between frames and bytes. The key sent in the request must also be given to the answer
 * check, which derives the expected accept value from it. Once the handshake head ends, the bytes
 * that follow belong to a FrameParser, which keeps an unfinished frame and an unfinished message
 * between calls. Its results are appended to the caller's vector, and a violation is one of those
 * results rather than a separate error return.
 */
#include "qel_core/net/websocket_frames.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "qel_core/system/service_error.h"
#include "qel_core/url/url.h"
#include "qel_util/base64.h"
#include "qel_util/crypto.h"

namespace qel_core::net {

namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Folds A to Z alone and leaves other bytes as they are, so header comparisons do not depend on
// the process locale.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ascii_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated header value lists `token` (in any case).
bool lists_token(std::string_view value, std::string_view token) {
  // For `keep-alive, Upgrade` the first pass compares `keep-alive`, the second compares ` Upgrade`
  // after trimming it. A trailing comma leaves an empty view, which ends the loop with no match.
  while (!value.empty()) {
    const size_t comma = value.find(',');
    if (same_ascii_text(trim_spaces(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// The gaps matter: 1004 to 1006 and 1015 are refused on the wire. Refusing 1005 keeps a received
// code distinct from kCloseNoStatus, which CloseFrame holds when the peer sent no code at all.
bool valid_close_code(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

bool valid_utf8(std::string_view text) { return !system::utf8_error_detail(bytes_of(text)).has_value(); }

}  // namespace

std::expected<WebSocketTarget, std::string> websocket_target(std::string_view text) {
  std::expected<url::Url, url::UrlError> parsed = url::parse(text);
  if (!parsed) return std::unexpected(std::string(url::url_error_name(parsed.error())));
  WebSocketTarget target;
  if (parsed->scheme() == "ws") {
    target.port = 80;
  } else if (parsed->scheme() == "wss") {
    target.port = 443;
    target.secure = true;
  } else {
    return std::unexpected("not a ws: or wss: URL");
  }
  if (!parsed->has_host() || parsed->hostname().empty()) return std::unexpected("the URL names no host");
  // This view borrows from `parsed`, so it is copied into the target before the function returns.
  std::string_view host = parsed->hostname();
  target.host_header = std::string(parsed->host());
  // Brackets are removed for connecting but stay in the Host header: `[::1]` has size 5, and
  // substr(1, 3) gives `::1`.
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  target.host = std::string(host);
  // An explicit port replaces the scheme default set above, so this must come after the scheme
  // branch.
  if (std::optional<uint16_t> port = parsed->port_number()) target.port = *port;
  // A request line needs a non-empty target, so an empty path becomes `/`. The query is then
  // appended with its own question mark, as in `/chat?room=1`.
  target.resource = std::string(parsed->pathname().empty() ? "/" : parsed->pathname());
  target.resource += parsed->search();
  return target;
}

std::string new_websocket_key() {
  std::array<uint8_t, 16> nonce{};
  qel_util::crypto::random_bytes(nonce);
  return qel_util::base64::encode(nonce);
}

// Hashes the key text as sent, still in base64, followed by the GUID. Decoding the key first would
// give a different digest and the server's answer would not match.
std::string websocket_accept(std::string_view key) {
  std::string joined(key);
  joined += kWebSocketGuid;
  const qel_util::crypto::Sha1Digest digest = qel_util::crypto::sha1(bytes_of(joined));
  return qel_util::base64::encode(digest);
}

std::string handshake_request(const WebSocketTarget& target, std::string_view key,
                              const std::vector<std::string>& subprotocols,
                              const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = fmt::format(
      "GET {} HTTP/1.1\r\nHost: {}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {}\r\n"
      "Sec-WebSocket-Version: 13\r\n",
      target.resource, target.host_header, key);
  // With nothing to offer the header is left out entirely, and the answer check then refuses any
  // subprotocol the server names.
  if (!subprotocols.empty()) out += fmt::format("Sec-WebSocket-Protocol: {}\r\n", fmt::join(subprotocols, ", "));
  for (const auto& [name, value] : headers) out += fmt::format("{}: {}\r\n", name, value);
  out += "\r\n";
  return out;
}

std::optional<size_t> handshake_head_end(std::string_view received) {
  const size_t end = received.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  // The 4 skips the blank line's own bytes, so anything from this offset on is already frame data
  // and must go to the parser.
  return end + 4;
}

// Checks the status line first, then gathers the relevant headers in one pass, and judges them
// after the loop so that their order does not matter. Unrelated headers are skipped, but each line
// before the blank one must have a name and a colon. When a header that sets a flag or value is
// repeated, the last one counts.
std::expected<std::string, std::string> check_handshake_response(std::string_view head, std::string_view key,
                                                                 const std::vector<std::string>& subprotocols) {
  size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return std::unexpected("the answer has no status line");
  const std::string_view status = head.substr(0, line_end);
  // `HTTP/1.1 ` takes 9 characters and the status code 3 more, so a size of at least 12 makes the
  // substr(9, 3) below complete.
  if (!status.starts_with("HTTP/1.1 ") || status.size() < 12) {
    return std::unexpected(fmt::format("unexpected status line `{}`", status));
  }
  if (status.substr(9, 3) != "101") {
    return std::unexpected(fmt::format("the server answered {} instead of 101", status.substr(9, 3)));
  }
  bool upgrade = false;
  bool connection = false;
  std::optional<std::string_view> accept;
  std::optional<std::string_view> protocol;
  std::string_view rest = head.substr(line_end + 2);
  while (!rest.empty()) {
    line_end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, line_end);
    // Advances past the line before it is examined. Without a closing line break the whole
    // remainder is consumed, so the loop still ends.
    rest.remove_prefix(line_end == std::string_view::npos ? rest.size() : line_end + 2);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return std::unexpected(fmt::format("malformed header line `{}`", line));
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_spaces(line.substr(colon + 1));
    if (same_ascii_text(name, "upgrade")) {
      upgrade = same_ascii_text(value, "websocket");
    } else if (same_ascii_text(name, "connection")) {
      connection = lists_token(value, "upgrade");
    } else if (same_ascii_text(name, "sec-websocket-accept")) {
      accept = value;
    } else if (same_ascii_text(name, "sec-websocket-extensions")) {
      return std::unexpected(fmt::format("the server chose extensions `{}` that were not offered", value));
    } else if (same_ascii_text(name, "sec-websocket-protocol")) {
      protocol = value;
    }
  }
  if (!upgrade) return std::unexpected("the answer does not upgrade to websocket");
  if (!connection) return std::unexpected("the answer's Connection header does not name upgrade");
  if (!accept) return std::unexpected("the answer has no Sec-WebSocket-Accept");
  // Compared exactly, unlike the header names, because letter case carries meaning in base64.
  // Subprotocol names below are matched exactly as well.
  if (*accept != websocket_accept(key)) return std::unexpected("the answer's Sec-WebSocket-Accept does not match the key");
  if (protocol && std::ranges::find(subprotocols, *protocol) == subprotocols.end()) {
    return std::unexpected(fmt::format("the server chose subprotocol `{}` that was not offered", *protocol));
  }
  return std::string(protocol.value_or(std::string_view()));
}

// Picks the shortest of the three length forms, as the protocol demands. A 300-byte payload is
// 0x012C, so its length is written as 0xFE (mask bit plus 126), 0x01, 0x2C.
std::string encode_client_frame(Opcode opcode, std::string_view payload, std::array<uint8_t, 4> mask) {
  std::string out;
  const uint64_t length = payload.size();
  // The longest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
  out.reserve(payload.size() + 14);
  out.push_back(static_cast<char>(0x80 | static_cast<uint8_t>(opcode)));
  if (length < 126) {
    out.push_back(static_cast<char>(0x80 | length));
  } else if (length <= 0xFFFF) {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length & 0xFF));
  } else {
    out.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  out.append(reinterpret_cast<const char*>(mask.data()), mask.size());
  const size_t start = out.size();
  out.append(payload);
  // The mask index counts from the start of the payload, not of the frame, hence the offset by
  // `start`. Byte 4 uses mask[0] again. The caller's payload is untouched because the copy in
  // `out` is masked.
  for (size_t i = 0; i < payload.size(); ++i) out[start + i] = static_cast<char>(out[start + i] ^ mask[i & 3]);
  return out;
}

std::string close_payload(uint16_t code, std::string_view reason) {
  std::string out;
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
  out.append(reason);
  return out;
}

// Ends the parse for good and drops the buffered bytes. Views into pending_ are dead after this
// call, so callers build the text beforehand and return at once. Results already in `out` stay
// there, ahead of the violation.
void FrameParser::fail(uint16_t code, std::string text, std::vector<Incoming>& out) {
  done_ = true;
  pending_.clear();
  message_.clear();
  out.emplace_back(ProtocolViolation{code, std::move(text)});
}

// Parses as many complete frames as the buffer holds, with `at` marking the end of the last one
// taken. An incomplete frame breaks out of the loop and its header is decoded again on the next
// call, so nothing before the payload check may change the message state.
void FrameParser::feed(std::string_view bytes, std::vector<Incoming>& out) {
  if (done_) return;
  pending_.append(bytes);
  size_t at = 0;
  while (!done_) {
    const std::string_view rest = std::string_view(pending_).substr(at);
    if (rest.size() < 2) break;
    const auto b0 = static_cast<uint8_t>(rest[0]);
    const auto b1 = static_cast<uint8_t>(rest[1]);
    const bool fin = (b0 & 0x80) != 0;
    const uint8_t opcode = b0 & 0x0F;
    // The handshake refuses every extension, so no meaning has been agreed for these three bits.
    if ((b0 & 0x70) != 0) return fail(kCloseProtocolError, "a frame has reserved bits set", out);
    if (b1 & 0x80) return fail(kCloseProtocolError, "the server masked a frame", out);
    const bool control = opcode >= 8;
    if (opcode != 0 && opcode != 1 && opcode != 2 && opcode != 8 && opcode != 9 && opcode != 10) {
      return fail(kCloseProtocolError, fmt::format("unknown opcode {}", opcode), out);
    }
    uint64_t length = b1 & 0x7F;
    size_t header = 2;
    if (length == 126) {
      if (rest.size() < 4) break;
      length = (uint64_t{static_cast<uint8_t>(rest[2])} << 8) | static_cast<uint8_t>(rest[3]);
      header = 4;
      // A length below 126 fits the second byte directly: 0x7E 0x00 0x05 spells 5 in the longer
      // form and is refused.
      if (length < 126) return fail(kCloseProtocolError, "a frame length is not in its shortest form", out);
    } else if (length == 127) {
      if (rest.size() < 10) break;
      length = 0;
      for (size_t i = 2; i < 10; ++i) length = (length << 8) | static_cast<uint8_t>(rest[i]);
      header = 10;
      if (length >> 63) return fail(kCloseProtocolError, "a frame length has its top bit set", out);
      if (length <= 0xFFFF) return fail(kCloseProtocolError, "a frame length is not in its shortest form", out);
    }
    // Decided from the header alone, so an overlong ping is refused without waiting for its
    // payload.
    if (control && (!fin || length > 125)) {
      return fail(kCloseProtocolError, "a control frame is fragmented or longer than 125 bytes", out);
    }
    if (!control) {
      if (opcode == 0 && !message_kind_) return fail(kCloseProtocolError, "a continuation frame starts no message", out);
      if (opcode != 0 && message_kind_) {
        return fail(kCloseProtocolError, "a new message began before the fragmented one ended", out);
      }
      // The order of the two tests matters: once length is known not to exceed the limit, the
      // subtraction cannot wrap. With a limit of 1024 and 1000 bytes held, 24 more are accepted
      // and 25 are refused. Control frames do not count towards the limit.
      if (length > message_limit_ || message_.size() > message_limit_ - length) {
        return fail(kCloseTooLarge, fmt::format("a message exceeded the {} byte limit", message_limit_), out);
      }
    }
    // The breaks above guarantee that rest holds the whole header, so the subtraction cannot wrap.
    // Comparing this way also avoids adding header to a very large length.
    if (rest.size() - header < length) break;
    const std::string_view payload = rest.substr(header, static_cast<size_t>(length));
    at += header + static_cast<size_t>(length);
    switch (static_cast<Opcode>(opcode)) {
      case Opcode::Ping:
        out.emplace_back(PingFrame{std::string(payload)});
        break;
      case Opcode::Pong:
        out.emplace_back(PongFrame{});
        break;
      case Opcode::Close: {
        CloseFrame close;
        if (payload.size() == 1) return fail(kCloseProtocolError, "a close frame has a one-byte payload", out);
        // An empty payload skips this block and leaves the code at kCloseNoStatus. The bytes 0x03
        // 0xE8 give 1000, and whatever follows them is the reason.
        if (payload.size() >= 2) {
          close.code = static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]));
          if (!valid_close_code(close.code)) {
            return fail(kCloseProtocolError, fmt::format("a close frame carries the code {}", close.code), out);
          }
          close.reason = std::string(payload.substr(2));
          if (!valid_utf8(close.reason)) return fail(kCloseInvalidText, "a close reason is not UTF-8", out);
        }
        done_ = true;
        // The reason was copied out of the buffer before this clear, because payload is a view
        // into it. Frames behind the close are discarded with the rest.
        pending_.clear();
        out.emplace_back(std::move(close));
        return;
      }
      default: {
        // A continuation keeps the kind set by the first fragment, which is how the final fragment
        // knows whether to check for UTF-8.
        if (opcode != 0) message_kind_ = opcode == 1 ? system::MessageKind::Text : system::MessageKind::Binary;
        message_.append(payload);
        if (!fin) break;
        // Text is checked once the message is whole, since a fragment may end in the middle of a
        // character.
        if (*message_kind_ == system::MessageKind::Text && !valid_utf8(message_)) {
          return fail(kCloseInvalidText, "a text message is not UTF-8", out);
        }
        out.emplace_back(system::WebSocketMessage{*message_kind_, std::move(message_)});
        // A moved-from string has no guaranteed content, so it is cleared before the next message
        // is appended to it. Resetting the kind lets a new message begin.
        message_.clear();
        message_kind_.reset();
        break;
      }
    }
  }
  // Removes the parsed frames in one step after the loop, leaving the partial frame at the front
  // of the buffer. Erasing inside the loop would shift the remaining bytes once per frame.
  if (!done_) pending_.erase(0, at);
}

}  // namespace qel_core::net
