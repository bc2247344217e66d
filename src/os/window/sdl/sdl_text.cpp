/*
 * Carries text between SDL and the clipboard and input-method layers, converting between UTF-8 and
 * UTF-16 on the way. Requests from those layers go out through two bridge objects that
 * install_text_bridges registers; SDL's text events come in through on_text_editing and
 * on_text_input and go straight to the input-method layer. Each bridge borrows the SDL table and
 * remembers the one thread on which it may call SDL.
 */
#include "os/window/sdl/sdl_text.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "os/clipboard/clipboard.h"
#include "os/ime/ime.h"
#include "os/utf.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window::sdl {
namespace {

class SdlClipboard final : public clipboard::DesktopClipboard {
 public:
  SdlClipboard(const SdlLibrary* sdl, uint32_t thread_id) : sdl_(sdl), thread_id_(thread_id) {}

  std::optional<std::u16string> text() override {
    // The thread is compared first, so a call from another thread never reaches SDL.
    if (current_thread_id() != thread_id_ || sdl_->HasClipboardText() != SDL_TRUE) return std::nullopt;
    char* utf8 = sdl_->GetClipboardText();
    if (utf8 == nullptr) return std::nullopt;
    std::u16string text = utf16_lossy(utf8);
    // SDL allocated this buffer, so SDL's own free releases it, once the text has been converted.
    sdl_->free(utf8);
    return text;
  }

  void set_text(std::u16string_view text) override {
    if (current_thread_id() != thread_id_) return;
    (void)sdl_->SetClipboardText(utf8_lossy(text).c_str());
  }

 private:
  const SdlLibrary* sdl_;
  uint32_t thread_id_;
};

class SdlIme final : public ime::DesktopIme {
 public:
  SdlIme(const SdlLibrary* sdl, uint32_t thread_id) : sdl_(sdl), thread_id_(thread_id) {}

  void start_text_input(Hwnd) override {
    if (current_thread_id() == thread_id_) sdl_->StartTextInput();
  }

  void set_text_input_rect(Hwnd hwnd, const Rect& rect) override {
    if (current_thread_id() != thread_id_) return;
    // SDL places its candidates in the SDL window's coordinates: the
    // client area of the active window, which holds the focus.
    const Hwnd top = get_active_window() ? get_active_window() : hwnd;
    // Both points go through screen coordinates. If the client area of `hwnd` starts at (100, 50)
    // within that of `top`, a rectangle at (10, 20) comes out at (110, 70).
    const Point at = client_to_screen(hwnd, Point{rect.left, rect.top});
    const Point origin = client_to_screen(top, Point{0, 0});
    // An empty rectangle still gets one pixel each way.
    SDL_Rect r{at.x - origin.x, at.y - origin.y, std::max(1, rect.width()), std::max(1, rect.height())};
    sdl_->SetTextInputRect(&r);
  }

  void clear_composition() override {
    if (current_thread_id() == thread_id_) sdl_->ClearComposition();
  }

 private:
  const SdlLibrary* sdl_;
  uint32_t thread_id_;
};

// SDL counts the cursor in characters of the UTF-8 text.
uint32_t units_before(std::u16string_view text, int32_t characters) {
  uint32_t units = 0;
  // A negative count gives 0, and a count past the end stops at the text's length.
  for (int32_t n = 0; n < characters && units < text.size(); ++n) {
    const char16_t c = text[units];
    // A high surrogate with a unit after it counts as two. For U+1F600 followed by "n", one
    // character is 2 units and two characters are 3.
    units += (c >= 0xD800 && c <= 0xDBFF && units + 1 < text.size()) ? 2 : 1;
  }
  return units;
}

}  // namespace

void install_text_bridges(const SdlLibrary* sdl, uint32_t thread_id) {
  // The bridges keep the raw `sdl` pointer, so the table must outlive them.
  clipboard::install_desktop_clipboard(std::make_shared<SdlClipboard>(sdl, thread_id));
  ime::install_desktop_ime(std::make_shared<SdlIme>(sdl, thread_id));
}

void remove_text_bridges() {
  clipboard::install_desktop_clipboard(nullptr);
  ime::install_desktop_ime(nullptr);
}

void on_text_editing(const SDL_TextEditingEvent& event) {
  const std::u16string text = utf16_lossy(event.text);
  ime::desktop_composition(text, units_before(text, event.start));
}

bool on_text_input(const SDL_TextInputEvent& event) { return ime::desktop_commit(utf16_lossy(event.text)); }

}  // namespace os::window::sdl
