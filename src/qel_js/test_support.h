// A small fixture for the host's tests: a runtime host with its context set
// up, the reports it makes, and helpers to run script inside an entry.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "qel_js/modules/loader.h"
#include "qel_js/context/state.h"

namespace qel_js::testing {

// A run recorded once under an outside runtime: the fixture's text and the
// output it gave (its final newline dropped), both empty when unreadable.
// `folder` holds fixture.js and expected.txt.
struct RecordedRun {
  std::string fixture;
  std::string expected;
};
inline RecordedRun read_recorded_run(const std::string& folder) {
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  RecordedRun run{read(folder + "/fixture.js"), read(folder + "/expected.txt")};
  if (!run.expected.empty() && run.expected.back() == '\n') run.expected.pop_back();
  return run;
}

class HostFixture : public ::testing::Test {
 protected:
  HostFixture();
  ~HostFixture() override;

  void start(host::HostOptions options = {}, uint8_t no_code_from_strings = 0);
  void SetUp() override;

  host::JsHost& host() { return *host_; }
  void reset_host();

  // Runs `source` in a full entry; a thrown exception is reported.
  void run(const std::string& source);

  // Evaluates `source` in an entry and returns String(result) ("<exception>"
  // when it threw; the exception is reported).
  std::string eval_string(const std::string& source);

  // Runs `f` with the value of the expression `source`, inside an entry; the
  // expression must evaluate without throwing and `f` must leave no
  // exception pending.
  void with(const std::string& source, const std::function<void(JSContext*, JSValueConst)>& f);

  // The context, for direct calls (the test holds no lock).
  JSContext* context();
  state::JsContextState& context_state();

  std::vector<host::ScriptErrorReport> errors;
  std::vector<host::ScriptErrorReport> rejections;

  // The engine thread's reactive runtime, installed for the test; declared
  // before the host so that it outlives it.
  qel_core::reactive::ReactiveRuntime reactive_runtime;

 private:
  qel_core::reactive::RuntimeScope runtime_scope_{reactive_runtime};
  std::unique_ptr<host::JsHost> host_;
};

// A host with the module loader installed, running module sources.
class ModuleFixture : public HostFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lists the module `qel/base` with the built-ins the script host makes
  // itself, as the runner registers it.
  void add_base_library();

  // Runs `source` as module app/main.js and pumps jobs. Returns "ok: " and
  // String(globalThis.out), or "error: " and the failure's text.
  std::string run_module(const std::string& source);
};

// A host started with `clock` as its clock.
template <class ClockType>
class ClockedHostFixture : public HostFixture {
 protected:
  void SetUp() override {
    host::HostOptions options;
    options.clock = &clock;
    start(options);
  }
  // The host goes first: its interrupt check reads the clock.
  void TearDown() override { reset_host(); }
  ClockType clock;
};

}  // namespace qel_js::testing
