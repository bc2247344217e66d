// The fetch worker against an outside judge: each answer below is served by
// a loopback server to the worker, and what it reports must agree with what
// `curl -v --compressed` showed for the same answer (testdata/fetch/curl.txt,
// written once by running this test with QEL_RECORD_CURL set to that file):
// the same status code and the same decoded body. The status text curl
// showed is the server's; the worker reports the canonical phrase instead,
// and the record keeps the server's to show the difference is meant.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "qel_engine/net/fetch.h"
#include "qel_engine/net/http_types.h"
#include "qel_engine/testing/gzip.h"
#include "qel_engine/testing/routing_server.h"

namespace qel_engine::net {
namespace {

using namespace std::chrono_literals;
using testing::RoutingServer;

const std::string kRecord = std::string(QEL_SOURCE_DIR) + "/src/qel_engine/net/testdata/fetch/curl.txt";

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Answer {
  std::string name;
  std::string status_line;
  std::vector<std::string> lines;
  std::string body;
};

const std::vector<Answer>& answers() {
  static const std::vector<Answer> all{
      {"ok-with-another-text", "HTTP/1.1 200 Fine Thanks", {}, "plain"},
      {"not-found", "HTTP/1.1 404 Missing", {}, "none-here"},
      {"no-canonical-phrase", "HTTP/1.1 299 Odd", {}, "odd"},
      {"teapot", "HTTP/1.1 418 Short And Stout", {}, ""},
      {"unavailable", "HTTP/1.1 503 Busy", {"Retry-After: 1"}, "later"},
      {"gzip-body", "HTTP/1.1 200 OK", {"Content-Encoding: gzip"}, testing::gzip(repeated("hello-outside-", 300))},
  };
  return all;
}

std::string serve(const Answer& a) {
  std::string text = a.status_line + "\r\n";
  for (const auto& line : a.lines) text += line + "\r\n";
  return text + "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body;
}

struct Seen {
  uint16_t status = 0;
  std::string status_text;
  std::string body;
};

Seen fetch(const std::string& url) {
  std::mutex mutex;
  std::condition_variable changed;
  Seen seen;
  bool done = false;
  FetchHandle handle = start_fetch(UrlRequest{"GET", url, {}, {}, false, false}, [&](FetchEvent e) {
    std::lock_guard lock(mutex);
    if (auto* head = std::get_if<Head>(&e)) {
      seen.status = head->status;
      seen.status_text = head->status_text;
    } else if (auto* chunk = std::get_if<Chunk>(&e)) {
      seen.body.append(chunk->bytes.begin(), chunk->bytes.end());
    } else if (std::holds_alternative<End>(e) || std::holds_alternative<Failed>(e)) {
      done = true;
      changed.notify_all();
    }
  });
  std::unique_lock lock(mutex);
  changed.wait_for(lock, 10s, [&] { return done; });
  return seen;
}

// One line per answer: name, code, the status text curl showed, the body.
std::string record_with_curl(const Answer& a, const std::string& url) {
  const std::string body_file = (std::filesystem::temp_directory_path() / ("qel-curl-" + a.name)).string();
  const std::string log_file = body_file + ".log";
  const std::string command = "curl -sv --compressed -o " + body_file + " " + url + " 2> " + log_file;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream log(log_file);
  std::string line, status;
  while (std::getline(log, line)) {
    if (line.starts_with("< HTTP/1.1 ")) status = line.substr(11);
  }
  while (!status.empty() && (status.back() == '\r' || status.back() == '\n')) status.pop_back();
  std::ifstream body_in(body_file, std::ios::binary);
  std::stringstream body;
  body << body_in.rdbuf();
  std::remove(body_file.c_str());
  std::remove(log_file.c_str());
  const size_t space = status.find(' ');
  return a.name + "\t" + status.substr(0, space) + "\t" + status.substr(space + 1) + "\t" + body.str() + "\n";
}

TEST(FetchOutside, StatusesAndTheGzipBodyAgreeWithCurl) {
  if (const char* target = std::getenv("QEL_RECORD_CURL")) {
    std::ofstream out(target, std::ios::binary);
    for (const Answer& a : answers()) {
      RoutingServer server([&](const RoutingServer::Request&) { return serve(a); });
      out << record_with_curl(a, server.url("/" + a.name));
    }
  }
  std::ifstream in(kRecord, std::ios::binary);
  ASSERT_TRUE(in) << kRecord;
  std::string line;
  size_t checked = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    ASSERT_EQ(fields.size(), 4u) << line;
    const auto found = std::ranges::find(answers(), fields[0], &Answer::name);
    ASSERT_NE(found, answers().end()) << fields[0];
    RoutingServer server([&](const RoutingServer::Request&) { return serve(*found); });
    const Seen seen = fetch(server.url("/" + found->name));
    EXPECT_EQ(std::to_string(seen.status), fields[1]) << fields[0];
    EXPECT_EQ(seen.body, fields[3]) << fields[0];
    // curl shows the server's text; the worker the canonical phrase.
    EXPECT_EQ(seen.status_text, http_types::reason_phrase(seen.status)) << fields[0];
    EXPECT_EQ(fields[2], found->status_line.substr(13)) << fields[0];
    ++checked;
  }
  EXPECT_EQ(checked, answers().size()) << "the record misses answers";
}

}  // namespace
}  // namespace qel_engine::net
