// The script's fetch through the runner against a loopback HTTP server
// under a network grant: a FormData POST goes out as a multipart body (its
// boundary fixed by QEL_FORM_BOUNDARY so it can be checked byte for byte)
// and its echo is read back; a 3 MiB body read slowly pauses the delivery
// and resumes it, every pause with its resume, and arrives whole; a host
// the grant does not name is refused with the refusal's code; a bundled
// file is fetched by its asset: URL. The script logs each step in order.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::RoutingServer;
using qel_engine::testing::TempDir;
using testing_support::run_runner;

constexpr auto kRunLimit = std::chrono::seconds(20);
constexpr std::string_view kFinished = "INFO js: fetch: finished";
constexpr size_t kBigBody = size_t{3} << 20;

constexpr const char* kScript = R"(import {{ mount }} from "qel";
import {{ element }} from "qel:rt";
const base = "{}";
async function steps() {{
  const form = new FormData();
  form.append("greeting", "hello");
  form.append("upload", new File(["file bytes"], "note.txt", {{ type: "text/plain" }}));
  const posted = await fetch(base + "/form", {{ method: "POST", body: form }});
  console.log("fetch: form " + posted.status + " " + posted.headers.get("x-seen-type"));
  console.log("fetch: echo " + (await posted.text()).length);
  const big = await fetch(base + "/big");
  const reader = big.body.getReader();
  let total = 0;
  for (;;) {{
    await new Promise((resolve) => setTimeout(resolve, 3));
    const {{ done, value }} = await reader.read();
    if (done) break;
    total += value.length;
  }}
  console.log("fetch: big " + total);
  const refused = await fetch("http://localhost:{}/x").then(() => null, (e) => e);
  console.log("fetch: refused " + refused.code + " " + refused.permission + " " + refused.resource);
  const data = await (await fetch("asset:/data.json")).json();
  console.log("fetch: asset " + data.name);
}}
steps().then(() => console.log("fetch: finished"), (e) => console.log("fetch: failed " + e.message));
mount(() => element("view"));
)";

// The lines of `output` that contain `text`.
std::vector<std::string> lines_with(const std::string& output, std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.find(text) != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

TEST(ScriptFetchTest, PostsAFormReadsALargeBodySlowlyAndIsRefusedOutsideTheGrant) {
  RoutingServer server([](const RoutingServer::Request& request) {
    if (request.target == "/form") {
      auto type = request.headers.find("content-type");
      return RoutingServer::answer(200, {"X-Seen-Type: " + (type == request.headers.end() ? "" : type->second)},
                                   request.body);
    }
    if (request.target == "/big") return RoutingServer::answer(200, {}, std::string(kBigBody, 'b'));
    return RoutingServer::answer(404);
  });
  TempDir scratch;
  TempDir app;
  const fs::path source = scratch.write("main.js", fmt::format(kScript, server.origin(), server.port()));
  const std::string compile =
      fmt::format("{} -o {} -n main.js {}", QEL_QELC_PATH, (app.path() / "bundle.qelc").string(), source.string());
  ASSERT_EQ(std::system(compile.c_str()), 0);
  app.write("app.json", R"({"id": "dev.qel.fetch"})");
  app.write("capabilities.json", R"({"network": {"hosts": ["127.0.0.1"]}})");
  app.write("assets/data.json", R"({"name": "bundled"})");
  fs::create_directories(scratch.path() / "frames");
  testing_support::EnvChanges env = testing_support::headless_app_env(app.path().string(), scratch.path().string());
  env["QEL_FORM_BOUNDARY"] = "qelTestBoundary";
  env["QEL_LOG"] = "info,qel_engine::engine::script_fetches=debug";
  const testing_support::RunResult result = run_runner(
      {}, env, kRunLimit, [](const std::string& output) { return output.find(kFinished) != std::string::npos; });
  ASSERT_TRUE(result.ended_by_until) << result.output;

  const std::string sent =
      "--qelTestBoundary\r\nContent-Disposition: form-data; name=\"greeting\"\r\n\r\nhello\r\n"
      "--qelTestBoundary\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"note.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nfile bytes\r\n--qelTestBoundary--\r\n";
  const std::vector<RoutingServer::Request> requests = server.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, sent);
  EXPECT_EQ(requests[0].headers.at("accept"), "*/*");
  EXPECT_EQ(requests[1].target, "/big");

  EXPECT_EQ(lines_with(result.output, "INFO js: fetch:"),
            (std::vector<std::string>{
                "INFO js: fetch: form 200 multipart/form-data; boundary=qelTestBoundary",
                fmt::format("INFO js: fetch: echo {}", sent.size()),
                fmt::format("INFO js: fetch: big {}", kBigBody),
                fmt::format("INFO js: fetch: refused ERR_ACCESS_DENIED network http://localhost:{}/x", server.port()),
                "INFO js: fetch: asset bundled",
                "INFO js: fetch: finished",
            }))
      << result.output;
  // The slow reader paused the big body's delivery, and every pause was
  // resumed before the next one.
  const std::vector<std::string> flow = lines_with(result.output, "body delivery");
  ASSERT_FALSE(flow.empty()) << result.output;
  for (size_t i = 0; i < flow.size(); ++i)
    EXPECT_NE(flow[i].find(i % 2 == 0 ? "script fetch 2: body delivery paused" : "script fetch 2: body delivery resumed"),
              std::string::npos)
        << flow[i];
  EXPECT_EQ(flow.size() % 2, 0u) << result.output;
}

}  // namespace
}  // namespace runner
