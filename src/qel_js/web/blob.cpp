#include "qel_js/web/blob.h"

#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "qel_js/context/state.h"
#include "qel_util/panic.h"

namespace qel_js::web::blob {

namespace {

class OwnedBytes final : public ByteSource {
 public:
  explicit OwnedBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::span<const uint8_t> bytes() const override { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class SharedBytes final : public ByteSource {
 public:
  explicit SharedBytes(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  std::span<const uint8_t> bytes() const override { return *bytes_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

class Window final : public ByteSource {
 public:
  Window(SharedByteSource parent, size_t start, size_t end) : parent_(std::move(parent)), start_(start), end_(end) {}
  std::span<const uint8_t> bytes() const override { return parent_->bytes().subspan(start_, end_ - start_); }

 private:
  SharedByteSource parent_;
  size_t start_, end_;
};

// What a Blob or File object owns.
struct BlobRecord {
  std::string type;
  SourceRef source;
  // File only.
  std::string name;
  double last_modified = 0;
};

state::JsContextState& state_of(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) qel_util::invariant_stop(host::kLiveContext);
  return *st;
}

void finalize(JSRuntime*, JSValueConst value) noexcept {
  std::unique_ptr<BlobRecord> record(static_cast<BlobRecord*>(JS_GetOpaque(value, JS_GetClassID(value))));
}

BlobRecord* record_of(JSContext* ctx, JSValueConst value) {
  state::JsContextState& st = state_of(ctx);
  const JSClassID id = JS_GetClassID(value);
  if (!JS_IsObject(value) || id == 0 || (id != st.blob_class && id != st.file_class)) return nullptr;
  return static_cast<BlobRecord*>(JS_GetOpaque(value, id));
}

// Getters by magic: 0 size, 1 type, 2 name, 3 lastModified.
JSValue getter(JSContext* ctx, JSValueConst this_val, int magic) noexcept {
  BlobRecord* r = record_of(ctx, this_val);
  if (r == nullptr) return JS_ThrowTypeError(ctx, "not a %s", magic >= 2 ? kFileClassName : kBlobClassName);
  switch (magic) {
    case 0: return JS_NewFloat64(ctx, static_cast<double>(r->source.source ? r->source.source->bytes().size() : 0));
    case 1: return JS_NewStringLen(ctx, r->type.data(), r->type.size());
    case 2: return JS_NewStringLen(ctx, r->name.data(), r->name.size());
    default: return JS_NewFloat64(ctx, r->last_modified);
  }
}

bool define_getters(JSContext* ctx, JSValueConst proto, std::initializer_list<std::pair<const char*, int>> list) {
  for (const auto& [name, magic] : list) {
    JSCFunctionType type;
    type.getter_magic = getter;
    JSValue fn = JS_NewCFunction2(ctx, type.generic, name, 0, JS_CFUNC_getter_magic, magic);
    if (JS_IsException(fn)) return false;
    JSAtom atom = JS_NewAtom(ctx, name);
    const int r = JS_DefinePropertyGetSet(ctx, proto, atom, fn, JS_UNDEFINED, JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, atom);
    if (r < 0) return false;
  }
  return true;
}

// Makes the two classes and their prototypes (File's inheriting Blob's).
bool ensure_classes(JSContext* ctx, state::JsContextState& st) {
  if (st.blob_prototype && st.file_prototype) return true;
  JSRuntime* rt = JS_GetRuntime(ctx);
  for (auto [id, name] : {std::pair{&st.blob_class, kBlobClassName}, std::pair{&st.file_class, kFileClassName}}) {
    JS_NewClassID(rt, id);
    if (!JS_IsRegisteredClass(rt, *id)) {
      JSClassDef def{name, finalize, nullptr, nullptr, nullptr};
      if (JS_NewClass(rt, *id, &def) < 0) return false;
    }
  }
  handles::Value blob_proto(ctx, JS_NewObject(ctx));
  if (blob_proto.is_exception() || !define_getters(ctx, blob_proto.get(), {{"size", 0}, {"type", 1}})) return false;
  handles::Value file_proto(ctx, JS_NewObjectProto(ctx, blob_proto.get()));
  if (file_proto.is_exception() || !define_getters(ctx, file_proto.get(), {{"name", 2}, {"lastModified", 3}})) {
    return false;
  }
  JS_SetClassProto(ctx, st.blob_class, JS_DupValue(ctx, blob_proto.get()));
  JS_SetClassProto(ctx, st.file_class, JS_DupValue(ctx, file_proto.get()));
  st.blob_prototype = handles::HeldValue(std::move(blob_proto));
  st.file_prototype = handles::HeldValue(std::move(file_proto));
  return true;
}

JSValue make_object(JSContext* ctx, bool file, std::unique_ptr<BlobRecord> record) {
  state::JsContextState& st = state_of(ctx);
  if (!ensure_classes(ctx, st)) return JS_EXCEPTION;
  JSValue object = JS_NewObjectProtoClass(ctx, (file ? st.file_prototype : st.blob_prototype).get(),
                                          file ? st.file_class : st.blob_class);
  if (JS_IsException(object)) return object;
  JS_SetOpaque(object, record.release());
  return object;
}

}  // namespace

SharedByteSource from_bytes(std::vector<uint8_t> bytes) { return std::make_shared<const OwnedBytes>(std::move(bytes)); }

SharedByteSource from_shared(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  if (bytes == nullptr) return from_bytes({});
  return std::make_shared<const SharedBytes>(std::move(bytes));
}

SharedByteSource slice_of(SharedByteSource parent, size_t start, size_t end) {
  if (parent == nullptr || start > end || end > parent->bytes().size()) {
    qel_util::invariant_stop("a blob slice lies inside its parent");
  }
  return std::make_shared<const Window>(std::move(parent), start, end);
}

JSValue make_blob(JSContext* ctx, std::string type, SourceRef source) {
  auto record = std::make_unique<BlobRecord>();
  record->type = std::move(type);
  record->source = std::move(source);
  return make_object(ctx, false, std::move(record));
}

JSValue make_file(JSContext* ctx, std::string name, std::string type, SourceRef source, double last_modified_ms) {
  auto record = std::make_unique<BlobRecord>();
  record->type = std::move(type);
  record->source = std::move(source);
  record->name = std::move(name);
  record->last_modified = last_modified_ms;
  return make_object(ctx, true, std::move(record));
}

JSValue class_prototype(JSContext* ctx, bool file) {
  state::JsContextState& st = state_of(ctx);
  if (!ensure_classes(ctx, st)) return JS_EXCEPTION;
  return JS_DupValue(ctx, (file ? st.file_prototype : st.blob_prototype).get());
}

std::optional<SourceRef> source_of(JSContext* ctx, JSValueConst value) {
  BlobRecord* r = record_of(ctx, value);
  if (r == nullptr) return std::nullopt;
  return r->source;
}

void register_object_url(JSContext* ctx, ObjectUrl entry) {
  auto list = state_of(ctx).object_urls.borrow_mut();
  list->push_back(std::move(entry));
}

SharedByteSource find_object_url(JSContext* ctx, std::string_view url, std::string* type) {
  if (url.size() <= 4 || !url.starts_with("blob:")) return nullptr;
  url = url.substr(0, url.find('#'));
  auto list = state_of(ctx).object_urls.borrow_mut();
  for (ObjectUrl& entry : *list) {
    if (entry.url != url) continue;
    if (type != nullptr) *type = entry.type;
    if (!entry.slice) return entry.source;
    if (!entry.sliced) entry.sliced = slice_of(entry.source, entry.slice->first, entry.slice->second);
    return entry.sliced;
  }
  return nullptr;
}

}  // namespace qel_js::web::blob
