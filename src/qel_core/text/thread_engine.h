// The text engine of the calling thread, as the core's text code reaches
// it: one slot per thread, made on the thread's first use.
//
// A thread that lays text out stores its text engine here once it is set
// up (the engine thread does at its start, beside the text measurer); the
// core's font work asks the slot whether this thread has one before it
// registers the custom fonts that waited for it. The slot counts how often
// a stored engine was replaced. Using the slot while the thread ends, once
// the slot has been torn down, stops the thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qel_core::text {

// What the core asks of a thread's text engine: its custom fonts.
class FontRegistrar {
 public:
  virtual ~FontRegistrar() = default;
  // The font's family name, or why the data is no usable font.
  virtual std::expected<std::string, std::string> read_family_name(std::span<const std::uint8_t> data) = 0;
  virtual std::expected<void, std::string> register_fonts(std::span<const std::uint8_t> data) = 0;
};

inline constexpr std::string_view kThreadSlotGone = "the thread's text engine slot is used while the thread ends";

// Puts `engine` into the calling thread's slot (none stores that the
// thread has no engine), dropping the engine that was there. Answers the
// slot's replacement count: 0 after a store into the slot the thread had
// never stored into, then one more for each store that replaced a value.
std::uint64_t store_thread_slot(std::shared_ptr<FontRegistrar> engine);

// The engine in the calling thread's slot; none when nothing, or none,
// was stored.
std::shared_ptr<FontRegistrar> thread_text_engine();

}  // namespace qel_core::text
