/*
 * Builds a script host for a test and runs source text in it, collecting the errors and rejections
 * it reports. HostFixture evaluates global scripts inside full entries. ModuleFixture adds the
 * module loader and evaluates modules under the lock alone, running the promise jobs itself. A
 * live context is needed for the direct accessors, so a test that shuts the VM down must check
 * `context()` for null first.
 */
#include "qel_js/test_support.h"

#include "qel_js/modules/exports.h"
#include "qel_js/modules/library_record.h"

namespace qel_js::testing {

HostFixture::HostFixture() = default;
HostFixture::~HostFixture() = default;

void HostFixture::start(host::HostOptions options, uint8_t no_code_from_strings) {
  // The old host goes before a new one is made, so `start` can be called again with other options.
  host_.reset();
  auto made = host::create(options);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  host_ = std::move(*made);
  host_->on_error = [this](const host::ScriptErrorReport& r) { errors.push_back(r); };
  host_->on_rejection = [this](const host::ScriptErrorReport& r) { rejections.push_back(r); };
  // The outcome is carried out of the lambda because a failed ASSERT returns just from the
  // function it stands in; asserted below, it ends `start` itself.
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

void HostFixture::SetUp() { start(); }

void HostFixture::reset_host() { host_.reset(); }

void HostFixture::run(const std::string& source) {
  host::enter_js(*host_, [&](JSContext* ctx) {
    auto value = host::evaluate(ctx, source, "test.js", JS_EVAL_TYPE_GLOBAL);
    // An error result fails the test, while a script that throws gives an exception value, which
    // goes to the host's report below.
    ASSERT_TRUE(value.has_value()) << value.error().message;
    host::report_pending_exception(*host_, ctx, value->get());
  });
}

std::string HostFixture::eval_string(const std::string& source) {
  // This text remains when the entry does not run the lambda.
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

void HostFixture::with(const std::string& source, const std::function<void(JSContext*, JSValueConst)>& f) {
  host::enter_js(*host_, [&](JSContext* ctx) {
    // The parentheses make the source an expression: `{a: 1}` alone would be read as a block.
    auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(value.has_value());
    ASSERT_FALSE(value->is_exception()) << source;
    f(ctx, value->get());
    EXPECT_FALSE(JS_HasException(ctx)) << source;
  });
}

JSContext* HostFixture::context() {
  auto live = host_->context.borrow();
  return live->has_value() ? (*live)->context.get() : nullptr;
}

state::JsContextState& HostFixture::context_state() { return *state::context_state(context()); }

void ModuleFixture::SetUp() {
  HostFixture::SetUp();
  modules::loader::install(JS_GetRuntime(context()));
}

void ModuleFixture::TearDown() {
  // A test may have shut the VM down, and then there is no runtime to uninstall from.
  if (context() != nullptr) modules::loader::uninstall(JS_GetRuntime(context()));
}

void ModuleFixture::add_base_library() {
  qel_core::components::library::ComponentLibrary base;
  base.ui_set_name = "qel/base";
  std::vector<std::string> names = modules::exports::own_builtin_names();
  base.extra_exports.write().assign(names.begin(), names.end());
  context_state().modules.libraries.push_back(*modules::loader::component_library_record(base));
}

std::string ModuleFixture::run_module(const std::string& source) {
  std::string out;
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    // A module that does not compile gives an exception here; one that runs gives a promise, whose
    // state is read after the jobs.
    JSValue result = JS_Eval(ctx, source.c_str(), source.size(), "app/main.js", JS_EVAL_TYPE_MODULE);
    JSValue failure = JS_UNDEFINED;
    bool failed = false;
    if (JS_IsException(result)) {
      failure = JS_GetException(ctx);
      failed = true;
    } else {
      JSContext* job_ctx = nullptr;
      // Stops at 0, when no job is left, and also at a negative result, when a job threw.
      while (JS_ExecutePendingJob(JS_GetRuntime(ctx), &job_ctx) > 0) {
      }
      // A promise still pending counts as success, so `out` is read as it stands.
      if (JS_PromiseState(ctx, result) == JS_PROMISE_REJECTED) {
        failure = JS_PromiseResult(ctx, result);
        failed = true;
      }
    }
    // The failure is a reference of its own and outlives this release.
    JS_FreeValue(ctx, result);
    // Whichever value is shown, `shown` owns it, and the single release at the end covers both
    // cases.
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

}  // namespace qel_js::testing
