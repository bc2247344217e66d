// Redirect chains against an outside judge: each chain of
// testdata/redirects/chains.txt runs through the request host, the libcurl
// stack and two loopback servers (two origins), and what the servers saw
// and how the chain ended must be what Node's fetch did (record.txt,
// written once by record.mjs against the same kind of servers), except
// where chains.txt names this system's own outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qel_engine/request_host.h"
#include "qel_engine/testing/routing_server.h"
#include "testing/record_table.h"

namespace qel_engine::net {
namespace {

using namespace std::chrono_literals;
using engine_event::AssetResponse;
using engine_event::EngineEvent;
using engine_event::RequestKey;
using testing::RoutingServer;

const std::string kDir = std::string(QEL_SOURCE_DIR) + "/src/qel_engine/net/testdata/redirects/";
const char* const kHeaders[] = {"authorization", "content-type", "cookie", "proxy-authorization", "x-keep"};

struct Chain {
  std::string method;
  std::string body;  // none, bytes or stream
  std::vector<int> statuses;
  std::string flag;
};

Chain parse_chain(const std::string& text) {
  std::istringstream in(text);
  Chain chain;
  std::string statuses;
  in >> chain.method >> chain.body >> statuses >> chain.flag;
  std::istringstream items(statuses);
  for (std::string item; std::getline(items, item, ',');) {
    const size_t x = item.find('x');
    const int times = x == std::string::npos ? 1 : std::stoi(item.substr(x + 1));
    for (int i = 0; i < times; ++i) chain.statuses.push_back(std::stoi(item.substr(0, x)));
  }
  return chain;
}

// The two servers of the chain: hop i is /hop/i; the last hop answers 200.
class ChainServers {
 public:
  explicit ChainServers(const Chain& chain)
      : chain_(chain),
        first_([this](const auto& r) { return route(r); }),
        second_([this](const auto& r) { return route(r); }) {}

  std::string start_url() const { return first_.url("/hop/0"); }

  // The requests of both servers in the order they came: the chain is
  // sequential, so the hop numbers order them.
  std::vector<std::string> seen() const {
    std::map<int, std::string> by_hop;
    for (const RoutingServer* server : {&first_, &second_}) {
      for (const auto& request : server->requests()) {
        std::string headers;
        for (const char* name : kHeaders) {
          if (!request.headers.contains(name)) continue;
          if (!headers.empty()) headers += ",";
          headers += name;
        }
        by_hop[std::stoi(request.target.substr(5))] = request.method + " " +
                                                       (request.body.empty() ? "-" : request.body) + " " +
                                                       (headers.empty() ? "-" : headers);
      }
    }
    std::vector<std::string> out;
    for (auto& [hop, text] : by_hop) out.push_back(std::move(text));
    return out;
  }

 private:
  std::string route(const RoutingServer::Request& request) const {
    const size_t hop = std::stoul(request.target.substr(5));
    if (hop >= chain_.statuses.size()) return RoutingServer::answer(200, {}, "done");
    const bool last = hop + 1 == chain_.statuses.size();
    std::vector<std::string> lines;
    const std::string next = "/hop/" + std::to_string(hop + 1);
    if (chain_.flag == "file" && last) {
      lines.push_back("Location: file:///etc/passwd");
    } else if (chain_.flag == "cross" && last) {
      lines.push_back("Location: " + second_.url(next));
    } else if (chain_.flag != "noloc") {
      lines.push_back("Location: " + next);
    }
    return RoutingServer::answer(chain_.statuses[hop], lines);
  }

  Chain chain_;
  RoutingServer first_;
  RoutingServer second_;
};

// Runs the chain through a request host with every grant; "ok STATUS" or
// "error", then the requests seen.
std::string run_chain(const Chain& chain) {
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  RequestHost host(tx, RuntimeHandleSource::none(), std::make_shared<WakeHook>(), std::make_shared<Grants>(),
                   std::make_shared<FetchNetworkStack>(), nullptr);
  ChainServers servers(chain);
  UrlRequest request{chain.method,
                     servers.start_url(),
                     {{"content-type", "text/plain"},
                      {"authorization", "Basic YTpi"},
                      {"cookie", "c=1"},
                      {"proxy-authorization", "Basic cDpx"},
                      {"x-keep", "k"}},
                     {},
                     true,
                     false};
  if (chain.body == "bytes") request.body = std::vector<uint8_t>{'a', 'b', 'c'};
  if (chain.body == "stream") request.body = StreamedBody{};
  const RequestKey key{1, 1};
  if (host.submit_request(key.queue, key.id, std::move(request))) return "refused at once";
  if (chain.body == "stream") {
    RunningRequest* running = host.find_pending(key)->handle.get();
    running->write_body({'a', 'b', 'c'});
    running->end_body();
  }
  std::string outcome = "no answer";
  for (bool done = false; !done;) {
    auto event = rx.recv_for(5s);
    if (!event) break;
    auto* part = event->get_if<AssetResponse>();
    if (!part) continue;
    std::optional<Delivery> delivery = host.complete(*part);
    if (!delivery) continue;
    if (std::holds_alternative<Refusal>(*delivery)) {
      outcome = "error";
      break;
    }
    auto& answer = std::get<FetchEvent>(*delivery);
    if (auto* head = std::get_if<Head>(&answer)) outcome = "ok " + std::to_string(head->status);
    if (std::holds_alternative<Failed>(answer)) outcome = "error";
    done = std::holds_alternative<End>(answer) || std::holds_alternative<Failed>(answer);
  }
  std::string line = outcome;
  for (const std::string& seen : servers.seen()) line += " | " + seen;
  return line;
}

TEST(RedirectsOutside, ChainsEndAsNodesFetchEndsThem) {
  const auto chains = qel_testing::read_record_table(kDir + "chains.txt");
  const auto record = qel_testing::read_record_table(kDir + "record.txt");
  ASSERT_GE(chains.size(), 15u);
  ASSERT_EQ(chains.size(), record.size()) << "record.txt is older than chains.txt: run record.mjs again";
  for (const auto& [name, text] : chains) {
    // A second tab holds this system's own outcome where it differs.
    const size_t tab = text.find('\t');
    const std::string expected = tab == std::string::npos ? record.at(name) : text.substr(tab + 1);
    EXPECT_EQ(run_chain(parse_chain(text.substr(0, tab))), expected) << name;
  }
}

}  // namespace
}  // namespace qel_engine::net
