// A font registrar for tests: data that starts with "font:" is a font
// whose family is the rest; "font:bad" names one but is refused when it is
// registered. It keeps what it registered, in order.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/fonts/fonts.h"
#include "qel_core/state/font_queue.h"
#include "qel_core/state/text_invalidation.h"
#include "qel_core/text/thread_engine.h"

namespace qel_core::state::testing {

struct FakeFontRegistrar final : FontRegistrar {
  std::vector<std::string> registered;
  std::expected<std::string, std::string> read_family_name(std::span<const std::uint8_t> data) override {
    const std::string text(data.begin(), data.end());
    if (!text.starts_with("font:")) return std::unexpected("the font has no family name");
    return text.substr(5);
  }
  std::expected<void, std::string> register_fonts(std::span<const std::uint8_t> data) override {
    const std::string text(data.begin(), data.end());
    if (text == "font:bad") return std::unexpected("font rejected: bad");
    registered.push_back(text);
    return {};
  }
};

// Stores `engine` in this thread's text engine slot while it lives (none:
// leaves the slot as it is), and puts back what the slot held before when
// it goes, so that an engine stored meanwhile does not outlive the test.
class WithThreadTextEngine {
 public:
  explicit WithThreadTextEngine(std::shared_ptr<FontRegistrar> engine = nullptr)
      : before_(text::thread_text_engine()) {
    if (engine) text::store_thread_slot(std::move(engine));
  }
  ~WithThreadTextEngine() { text::store_thread_slot(std::move(before_)); }
  WithThreadTextEngine(const WithThreadTextEngine&) = delete;
  WithThreadTextEngine& operator=(const WithThreadTextEngine&) = delete;

 private:
  std::shared_ptr<FontRegistrar> before_;
};

// Empties this thread's WOFF decoder slot while it lives, so that WOFF and
// WOFF2 data wait for the text refresh.
class WithoutWebFontDecoder {
 public:
  WithoutWebFontDecoder() : before_(std::exchange(fonts::woff_decoder_slot(), nullptr)) {}
  ~WithoutWebFontDecoder() { fonts::woff_decoder_slot() = before_; }
  WithoutWebFontDecoder(const WithoutWebFontDecoder&) = delete;
  WithoutWebFontDecoder& operator=(const WithoutWebFontDecoder&) = delete;

 private:
  fonts::WoffDecoder before_;
};

}  // namespace qel_core::state::testing
