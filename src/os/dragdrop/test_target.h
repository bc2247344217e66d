// For tests: a drop target that writes down every call it gets, with the
// effect that came in and the one it answered, and what the drag's data
// object offered it at drag_enter and drop.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/dragdrop/dragdrop.h"
#include "os/dragdrop/dragdrop_values.h"
#include "os/window/window.h"

namespace os::dragdrop::test_support {

struct TargetCall {
  std::string target;  // the recording target's name
  std::string step;    // "enter", "over", "leave", "drop"
  uint32_t key_state = 0;
  window::Point screen;
  uint32_t effect_in = 0, effect_out = 0;
  friend bool operator==(const TargetCall&, const TargetCall&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const TargetCall& c) {
  return out << c.target << ' ' << c.step << " keys " << c.key_state << " at (" << c.screen.x << ", " << c.screen.y
             << ") effect " << c.effect_in << " -> " << c.effect_out;
}

// What a data object offered: the dropped paths (CF_HDROP) and the link
// text ("UniformResourceLocatorW"), none when the format was not offered.
struct Offered {
  std::optional<std::vector<std::u16string>> paths;
  std::optional<std::u16string> link;
};

inline Offered read_offer(DataObject& data) {
  Offered offered;
  if (data.query_get_data(clipboard::CF_HDROP, TYMED_HGLOBAL) == S_OK) {
    if (auto block = data.get_data(clipboard::CF_HDROP, TYMED_HGLOBAL)) offered.paths = clipboard::decode_file_list(*block);
  }
  const uint32_t link_format = clipboard::register_format(u"UniformResourceLocatorW");
  if (data.query_get_data(link_format, TYMED_HGLOBAL) == S_OK) {
    if (auto bytes = data.get_data(link_format, TYMED_HGLOBAL)) offered.link = clipboard::unicode_text(*bytes);
  }
  return offered;
}

// Every recording target appends to one log, so that the order across
// targets shows.
class CallLog {
 public:
  void add(TargetCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<TargetCall> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<TargetCall> calls_;
};

class RecordingTarget final : public DropTarget {
 public:
  RecordingTarget(std::string name, CallLog& log) : name_(std::move(name)), log_(log) {}

  // What the target answers: the effect it writes and the code it returns
  // from each call.
  uint32_t answer_effect = DROPEFFECT_COPY;
  HResult enter_answer = S_OK;
  // The thread each call ran on, and what the data object offered.
  std::vector<uint32_t> threads;
  std::vector<Offered> offers;

  HResult drag_enter(DataObject& data, uint32_t key_state, window::Point screen, uint32_t* effect) override {
    offers.push_back(read_offer(data));
    return record("enter", key_state, screen, effect, enter_answer);
  }
  HResult drag_over(uint32_t key_state, window::Point screen, uint32_t* effect) override {
    return record("over", key_state, screen, effect, S_OK);
  }
  HResult drag_leave() override { return record("leave", 0, {}, nullptr, S_OK); }
  HResult drop(DataObject& data, uint32_t key_state, window::Point screen, uint32_t* effect) override {
    offers.push_back(read_offer(data));
    return record("drop", key_state, screen, effect, S_OK);
  }

 private:
  HResult record(const char* step, uint32_t key_state, window::Point screen, uint32_t* effect, HResult answer) {
    threads.push_back(window::current_thread_id());
    TargetCall call{name_, step, key_state, screen, effect ? *effect : 0, 0};
    if (effect) *effect = call.effect_out = answer_effect;
    log_.add(call);
    return answer;
  }

  std::string name_;
  CallLog& log_;
};

}  // namespace os::dragdrop::test_support
