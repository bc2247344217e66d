// One JSON string as the compact writer of json.h writes it: quoted, with
// \" \\ \b \f \n \r \t and \u00xx (lower-case hex) for the other control
// characters, and every other character (the solidus and U+007F too) as its
// UTF-8 bytes; text that is not UTF-8 gets U+FFFD for each bad sequence.
// Apart from json.h so that a writer of one string includes no tree.
#pragma once

#include <string>
#include <string_view>

namespace qel_util::json {

void write_string(std::string_view s, std::string& out);

}  // namespace qel_util::json
