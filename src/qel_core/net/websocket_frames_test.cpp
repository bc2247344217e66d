/*
 * Checks the handshake functions against fixed strings and the parser against hand-built server
 * frames. A helper writes well-formed frames in their shortest length form, while cases that need
 * a bad length or a mask bit spell out their bytes. Most parser tests feed a whole byte string to
 * a fresh parser, so no state carries over between cases. The others split the input or feed again
 * to check what the parser holds and when it stops.
 */
#include "qel_core/net/websocket_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel_core::net {
namespace {

using system::MessageKind;
using system::WebSocketMessage;

// A server frame (never masked): the first byte, then the length in its
// shortest form, then the payload.
std::string frame(uint8_t first, std::string_view payload) {
  // The first byte carries both FIN and the opcode: 0x81 is a final text frame, 0x01 a text
  // fragment with more to come, and 0x80 the final continuation.
  std::string out(1, static_cast<char>(first));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    // 0x7e is 126, the marker for a 16-bit length. A payload of 200 bytes is written as 0x7e 0x00
    // 0xC8.
    out += '\x7e';
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    out += '\x7f';
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
  }
  return out + std::string(payload);
}

// The parser is discarded on return, so this helper suits input that is complete in one call.
// Tests that look at done() or held() build their own parser.
std::vector<Incoming> parse(std::string_view bytes, uint64_t limit = 1024) {
  FrameParser parser(limit);
  std::vector<Incoming> out;
  parser.feed(bytes, out);
  return out;
}

TEST(WebSocketHandshake, AcceptValueAndRequest) {
  // The example key and accept value of the protocol's own text.
  EXPECT_EQ(websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const std::string key = new_websocket_key();
  // Sixteen bytes become 24 base64 characters, padding included.
  EXPECT_EQ(key.size(), 24u);
  // Two keys in a row must differ. A chance collision of 128 random bits is too unlikely to make
  // this check flaky.
  EXPECT_NE(key, new_websocket_key());

  auto target = websocket_target("ws://[::1]:9001/chat?room=1");
  ASSERT_TRUE(target.has_value());
  // One URL covers three derivations: the host loses its brackets, the Host header keeps brackets
  // and port, and the resource joins path and query.
  EXPECT_EQ(*target, (WebSocketTarget{"::1", 9001, "/chat?room=1", "[::1]:9001", false}));
  // Covers the defaults: port 443 from the scheme, and `/` for a URL that has no path.
  EXPECT_EQ(websocket_target("wss://echo.test").value(), (WebSocketTarget{"echo.test", 443, "/", "echo.test", true}));
  EXPECT_FALSE(websocket_target("http://echo.test/").has_value());

  EXPECT_EQ(handshake_request(*target, "k", {"a", "b"}, {{"x-token", "t"}}),
            "GET /chat?room=1 HTTP/1.1\r\nHost: [::1]:9001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: k\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: a, b\r\n"
            "x-token: t\r\n\r\n");
}

TEST(WebSocketHandshake, TheServersAnswerIsChecked) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
  // The mixed case of `WebSocket` and the list in Connection are deliberate parts of the good
  // answer: they exercise caseless matching and the comma-separated token search. Each case adds
  // its own remaining headers and the blank line.
  const std::string good = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n";
  struct Case {
    std::string head;
    std::vector<std::string> offered;
    // The mark keeps the two outcomes apart in one string, since an empty answer means success
    // without a subprotocol.
    std::string answer;  // the protocol, or "!" and the failure
  };
  // Apart from the first two, each case breaks one condition and keeps the headers judged before
  // it valid, so the expected text shows which check refused the answer.
  const Case cases[] = {
      {good + accept + "\r\n", {}, ""},
      {good + accept + "Sec-WebSocket-Protocol: b\r\n\r\n", {"a", "b"}, "b"},
      {good + accept + "Sec-WebSocket-Protocol: c\r\n\r\n", {"a", "b"}, "!the server chose subprotocol `c` that was not offered"},
      {good + accept + "Sec-WebSocket-Protocol: a\r\n\r\n", {}, "!the server chose subprotocol `a` that was not offered"},
      {"HTTP/1.1 200 OK\r\n\r\n", {}, "!the server answered 200 instead of 101"},
      {"SSH-2.0\r\n\r\n", {}, "!unexpected status line `SSH-2.0`"},
      {"HTTP/1.1 101 x\r\nConnection: Upgrade\r\n" + accept + "\r\n", {}, "!the answer does not upgrade to websocket"},
      {"HTTP/1.1 101 x\r\nUpgrade: websocket\r\n" + accept + "\r\n", {}, "!the answer's Connection header does not name upgrade"},
      {good + "\r\n", {}, "!the answer has no Sec-WebSocket-Accept"},
      {good + "Sec-WebSocket-Accept: AAAA\r\n\r\n", {}, "!the answer's Sec-WebSocket-Accept does not match the key"},
      {good + accept + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n", {},
       "!the server chose extensions `permessage-deflate` that were not offered"},
      {good + "no colon here\r\n\r\n", {}, "!malformed header line `no colon here`"},
  };
  for (const Case& c : cases) {
    auto checked = check_handshake_response(c.head, key, c.offered);
    EXPECT_EQ(checked ? *checked : "!" + checked.error(), c.answer) << c.head;
  }
  // The first line takes 12 + 2 bytes, the header 4, and the two line breaks that end the head 4
  // more, which makes 22. The frame bytes behind them are not counted.
  EXPECT_EQ(handshake_head_end("HTTP/1.1 101\r\nA: b\r\n\r\nframe"), 22u);
  // One line break after the header is not yet the blank line, so the head still counts as
  // unfinished.
  EXPECT_FALSE(handshake_head_end("HTTP/1.1 101\r\nA: b\r\n").has_value());
}

TEST(WebSocketFrames, ClientFramesAreMaskedInTheirShortestLength) {
  const std::array<uint8_t, 4> mask{0x37, 0xfa, 0x21, 0x3d};
  // The protocol's own example: a masked "Hello".
  EXPECT_EQ(encode_client_frame(Opcode::Text, "Hello", mask), std::string("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11));
  // These sizes sit on both sides of each change in length form: 125 is the last to fit the second
  // byte, and 65535 the last to fit 16 bits.
  for (size_t size : {125u, 126u, 65535u, 65536u}) {
    const std::string payload(size, 'p');
    const std::string encoded = encode_client_frame(Opcode::Binary, payload, mask);
    // The four mask bytes are included: 2 + 4, 4 + 4 and 10 + 4.
    const size_t header = size < 126 ? 6 : size <= 0xFFFF ? 8 : 14;
    ASSERT_EQ(encoded.size(), header + size) << size;
    EXPECT_EQ(static_cast<uint8_t>(encoded[1]) & 0x80, 0x80) << size;
    // The first payload byte is XORed with mask[0], so applying the same byte again must give back
    // the original letter.
    EXPECT_EQ(static_cast<uint8_t>(encoded[header]) ^ mask[0], 'p') << size;
  }
  // The literal is split because `b` is a hex digit and would otherwise be read as part of the
  // \xe8 escape.
  EXPECT_EQ(close_payload(1000, "bye"), std::string("\x03\xe8" "bye", 5));
}

TEST(WebSocketFrames, MessagesControlFramesAndFragments) {
  // The ping sits between the two halves of `hello`, which the protocol allows for control frames.
  // The binary payload is not valid UTF-8 and must pass unchecked, and the 200-byte text uses the
  // 16-bit length form.
  const std::string bytes = frame(0x01, "he") + frame(0x89, "pi") + frame(0x80, "llo") + frame(0x82, std::string("\0\xff", 2)) +
                            frame(0x8A, "") + frame(0x81, std::string(200, 'x')) + frame(0x88, std::string("\x03\xe8" "done", 6)) +
                            frame(0x81, "after the close");
  std::vector<Incoming> out = parse(bytes);
  // Eight results would be wrong here: the two text fragments yield one message, and the frame
  // after the close yields none.
  ASSERT_EQ(out.size(), 6u);
  // The ping comes out before the message it interrupted, because a message is reported when its
  // last fragment arrives.
  EXPECT_EQ(std::get<PingFrame>(out[0]).payload, "pi");
  EXPECT_EQ(std::get<WebSocketMessage>(out[1]), (WebSocketMessage{MessageKind::Text, "hello"}));
  EXPECT_EQ(std::get<WebSocketMessage>(out[2]), (WebSocketMessage{MessageKind::Binary, std::string("\0\xff", 2)}));
  EXPECT_TRUE(std::holds_alternative<PongFrame>(out[3]));
  EXPECT_EQ(std::get<WebSocketMessage>(out[4]).bytes, std::string(200, 'x'));
  EXPECT_EQ(std::get<CloseFrame>(out[5]).code, 1000);
  EXPECT_EQ(std::get<CloseFrame>(out[5]).reason, "done");

  // The same bytes one at a time give the same answers, and nothing is
  // taken from the frame after the close.
  FrameParser parser(1024);
  std::vector<Incoming> split;
  // Feeding single bytes stops the parser at each possible point inside headers and payloads, so
  // every wait for more input is exercised.
  for (char c : bytes) parser.feed(std::string_view(&c, 1), split);
  EXPECT_EQ(split.size(), 6u);
  EXPECT_TRUE(parser.done());
  // Both the close itself and the later calls must leave the buffer empty, although more bytes
  // were fed after it.
  EXPECT_EQ(parser.held(), 0u);

  // A close frame without a code.
  EXPECT_EQ(std::get<CloseFrame>(parse(frame(0x88, "")).at(0)).code, kCloseNoStatus);
}

TEST(WebSocketFrames, MalformedPeersEndTheParseWithTheirCloseCode) {
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t code;
    std::string_view text;
  };
  // These frames break the length rules, so the helper cannot build them. Explicit sizes are
  // needed because the literals contain zero bytes, at which a plain C string would end.
  std::string long_length("\x82\x7f\x80\0\0\0\0\0\0\0", 10);
  std::string short_16("\x82\x7e\x00\x05hello", 9);
  std::string short_64 = std::string("\x82\x7f\0\0\0\0\0\0\0\x7d", 10) + std::string(125, 'x');
  // The size cases sit just past the limit: 1025 bytes in one frame, and 1000 + 25 across two. The
  // close codes are in network order, so 0x03 0xED is 1005, 0x03 0xE7 is 999 and 0x13 0x88 is
  // 5000. In the split character case the first message is valid and the failure comes from the
  // frame after it.
  const Case cases[] = {
      {"reserved bit", frame(0xC1, "x"), 1002, "a frame has reserved bits set"},
      {"masked by the server", std::string("\x81\x81\0\0\0\0x", 7), 1002, "the server masked a frame"},
      {"unknown data opcode", frame(0x83, ""), 1002, "unknown opcode 3"},
      {"unknown control opcode", frame(0x8B, ""), 1002, "unknown opcode 11"},
      {"fragmented ping", frame(0x09, ""), 1002, "a control frame is fragmented or longer than 125 bytes"},
      {"long ping", frame(0x89, std::string(126, 'p')), 1002, "a control frame is fragmented or longer than 125 bytes"},
      {"continuation first", frame(0x80, "x"), 1002, "a continuation frame starts no message"},
      {"interleaved message", frame(0x01, "a") + frame(0x81, "b"), 1002,
       "a new message began before the fragmented one ended"},
      {"top length bit", long_length, 1002, "a frame length has its top bit set"},
      {"16-bit length for 5", short_16, 1002, "a frame length is not in its shortest form"},
      {"64-bit length for 125", short_64, 1002, "a frame length is not in its shortest form"},
      {"too large at once", frame(0x82, std::string(1025, 'x')), 1009, "a message exceeded the 1024 byte limit"},
      {"too large in pieces", frame(0x02, std::string(1000, 'x')) + frame(0x80, std::string(25, 'x')), 1009,
       "a message exceeded the 1024 byte limit"},
      {"bad text", frame(0x81, "\xc3"), 1007, "a text message is not UTF-8"},
      {"text split inside a character", frame(0x01, "\xc3") + frame(0x80, "\xa9") + frame(0x81, "\xff"), 1007,
       "a text message is not UTF-8"},
      {"one-byte close", frame(0x88, "\x03"), 1002, "a close frame has a one-byte payload"},
      {"close code 1005", frame(0x88, "\x03\xed"), 1002, "a close frame carries the code 1005"},
      {"close code 999", frame(0x88, "\x03\xe7"), 1002, "a close frame carries the code 999"},
      {"close code 5000", frame(0x88, "\x13\x88"), 1002, "a close frame carries the code 5000"},
      {"bad close reason", frame(0x88, "\x03\xe8\xff"), 1007, "a close reason is not UTF-8"},
  };
  for (const Case& c : cases) {
    FrameParser parser(1024);
    std::vector<Incoming> out;
    parser.feed(c.bytes, out);
    ASSERT_FALSE(out.empty()) << c.what;
    // Looks at the last result, since a valid message may precede the violation.
    const auto* violation = std::get_if<ProtocolViolation>(&out.back());
    ASSERT_NE(violation, nullptr) << c.what;
    EXPECT_EQ(violation->code, c.code) << c.what;
    EXPECT_EQ(violation->text, c.text) << c.what;
    EXPECT_TRUE(parser.done()) << c.what;
    // Nothing after the violation is parsed.
    parser.feed(frame(0x81, "more"), out);
    // A message parsed from the extra frame would have become the last element, so a violation
    // still in that place shows the bytes were ignored.
    EXPECT_TRUE(std::holds_alternative<ProtocolViolation>(out.back())) << c.what;
  }
  // "hé" split inside the "é" is fine text.
  EXPECT_EQ(std::get<WebSocketMessage>(parse(frame(0x01, "h\xc3") + frame(0x80, "\xa9")).at(0)).bytes, "h\xc3\xa9");
}

TEST(WebSocketFrames, AnOversizedFrameIsRefusedBeforeItsPayloadArrives) {
  // Only the header of a 1 GiB frame arrives: the parser refuses it at once
  // and keeps none of it.
  std::string header("\x82\x7f\0\0\0\0\x40\0\0\0", 10);
  FrameParser parser(1024);
  std::vector<Incoming> out;
  parser.feed(header, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::get<ProtocolViolation>(out[0]).code, kCloseTooLarge);
  EXPECT_EQ(parser.held(), 0u);
  // A partial frame within the limit waits for the rest.
  FrameParser waiting(1024);
  // The marker 0x7e calls for a four-byte header and three bytes are here, so the length is not
  // yet known. The parser reports nothing, `out` keeps its one earlier result, and all three bytes
  // stay held.
  waiting.feed(std::string("\x82\x7e\x01", 3), out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(waiting.held(), 3u);
}

}  // namespace
}  // namespace qel_core::net
