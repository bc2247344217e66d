/*
 * Shows a message box by writing it to standard error, to an optional capture file and to a list
 * in memory, then answers at once. One mutex covers all three, so boxes from several threads
 * appear in the same order in each.
 */
#include "os/dialog/message_box.h"

#include <cstdio>
#include <mutex>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "os/env/env.h"
#include "os/utf.h"

namespace os::dialog {
namespace {

std::mutex g_mutex;
std::vector<ShownBox> g_shown;  // guarded by g_mutex

void append_capture(const std::string& file, const ShownBox& box) {
  nlohmann::json line{{"caption", box.caption}, {"text", box.text}, {"type", box.type}};
  // Without the replace handler, dump throws on text that is not valid UTF-8.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (std::FILE* f = std::fopen(file.c_str(), "ae")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

uint32_t message_box(std::u16string_view text, std::u16string_view caption, uint32_t type) {
  ShownBox box{utf8_lossy(caption), utf8_lossy(text), type};
  std::lock_guard guard(g_mutex);
  const std::string line = fmt::format("{}: {}\n", box.caption, box.text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (auto file = env::get_raw(kCaptureFileVariable); file && !file->empty()) append_capture(*file, box);
  // Moved last, because the steps above still read the box.
  g_shown.push_back(std::move(box));
  return IDOK;
}

std::vector<ShownBox> shown_for_testing() {
  std::lock_guard guard(g_mutex);
  // The copy is made while the lock is held.
  return g_shown;
}

void reset_for_testing() {
  std::lock_guard guard(g_mutex);
  g_shown.clear();
}

}  // namespace os::dialog
