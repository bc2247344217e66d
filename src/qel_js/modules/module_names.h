// The names a bundle may import, in one place: the modules the runner
// gives a script and the form of a bundle chunk's id. The module loader
// answers these names at run time; qelc reads the same lists to refuse, at
// compile time, an import the runner could never load. Header only, with
// no engine types: qelc includes it without the script host.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qel_js::modules::names {

// The built-in registry's modules answered under their own names.
inline constexpr std::array<std::string_view, 7> kRegistryModules = {"qel",      "qel:rt",     "qel:hot",    "qel/web",
                                                                     "qel/i18n", "qel/mobile", "qel/desktop"};
// The node-compatible names: `console`, `path`, `url` and `buffer` are
// served by the runtime itself, the others by a library registered under
// the name (`crypto` and `zlib` only where one is).
inline constexpr std::array<std::string_view, 11> kNodeModules = {
    "console", "crypto", "fs/promises", "net", "os", "process", "websocket", "zlib", "path", "buffer", "url"};
// Further modules made by the runner's own libraries: the package updater
// and the component library's helpers.
inline constexpr std::array<std::string_view, 2> kLibraryModules = {"qel/updater", "qel/base"};

// The sub-modules whose exports another module gives: `qel` includes the
// first twelve, `qel/mobile` the other two. None is answered under its own
// name (nor can a registered native module take one of these names).
inline constexpr std::array<const char*, 12> kQelSubModules = {
    "qel/image",  "qel/list",        "qel/canvas",        "qel/webview", "qel/video",    "qel/device",
    "qel/accessibility", "qel/native", "qel/gesture", "qel/animated", "qel/host", "qel/keymap"};
inline constexpr std::array<const char*, 2> kMobileSubModules = {"qel/ios", "qel/android"};

// The module whose exports hold those of the sub-module `name`, or none
// when `name` is no sub-module.
inline std::optional<std::string_view> including_module(std::string_view name) {
  auto in = [&](const auto& list) {
    return std::find_if(list.begin(), list.end(), [&](const char* sub) { return name == sub; }) != list.end();
  };
  if (in(kQelSubModules)) return "qel";
  if (in(kMobileSubModules)) return "qel/mobile";
  return std::nullopt;
}

inline bool is_runner_module(std::string_view name) {
  auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), name) != list.end(); };
  return in(kRegistryModules) || in(kNodeModules) || in(kLibraryModules);
}

// Names in the runner's own namespace: `qel`, and `qel:` or `qel/` and a
// rest.
inline bool in_runner_namespace(std::string_view name) {
  return name == "qel" || name.starts_with("qel:") || name.starts_with("qel/");
}

// A bundle chunk's id: ends with ".js" after at least one character, does
// not begin with ".", holds no control character (C0, DEL or, in UTF-8,
// C1) and none of / \ : ? # %.
inline bool is_chunk_id(std::string_view id) {
  if (id.size() < 4 || !id.ends_with(".js") || id.starts_with(".")) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < id.size()) {
      const auto next = static_cast<unsigned char>(id[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return id.find_first_of("/\\:?#%") == std::string_view::npos;
}

inline bool is_path_import(std::string_view name) {
  return name.starts_with("./") || name.starts_with("../") || name.starts_with("/") || name == "." || name == "..";
}

// {importer} {name} {importer}
inline constexpr std::string_view kPathImport =
    "{} imports \"{}\": a bundle is one module, and qelc does not take in imported files; put that code into {}";
// {importer} {name}
inline constexpr std::string_view kUnbundledImport =
    "{} imports \"{}\", which is neither a module of the runner nor a chunk of the bundle: the app must be bundled "
    "first (with its libraries in the bundle and the runner's modules left external), then compiled";

// {importer} {name} {module} {module}
inline constexpr std::string_view kSubModuleImport =
    "{} imports \"{}\", which is not a module of its own: its exports are exports of \"{}\"; import them from \"{}\"";

// Why `importer` may not import `name`, or none when the runner can load
// it. A name in the runner's namespace that the runner does not answer is
// left to the runner, which refuses it at start.
inline std::optional<std::string> import_refusal(std::string_view importer, std::string_view name) {
  if (is_path_import(name)) return fmt::format(fmt::runtime(kPathImport), importer, name, importer);
  if (std::optional<std::string_view> module = including_module(name)) {
    return fmt::format(fmt::runtime(kSubModuleImport), importer, name, *module, *module);
  }
  if (is_runner_module(name) || in_runner_namespace(name) || is_chunk_id(name)) return std::nullopt;
  return fmt::format(fmt::runtime(kUnbundledImport), importer, name);
}

}  // namespace qel_js::modules::names
