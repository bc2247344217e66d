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
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// {importer} {name} {importer}
inline constexpr std::string_view kChunkImport =
    "{} imports \"{}\", a chunk of a split build, which the runner does not load beside a bundle: bundle the app as "
    "one file (without splitting), or, for a file of your own, put that code into {}";

// {importer} {name} {module} {module}
inline constexpr std::string_view kSubModuleImport =
    "{} imports \"{}\", which is not a module of its own: its exports are exports of \"{}\"; import them from \"{}\"";

// The number of single-character edits (insertions, deletions,
// substitutions, swaps of neighbours) that turn `a` into `b`.
inline std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

// The name of `names` nearest to `name`, at most two edits away (the first
// of the nearest); empty when none is that near.
template <class Names>
std::string_view nearest_name(std::string_view name, const Names& names) {
  std::string_view nearest;
  std::size_t best = 3;
  for (std::string_view candidate : names) {
    if (const std::size_t d = edit_distance(name, candidate); d < best) {
      best = d;
      nearest = candidate;
    }
  }
  return nearest;
}

// {near}: a name that differs from the one given by a slip of the keys.
inline constexpr std::string_view kDidYouMean = "did you mean \"{}\"?";

// The lists of the modules answered under their own names.
inline constexpr std::array<std::span<const std::string_view>, 2> kOwnNamedModules = {
    std::span<const std::string_view>(kRegistryModules), std::span<const std::string_view>(kLibraryModules)};

// {importer} {name}, then one of the hints below.
inline constexpr std::string_view kUnknownRunnerModule = "{} imports \"{}\", which is no module of the runner: {}";
// {names}: the runner's modules in its namespace, quoted and joined.
inline constexpr std::string_view kRunnerModulesHint = "the runner's modules are {}";

// {importer} {name}: a node-like name that the runner knows but no library
// of its serves, so that loading it would stop the app at start.
inline constexpr std::string_view kUnservedModule =
    "{} imports \"{}\", which this runner does not serve (no library of the runner is registered under that "
    "name): bundle a library that does its work into the app, or do without it";

// Why `importer` may not import `name`, or none when the runner's lists
// hold it. A chunk id ("part.js") is refused: an application folder's
// bundle has no chunks beside it (the runner takes chunks only from the
// packages it installs), so the import would stop the app at start. So is
// a name in the runner's namespace that none of its modules has
// ("qel/desktp"), pointed at the module it was likely meant to be.
inline std::optional<std::string> import_refusal(std::string_view importer, std::string_view name) {
  if (is_path_import(name)) return fmt::format(fmt::runtime(kPathImport), importer, name, importer);
  if (std::optional<std::string_view> module = including_module(name)) {
    return fmt::format(fmt::runtime(kSubModuleImport), importer, name, *module, *module);
  }
  if (is_runner_module(name)) return std::nullopt;
  if (in_runner_namespace(name)) {
    std::vector<std::string_view> modules;
    for (std::span<const std::string_view> list : kOwnNamedModules) {
      modules.insert(modules.end(), list.begin(), list.end());
    }
    std::string hint;
    if (const std::string_view nearest = nearest_name(name, modules); !nearest.empty()) {
      hint = fmt::format(fmt::runtime(kDidYouMean), nearest);
    } else {
      std::string names;
      for (std::string_view known : modules) names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", known);
      hint = fmt::format(fmt::runtime(kRunnerModulesHint), names);
    }
    return fmt::format(fmt::runtime(kUnknownRunnerModule), importer, name, hint);
  }
  if (is_chunk_id(name)) return fmt::format(fmt::runtime(kChunkImport), importer, name, importer);
  return fmt::format(fmt::runtime(kUnbundledImport), importer, name);
}

// {importer} {export} {module}, then one of the hints below.
inline constexpr std::string_view kMissingExport = "{} imports \"{}\" from \"{}\", which does not export it: {}";
// {module} {module}: the name is an export of another of the runner's modules.
inline constexpr std::string_view kExportElsewhere = "it is an export of \"{}\"; import it from \"{}\"";
inline constexpr std::string_view kNoSuchExport = "no module of the runner exports it";
// {importer} {module} {example} {module}: a default import of a module that
// has no default export.
inline constexpr std::string_view kNoDefaultExport =
    "{} imports the default export of \"{}\", which has none: import its exports by name, as in "
    "import {{ {} }} from \"{}\"";


// Why `importer` may not import the export `name` from `module`, whose
// exports are `exports`: the module that exports it, when `exporter` finds
// one, else the nearest export of `module` (at most two edits away).
template <class FindExporter>
std::string missing_export(std::string_view importer, std::string_view name, std::string_view module,
                           const std::vector<std::string>& exports, FindExporter exporter) {
  // Another module's default export is no answer: it is another value.
  if (name == "default") {
    return fmt::format(fmt::runtime(kNoDefaultExport), importer, module, exports.empty() ? "name" : exports.front(),
                       module);
  }
  if (std::optional<std::string> other = exporter(name)) {
    return fmt::format(fmt::runtime(kMissingExport), importer, name, module,
                       fmt::format(fmt::runtime(kExportElsewhere), *other, *other));
  }
  const std::string_view nearest = nearest_name(name, exports);
  const std::string hint = nearest.empty() ? std::string(kNoSuchExport) : fmt::format(fmt::runtime(kDidYouMean), nearest);
  return fmt::format(fmt::runtime(kMissingExport), importer, name, module, hint);
}

}  // namespace qel_js::modules::names
