// The commands a script's Node methods queue for their element: a command
// name and one script value become one view command payload, checked on the
// engine thread so that a bad argument fails in the call that gave it.
//
// The readers of the operands: a number property is absent when missing,
// undefined or null, a number when it holds one, and a type error for any
// other type; a boolean property the same with booleans; a text property is
// its string, anything else absent. A value that is no object gives every
// operand its default.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qel_core/messages/op_record.h"
#include "quickjs.h"

namespace qel_js::protocol {

inline constexpr const char* kRevealOptionsMessage =
    "reveal: vertical and horizontal must be \"start\", \"center\", \"end\" or \"nearest\"";

// The load source's messages, each thrown as a TypeError behind "load: ".
inline constexpr const char* kLoadPrefix = "load: ";
inline constexpr const char* kLoadExpectedObject = "expected { src, headers? }";
inline constexpr const char* kLoadSourceNotUrl = "`src` must be a URL";
inline constexpr const char* kLoadHeaderNotString = "header values must be strings";
inline constexpr const char* kLoadBadHeader =
    "a header name must be an HTTP token and its value have no CR, LF or NUL";

// What a command decode gives: the command's kind and payload; nothing to
// queue (an unknown name, or synthetic input that is no valid input); an
// error text (a reader's type error); or a script exception left pending.
struct DecodedCommand {
  qel_core::messages::ViewCommandKind kind = qel_core::messages::ViewCommandKind::Focus;
  decltype(qel_core::messages::ViewCommand::data) data;
  std::optional<std::uint8_t> code;
};
struct NotACommand {};
struct DecodeFailed {
  std::string message;
};
struct DecodeThrown {};
using CommandDecode = std::variant<DecodedCommand, NotACommand, DecodeFailed, DecodeThrown>;

// Decodes command `name` from `value` (only read).
CommandDecode decode_command(JSContext* ctx, std::string_view name, JSValueConst value);

// The `load` source: {src, headers?}. A failure is thrown (TypeError with
// the "load: " prefix, or the getter's exception) or an error text.
CommandDecode decode_load_source(JSContext* ctx, JSValueConst value);

// Whether a header name is an HTTP token (letters, digits and
// !#$%&'*+-.^_`|~), and a value free of NUL, LF and CR.
bool is_http_token(std::string_view name);
bool is_header_value(std::string_view value);

// Throws a TypeError whose message is "load: " and `message`, cut at the
// last character boundary within 255 bytes.
void throw_load_error(JSContext* ctx, std::string_view message);

}  // namespace qel_js::protocol
