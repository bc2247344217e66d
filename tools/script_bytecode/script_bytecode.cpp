// script_bytecode: compiles the runtime's own start scripts into the
// engine's bytecode and writes them as a C++ source of byte arrays, the
// definitions that qel_js/host/compiled_scripts.h declares.
//
//   script_bytecode OUTPUT.cpp
//
// Each script is compiled only (not run) as a strict global script and
// written with its debug information and text. The output is rewritten
// only when its contents change. Exit status 0 on success, 1 on a compile
// error (printed to stderr), 2 on a usage or file error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "qel_js/context/prelude_source.h"
#include "qel_js/standard/node_sources.h"
#include "quickjs.h"

namespace {

struct Script {
  const char* symbol;
  std::string_view source;
  const char* file_name;
};

// The script's text as a terminated buffer, compiled and written; an empty
// string after a compile error.
std::string compile(JSContext* ctx, const Script& script) {
  const std::string text(script.source);
  JSValue compiled = JS_Eval(ctx, text.c_str(), text.size(), script.file_name,
                             JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(compiled)) {
    JSValue exception = JS_GetException(ctx);
    const char* message = JS_ToCString(ctx, exception);
    std::fprintf(stderr, "script_bytecode: %s: %s\n", script.file_name, message ? message : "compile error");
    if (message) JS_FreeCString(ctx, message);
    JS_FreeValue(ctx, exception);
    return {};
  }
  size_t size = 0;
  uint8_t* bytes = JS_WriteObject(ctx, &size, compiled, JS_WRITE_OBJ_BYTECODE);
  JS_FreeValue(ctx, compiled);
  if (bytes == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(bytes), size);
  js_free(ctx, bytes);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: script_bytecode OUTPUT.cpp\n", stderr);
    return 2;
  }
  namespace prelude = qel_js::context::prelude;
  namespace node_sources = qel_js::standard::node_sources;
  const Script scripts[] = {
      {"kPrelude", prelude::kPreludeSource, prelude::kPreludeFileName},
      {"kBufferFactory", node_sources::kBufferFactory, node_sources::kBufferFileName},
  };

  JSRuntime* rt = JS_NewRuntime();
  JSContext* ctx = rt ? JS_NewContext(rt) : nullptr;
  if (ctx == nullptr) {
    std::fputs("script_bytecode: no script engine\n", stderr);
    return 1;
  }
  std::ostringstream out;
  out << "// Written by tools/script_bytecode when the project is built.\n"
         "#include \"qel_js/host/compiled_scripts.h\"\n\n"
         "namespace qel_js::host::compiled_scripts {\nnamespace {\n";
  int status = 0;
  for (const Script& script : scripts) {
    const std::string bytes = compile(ctx, script);
    if (bytes.empty()) {
      status = 1;
      break;
    }
    out << "constexpr uint8_t " << script.symbol << "Bytes[] = {";
    for (size_t i = 0; i < bytes.size(); ++i)
      out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<uint8_t>(bytes[i])) << ',';
    out << "\n};\n";
  }
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
  if (status != 0) return status;
  out << "}  // namespace\n\n";
  for (const Script& script : scripts)
    out << "const std::span<const uint8_t> " << script.symbol << "(" << script.symbol << "Bytes);\n";
  out << "\n}  // namespace qel_js::host::compiled_scripts\n";

  const std::string text = out.str();
  {
    std::ifstream existing(argv[1], std::ios::binary);
    if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == text) return 0;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::fprintf(stderr, "script_bytecode: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
