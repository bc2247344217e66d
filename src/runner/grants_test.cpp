// The application's capabilities through the whole program: each case is a
// small application directory (a compiled bundle, app.json and, but for
// one, a capabilities.json that refuses one thing and allows another) run
// by the qel-runner executable, headless. The script logs what became of
// each thing it asked for and then "done"; the run ends there. The engine
// thread's checks (image sources by their network and file grants, host
// calls) decide from the one record that start-up read.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_util/json.h"
#include "runner/testing/frames.h"
#include "runner/testing/run_runner.h"
#include "qel_core/image/cache/entry.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::RoutingServer;
using qel_engine::testing::TempDir;
using testing_support::RunResult;
using testing_support::run_runner;

constexpr auto kRunLimit = std::chrono::seconds(10);
constexpr std::string_view kDone = "INFO js: done\n";

std::string png(uint32_t width, uint32_t height) {
  os::codec::Frame frame;
  frame.width = width, frame.height = height, frame.stride = width * 4;
  frame.pixels.assign(size_t{width} * height * 4, 200);
  const std::vector<uint8_t> bytes = *os::codec::encode_png(frame);
  return {bytes.begin(), bytes.end()};
}

// A text as a JSON (and script) string literal.
std::string quoted(const std::string& text) { return qel_util::json::to_string(qel_util::JsonValue(text)); }

// A script that shows one 8 × 8 image per named source. An image the
// engine refuses logs "{name}: error {code} {message}" (one that loads,
// "{name}: load {w}x{h}"); once the images named in `settled` have logged,
// or after `settle_ms` when there are none to wait for, the script logs
// "done" (`settle_ms` after the last of them, so that its frame is
// presented first).
std::string images_script(const std::map<std::string, std::string>& sources, const std::set<std::string>& settled,
                          int settle_ms = 0) {
  std::string table, waited;
  for (const auto& [name, src] : sources) table += fmt::format("  [{}, {}],\n", quoted(name), quoted(src));
  for (const std::string& name : settled) waited += quoted(name) + ", ";
  return fmt::format(R"(import {{ mount }} from "qel";
import {{ element, insert, prop }} from "qel:rt";
const sources = [
{}];
const waited = new Set([{}]);
const settle = (name, text) => {{
  console.log(name + ": " + text);
  if (waited.delete(name) && waited.size === 0) setTimeout(() => console.log("done"), {});
}};
if (waited.size === 0) setTimeout(() => console.log("done"), {});
function Images() {{
  const page = element("view");
  prop(page, "style", {{ flexDirection: "row", width: "100%", height: "100%" }});
  for (const [name, src] of sources) {{
    const image = element("image");
    prop(image, "style", {{ width: 8, height: 8 }});
    prop(image, "onLoad", e => settle(name, "load " + e.width + "x" + e.height));
    prop(image, "onError", e => settle(name, "error " + (e.code || "-") + " " + e.message));
    prop(image, "src", src);
    insert(page, image);
  }}
  return page;
}}
mount(Images);
)",
                     table, waited, settle_ms, settle_ms);
}

// Whether the output has a line that begins with `start`.
bool has_line_starting(const std::string& output, const std::string& start) {
  return output.starts_with(start) || output.find("\n" + start) != std::string::npos;
}

class GrantsTest : public ::testing::Test {
 protected:
  // Writes the application (no capabilities.json when `capabilities` is
  // none) and runs it until the script says "done".
  RunResult run(const std::string& script, std::optional<std::string> capabilities) {
    const fs::path source = scratch_.write("main.js", script);
    const std::string compile =
        fmt::format("{} -o {} -n main.js {}", QEL_QELC_PATH, (app_.path() / "bundle.qelc").string(), source.string());
    EXPECT_EQ(std::system(compile.c_str()), 0) << "the script does not compile:\n" << script;
    app_.write("app.json", R"({"id": "dev.qel.grants"})");
    if (capabilities) app_.write("capabilities.json", *capabilities);
    fs::create_directories(scratch_.path() / "frames");
    const testing_support::EnvChanges env =
        testing_support::headless_app_env(app_.path().string(), scratch_.path().string());
    RunResult result = run_runner({}, env, kRunLimit,
                                  [](const std::string& output) { return output.find(kDone) != std::string::npos; });
    EXPECT_TRUE(result.ended_by_until) << "the script did not finish within the limit\n" << result.output;
    return result;
  }

  // The lines the script logged, without their "INFO js: " prefix.
  static std::set<std::string> js_lines(const std::string& output) {
    std::set<std::string> lines;
    constexpr std::string_view kPrefix = "INFO js: ";
    for (size_t at = output.find(kPrefix); at != std::string::npos; at = output.find(kPrefix, at + 1)) {
      const size_t end = output.find('\n', at);
      lines.insert(output.substr(at + kPrefix.size(), end - at - kPrefix.size()));
    }
    return lines;
  }

  static size_t count(const std::string& output, std::string_view text) {
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
  }

  TempDir scratch_;
  TempDir app_;
};

// Network grants over web images: the engine refuses a source on a host
// the grant does not name before anything is sent, with the refusal's
// text, and lets one on a granted host through. (The UI thread's loader,
// which checks the same record again and at every redirect hop, is tested
// with the platform's image loader: the flush sends no image source to
// the UI thread yet.)
TEST_F(GrantsTest, AWebImageFromARefusedHostNeverReachesTheServer) {
  const std::string image = png(3, 2);
  RoutingServer server([&](const RoutingServer::Request&) {
    return RoutingServer::answer(200, {"Content-Type: image/png"}, image);
  });
  // localhost is the same loopback server under a host the grant does not
  // name.
  const std::string refused_url = fmt::format("http://localhost:{}/far.png", server.port());
  const std::string script =
      images_script({{"allowed", server.url("/ok.png")}, {"refused", refused_url}}, {"refused"});

  const RunResult result = run(script, R"({"network": {"hosts": ["127.0.0.1"]}})");
  // The URL names its port, and the hint grants that port alone.
  const std::string refusal = "the image " + refused_url + " is not granted: add `localhost:" +
                              std::to_string(server.port()) + "` to capabilities.network in qel.json";
  const std::set<std::string> lines = js_lines(result.output);
  EXPECT_TRUE(lines.contains("refused: error ERR_ACCESS_DENIED " + refusal)) << result.output;
  EXPECT_FALSE(has_line_starting(result.output, "INFO js: allowed: error ERR_ACCESS_DENIED")) << result.output;
  EXPECT_EQ(count(result.output, "WARN qel_core::commands: " + refusal + "\n"), 1u) << result.output;
  for (const RoutingServer::Request& request : server.requests()) {
    EXPECT_NE(request.target, "/far.png") << "the refused host was asked";
  }
}

// Web images stay on disk between runs: the first run stores the image in
// the data folder's "images" cache, the next one asks again with its
// validator and draws the stored copy from the 304. A redirect to a host
// the grant does not name fails with its text, and the target is never
// asked.
TEST_F(GrantsTest, WebImagesRevalidateFromTheDiskCacheOnTheNextRun) {
  os::codec::Frame red;
  red.width = 3, red.height = 2, red.stride = 12;
  for (int i = 0; i < 6; ++i) red.pixels.insert(red.pixels.end(), {230, 20, 20, 255});
  const std::vector<uint8_t> encoded = *os::codec::encode_png(red);
  const std::string image(encoded.begin(), encoded.end());
  uint16_t port = 0;
  RoutingServer server([&](const RoutingServer::Request& r) {
    if (r.target == "/moved.png") {
      return RoutingServer::answer(302, {fmt::format("Location: http://localhost:{}/far.png", port)});
    }
    if (r.headers.contains("if-none-match")) return RoutingServer::answer(304, {"ETag: \"v1\""});
    return RoutingServer::answer(200, {"Content-Type: image/png", "ETag: \"v1\"", "Cache-Control: no-cache"}, image);
  });
  port = server.port();
  const std::string moved = server.url("/moved.png");
  // "moved" is the first image of the row (0 to 8), "web" the second.
  const std::string script =
      images_script({{"web", server.url("/a.png")}, {"moved", moved}}, {"web", "moved"}, /*settle_ms=*/400);
  const auto web_drawn = [&] {
    const std::optional<fs::path> last = testing_support::last_main_window_frame(scratch_.path() / "frames");
    if (!last) return false;
    std::string error;
    const std::optional<testing_support::Image> frame = testing_support::load_image(*last, &error);
    return frame && frame->at(12, 4).near({230, 20, 20}, 12) && !frame->at(4, 4).near({230, 20, 20}, 12);
  };
  const std::string grants = R"({"network": {"hosts": ["127.0.0.1"]}})";
  const std::string refusal =
      moved + ": redirect to `http://localhost:" + std::to_string(port) + "/far.png` is not granted by capabilities.network";

  RunResult first = run(script, grants);
  std::set<std::string> lines = js_lines(first.output);
  EXPECT_TRUE(lines.contains("web: load 3x2")) << first.output;
  EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& l) {
    return l.starts_with("moved: error ") && l.ends_with(refusal);
  })) << first.output;
  EXPECT_TRUE(web_drawn()) << "the first run's last frame shows the web image";
  const fs::path cache = testing_support::local_data(scratch_.path()) / "dev.qel.grants" / "images";
  EXPECT_TRUE(fs::exists(cache / qel_core::image::cache::entry_name(server.url("/a.png")))) << cache;

  fs::remove_all(scratch_.path() / "frames");
  RunResult second = run(script, grants);
  lines = js_lines(second.output);
  EXPECT_TRUE(lines.contains("web: load 3x2")) << second.output;
  EXPECT_TRUE(web_drawn()) << "the second run draws the stored copy";
  std::vector<RoutingServer::Request> asked;
  for (const RoutingServer::Request& r : server.requests()) {
    EXPECT_NE(r.target, "/far.png") << "the refused target was asked";
    if (r.target == "/a.png") asked.push_back(r);
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(asked[0].headers.contains("if-none-match"));
  EXPECT_EQ(asked[1].headers.at("if-none-match"), "\"v1\"");
}

// Two views showing one web image load it once: the second view's request
// waits for the load the first one started (the server answers slowly, so
// both ask while it runs), and both draw.
TEST_F(GrantsTest, TwoViewsOfOneWebImageFetchItOnce) {
  const std::string image = png(3, 2);
  RoutingServer server([&](const RoutingServer::Request& r) {
    if (r.target == "/shared.png") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return RoutingServer::answer(200, {"Content-Type: image/png"}, image);
  });
  const std::string url = server.url("/shared.png");
  const std::string script = images_script({{"one", url}, {"two", url}}, {"one", "two"});

  const RunResult result = run(script, R"({"network": {"hosts": ["127.0.0.1"]}})");
  const std::set<std::string> lines = js_lines(result.output);
  EXPECT_TRUE(lines.contains("one: load 3x2")) << result.output;
  EXPECT_TRUE(lines.contains("two: load 3x2")) << result.output;
  EXPECT_EQ(std::ranges::count(server.requests(), std::string("/shared.png"), &RoutingServer::Request::target), 1)
      << "the image was fetched once";
}

// Without capabilities.json everything but the process grants is granted:
// web and file images load, `process.exit()` is refused, and the runner
// says so once, naming the file it looked for and the grants withheld.
TEST_F(GrantsTest, WithoutCapabilitiesAllButTheProcessGrantsAreGrantedAndTheLogSaysSo) {
  const fs::path elsewhere = scratch_.write("private/elsewhere.png", png(5, 4));
  const std::string script =
      "import { exit } from \"process\";\n"
      "try { exit(0); console.log(\"exit: returned\"); } catch (e) { console.log(\"exit: \" + e.code + \" \" + e.message); }\n" +
      images_script({{"web", "http://localhost:9/far.png"}, {"file", "file://" + elsewhere.string()}}, {}, 100);
  const RunResult result = run(script, std::nullopt);
  EXPECT_FALSE(has_line_starting(result.output, "INFO js: web: error ERR_ACCESS_DENIED")) << result.output;
  EXPECT_FALSE(has_line_starting(result.output, "INFO js: file: error ERR_ACCESS_DENIED")) << result.output;
  EXPECT_TRUE(js_lines(result.output)
                  .contains("exit: ERR_ACCESS_DENIED process.exit() is not granted; set capabilities.process.exit to "
                            "true in the manifest"))
      << result.output;
  const std::string said = fmt::format("INFO qel_engine: no capabilities file at {}: the application declares no "
                                       "capabilities and is granted everything but capabilities.process (execute, "
                                       "env, exit)\n",
                                       (app_.path() / "capabilities.json").string());
  EXPECT_EQ(count(result.output, said), 1u) << result.output;
}

// File roots: a file outside every granted root is refused before the UI
// thread could read it; one under a granted root passes.
TEST_F(GrantsTest, AFileOutsideTheGrantedRootsIsRefused) {
  const fs::path inside = scratch_.write("pictures/inside.png", png(4, 3));
  const fs::path outside = scratch_.write("private/outside.png", png(5, 4));
  // A link inside the granted folder that leads out of it.
  const fs::path linked = scratch_.path() / "pictures" / "linked.png";
  fs::create_symlink(outside, linked);
  const std::string script = images_script({{"inside", "file://" + inside.string()},
                                            {"outside", "file://" + outside.string()},
                                            {"linked", "file://" + linked.string()}},
                                           {"inside", "outside", "linked"});
  const RunResult result =
      run(script, fmt::format(R"({{"fs": {{"read": [{}]}}}})", quoted((scratch_.path() / "pictures").string())));
  EXPECT_TRUE(js_lines(result.output)
                  .contains("outside: error ERR_ACCESS_DENIED the image file://" + outside.string() +
                            " is not granted: a local file is read under capabilities.fs.read in qel.json: add a "
                            "root that holds it"))
      << result.output;
  EXPECT_TRUE(js_lines(result.output)
                  .contains("linked: error ERR_ACCESS_DENIED the image file://" + linked.string() +
                            " is not granted: a local file is read under capabilities.fs.read in qel.json: add a "
                            "root that holds it"))
      << result.output;
  // The granted file loads, opened beneath its root.
  EXPECT_TRUE(js_lines(result.output).contains("inside: load 4x3")) << result.output;
}

// A root written with `${dataDir}` grants the image sources beneath the
// app's data folder as it grants `fs/promises`: the image in the granted
// folder loads, one beside it stays refused.
TEST_F(GrantsTest, ADataDirRootGrantsTheImagesBeneathIt) {
  const fs::path data = testing_support::roaming_data(scratch_.path()) / "dev.qel.grants";
  fs::create_directories(data / "box");
  std::ofstream(data / "box" / "ok.png", std::ios::binary) << png(4, 3);
  std::ofstream(data / "beside.png", std::ios::binary) << png(5, 4);
  const std::string script = images_script(
      {{"inside", "file://" + (data / "box" / "ok.png").string()}, {"beside", "file://" + (data / "beside.png").string()}},
      {"inside", "beside"});
  const RunResult result = run(script, R"({"fs": {"read": ["${dataDir}/box"]}})");
  EXPECT_TRUE(js_lines(result.output).contains("inside: load 4x3")) << result.output;
  EXPECT_TRUE(js_lines(result.output)
                  .contains("beside: error ERR_ACCESS_DENIED the image file://" + (data / "beside.png").string() +
                            " is not granted: a local file is read under capabilities.fs.read in qel.json: add a "
                            "root that holds it"))
      << result.output;
}

// Host calls: a function the manifest refuses is refused by name; a granted
// one passes the grant and meets the missing embedding application.
TEST_F(GrantsTest, AHostCallToARefusedNameIsRefused) {
  const std::string script = R"(import { mount, host } from "qel";
import { element } from "qel:rt";
let left = 2;
const settle = (name, text) => {
  console.log(name + ": " + text);
  if (--left === 0) console.log("done");
};
for (const name of ["secret.read", "app.save"]) {
  host.call(name, {}).then(() => settle(name, "answered"), e => settle(name, e.code + " " + e.message));
}
mount(() => element("view"));
)";
  const RunResult result = run(script, R"({"host": ["app.*"]})");
  EXPECT_EQ(js_lines(result.output),
            (std::set<std::string>{
                "secret.read: ERR_ACCESS_DENIED qel/host: `secret.read` is not granted: add it to capabilities.host "
                "in qel.json",
                "app.save: ERR_FEATURE_UNAVAILABLE_ON_PLATFORM qel/host: this platform has no host", "done"}))
      << result.output;
}

// The app services check what the script asks against the same record: a
// refused grant rejects with its code, and values a service refuses reject
// with their own errors before anything reaches the platform (a sound path
// that would leave the assets folder among them). A granted clipboard
// write is carried out by the UI thread, which answers its status.
TEST_F(GrantsTest, AppServicesRejectRefusedGrantsAndValuesTheyDoNotTake) {
  const std::string script = R"(import { mount, Notifications, Clipboard, Picker } from "qel";
import { element } from "qel:rt";
const report = (name, p) => p.then(v => name + ": ok " + JSON.stringify(v),
                                   e => name + ": " + e.name + (e.code ? " " + e.code : "") + " " + e.message);
Promise.all([
  report("badge", Notifications.setBadge(2.5)),
  report("sound", Notifications.show({ id: "n1", title: "Hi", sound: "../../x.wav" })),
  report("empty", Notifications.show({ id: "", title: "Hi" })),
  report("clipboard", Clipboard.writeText("copied")),
  report("limit", Picker.pickImages({ limit: 0 })),
  report("picker", Picker.pickFiles()),
]).then(lines => { for (const line of lines) console.log(line); console.log("done"); });
mount(() => element("view"));
)";
  const RunResult result = run(script, R"({"notifications": true, "clipboard": true})");
  EXPECT_EQ(js_lines(result.output),
            (std::set<std::string>{
                "badge: RangeError Notifications.setBadge: count must be a whole number from 0, not 2.5",
                "sound: RangeError Notifications.show: `sound` must be a sound the app ships (an asset), not "
                "../../x.wav",
                "empty: RangeError Notifications.show: `id` and `title` must not be empty",
                "clipboard: ok \"written\"", "limit: RangeError `limit` must be at least 1",
                "picker: Error ERR_ACCESS_DENIED the picker is not granted: add `\"picker\": true` to capabilities "
                "in qel.json",
                "done"}))
      << result.output;
}

// The app services in one run of the runner: a granted host call meets the
// missing embedding application, the storage keeps what the script set, and
// a haptic request reaches the platform, which has no haptics.
TEST_F(GrantsTest, AppServicesAnswerThroughTheRunningApp) {
  const std::string script = R"(import { mount, host, Storage } from "qel";
import { Haptics } from "qel/mobile";
import { element } from "qel:rt";
(async () => {
  await host.call("f").then(() => console.log("answered"), e => console.log(e.code + " " + e.message));
  await Storage.setItem("greeting", "hello");
  console.log("stored " + await Storage.getItem("greeting") + " " + JSON.stringify(await Storage.keys()));
  Haptics.impact();
  setTimeout(() => console.log("done"), 50);
})();
mount(() => element("view"));
)";
  const RunResult result = run(script, R"({"host": ["f"]})");
  EXPECT_EQ(js_lines(result.output),
            (std::set<std::string>{"ERR_FEATURE_UNAVAILABLE_ON_PLATFORM qel/host: this platform has no host",
                                   "stored hello [\"greeting\"]", "done"}))
      << result.output;
  EXPECT_EQ(count(result.output, "windows: Haptic(Impact is not supported on this platform and is ignored"), 1u)
      << result.output;
}

// A key the runner does not know (names are case-sensitive) is reported
// and grants nothing: the application runs with the record that grants
// nothing, not with the one that grants everything.
TEST_F(GrantsTest, AnUnknownKeyIsReportedAndGrantsNothing) {
  const std::string script = R"(import { mount, host } from "qel";
import { element } from "qel:rt";
host.call("app.save", {}).then(() => console.log("answered"), e => console.log(e.code + " " + e.message))
  .finally(() => console.log("done"));
mount(() => element("view"));
)";
  const RunResult result = run(script, R"({"Audio": true})");
  EXPECT_EQ(count(result.output, "WARN qel_engine: not granted: capabilities.Audio (unknown to this QEL)\n"), 1u)
      << result.output;
  EXPECT_EQ(js_lines(result.output),
            (std::set<std::string>{
                "ERR_ACCESS_DENIED qel/host: `app.save` is not granted: add it to capabilities.host in qel.json",
                "done"}))
      << result.output;
}

// A known key with a value it does not take is named with its error, and
// not called unknown; the app runs without that grant.
TEST_F(GrantsTest, AKnownKeyWithABadValueIsNamedWithItsError) {
  const std::string script = R"(import { mount } from "qel";
import { element } from "qel:rt";
import { readFile } from "fs/promises";
try {
  readFile("${dataDir}/a.txt", "utf8");
  console.log("read");
} catch (e) {
  console.log("refused " + e.code);
}
console.log("done");
mount(() => element("view"));
)";
  const RunResult result = run(script, R"({"fs": "yes"})");
  EXPECT_EQ(count(result.output, "WARN qel_engine: not granted: capabilities.fs (capabilities.fs must be an object)\n"),
            1u)
      << result.output;
  EXPECT_EQ(count(result.output, "unknown to this QEL"), 0u) << result.output;
  EXPECT_TRUE(js_lines(result.output).contains("refused ERR_ACCESS_DENIED")) << result.output;
}

// Windows of the application's own: each window the script opens is held
// against capabilities.windows before it is made. Under a grant of at most
// three windows (the main window aside), pointer events "none" is refused
// by the attribute's name, an overlay for its kind (with the hint), and of
// four normal windows and dialogs the fourth for the count; each refusal
// is thrown to the script as an access error naming the window.
TEST_F(GrantsTest, WindowsBeyondTheGrantAreRefusedWithTheirReason) {
  const std::string script = R"(import { mount } from "qel";
import { element } from "qel:rt";
import { Window } from "qel/desktop";
const Empty = () => element("view");
mount(() => element("view"));
const open = (options) => {
  try {
    Window.open(Empty, options);
    console.log("opened " + options.id);
  } catch (e) {
    console.log([e.code, e.permission, e.resource, e.message].join(" "));
  }
};
open({ id: "first", kind: "dialog" });
open({ id: "second" });
open({ id: "glass", pointerEvents: "none" });
open({ id: "shade", kind: "overlay" });
open({ id: "third", kind: "panel" });
open({ id: "fourth" });
setTimeout(() => console.log("done"), 500);
)";
  const RunResult result = run(script, R"({"windows": {"max": 3}})");
  EXPECT_EQ(js_lines(result.output),
            (std::set<std::string>{
                "opened first", "opened second", "opened third", "done",
                "ERR_ACCESS_DENIED windows glass Window.open: the window attribute `pointerEvents` is not granted by "
                "capabilities.windows",
                "ERR_ACCESS_DENIED windows shade Window.open: a window of kind `overlay` is not granted by "
                "capabilities.windows (overlays need `overlay: true`)",
                "ERR_ACCESS_DENIED windows fourth Window.open: capabilities.windows.max windows are open already"}))
      << result.output;
  EXPECT_EQ(count(result.output, "the window does not open"), 0u) << "the core has nothing left to refuse\n"
                                                                   << result.output;
}

// The app's settings page through the core: without the `application`
// grant `open` is refused as not granted, before the platform is asked
// whether it has a page; granted, this platform has none. `available` is
// false both ways and never rejects. The web-view question is answered by
// the core too (this platform hosts no web views).
TEST_F(GrantsTest, OpeningAppSettingsIsRefusedForTheGrantBeforeThePage) {
  const std::string script = R"(import { AppSettings } from "qel/mobile";
import { WebView } from "qel";
import { EOL } from "os";
(async () => {
  console.log("available: " + await AppSettings.available());
  console.log("web views: " + await WebView.available());
  try {
    console.log("opened: " + (await AppSettings.open()).opened);
  } catch (e) {
    console.log("open: " + [e.name, e.code, e.permission, JSON.stringify(e.resource), e.message].join(" | "));
  }
  console.log("eol: " + JSON.stringify(EOL));
  console.log("done");
})();
)";
  struct Case {
    std::optional<std::string> capabilities;
    std::string open;
  };
  const Case cases[] = {
      {R"({"application": false})",
       "open: Error | ERR_ACCESS_DENIED | application | \"\" | AppSettings.open: the application is not granted: add "
       "`\"application\": true` to capabilities in qel.json"},
      {R"({"application": true})",
       "open: Error | ERR_FEATURE_UNAVAILABLE_ON_PLATFORM |  |  | AppSettings.open: this platform has no "
       "settings page of the app's own (iOS and Android have one)"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(script, c.capabilities);
    const std::set<std::string> lines = js_lines(result.output);
    EXPECT_TRUE(lines.contains("available: false")) << result.output;
    EXPECT_TRUE(lines.contains("web views: false")) << result.output;
    EXPECT_TRUE(lines.contains(c.open)) << result.output;
    EXPECT_TRUE(lines.contains("eol: \"\\r\\n\"")) << result.output;
  }
}

}  // namespace
}  // namespace runner
