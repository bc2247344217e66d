// The example application end to end: the runner process loads the hello
// bundle, the script builds its styled tree, the engine lays it out, the UI
// thread mounts and draws it, and the frame comes out as a PNG file (the
// headless backend) or in a real X11 window (the SDL2 backend, under
// xvfb-run in CI). Script in, pixels out.
#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "os/codec/codec.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/test_app.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "runner/testing/x11_windows.h"
#include "os/window/sdl/x11_close_request.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using testing_support::run_runner;
using namespace testing_support;  // frames, pixels and logged views

constexpr int kTolerance = 8;  // per channel, against the golden frame
constexpr auto kFirstFrameWithin = std::chrono::seconds(10);
constexpr auto kRunLimit = std::chrono::seconds(30);  // an SDL run that never closes is killed
constexpr std::string_view kWindowTitle = "Hello";

const fs::path kExampleDir = QEL_HELLO_SOURCE_DIR;
const fs::path kGolden = kExampleDir / "first-frame.png";

class FirstFrameTest : public ::testing::Test {
 protected:
  std::map<std::string, std::optional<std::string>> env(std::string_view backend) const {
    return {{"QEL_APP_DIR", QEL_HELLO_APP_DIR},
            {"QEL_REGISTRY_FILE", (scratch_.path() / "registry.json").string()},
            {"QEL_OS_MESSAGE_BOX_FILE", (scratch_.path() / "boxes.jsonl").string()},
            {"QEL_OS_FRAMES_DIR", frames_.path().string()},
            {"QEL_OS_BACKEND", std::string(backend)},
            {"QEL_RESTART_AFTER", std::nullopt},
            {"QEL_FPS", std::nullopt},
            {"QEL_OS_FRAMES_AT_PRESENT", std::nullopt}};
  }

  // The hello page's run to the close switch: its last frame is the golden
  // and its views lie where the browser laid the HTML twin out.
  void check_hello_page(bool at_present);

  TempDir scratch_;
  TempDir frames_;
};

// The boxes of the page, each with the node id the script gives it (ids
// are even from 2, in creation order: the page, the title, its text, the
// button, its label, the label's text) and a pixel that shows its colour.
constexpr Rgb kButtonFill{0xdb, 0xea, 0xfe};

struct PageBox {
  const char* name;       // the element's id in hello.html and reference.json
  uint32_t node;
  uint32_t x, y;          // a pixel inside the box that shows `colour`
  Rgb colour;
};

constexpr PageBox kBoxes[] = {
    {"root", 2, 20, 20, {0xf4, 0xf5, 0xf7}},      // the page's background
    {"title", 4, 0, 0, {0x1f, 0x29, 0x33}},       // ink: its darkest pixel
    {"button", 8, 280, 208, kButtonFill},         // the fill inside the border
    {"label", 10, 0, 0, {0x1e, 0x3a, 0x8a}},      // ink: its darkest pixel
};

// The darkest pixel inside a rectangle: the full-coverage ink of its text.
Rgb darkest(const Image& image, const std::array<double, 4>& r) {
  Rgb best{255, 255, 255};
  for (uint32_t y = static_cast<uint32_t>(r[1]); y < static_cast<uint32_t>(r[1] + r[3]); ++y) {
    for (uint32_t x = static_cast<uint32_t>(r[0]); x < static_cast<uint32_t>(r[0] + r[2]); ++x) {
      const Rgb c = image.at(x, y);
      if (c.r + c.g + c.b < best.r + best.g + best.b) best = c;
    }
  }
  return best;
}

// Frames shown at the blanks, and shown at their present (where the close
// switch acts once the page's frame is shown): the same page either way.
TEST_F(FirstFrameTest, TheHelloPageIsDrawnHeadlessAsTheBrowserLaysItOut) {
  for (const bool at_present : {false, true}) {
    SCOPED_TRACE(at_present ? "frames shown at present" : "frames shown at the blanks");
    for (const auto& old : fs::directory_iterator(frames_.path())) fs::remove_all(old.path());
    check_hello_page(at_present);
  }
}

void FirstFrameTest::check_hello_page(bool at_present) {
  auto vars = env("headless");
  vars["QEL_CLOSE_AFTER_FRAMES"] = "1";
  vars["QEL_LOG"] = "qel_platform_windows::app=debug";
  if (at_present) vars["QEL_OS_FRAMES_AT_PRESENT"] = "1";
  const testing_support::RunResult run = run_runner({}, vars, kFirstFrameWithin);
  ASSERT_EQ(run.status, 0) << "the runner did not end through the close switch in time\n" << run.output;

  const std::optional<fs::path> file = last_main_window_frame(frames_.path());
  ASSERT_TRUE(file) << "no window-1-*.png in " << frames_.path() << "\n" << run.output;
  std::string error;
  const std::optional<Image> frame = load_image(*file, &error);
  ASSERT_TRUE(frame) << error;
  ASSERT_EQ(frame->frame.width, 640u);
  ASSERT_EQ(frame->frame.height, 400u);

  if (const char* update = std::getenv("QEL_UPDATE_GOLDEN"); update && std::string_view(update) == "1") {
    fs::copy_file(*file, kGolden, fs::copy_options::overwrite_existing);
  }
  const std::optional<Image> golden = load_image(kGolden, &error);
  ASSERT_TRUE(golden) << kGolden << ": " << error;
  const uint64_t differ = differing_pixels(*frame, *golden, kTolerance);
  EXPECT_EQ(differ, 0u) << "pixels of " << *file << " differ from " << kGolden;

  // Where the browser put each box of the HTML twin at the same viewport.
  const nlohmann::json reference = nlohmann::json::parse(read_bytes(kExampleDir / "reference.json"));
  const auto views = logged_views(run.output);
  for (const PageBox& box : kBoxes) {
    SCOPED_TRACE(box.name);
    ASSERT_TRUE(views.contains(box.node)) << "no view for node " << box.node << " in\n" << run.output;
    const std::array<double, 4>& got = views.at(box.node);
    const auto want = reference.at(box.name).get<std::array<double, 4>>();
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(got[i], want[i], 1.0) << box.name << " [x, y, width, height][" << i << "]";
    }
    const bool ink = box.x == 0 && box.y == 0;
    const Rgb seen = ink ? darkest(*frame, got) : frame->at(box.x, box.y);
    EXPECT_TRUE(seen.near(box.colour, kTolerance))
        << box.name << " shows " << hex(seen) << ", its colour is " << hex(box.colour);
  }
  // The button's 1 px border, on its left edge half way down.
  const std::array<double, 4>& button = views.at(8);
  const Rgb border = frame->at(static_cast<uint32_t>(button[0]), static_cast<uint32_t>(button[1] + button[3] / 2));
  EXPECT_TRUE(border.near({0x3b, 0x82, 0xf6}, kTolerance)) << "the button's border shows " << hex(border);
}

// The page's scroll view of 40 lines (160 x 120 at (24, 24), lines of
// 20 px, line 16 amber, even lines grey, odd ones white): the script asks
// for y = 300 as the view is made, and the first frame shows it there.
TEST_F(FirstFrameTest, TheScrollViewShowsTheOffsetTheScriptAsked) {
  auto vars = env("headless");
  vars["QEL_CLOSE_AFTER_FRAMES"] = "1";
  const testing_support::RunResult run = run_runner({}, vars, kFirstFrameWithin);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::optional<fs::path> file = last_main_window_frame(frames_.path());
  ASSERT_TRUE(file) << run.output;
  std::string error;
  const std::optional<Image> frame = load_image(*file, &error);
  ASSERT_TRUE(frame) << error;
  constexpr Rgb kAmber{0xf5, 0x9e, 0x0b}, kGrey{0xe5, 0xe7, 0xeb}, kWhite{0xff, 0xff, 0xff};
  constexpr uint32_t kLeft = 24, kTop = 24;
  // A pixel right of the text on each line in view: lines 16 to 21.
  const Rgb want[] = {kAmber, kWhite, kGrey, kWhite, kGrey, kWhite};
  for (uint32_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(::testing::Message() << "line " << 16 + i);
    const Rgb seen = frame->at(kLeft + 150, kTop + 10 + 20 * i);
    EXPECT_TRUE(seen.near(want[i], kTolerance)) << "shows " << hex(seen);
  }
  // Nothing of the content spills out of the view: below it is the page.
  EXPECT_TRUE(frame->at(kLeft + 150, kTop + 125).near({0xf4, 0xf5, 0xf7}, kTolerance));
}

// The rectangles of the mapped windows on the root that the window manager
// leaves alone (override-redirect: popups).
std::vector<XRectangle> popup_windows(Display* x) {
  std::vector<XRectangle> found;
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x, children[i], &a) || !a.override_redirect || a.map_state != IsViewable) continue;
    found.push_back(XRectangle{static_cast<short>(a.x), static_cast<short>(a.y), static_cast<unsigned short>(a.width),
                               static_cast<unsigned short>(a.height)});
  }
  if (children) XFree(children);
  return found;
}

TEST_F(FirstFrameTest, TheHelloPageShowsInAnSdlWindowAndClosingItExitsWithZero) {
  if (!display_run()) GTEST_SKIP() << "needs a display and QEL_OS_BACKEND=sdl (the xvfb-run CI stage)";
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  XSetErrorHandler(count_x_error);
  // Declared after the display, so that a failed check waits (at most the
  // run's limit) for the runner before the display closes.
  CloseDisplay close_display{x};

  // The runner runs until its window is closed; the frame files tell when
  // the page has been drawn.
  testing_support::RunResult run;
  std::jthread runner([&] { run = run_runner({}, env("sdl"), kRunLimit); });
  const auto deadline = std::chrono::steady_clock::now() + kFirstFrameWithin;
  std::optional<fs::path> file;
  std::optional<Image> frame;
  ::Window window = 0;
  std::string error;
  for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    window = find_window(x, DefaultRootWindow(x), kWindowTitle);
    file = last_main_window_frame(frames_.path());
    if (!window || !file) continue;
    // A frame with the page in it (an empty paint may come first).
    frame = load_image(*file, &error);
    if (frame && frame->frame.width > 280 && frame->at(280, 208).near(kButtonFill, kTolerance)) break;
    frame.reset();
  }
  ASSERT_TRUE(window && frame) << "the page's frame and its window did not both come";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the X server draws what SDL sent

  // The window found first may have been replaced since (SDL makes a window
  // again when its renderer needs another visual): it is looked up again
  // until its corner can be read.
  std::optional<std::pair<int, int>> origin;
  const auto found_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (; std::chrono::steady_clock::now() < found_by; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    window = find_window(x, DefaultRootWindow(x), kWindowTitle);
    if (window && (origin = window_origin(x, window))) break;
  }
  ASSERT_TRUE(origin) << "the window went away before its corner could be read";
  const auto [wx, wy] = *origin;
  const fs::path shot = scratch_.path() / "screen.png";
  ASSERT_EQ(std::system(fmt::format("import -window root '{}'", shot.string()).c_str()), 0);
  const std::optional<Image> screen = load_image(shot, &error);
  ASSERT_TRUE(screen) << error;
  ASSERT_GE(screen->frame.width, static_cast<uint32_t>(wx) + frame->frame.width);
  ASSERT_GE(screen->frame.height, static_cast<uint32_t>(wy) + frame->frame.height);
  // The tooltip's overlay lies over the page in a popup window of its own
  // (one the window manager does not place): the page shows around it.
  const std::vector<XRectangle> popups = popup_windows(x);
  EXPECT_FALSE(popups.empty()) << "the tooltip's window is not on screen";
  const auto under_popup = [&](int sx, int sy) {
    return std::any_of(popups.begin(), popups.end(), [&](const XRectangle& r) {
      return sx >= r.x && sx < r.x + r.width && sy >= r.y && sy < r.y + r.height;
    });
  };
  uint32_t differ = 0;
  for (uint32_t py = 0; py < frame->frame.height; ++py) {
    for (uint32_t px = 0; px < frame->frame.width; ++px) {
      if (under_popup(wx + static_cast<int>(px), wy + static_cast<int>(py))) continue;
      if (!screen->at(wx + px, wy + py).near(frame->at(px, py), kTolerance)) ++differ;
    }
  }
  EXPECT_EQ(differ, 0u) << "the window's client area at (" << wx << ", " << wy << ") differs from " << *file;
  const Rgb fill = screen->at(wx + 280, wy + 208);
  EXPECT_TRUE(fill.near(kButtonFill, kTolerance)) << "the button shows " << hex(fill);

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x, window));
  runner.join();
  EXPECT_EQ(run.status, 0) << run.output;
}

// The libraries the runner executable names in its dynamic section
// (DT_NEEDED): the ones the loader maps before main.
std::vector<std::string> needed_libraries(const fs::path& elf) {
  std::ifstream in(elf, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> names;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  if (header->e_shoff + size_t{header->e_shnum} * sizeof(Elf64_Shdr) > bytes.size()) return names;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  for (size_t i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNAMIC || sections[i].sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* entry = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + sections[i].sh_offset);
    for (size_t n = 0; n < sections[i].sh_size / sizeof(Elf64_Dyn) && entry[n].d_tag != DT_NULL; ++n) {
      if (entry[n].d_tag == DT_NEEDED) names.emplace_back(bytes.data() + strings.sh_offset + entry[n].d_un.d_val);
    }
  }
  return names;
}

// The loader's record of the files it mapped (LD_DEBUG=files with its
// output under `dir`), every process's file in turn.
std::string loader_record(const fs::path& dir) {
  std::string record;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (!entry.path().filename().string().starts_with("loader.")) continue;
    std::ifstream in(entry.path());
    record.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return record;
}

// The network stack, the crypto and TLS libraries, ICU's i18n part (the time zone
// functions), the XML parser (toast documents), the WOFF2 decoder and the
// JPEG, WebP and GIF decoders are opened on first use, as is ICU's common
// library: a page that makes no request, shows no data URL, asks for no
// zone, shows no notification, loads no WOFF2 font and no image, and whose
// text needs no ICU call (the hello page) maps none of their pages.
constexpr const char* kOpenedOnFirstUse[] = {"libcurl", "libcrypto", "libssl", "libicui18n", "libxml2", "libwoff2",
                                             "libSDL2", "libjpeg",   "libwebp", "libgif",     "libicuuc"};

TEST(RunnerExecutable, NamesNoLibraryThatIsOpenedOnFirstUse) {
  const std::vector<std::string> needed = needed_libraries(QEL_RUNNER_PATH);
  ASSERT_FALSE(needed.empty());
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
  for (const std::string& name : needed) {
    for (const char* opened_later : kOpenedOnFirstUse) {
      EXPECT_EQ(name.find(opened_later), std::string::npos) << name;
    }
  }
}

// The C++ runtime, GCC's unwinder and {fmt} are part of the runner: with
// ICU's common library opened on first use, no library the start maps
// needs their shared copies.
TEST(RunnerExecutable, NamesNoSharedCppRuntime) {
  const std::vector<std::string> needed = needed_libraries(QEL_RUNNER_PATH);
  ASSERT_FALSE(needed.empty());
  for (const std::string& name : needed) {
    for (const char* linked_in : {"libstdc++", "libgcc_s", "libfmt"}) {
      EXPECT_EQ(name.find(linked_in), std::string::npos) << name;
    }
  }
}

// Nor does the hello page's headless run open one of them: the loader's
// own record of the files it maps (LD_DEBUG=files) names none of them,
// neither before main nor later, from its start to its exit.
TEST_F(FirstFrameTest, TheHelloPageOpensNoLibraryThatIsOpenedOnFirstUse) {
  auto vars = env("headless");
  vars["QEL_CLOSE_AFTER_FRAMES"] = "1";
  vars["LD_DEBUG"] = "files";
  vars["LD_DEBUG_OUTPUT"] = (scratch_.path() / "loader").string();
  const testing_support::RunResult run = run_runner({}, vars, kFirstFrameWithin);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(last_main_window_frame(frames_.path())) << run.output;

  const std::string record = loader_record(scratch_.path());
  ASSERT_NE(record.find("libc.so.6"), std::string::npos) << "the loader wrote no record of its files";
  // Nor the shared C++ runtime and unwinder, which the runner links in
  // (a crash handler's first stack walk would open the unwinder library).
  // A sanitizer build's own runtime libraries need both.
#if !defined(__SANITIZE_ADDRESS__)
  for (const char* linked_in : {"libstdc++", "libgcc_s", "libfmt"}) {
    EXPECT_EQ(record.find(linked_in), std::string::npos) << linked_in;
  }
#endif
  for (const char* opened_later : kOpenedOnFirstUse) {
    EXPECT_EQ(record.find(opened_later), std::string::npos) << opened_later;
  }
}

// A page whose text needs ICU (a right-to-left word for the bidi levels,
// words outside ASCII for the line breaker, an upper-cased "ß" for the case
// mapping) opens ICU's common library, and with it the shared C++ runtime
// beside the runner's own copy: the page is drawn and the runner exits
// cleanly.
TEST_F(FirstFrameTest, APageWhoseTextNeedsIcuOpensItAndIsDrawn) {
  testing_support::TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const t = element("text");
  prop(t, "style", { width: 180, fontSize: 20, color: "#000000", textTransform: "uppercase" });
  insert(t, "Grüße, schöne Welt \u05e9\u05dc\u05d5\u05dd straße");
  insert(page, t);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  auto vars = env("headless");
  vars["QEL_APP_DIR"] = app.dir().string();
  vars["QEL_CLOSE_AFTER_FRAMES"] = "1";
  vars["LD_DEBUG"] = "files";
  vars["LD_DEBUG_OUTPUT"] = (scratch_.path() / "loader").string();
  const testing_support::RunResult run = run_runner({}, vars, kFirstFrameWithin);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::optional<fs::path> frame = last_main_window_frame(frames_.path());
  ASSERT_TRUE(frame) << run.output;

  const std::string record = loader_record(scratch_.path());
  EXPECT_NE(record.find("libicuuc"), std::string::npos);
  EXPECT_NE(record.find("libstdc++"), std::string::npos);

  std::string error;
  const std::optional<Image> image = load_image(*frame, &error);
  ASSERT_TRUE(image) << error;
  const Rgb ink = darkest(*image, {0, 0, double(image->width()), double(image->height())});
  EXPECT_LT(ink.r + ink.g + ink.b, 150) << "no text was drawn";
}

// The performance lines are written when the log filter passes information
// for "qel::perf", and only then: the first frame once, a commit line for
// each turn that sent updates (hello's page sends them once).
TEST_F(FirstFrameTest, ThePerformanceLinesAreWrittenOnlyWhenTheirTargetIsLogged) {
  const std::regex first_frame(R"(INFO qel::perf: first frame: eval \d+µs, total \d+µs)");
  const std::regex commit(R"(INFO qel::perf: commit: \d+ ops, \d+µs \(list js \d+µs\), \d+ mount items, \d+ nodes)");
  struct Case {
    const char* filter;
    bool logged;
  };
  for (const Case& c : {Case{"qel::perf=info", true}, Case{"info", true}, Case{"warn", false},
                        Case{"qel::perf=warn,info", false}}) {
    SCOPED_TRACE(c.filter);
    auto vars = env("headless");
    vars["QEL_CLOSE_AFTER_FRAMES"] = "3";
    vars["QEL_LOG"] = c.filter;
    const testing_support::RunResult run = run_runner({}, vars, kFirstFrameWithin);
    ASSERT_EQ(run.status, 0) << run.output;
    std::size_t first_frames = 0, commits = 0, perf_lines = 0;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("qel::perf: first frame") != std::string::npos) {
        ++first_frames;
        EXPECT_TRUE(std::regex_search(line, first_frame)) << line;
      }
      if (line.find("qel::perf: commit:") != std::string::npos) {
        ++commits;
        EXPECT_TRUE(std::regex_search(line, commit)) << line;
      }
      if (line.find("qel::perf:") != std::string::npos) ++perf_lines;
    }
    if (c.logged) {
      EXPECT_EQ(first_frames, 1u) << run.output;
      EXPECT_EQ(commits, 1u) << run.output;
    } else {
      EXPECT_EQ(perf_lines, 0u) << run.output;
    }
  }
}

}  // namespace
}  // namespace runner
