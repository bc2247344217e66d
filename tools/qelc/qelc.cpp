// qelc: compiles an ES module source file into the engine's bytecode form,
// the `bundle.qelc` that the runner loads.
//
//   qelc [-o OUTPUT] [-n MODULE_NAME] INPUT.js
//
// The module is compiled only (not run) and written with the bytecode flag.
// Exit status 0 on success, 1 on a compile error (printed to stderr; an
// import of a file, "./x.js", or of a module that is neither the runner's
// nor a bundle chunk, "marked", is one), 2 on a usage or file error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qel_js/modules/module_names.h"
#include "quickjs.h"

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
// name is answered with an empty placeholder module; the bytecode keeps only
// the names, and the runner links them to its own modules when it loads the
// bundle. The placeholder is never evaluated.
int refuse_evaluation(JSContext* ctx, JSModuleDef*) {
  JS_ThrowInternalError(ctx, "qelc: an imported module is not evaluated at compile time");
  return -1;
}

JSModuleDef* placeholder_module(JSContext* ctx, const char* name, void*) {
  return JS_NewCModule(ctx, name, refuse_evaluation);
}

// A bundle is one module, and the runner loads only its own modules and
// the bundle's chunks: an import of a file ("./x.js") or of a library that
// was not bundled in ("marked") would stop the application at start with
// "could not load module". Such an import is refused here instead, naming
// it and the module that imports it (module_names.h decides).
char* refuse_unloadable_imports(JSContext* ctx, const char* base, const char* name, void*) {
  if (std::optional<std::string> refusal = qel_js::modules::names::import_refusal(base, name)) {
    JS_ThrowSyntaxError(ctx, "%s", refusal->c_str());
    return nullptr;
  }
  return js_strdup(ctx, name);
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
  std::unique_ptr<JSContext, ContextDeleter> ctx(JS_NewContext(rt.get()));
  if (!rt || !ctx) {
    std::fputs("qelc: cannot create the engine\n", stderr);
    return 2;
  }

  JS_SetModuleLoaderFunc(rt.get(), refuse_unloadable_imports, placeholder_module, nullptr);

  // The engine wants a NUL after the source, which std::string provides.
  JSValue module = JS_Eval(ctx.get(), source.c_str(), source.size(), module_name.c_str(),
                           JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(module)) {
    print_exception(ctx.get());
    return 1;
  }
  size_t size = 0;
  uint8_t* bytes = JS_WriteObject(ctx.get(), &size, module, JS_WRITE_OBJ_BYTECODE);
  JS_FreeValue(ctx.get(), module);
  if (bytes == nullptr) {
    print_exception(ctx.get());
    return 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  js_free(ctx.get(), bytes);
  out.close();
  if (!out) {
    std::fprintf(stderr, "qelc: cannot write %s\n", output.c_str());
    return 2;
  }
  return 0;
}
