// One JSON string as the compact writer of json.h writes it: quoted, with
// \" \\ \b \f \n \r \t and \u00xx (lower-case hex) for the other control
// characters, and every other character (the solidus and U+007F too) as its
// UTF-8 bytes; text that is not UTF-8 gets U+FFFD for each bad sequence.
// Apart from json.h so that a writer of one string includes no tree.
//
// `read_escape` is the other way for one escape sequence, shared by the
// tree reader and the readers that stream over a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel_util::json {

void write_string(std::string_view s, std::string& out);

enum class EscapeError : uint8_t {
  // The text ends inside the sequence.
  Eof,
  // Not one of the escapes, or a \u without four hex digits.
  InvalidEscape,
  // A surrogate \u without its other half.
  LoneSurrogate,
};

struct EscapeFailure {
  EscapeError error;
  // Where the reader stopped: the offending byte, the sequence's backslash
  // for a lone surrogate, the end of the text for a missing trailing half.
  size_t at;
};

// Reads one escape sequence with `pos` just after its backslash: appends
// the character to `out` (a surrogate pair as one UTF-8 character) and moves
// `pos` past the sequence.
std::optional<EscapeFailure> read_escape(std::string_view text, size_t& pos, std::string& out);

}  // namespace qel_util::json
