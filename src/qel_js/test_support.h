// A small fixture for the host's tests: a runtime host with its context set
// up, the reports it makes, and helpers to run script inside an entry.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_core/element/reactive.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "qel_js/modules/loader.h"
#include "qel_js/context/state.h"

namespace qel_js::testing {

class HostFixture : public ::testing::Test {
 protected:
  void start(host::HostOptions options = {}, uint8_t no_code_from_strings = 0) {
    host_.reset();
    auto made = host::create(options);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    host_ = std::move(*made);
    host_->on_error = [this](const host::ScriptErrorReport& r) { errors.push_back(r); };
    host_->on_rejection = [this](const host::ScriptErrorReport& r) { rejections.push_back(r); };
    bool ok = false;
    std::string error;
    host::enter_lock_only(*host_, [&](JSContext* ctx) {
      engine_context::SetUpOptions set_up_options;
      set_up_options.shared = host_->shared;
      set_up_options.no_code_from_strings = no_code_from_strings;
      auto result = engine_context::set_up(ctx, set_up_options);
      ok = result.has_value();
      if (!ok) error = result.error().message;
    });
    ASSERT_TRUE(ok) << error;
  }
  void SetUp() override { start(); }

  host::JsHost& host() { return *host_; }
  void reset_host() { host_.reset(); }

  // Runs `source` in a full entry; a thrown exception is reported.
  void run(const std::string& source) {
    host::enter_js(*host_, [&](JSContext* ctx) {
      auto value = host::evaluate(ctx, source, "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value.has_value()) << value.error().message;
      host::report_pending_exception(*host_, ctx, value->get());
    });
  }

  // Evaluates `source` in an entry and returns String(result) ("<exception>"
  // when it threw; the exception is reported).
  std::string eval_string(const std::string& source) {
    std::string out = "<not run>";
    host::enter_js(*host_, [&](JSContext* ctx) {
      auto value = host::evaluate(ctx, source, "test.js", JS_EVAL_TYPE_GLOBAL);
      if (!value) {
        out = value.error().message;
        return;
      }
      if (value->is_exception()) {
        out = "<exception>";
        host::report_pending_exception(*host_, ctx, value->get());
        return;
      }
      handles::CString text(ctx, value->get());
      out = text.str();
    });
    return out;
  }

  // Runs `f` with the value of the expression `source`, inside an entry; the
  // expression must evaluate without throwing and `f` must leave no
  // exception pending.
  void with(const std::string& source, const std::function<void(JSContext*, JSValueConst)>& f) {
    host::enter_js(*host_, [&](JSContext* ctx) {
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value.has_value());
      ASSERT_FALSE(value->is_exception()) << source;
      f(ctx, value->get());
      EXPECT_FALSE(JS_HasException(ctx)) << source;
    });
  }

  // The context, for direct calls (the test holds no lock).
  JSContext* context() {
    auto live = host_->context.borrow();
    return live->has_value() ? (*live)->context.get() : nullptr;
  }
  state::JsContextState& context_state() { return *state::context_state(context()); }

  std::vector<host::ScriptErrorReport> errors;
  std::vector<host::ScriptErrorReport> rejections;

  // The engine thread's reactive runtime, installed for the test; declared
  // before the host so that it outlives it.
  qel_core::element::reactive::ReactiveRuntime reactive_runtime;

 private:
  qel_core::element::reactive::RuntimeScope runtime_scope_{reactive_runtime};
  std::unique_ptr<host::JsHost> host_;
};

// A host with the module loader installed, running module sources.
class ModuleFixture : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    modules::loader::install(JS_GetRuntime(context()));
  }
  void TearDown() override {
    if (context() != nullptr) modules::loader::uninstall(JS_GetRuntime(context()));
  }

  // Runs `source` as module app/main.js and pumps jobs. Returns "ok: " and
  // String(globalThis.out), or "error: " and the failure's text.
  std::string run_module(const std::string& source) {
    std::string out;
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      JSValue result = JS_Eval(ctx, source.c_str(), source.size(), "app/main.js", JS_EVAL_TYPE_MODULE);
      JSValue failure = JS_UNDEFINED;
      bool failed = false;
      if (JS_IsException(result)) {
        failure = JS_GetException(ctx);
        failed = true;
      } else {
        JSContext* job_ctx = nullptr;
        while (JS_ExecutePendingJob(JS_GetRuntime(ctx), &job_ctx) > 0) {
        }
        if (JS_PromiseState(ctx, result) == JS_PROMISE_REJECTED) {
          failure = JS_PromiseResult(ctx, result);
          failed = true;
        }
      }
      JS_FreeValue(ctx, result);
      JSValue shown = failure;
      if (!failed) {
        JSValue global = JS_GetGlobalObject(ctx);
        shown = JS_GetPropertyStr(ctx, global, "out");
        JS_FreeValue(ctx, global);
      }
      handles::CString text(ctx, shown);
      out = (failed ? "error: " : "ok: ") + text.str();
      JS_FreeValue(ctx, shown);
    });
    return out;
  }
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
