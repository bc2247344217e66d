#include "os/registry/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "os/env/env.h"
#include "os/files/beneath.h"
#include "os/files/files.h"
#include "os/env/user_folders.h"
#include "os/status.h"
#include "os/utf.h"
#include "qel_util/base64.h"
#include "qel_util/log.h"

namespace os::registry {
namespace {

constexpr std::string_view kLogTarget = "os::registry";
constexpr std::string_view kStoreFileVariable = "QEL_REGISTRY_FILE";
constexpr std::string_view kStoreFolder = "qel";
constexpr std::string_view kStoreFileName = "registry.json";
constexpr std::string_view kLockSuffix = ".lock";
// The largest store file read.
constexpr uint64_t kMaxStoreBytes = uint64_t{64} << 20;

// ---- the tree -------------------------------------------------------------

std::u16string fold(std::u16string_view name) {
  std::u16string out(name);
  for (auto& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

struct Value {
  std::u16string name;
  Type type = Type::binary;
  std::vector<uint8_t> data;
};

struct Node {
  std::u16string name;
  std::map<std::u16string, Value> values;                  // by folded name
  std::map<std::u16string, std::unique_ptr<Node>> children;  // by folded name
};

std::vector<std::u16string_view> split_path(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Node* find_node(Node& root, std::u16string_view path) {
  Node* node = &root;
  for (auto part : split_path(path)) {
    auto it = node->children.find(fold(part));
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

Node& create_node(Node& root, std::u16string_view path) {
  Node* node = &root;
  for (auto part : split_path(path)) {
    auto& slot = node->children[fold(part)];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = std::u16string(part);
    }
    node = slot.get();
  }
  return *node;
}

// ---- the file form --------------------------------------------------------

bool known_type(uint32_t t) {
  return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_BINARY || t == REG_DWORD || t == REG_MULTI_SZ ||
         t == REG_QWORD;
}

nlohmann::json node_to_json(const Node& node) {
  nlohmann::json values = nlohmann::json::array();
  for (const auto& [folded, value] : node.values) {
    values.push_back({{"name", utf8_lossy(value.name)},
                      {"type", static_cast<uint32_t>(value.type)},
                      {"data", qel_util::base64::encode(value.data)}});
  }
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& [folded, child] : node.children) keys.push_back(node_to_json(*child));
  return {{"name", utf8_lossy(node.name)}, {"values", std::move(values)}, {"keys", std::move(keys)}};
}

bool node_from_json(const nlohmann::json& j, Node& node, int depth) {
  if (depth > 512 || !j.is_object()) return false;
  auto name = j.find("name");
  if (name == j.end() || !name->is_string()) return false;
  auto name16 = utf16_strict(name->get_ref<const std::string&>());
  if (!name16) return false;
  node.name = std::move(*name16);
  if (auto values = j.find("values"); values != j.end()) {
    if (!values->is_array()) return false;
    for (const auto& v : *values) {
      if (!v.is_object()) return false;
      auto vn = v.find("name");
      auto vt = v.find("type");
      auto vd = v.find("data");
      if (vn == v.end() || !vn->is_string() || vt == v.end() || !vt->is_number_unsigned() || vd == v.end() ||
          !vd->is_string())
        return false;
      auto type = vt->get<uint64_t>();
      if (type > UINT32_MAX || !known_type(static_cast<uint32_t>(type))) return false;
      auto value_name = utf16_strict(vn->get_ref<const std::string&>());
      auto data = qel_util::base64::decode_strict(vd->get_ref<const std::string&>());
      if (!value_name || !data) return false;
      node.values[fold(*value_name)] = Value{*value_name, static_cast<Type>(type), std::move(*data)};
    }
  }
  if (auto keys = j.find("keys"); keys != j.end()) {
    if (!keys->is_array()) return false;
    for (const auto& k : *keys) {
      auto child = std::make_unique<Node>();
      if (!node_from_json(k, *child, depth + 1)) return false;
      auto folded = fold(child->name);
      if (folded.empty()) return false;
      node.children[folded] = std::move(child);
    }
  }
  return true;
}

// ---- the store ------------------------------------------------------------

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  struct timespec modified {};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

struct Store {
  Node root;
  bool chosen = false;              // use_store or the default has been applied
  std::optional<std::string> file;  // nullopt: in memory
  std::optional<FileStamp> stamp;   // of the file content held in `root`
  bool corrupt = false;             // the file could not be parsed; writes are refused
  bool swept = false;               // a save has removed killed saves' temporaries
};

std::mutex g_mutex;
Store g_store;  // guarded by g_mutex

struct Growing {
  std::u16string key;    // folded
  std::u16string value;  // folded
  uint32_t growth = 0;
};
std::optional<Growing> g_growing;  // guarded by g_mutex

// Brings `store.root` up to the file's content; false when it cannot be read.
bool refresh(Store& store) {
  struct stat st {};
  if (::stat(store.file->c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    store.root = Node{};
    store.stamp.reset();
    store.corrupt = false;
    return true;
  }
  FileStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  if (store.stamp && *store.stamp == stamp) return true;
  // Only a regular file, never through a final link, a pipe or device
  // never waited on, and no larger than any store the registry writes.
  auto text = os::files::read_regular_file(*store.file, kMaxStoreBytes);
  if (!text) return false;
  Node root;
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  store.corrupt = doc.is_discarded() || !node_from_json(doc, root, 0);
  if (store.corrupt) {
    QEL_WARN(kLogTarget, "the registry file {} is not readable as a key store; it is left unchanged",
             *store.file);
    root = Node{};
  }
  store.root = std::move(root);
  store.stamp = stamp;
  return true;
}

bool save(Store& store) {
  // Under the store's lock no other save is in one, so the first save of a
  // store removes what saves killed mid-write left beside it.
  if (!store.swept) {
    (void)os::files::remove_leftover_temporaries(*store.file);
    store.swept = true;
  }
  const std::string text = node_to_json(store.root).dump(1);
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (!os::files::write_file_replacing(*store.file, bytes, {}, 0600)) return false;
  struct stat st {};
  if (::stat(store.file->c_str(), &st) == 0) {
    store.stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  } else {
    store.stamp.reset();
  }
  return true;
}

// Runs `op(root, changed)` on the current store content under the locks; a
// writing call that changed something is saved before the locks go.
template <class Op>
uint32_t transact(bool write, Op op) {
  std::lock_guard guard(g_mutex);
  if (!g_store.chosen) {
    g_store.chosen = true;
    g_store.file = default_store_file();
  }
  if (!g_store.file) {
    bool changed = false;
    return op(g_store.root, changed);
  }
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(*g_store.file).parent_path(), made);
  os::files::FileLock lock(*g_store.file + std::string(kLockSuffix), write);
  if (!lock.held() || !refresh(g_store)) return ERROR_GEN_FAILURE;
  if (write && g_store.corrupt) return ERROR_GEN_FAILURE;
  bool changed = false;
  const uint32_t status = op(g_store.root, changed);
  if (write && changed && !save(g_store)) {
    g_store.stamp.reset();  // re-read next time: the tree no longer matches the file
    return ERROR_GEN_FAILURE;
  }
  return status;
}

std::optional<uint32_t> fault(testing::FaultPoint point, std::u16string_view key) {
  return testing::take_fault(point, utf8_lossy(key));
}

bool is_string_type(Type t) { return t == Type::sz || t == Type::expand_sz; }

uint32_t restriction_bit(Type t) {
  switch (t) {
    case Type::sz: return RRF_RT_REG_SZ;
    case Type::expand_sz: return RRF_RT_REG_EXPAND_SZ;
    case Type::binary: return RRF_RT_REG_BINARY;
    case Type::dword: return RRF_RT_REG_DWORD;
    case Type::multi_sz: return RRF_RT_REG_MULTI_SZ;
    case Type::qword: return RRF_RT_REG_QWORD;
  }
  return 0;
}

void dump_node(const Node& node, const std::string& path, std::string& out) {
  out += fmt::format("[{}]\n", path);
  for (const auto& [folded, value] : node.values) {
    std::string hex;
    for (uint8_t b : value.data) hex += fmt::format("{:02x}", b);
    out += fmt::format("{}={}:{}\n", value.name.empty() ? std::string("@") : utf8_lossy(value.name),
                       static_cast<uint32_t>(value.type), hex);
  }
  for (const auto& [folded, child] : node.children) {
    const std::string name = utf8_lossy(child->name);
    dump_node(*child, path.empty() ? name : path + "\\" + name, out);
  }
}

}  // namespace

uint32_t get_value(Root, std::u16string_view key, std::optional<std::u16string_view> value_name,
                   uint32_t restrict_flags, Type* type_out, std::span<uint8_t> buffer, uint32_t* size_inout) {
  if (auto code = fault(kFaultGetValue, key)) return *code;
  return transact(false, [&](Node& root, bool&) -> uint32_t {
    Node* node = find_node(root, key);
    if (node == nullptr) return ERROR_FILE_NOT_FOUND;
    auto it = node->values.find(fold(value_name.value_or(u"")));
    if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
    const Value& value = it->second;
    if ((restriction_bit(value.type) & restrict_flags) == 0) return ERROR_UNSUPPORTED_TYPE;
    if (type_out != nullptr) *type_out = value.type;
    const auto& data = value.data;
    const bool add_nul = is_string_type(value.type) &&
                         (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
                          data[data.size() - 2] != 0);
    auto needed = static_cast<uint32_t>(data.size() + (add_nul ? 2 : 0));
    if (g_growing && g_growing->value == fold(value_name.value_or(u"")) &&
        find_node(root, g_growing->key) == node) {
      if (buffer.data() != nullptr) g_growing->growth += 2;
      needed += g_growing->growth;
      if (buffer.data() != nullptr && size_inout != nullptr) {
        *size_inout = needed;
        return ERROR_MORE_DATA;
      }
    }
    if (size_inout == nullptr) return buffer.data() == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    if (buffer.data() == nullptr) {
      *size_inout = needed;
      return ERROR_SUCCESS;
    }
    if (*size_inout < needed || buffer.size() < needed) {
      *size_inout = needed;
      return ERROR_MORE_DATA;
    }
    std::copy(data.begin(), data.end(), buffer.begin());
    if (add_nul) {
      buffer[data.size()] = 0;
      buffer[data.size() + 1] = 0;
    }
    *size_inout = needed;
    return ERROR_SUCCESS;
  });
}

uint32_t set_key_value(Root, std::u16string_view key, std::optional<std::u16string_view> value_name, Type type,
                       std::span<const uint8_t> data) {
  if (auto code = fault(kFaultSetValue, key)) return *code;
  return transact(true, [&](Node& root, bool& changed) -> uint32_t {
    Node& node = create_node(root, key);
    const std::u16string name(value_name.value_or(u""));
    auto& slot = node.values[fold(name)];
    if (slot.name.empty()) slot.name = name;
    slot.type = type;
    slot.data.assign(data.begin(), data.end());
    changed = true;
    return ERROR_SUCCESS;
  });
}

uint32_t delete_key_value(Root, std::u16string_view key, std::u16string_view value_name) {
  if (auto code = fault(kFaultDeleteValue, key)) return *code;
  return transact(true, [&](Node& root, bool& changed) -> uint32_t {
    Node* node = find_node(root, key);
    if (node == nullptr || node->values.erase(fold(value_name)) == 0) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

uint32_t delete_tree(Root, std::u16string_view key) {
  if (auto code = fault(kFaultDeleteTree, key)) return *code;
  return transact(true, [&](Node& root, bool& changed) -> uint32_t {
    Node* node = find_node(root, key);
    if (node == nullptr) return ERROR_FILE_NOT_FOUND;
    changed = !node->values.empty() || !node->children.empty();
    node->values.clear();
    node->children.clear();
    return ERROR_SUCCESS;
  });
}

uint32_t delete_key(Root, std::u16string_view key) {
  if (auto code = fault(kFaultDeleteKey, key)) return *code;
  return transact(true, [&](Node& root, bool& changed) -> uint32_t {
    auto parts = split_path(key);
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    Node* parent = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      auto it = parent->children.find(fold(parts[i]));
      if (it == parent->children.end()) return ERROR_FILE_NOT_FOUND;
      parent = it->second.get();
    }
    auto it = parent->children.find(fold(parts.back()));
    if (it == parent->children.end()) return ERROR_FILE_NOT_FOUND;
    if (!it->second->children.empty()) return ERROR_ACCESS_DENIED;
    parent->children.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

std::vector<std::u16string> enum_subkeys(Root, std::u16string_view key) {
  std::vector<std::u16string> names;
  transact(false, [&](Node& root, bool&) -> uint32_t {
    if (Node* node = find_node(root, key)) {
      for (const auto& [folded, child] : node->children) names.push_back(child->name);
    }
    return ERROR_SUCCESS;
  });
  return names;
}

void use_store(StorePath path) {
  std::lock_guard guard(g_mutex);
  g_store = Store{};
  g_store.chosen = true;
  g_store.file = std::move(path.file);
}

std::optional<std::string> default_store_file() {
  if (auto explicit_file = env::get_raw(kStoreFileVariable); explicit_file && !explicit_file->empty()) {
    return explicit_file;
  }
  const std::optional<std::filesystem::path> folder = env::config_home();
  if (!folder) return std::nullopt;
  return (*folder / kStoreFolder / kStoreFileName).string();
}

std::string dump_for_testing() {
  std::string out;
  transact(false, [&](Node& root, bool&) -> uint32_t {
    dump_node(root, "", out);
    return ERROR_SUCCESS;
  });
  return out;
}

void set_growing_for_testing(std::u16string key, std::optional<std::u16string> value_name) {
  std::lock_guard guard(g_mutex);
  g_growing = Growing{std::move(key), fold(value_name.value_or(u"")), 0};
}

void reset_for_testing() {
  testing::clear_faults();
  use_store(StorePath{});
  std::lock_guard guard(g_mutex);
  g_growing.reset();
}

}  // namespace os::registry
