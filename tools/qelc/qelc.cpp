// qelc: compiles an ES module source file into the engine's bytecode form,
// the `bundle.qelc` that the runner loads.
//
//   qelc [-o OUTPUT] [-n MODULE_NAME] INPUT.js
//
// The module is compiled only (not run) and written with the bytecode flag.
// Exit status 0 on success, 1 on a compile error (printed to stderr; an
// import of a file, "./x.js", of a chunk of a split build, "part.js", of a
// module that is not the runner's, "marked" or "qel/desktp", of one the
// runner does not serve, "crypto", or of a name that a runner's module
// does not export, `import { Lsit } from "qel"` or `import qel from "qel"`,
// is one), 2 on a usage or file error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qel_js/modules/module_names.h"
#include "quickjs.h"
#include "runner/module_exports.h"

namespace {

struct RuntimeDeleter {
  void operator()(JSRuntime* rt) const { JS_FreeRuntime(rt); }
};
struct ContextDeleter {
  void operator()(JSContext* ctx) const { JS_FreeContext(ctx); }
};

int usage() {
  std::fputs("usage: qelc [-o OUTPUT] [-n MODULE_NAME] INPUT.js\n", stderr);
  return 2;
}

void print_exception(JSContext* ctx) {
  JSValue exception = JS_GetException(ctx);
  const char* text = JS_ToCString(ctx, exception);
  std::fprintf(stderr, "qelc: %s\n", text ? text : "compile error");
  if (text) JS_FreeCString(ctx, text);
  if (JS_IsError(exception)) {
    JSValue stack = JS_GetPropertyStr(ctx, exception, "stack");
    if (JS_IsString(stack)) {
      const char* s = JS_ToCString(ctx, stack);
      if (s) {
        std::fputs(s, stderr);
        JS_FreeCString(ctx, s);
      }
    }
    JS_FreeValue(ctx, stack);
  }
  JS_FreeValue(ctx, exception);
}

// The modules a bundle imports ("qel", "qel:rt" ...) are the runner's, which
// the compiler does not have. Compiling still resolves each import, so every
// name is answered with a placeholder module that declares the runner's
// module's export names; the bytecode keeps only the names, and the runner
// links them to its own modules when it loads the bundle. The placeholder
// is never evaluated.
constexpr const char* kNotEvaluated = "qelc: an imported module is not evaluated at compile time";
// What the engine throws when the interrupt handler stops it.
constexpr std::string_view kInterrupted = "InternalError: interrupted";

int refuse_evaluation(JSContext* ctx, JSModuleDef*) {
  JS_ThrowInternalError(ctx, "%s", kNotEvaluated);
  return -1;
}

// What the placeholders declare: the runner's export names of a module
// (every module that import resolution lets through has them).
JSModuleDef* placeholder_module(JSContext* ctx, const char* name, void* opaque) {
  int& made = *static_cast<int*>(opaque);
  JSModuleDef* m = JS_NewCModule(ctx, name, refuse_evaluation);
  if (m == nullptr) return nullptr;
  ++made;
  const std::optional<std::vector<std::string>> known = runner::module_export_names(name);
  for (const std::string& e : known ? *known : std::vector<std::string>{}) {
    if (JS_AddModuleExport(ctx, m, e.c_str()) < 0) return nullptr;
  }
  return m;
}

// A bundle is one module, and the runner loads only its own modules: an
// import of a file ("./x.js"), of a chunk of a split build ("part.js"), of
// a library that was not bundled in ("marked"), of a name of the runner's
// namespace that is none of its modules ("qel/desktp") or of a node-like
// name that no library of the runner serves ("crypto") would stop the
// application at start with "could not load module". Such an import is
// refused here instead, naming it and the module that imports it
// (module_names.h words it).
char* refuse_unloadable_imports(JSContext* ctx, const char* base, const char* name, void*) {
  namespace names = qel_js::modules::names;
  std::optional<std::string> refusal = names::import_refusal(base, name);
  if (!refusal && !runner::module_export_names(name)) {
    refusal = fmt::format(fmt::runtime(names::kUnservedModule), base, name);
  }
  if (refusal) {
    JS_ThrowSyntaxError(ctx, "%s", refusal->c_str());
    return nullptr;
  }
  return js_strdup(ctx, name);
}

// The text of a value the engine threw or rejected with.
std::string text_of(JSContext* ctx, JSValueConst value) {
  const char* text = JS_ToCString(ctx, value);
  std::string out = text ? text : "";
  if (text) JS_FreeCString(ctx, text);
  return out;
}

// The engine's words when an import names no export of its module.
constexpr std::string_view kNoExportHead = "Could not find export '";
constexpr std::string_view kNoExportModule = "' in module '";

// The export and the module of a link error that names them.
std::optional<std::pair<std::string, std::string>> missing_export_of(std::string_view message) {
  const size_t head = message.find(kNoExportHead);
  const size_t middle = message.rfind(kNoExportModule);
  if (head == std::string_view::npos || middle == std::string_view::npos || middle < head ||
      !message.ends_with("'")) {
    return std::nullopt;
  }
  const size_t name_at = head + kNoExportHead.size();
  const size_t module_at = middle + kNoExportModule.size();
  return std::pair{std::string(message.substr(name_at, middle - name_at)),
                   std::string(message.substr(module_at, message.size() - 1 - module_at))};
}

// Links the compiled module against the placeholders, as the runner links
// the bundle against its modules at start. Linking comes before any
// evaluation, and the first placeholder evaluated refuses, so none of the
// bundle's code runs; every call is interrupted besides. Answers the link
// error's text, or none when the module links.
std::optional<std::string> link_error(JSContext* ctx, JSValue module) {
  JS_SetInterruptHandler(JS_GetRuntime(ctx), [](JSRuntime*, void*) { return 1; }, nullptr);
  JSValue result = JS_EvalFunction(ctx, module);
  JSValue error = JS_UNDEFINED;
  if (JS_IsException(result)) {
    error = JS_GetException(ctx);
  } else if (JS_IsPromise(result) && JS_PromiseState(ctx, result) == JS_PROMISE_REJECTED) {
    error = JS_PromiseResult(ctx, result);
  }
  JS_FreeValue(ctx, result);
  std::optional<std::string> message;
  if (!JS_IsUndefined(error)) {
    std::string text = text_of(ctx, error);
    // Evaluation began, so the module linked: a placeholder refused, or the
    // interrupt stopped the engine's first call.
    const bool evaluated = text.find(kNotEvaluated) != std::string::npos || text == kInterrupted;
    if (!evaluated) message = std::move(text);
  }
  JS_FreeValue(ctx, error);
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output = "bundle.qelc", module_name;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "-o" || arg == "-n") && i + 1 < argc) {
      (arg == "-o" ? output : module_name) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (input.empty()) {
      input = arg;
    } else {
      return usage();
    }
  }
  if (input.empty()) return usage();
  if (module_name.empty()) module_name = input;

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qelc: cannot read %s\n", input.c_str());
    return 2;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::unique_ptr<JSRuntime, RuntimeDeleter> rt(JS_NewRuntime());
  std::unique_ptr<JSContext, ContextDeleter> ctx(rt ? JS_NewContext(rt.get()) : nullptr);
  if (!rt || !ctx) {
    std::fputs("qelc: cannot create the engine\n", stderr);
    return 2;
  }
  int placeholders_made = 0;
  JS_SetModuleLoaderFunc(rt.get(), refuse_unloadable_imports, placeholder_module, &placeholders_made);

  // The engine wants a NUL after the source, which std::string provides.
  JSValue module = JS_Eval(ctx.get(), source.c_str(), source.size(), module_name.c_str(),
                           JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(module)) {
    print_exception(ctx.get());
    return 1;
  }
  size_t size = 0;
  uint8_t* bytes = JS_WriteObject(ctx.get(), &size, module, JS_WRITE_OBJ_BYTECODE);
  if (bytes == nullptr) {
    JS_FreeValue(ctx.get(), module);
    print_exception(ctx.get());
    return 1;
  }
  std::vector<uint8_t> compiled(bytes, bytes + size);
  js_free(ctx.get(), bytes);
  // A module that imports nothing has nothing to link (and is not run).
  if (placeholders_made == 0) {
    JS_FreeValue(ctx.get(), module);
  } else if (const std::optional<std::string> error = link_error(ctx.get(), module)) {
    const auto missing = missing_export_of(*error);
    const std::optional<std::vector<std::string>> exports =
        missing ? runner::module_export_names(missing->second) : std::nullopt;
    if (!exports) {
      std::fprintf(stderr, "qelc: %s\n", error->c_str());
      return 1;
    }
    const std::string refusal = qel_js::modules::names::missing_export(
        module_name, missing->first, missing->second, *exports,
        [&](std::string_view n) { return runner::module_exporting(n); });
    std::fprintf(stderr, "qelc: SyntaxError: %s\n", refusal.c_str());
    return 1;
  }

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(compiled.data()), static_cast<std::streamsize>(compiled.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "qelc: cannot write %s\n", output.c_str());
    return 2;
  }
  return 0;
}
