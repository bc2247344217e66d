/*
 * Writes a token set through the caller's writer as one nested record, taking the four maps in
 * turn and leaving the text in the writer. The order of calls is the format: every record, tuple
 * and map opened here needs its own end before its parent goes on, and colours inside an entry go
 * through the Hsla overload.
 */
#include "qel_core/tokens/tokens_text.h"

#include <string>

namespace qel_core::tokens {

namespace {

namespace tf = records::text_form;

std::string quoted(std::string_view text) {
  std::string out;
  tf::append_quoted(out, text);
  return out;
}

// A definition for one appearance: its text, or `Under` when the
// appearance has none of its own.
void source_entry(tf::Writer& w, const SharedText& text) {
  if (text) {
    w.tuple("Value").string(*text).end();
  } else {
    w.name("Under");
  }
}

}  // namespace

void write_text(tf::Writer& w, const Hsla& c) {
  w.record("Hsla").field("h").number(c[0]).field("s").number(c[1]).field("l").number(c[2]);
  w.field("a").number(c[3]).end();
}

void write_text(tf::Writer& w, const Tokens& tokens) {
  w.record("Tokens").field("colors").map();
  for (const auto& [name, colors] : tokens.colors) {
    w.key(quoted(name)).record("AdaptiveColor").field("light");
    write_text(w, colors[0]);
    w.field("dark");
    write_text(w, colors[1]);
    w.end();
  }
  w.end().field("sources").map();
  for (const auto& [name, texts] : tokens.sources) {
    w.key(quoted(name)).record("ColorSource").field("light");
    source_entry(w, texts[0]);
    w.field("dark");
    source_entry(w, texts[1]);
    w.end();
  }
  w.end().field("numbers").map();
  for (const auto& [name, number] : tokens.numbers) w.key(quoted(name)).number(number);
  w.end().field("fonts").map();
  // A null font text prints as an empty string, just like a font whose text is empty.
  for (const auto& [name, font] : tokens.fonts) w.key(quoted(name)).string(font ? *font : std::string());
  w.end().end();
}

}  // namespace qel_core::tokens
