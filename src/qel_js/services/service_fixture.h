// A test context with one service object as a global, an executor whose
// queued records the test answers in place of the core, the runtime's
// grants set per test, and the script's promise outcomes read as text.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/net/websocket_client.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/state.h"
#include "qel_js/services/library.h"
#include "qel_js/test_support.h"

namespace qel_js::services::testing_support {

namespace task = qel_core::executor;
using qel_core::records::TaskKind;

class ServiceFixture : public qel_js::testing::HostFixture {
 protected:
  void SetUp() override {
    reactive_runtime.executor = std::make_shared<task::TaskExecutor>();
    reactive_runtime.executor->set_request_runner([this](task::TaskRecord record) {
      records.push_back(std::move(record));
    });
    HostFixture::SetUp();
  }

  void install(const char* name, library::ServiceObject service) {
    services_.push_back(std::make_unique<library::ServiceClass>(std::move(service.object)));
    const library::ServiceClass& set = *services_.back();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JSValue object = JS_NewObject(ctx);
      ASSERT_FALSE(JS_IsException(object));
      ASSERT_TRUE(native_functions::install_exports(ctx, object, set));
      ASSERT_GE(JS_SetPropertyStr(ctx, global.get(), name, object), 0);
    });
  }

  // Registers a native class and makes its constructor the global `name`.
  void install_class(const char* name, const native_functions::NativeClass& native) {
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      auto entry = native_functions::register_class(ctx, native);
      ASSERT_TRUE(entry);
      handles::Value global = handles::global_object(ctx);
      ASSERT_GE(JS_SetPropertyStr(ctx, global.get(), name, JS_DupValue(ctx, entry->constructor.get())), 0);
    });
  }

  // The runtime's grants: everything but what `refuse` turns off.
  void grant(qel_core::access::Capabilities capabilities) {
    context_state().shared->services.capabilities = qel_core::access::share_grants(std::move(capabilities));
  }

  // The runner's WebSocket client as the runtime's transport; its events
  // reach the script through tasks of this executor.
  void use_websocket_client() {
    context_state().shared->services.websocket_transport =
        qel_core::net::make_websocket_client([this](task::BoxedFuture future) {
          task::spawn(executor(), task::kCoreOwnerTag, std::move(future)).detach();
        });
  }

  // Runs what the script queued until nothing is left: the core calls, the
  // executor's tasks and records, the posted listener calls.
  void settle() {
    for (int pass = 0; pass < 16; ++pass) {
      qel_core::messages::OpList ops = context_state().shared->pending_ops.take();
      for (qel_core::messages::OpRecord& record : ops) {
        if (auto* call = record.get_if<qel_core::messages::CoreCall>(); call && call->run) (*call->run)();
      }
      executor().run_ready();
      const bool calls = callbacks::has_pending_core_calls(host());
      if (calls) callbacks::run_core_calls(host());
      if (ops.empty() && !calls) return;
    }
  }

  // Starts `expression`, a promise, whose outcome `outcome()` reads.
  void start(const std::string& expression) {
    run("globalThis.out = 'pending'; Promise.resolve().then(() => " + expression +
        ").then(v => { out = 'ok: ' + JSON.stringify(v); }, e => { out = e.constructor.name + ': ' + e.message + "
        "(e.code ? ' [' + e.code + (e.permission ? ' ' + e.permission + ' \"' + e.resource + '\"' : '') + ']' : ''); "
        "});");
    settle();
  }
  std::string outcome() {
    settle();
    return eval_string("out");
  }
  // The outcome once work on other threads has answered, polled every
  // millisecond for at most `bound_ms`.
  std::string awaited(const std::string& expression, int bound_ms = 2000) {
    start(expression);
    for (int i = 0; i < bound_ms; ++i) {
      std::string now = outcome();
      if (now != "pending") return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "still pending";
  }
  // `expression`'s outcome when it settles without the core's answer.
  std::string settled(const std::string& expression) {
    start(expression);
    return outcome();
  }

  // The first queued record of a kind, taken out.
  std::optional<task::TaskRecord> take(TaskKind kind) {
    for (auto it = records.begin(); it != records.end(); ++it) {
      if (it->kind != kind) continue;
      task::TaskRecord record = std::move(*it);
      records.erase(it);
      return record;
    }
    return std::nullopt;
  }

  task::TaskExecutor& executor() { return *reactive_runtime.executor; }

  // What the runtime's teardown does to its services first (their hooks
  // run), while the context still answers the test's reads.
  void tear_down_services() { context_state().shared->services.registry->run_teardown(); }

  std::deque<task::TaskRecord> records;

 private:
  std::vector<std::unique_ptr<library::ServiceClass>> services_;
};

}  // namespace qel_js::services::testing_support
