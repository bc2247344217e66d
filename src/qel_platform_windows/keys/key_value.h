// The value of a key element event (onKeyDown, onKeyUp): the key named
// twice, as the web platform names it. `key` is what the key means under
// the thread's keyboard layout and modifiers ("a", "A", "Enter",
// "ArrowLeft", "@" for AltGr+Q on a German layout); `code` is where the key
// sits ("KeyA", "Enter", "NumpadEnter"), from its PC scan code with the
// extended prefix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/records/element_event.h"
#include "qel_platform_windows/keys/key_record.h"

namespace qel_platform_windows::keys {

struct KeyValue {
  std::string key;
  // Empty when the scan code names no key.
  std::string_view code;
  // 0 here; the dispatch stores the event time in milliseconds.
  double time = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
  // Ctrl and Alt held with the right Alt key down, and the key types a
  // character in that state: the AltGr shift state.
  bool alt_graph = false;
  bool repeat = false;
  bool captured = false;
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

// The value of a key record; `repeat` is the record's only when
// `with_repeat` is set, `captured` is the caller's answer of the key
// capture.
KeyValue make_key_value(const KeyRecord& record, bool with_repeat, bool captured);

// The code name of a PC set-1 scan code, with 0xE000 added for an extended
// key; empty for 0 and for codes without a name.
std::string_view code_name(uint16_t scan_code, bool extended);

// Whether the key types a character with AltGr: Ctrl and Alt are held, the
// thread's key state has the right Alt key down and the layout gives the
// key a printable character in that state.
bool alt_graph(const KeyRecord& record);

// The value as the event's named fields.
qel_core::records::FieldList key_value_fields(const KeyValue& value);

}  // namespace qel_platform_windows::keys
