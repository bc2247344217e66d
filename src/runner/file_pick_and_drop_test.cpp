// Files reaching the script from outside, through the whole program run
// headless in this process: a file the person picks in the (scripted) file
// dialog, and a file dragged from another program onto the main window.
// Each script keeps its page grey until the file came as it should, then
// turns it green (red when something else came); a message hook of the UI
// thread acts once the page shows, and closes the main window once the
// page turned green or red.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/dragdrop/dragdrop_values.h"
#include "os/dragdrop/testing.h"
#include "os/shell/testing.h"
#include "os/utf.h"
#include "os/window/hooks.h"
#include "os/window/queue.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "runner/testing/frames.h"
#include "runner/testing/in_process.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
namespace w = os::window;
using testing_support::Rgb;

constexpr Rgb kWaiting{0xe2, 0xe8, 0xf0};
constexpr Rgb kCame{0x16, 0xa3, 0x4a};
constexpr Rgb kWrong{0xdc, 0x26, 0x26};
constexpr uintptr_t kPollTimer = 0x7E59;

// A page whose colour follows `state`: "waiting" grey, "dropped" (a drop
// heard, its leave not yet) blue, "came" green, anything else red; `body`
// is the script's own part.
std::string page_script(const std::string& body) {
  return R"(
import { mount, signal, Picker } from "qel";
import { element, prop, spread } from "qel:rt";
const state = signal("waiting");
const colours = { waiting: "#e2e8f0", dropped: "#1d4ed8", came: "#16a34a" };
const colour = () => colours[state()] || "#dc2626";
)" + body;
}

// A file the person picks comes read: its entry names it, and its File
// holds its 12 bytes (a File's size is that of the bytes it holds).
const std::string kPickScript = page_script(R"(
mount(() => {
  const page = element("view");
  spread(page, { get style() { return { width: "100%", height: "100%", backgroundColor: colour() }; } });
  return page;
});
Picker.pickFiles({ filters: [{ name: "Notes", extensions: ["txt"] }] }).then(picked => {
  const entry = picked[0] || {};
  const file = entry.file;
  console.log("picked " + picked.length + " " + entry.name + " " + entry.status + " " + (file ? file.name + " " + file.size : "no file"));
  const read = picked.length === 1 && entry.status === "read" && entry.name === "note.txt" && file &&
               file.name === "note.txt" && file.size === 12 && entry.size === 12 && file instanceof File;
  if (!read) return state.set("wrong");
  return file.text().then(text => state.set(text === "picked bytes" ? "came" : "wrong"));
}, error => { console.log("pick failed: " + error); state.set("wrong"); });
)");

// A dropped file: the view hears onFileDrop with its URL, then
// onFileDragLeave; a leave before any drop, or a drop without the file,
// is wrong.
const std::string kDropScript = page_script(R"(
mount(() => {
  const page = element("view");
  spread(page, { get style() { return { width: "100%", height: "100%", backgroundColor: colour() }; } });
  prop(page, "onFileDrop", e => {
    const uris = e.uris || [];
    console.log("drop " + JSON.stringify(uris) + " while " + state());
    state.set(uris.length === 1 && uris[0].startsWith("file://") && uris[0].endsWith("/dropped.txt") ? "dropped" : "wrong");
  });
  prop(page, "onFileDragLeave", () => {
    console.log("leave while " + state());
    state.set(state() === "dropped" ? "came" : "wrong");
  });
  return page;
});
)");

// Picked files are named and typed for the script: a file the platform
// gives by path is named by its last piece and typed by its extension, and
// an image whose name's extension is not its type's is renamed after its
// bytes.
const std::string kTypedPickScript = page_script(R"(
mount(() => {
  const page = element("view");
  spread(page, { get style() { return { width: "100%", height: "100%", backgroundColor: colour() }; } });
  return page;
});
(async () => {
  const files = await Picker.pickFiles({});
  const images = await Picker.pickImages({});
  const file = files[0] || {};
  const image = (images[0] || {}).file || {};
  const size = (images[0] || {}).size || {};
  console.log("picked " + file.name + " " + file.type + " and " + image.name + " " + image.type + " " +
              size.width + "x" + size.height);
  const typed = files.length === 1 && file.name === "report.PDF" && file.type === "application/pdf" &&
                images.length === 1 && image.name === "photo.jpg" && image.type === "image/jpeg" &&
                size.width === 4 && size.height === 3;
  state.set(typed ? "came" : "wrong");
})().catch(error => { console.log("pick failed: " + error); state.set("wrong"); });
)");

// The picks' size caps, while a timer of the app keeps running: an image
// pick of a file past the 512 MiB ceiling gives its entry without a File
// (unread), a file pick with `maxSize` 10 of an 11-byte file marks it
// "tooLarge" without a File; the timer ticks while the first pick's dialog
// is open, so the engine is not held up.
const std::string kCappedPickScript = page_script(R"(
mount(() => {
  const page = element("view");
  spread(page, { get style() { return { width: "100%", height: "100%", backgroundColor: colour() }; } });
  return page;
});
let ticks = 0;
setInterval(() => { ticks += 1; console.log("tick " + ticks); }, 5);
(async () => {
  const before = ticks;
  const images = await Picker.pickImages({});
  const during = ticks - before;
  const files = await Picker.pickFiles({ maxSize: 10 });
  const image = images[0] || {};
  const file = files[0] || {};
  console.log("image " + images.length + " " + image.file + "; file " + files.length + " " + file.status + " " +
              file.file + " " + file.size + "; ticks while picking " + during);
  const capped = images.length === 1 && image.file === null && files.length === 1 && file.status === "tooLarge" &&
                 file.file === null && file.size === 11 && during > 0;
  state.set(capped ? "came" : "wrong");
})().catch(error => { console.log("pick failed: " + error); state.set("wrong"); });
)");

struct Watch {
  fs::path frames;
  std::function<void(w::Hwnd)> on_page;  // once the page shows
  w::Hwnd main{};
  bool acted = false;
  bool closed = false;
  std::optional<Rgb> last;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

std::mutex watch_mutex;
Watch watch;

// The colour of the run's last frame: windows are numbered across the runs
// of one process, so the run's only window is the first in its folder.
std::optional<Rgb> last_colour(const fs::path& frames) {
  const std::map<uint32_t, std::vector<fs::path>> windows = testing_support::frames_by_window(frames);
  if (windows.empty() || windows.begin()->second.empty()) return std::nullopt;
  std::string error;
  const auto image = testing_support::load_image(windows.begin()->second.back(), &error);
  if (!image) return std::nullopt;
  return image->at(100, 60);
}

w::LResult watch_run(int code, w::WParam wparam, w::LParam lparam) {
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code == w::HC_ACTION && (wparam & w::PM_REMOVE) != 0 && msg->hwnd) {
    std::unique_lock lock(watch_mutex);
    Watch& seen = watch;
    if (auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd); data && data->main && !seen.main) {
      seen.main = msg->hwnd;
      (void)w::set_timer(seen.main, kPollTimer, 20, nullptr);
    }
    if (seen.main && !seen.closed) {
      if (const std::optional<Rgb> colour = last_colour(seen.frames)) seen.last = colour;
      const bool timed_out = std::chrono::steady_clock::now() - seen.started > std::chrono::seconds(20);
      const bool settled = seen.last && (seen.last->near(kCame, 8) || seen.last->near(kWrong, 8));
      if (settled || timed_out) {
        seen.closed = true;
        (void)w::post_message(seen.main, w::WM_CLOSE, 0, 0);
      } else if (!seen.acted && seen.last && seen.last->near(kWaiting, 8)) {
        seen.acted = true;
        std::function<void(w::Hwnd)> act = seen.on_page;
        const w::Hwnd main = seen.main;
        lock.unlock();
        if (act) act(main);
      }
    }
  }
  return w::call_next_hook(code, wparam, lparam);
}

// Runs the script until its page turned green or red; the last colour.
std::optional<Rgb> run_until_settled(const std::string& script, const std::string& capabilities,
                                     std::function<void(w::Hwnd)> on_page) {
  testing_support::TestApp app(script, "Files");
  EXPECT_TRUE(app.compiled());
  if (!app.compiled()) return std::nullopt;
  std::ofstream(app.dir() / "capabilities.json") << capabilities;
  qel_engine::testing::TempDir scratch;
  qel_engine::testing::TempDir frames;
  {
    std::lock_guard lock(watch_mutex);
    watch = Watch{};
    watch.frames = frames.path();
    watch.on_page = std::move(on_page);
  }
  EXPECT_EQ(testing_support::run_in_process(app.dir(), scratch.path(), watch_run,
                                            {{"QEL_OS_FRAMES_DIR", frames.path().string()}}, 1'000'000),
            0);
  std::lock_guard lock(watch_mutex);
  return watch.last;
}

class FilePickAndDropRun : public ::testing::Test {
 protected:
  void SetUp() override { os::shell::testing::reset_for_testing(); }
  void TearDown() override {
    os::shell::testing::reset_for_testing();
    os::dragdrop::testing::reset_for_testing();
  }
  qel_engine::testing::TempDir files;
};

TEST_F(FilePickAndDropRun, APickedFileComesWithItsBytes) {
  const fs::path note = files.path() / "note.txt";
  std::ofstream(note) << "picked bytes";
  os::shell::testing::set_dialog_responder(
      [note](const os::shell::testing::DialogRequest&) -> os::HrResult<std::vector<std::string>> {
        return std::vector<std::string>{note.string()};
      });
  const std::optional<Rgb> last = run_until_settled(kPickScript, R"({"picker": true})", {});
  ASSERT_TRUE(last) << "no frame";
  EXPECT_TRUE(last->near(kCame, 8)) << testing_support::hex(*last);

  // One dialog, for one file, modal to the main window, with the pick's
  // file type.
  const std::vector<os::shell::testing::DialogRequest> dialogs = os::shell::testing::dialog_requests();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].owner);
  EXPECT_EQ(dialogs[0].options.options & 0x200u, 0u) << "a single file";
  EXPECT_EQ(dialogs[0].options.filters, (std::vector<os::shell::FileFilter>{{u"Notes (*.txt)", u"*.txt"}}));
}

TEST_F(FilePickAndDropRun, PickedFilesAndImagesAreNamedAndTypedForTheScript) {
  const fs::path report = files.path() / "report.PDF";
  std::ofstream(report) << "%PDF-1.7";
  // A JPEG's start (SOI, a JFIF header, a frame of 4 x 3) under a PNG's name.
  const fs::path photo = files.path() / "photo.png";
  const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                                0xFF, 0xC0, 0, 11, 8, 0, 3, 0, 4, 1, 1, 0x11, 0, 0xFF, 0xD9};
  std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), sizeof jpeg);
  int dialog = 0;
  os::shell::testing::set_dialog_responder(
      [&](const os::shell::testing::DialogRequest&) -> os::HrResult<std::vector<std::string>> {
        return std::vector<std::string>{(dialog++ == 0 ? report : photo).string()};
      });
  const std::optional<Rgb> last = run_until_settled(kTypedPickScript, R"({"picker": true})", {});
  ASSERT_TRUE(last) << "no frame";
  EXPECT_TRUE(last->near(kCame, 8)) << testing_support::hex(*last);
  EXPECT_EQ(dialog, 2);
}

TEST_F(FilePickAndDropRun, PicksOverTheirSizeCapsComeUnreadWhileTheAppRuns) {
  // Sparse: 600 MiB that take no room on the disk.
  const fs::path big = files.path() / "huge.jpg";
  std::ofstream(big).close();
  fs::resize_file(big, 600ull << 20);
  const fs::path eleven = files.path() / "eleven.txt";
  std::ofstream(eleven) << "eleven byte";
  int dialog = 0;
  os::shell::testing::set_dialog_responder(
      [&](const os::shell::testing::DialogRequest&) -> os::HrResult<std::vector<std::string>> {
        if (dialog++ == 0) {
          // The person takes a while in the first dialog.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          return std::vector<std::string>{big.string()};
        }
        return std::vector<std::string>{eleven.string()};
      });
  const std::optional<Rgb> last = run_until_settled(kCappedPickScript, R"({"picker": true})", {});
  ASSERT_TRUE(last) << "no frame";
  EXPECT_TRUE(last->near(kCame, 8)) << testing_support::hex(*last);
  EXPECT_EQ(dialog, 2);
}

TEST_F(FilePickAndDropRun, ADroppedFileIsHeardThenTheDragLeaves) {
  const fs::path dropped = files.path() / "dropped.txt";
  std::ofstream(dropped) << "d";
  const std::optional<Rgb> last = run_until_settled(kDropScript, "{}", [dropped](w::Hwnd main) {
    const std::vector<std::u16string> paths{os::utf16_lossy(dropped.string())};
    os::dragdrop::testing::DragSession drag(
        {os::dragdrop::Entry{os::clipboard::CF_HDROP, os::clipboard::encode_file_list(paths)}},
        os::dragdrop::DROPEFFECT_COPY);
    const w::Point centre = w::client_to_screen(main, {100, 60});
    drag.move(centre, 0);
    drag.drop(centre, 0);
  });
  ASSERT_TRUE(last) << "no frame";
  EXPECT_TRUE(last->near(kCame, 8)) << testing_support::hex(*last);
}

}  // namespace
}  // namespace runner
