/*
 * Implements the global import function for bundle chunks and the bookkeeping behind it. A call
 * records a pending import and the ids still missing; the engine takes those with `take_requested`
 * and reports each one through `chunk_result`. Every delivery flushes the pending list, and an
 * import whose chunks are all present becomes an engine job that loads the module and settles the
 * promise. Chunks and imports sit in separate borrow cells of the context's module table. Borrows
 * are kept in short blocks that end before script or another function needing the same cell can
 * run.
 */
#include "qel_js/modules/chunks.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_js/host/host.h"
#include "qel_js/context/state.h"
#include "qel_js/modules/module_names.h"

namespace qel_js::modules::chunks {
namespace {

using modules::loader::ImportState;
using modules::loader::ModuleTable;
using modules::loader::PendingImport;

ModuleTable* table_of(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st ? &st->modules : nullptr;
}

// Gives a promise that is already rejected, so the script sees a bad id as a failed import and not
// as a synchronous throw. `JS_EXCEPTION` comes back only when the promise itself could not be made
// or rejected.
JSValue rejected_type_error(JSContext* ctx, const std::string& message) {
  JSValue functions[2];
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return promise;
  handles::Value resolve(ctx, functions[0]), reject(ctx, functions[1]);
  handles::Value error(ctx, JS_NewTypeError(ctx, "%s", message.c_str()));
  JSValue arg = error.get();
  handles::Value called(ctx, JS_Call(ctx, reject.get(), JS_UNDEFINED, 1, &arg));
  if (called.is_exception()) {
    JS_FreeValue(ctx, promise);
    return JS_EXCEPTION;
  }
  return promise;
}

// Conversion may run a script's `toString`, so no table borrow may be held around it. An empty
// result leaves the exception pending.
std::optional<std::string> to_text(JSContext* ctx, JSValueConst value) {
  handles::CString text(ctx, value);
  if (!text.ok()) return std::nullopt;
  return text.str();
}

// Appends the string forms of an iterable's values; closes the iterator
// when a step after obtaining it throws. False with an exception pending.
bool append_iterated(JSContext* ctx, JSValueConst iterable, std::vector<std::string>& out) {
  handles::Value global = handles::global_object(ctx);
  handles::Value symbol = handles::property(ctx, global.get(), "Symbol");
  handles::Value key = handles::property(ctx, symbol.get(), "iterator");
  if (key.is_exception()) return false;
  JSAtom atom = JS_ValueToAtom(ctx, key.get());
  handles::Value method(ctx, JS_GetProperty(ctx, iterable, atom));
  JS_FreeAtom(ctx, atom);
  if (method.is_exception()) return false;
  if (!JS_IsFunction(ctx, method.get())) {
    JS_ThrowTypeError(ctx, "value is not iterable");
    return false;
  }
  handles::Value iterator(ctx, JS_Call(ctx, method.get(), iterable, 0, nullptr));
  if (iterator.is_exception()) return false;
  if (!JS_IsObject(iterator.get())) {
    JS_ThrowTypeError(ctx, "iterator is not an object");
    return false;
  }
  // The original error is set aside first, because the iterator's `return` method must not be
  // called with an exception pending. Whatever `return` itself throws is dropped, and the original
  // error is raised again. The result is always false so that callers can write `return close()`.
  auto close = [&] {
    handles::Value pending = handles::take_exception(ctx);
    handles::Value ret = handles::property(ctx, iterator.get(), "return");
    if (!ret.is_exception() && JS_IsFunction(ctx, ret.get()))
      handles::Value(ctx, JS_Call(ctx, ret.get(), iterator.get(), 0, nullptr));
    if (JS_HasException(ctx)) handles::take_exception(ctx);
    JS_Throw(ctx, pending.release());
    return false;
  };
  handles::Value next = handles::property(ctx, iterator.get(), "next");
  if (next.is_exception()) return close();
  for (;;) {
    handles::Value result(ctx, JS_Call(ctx, next.get(), iterator.get(), 0, nullptr));
    if (result.is_exception()) return close();
    if (!JS_IsObject(result.get())) {
      JS_ThrowTypeError(ctx, "iterator result is not an object");
      return close();
    }
    handles::Value done = handles::property(ctx, result.get(), "done");
    if (done.is_exception()) return close();
    if (JS_ToBool(ctx, done.get()) == 1) return true;
    handles::Value value = handles::property(ctx, result.get(), "value");
    if (value.is_exception()) return close();
    std::optional<std::string> text = to_text(ctx, value.get());
    if (!text) return close();
    out.push_back(std::move(*text));
  }
}

// Arguments are resolve, reject and the chunk id. Every failure is taken off the context and
// passed to `reject`, so the job itself returns normally and leaves no exception behind.
JSValue import_job(JSContext* ctx, int argc, JSValueConst* argv) noexcept {
  if (argc < 3) return JS_UNDEFINED;
  JSValueConst resolve = argv[0], reject = argv[1];
  auto settle = [&](JSValueConst fn, JSValueConst value) {
    JSValue arg = value;
    handles::Value(ctx, JS_Call(ctx, fn, JS_UNDEFINED, 1, &arg));
  };
  std::optional<std::string> id = to_text(ctx, argv[2]);
  if (!id) {
    handles::Value e = handles::take_exception(ctx);
    settle(reject, e.get());
    return JS_UNDEFINED;
  }
  // The engine takes the id as a C string, so "a.js" followed by a NUL and more text would
  // otherwise load as plain "a.js".
  if (id->find('\0') != std::string::npos) {
    handles::Value e(ctx, JS_NewTypeError(ctx, "%s", kBadChunkId));
    settle(reject, e.get());
    return JS_UNDEFINED;
  }
  handles::Value promise(ctx, JS_LoadModule(ctx, kMainModule, id->c_str()));
  if (promise.is_exception()) {
    handles::Value e = handles::take_exception(ctx);
    settle(reject, e.get());
    return JS_UNDEFINED;
  }
  // `JS_LoadModule` answers a promise. Resolving with it makes the script's promise follow it, so
  // an error while the module is evaluated also reaches the importer.
  settle(resolve, promise.get());
  return JS_UNDEFINED;
}

// With "b.js" already loaded, a call for "a.js" that also needs "b.js" waits on both ids but
// requests only "a.js". An id whose conversion throws makes the call throw, whereas an invalid id
// gives a rejected promise. Both happen before anything is recorded, so a refused call leaves no
// pending import.
JSValue qel_import(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  ModuleTable* table = table_of(ctx);
  if (table == nullptr) return JS_ThrowInternalError(ctx, "%s", modules::loader::kTableNotInstalled);
  std::optional<std::string> entry = to_text(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!entry) return JS_EXCEPTION;
  std::vector<std::string> ids{*entry};
  if (argc > 1 && !JS_IsUndefined(argv[1]) && !JS_IsNull(argv[1]) && !append_iterated(ctx, argv[1], ids))
    return JS_EXCEPTION;
  for (const std::string& id : ids)
    if (!is_valid_chunk_id(id)) return rejected_type_error(ctx, fmt::format(kNotAChunk, id));
  JSValue functions[2];
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return promise;
  // The pending import holds its own reference to the promise, and the local one is returned to
  // the script. The two settling functions are handed over without being duplicated.
  PendingImport pending{*entry, ids, handles::HeldValue::dup(ctx, promise), handles::HeldValue(ctx, functions[0]),
                        handles::HeldValue(ctx, functions[1])};
  {
    auto chunks = table->chunks.borrow();
    auto imports = table->imports.borrow_mut();
    for (const std::string& id : ids) {
      if (id == kMainModule || chunks->loaded.contains(id) || chunks->table.contains(id)) continue;
      // The set stops a second import from requesting an id that is already on its way. It still
      // gets its own pending entry and is served by the same delivery.
      if (imports->requested_set.insert(id).second) imports->requested.push_back(id);
    }
    imports->pending.push_back(std::move(pending));
  }
  // Needed even when nothing was requested: with all chunks at hand no delivery would follow, and
  // the import would wait for good.
  flush_pending_imports(ctx);
  return promise;
}

}  // namespace

bool is_valid_chunk_id(std::string_view id) { return names::is_chunk_id(id); }

bool is_available(const ModuleTable& table, std::string_view id) {
  if (id == kMainModule) return true;
  auto chunks = table.chunks.borrow();
  const std::string key(id);
  return chunks->loaded.contains(key) || chunks->table.contains(key);
}

// The property is writable and configurable but not enumerable. `JS_DefinePropertyValueStr`
// consumes `fn` whether or not it succeeds, so there is nothing to free on failure.
bool install_import(JSContext* ctx, JSValueConst global) {
  JSValue fn = JS_NewCFunction(ctx, qel_import, kImportName, 2);
  return !JS_IsException(fn) &&
         JS_DefinePropertyValueStr(ctx, global, kImportName, fn, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0;
}

// Splits the pending list under the borrows and acts on the ready part after they end. Ready
// imports are moved out of the list, so each is started once, in the order the calls were made.
// Loading happens in a job and not here, so no module code runs inside this call.
void flush_pending_imports(JSContext* ctx) {
  ModuleTable* table = table_of(ctx);
  if (table == nullptr) return;
  std::vector<PendingImport> ready;
  {
    auto chunks = table->chunks.borrow();
    auto imports = table->imports.borrow_mut();
    std::vector<PendingImport> waiting;
    for (PendingImport& p : imports->pending) {
      const bool all = std::all_of(p.ids.begin(), p.ids.end(), [&](const std::string& id) {
        return id == kMainModule || chunks->loaded.contains(id) || chunks->table.contains(id);
      });
      (all ? ready : waiting).push_back(std::move(p));
    }
    imports->pending = std::move(waiting);
  }
  for (PendingImport& p : ready) {
    handles::Value id = handles::new_string(ctx, p.entry);
    if (id.is_exception()) {
      handles::Value e = handles::take_exception(ctx);
      JSValue arg = e.get();
      handles::Value(ctx, JS_Call(ctx, p.reject.get(), JS_UNDEFINED, 1, &arg));
      continue;
    }
    JSValue args[3] = {p.resolve.get(), p.reject.get(), id.get()};
    // The engine duplicates the arguments for the job, so the references held by `p` and `id` may
    // go away when this function returns.
    JS_EnqueueJob(ctx, import_job, 3, args);
  }
}

// Only the list is emptied; `requested_set` keeps the ids, so a chunk that was taken but has not
// arrived is not asked for again. A second call in a row returns nothing.
std::vector<std::string> take_requested(JSContext* ctx) {
  ModuleTable* table = table_of(ctx);
  if (table == nullptr) return {};
  auto imports = table->imports.borrow_mut();
  return std::exchange(imports->requested, {});
}

void deliver_chunk(JSContext* ctx, std::string id, modules::loader::ChunkSource chunk) {
  ModuleTable* table = table_of(ctx);
  if (table == nullptr) return;
  {
    auto chunks = table->chunks.borrow_mut();
    if (chunks->loaded.contains(id)) return;  // the bytes are dropped
    // A chunk delivered again before it was compiled replaces the earlier contents.
    chunks->table[id] = std::move(chunk);
  }
  {
    auto imports = table->imports.borrow_mut();
    // With the id removed, a later import can request the chunk again if it fails to compile and
    // so ends up neither stored nor loaded.
    imports->requested_set.erase(id);
  }
  flush_pending_imports(ctx);
}

// A failure rejects each import that lists the id, even if its other chunks have arrived; those
// stay in the table for later imports. If "b.js" fails for an import of "a.js", the message names
// both ids, and the shorter form is used when the failed chunk is the entry itself.
void chunk_result(host::JsHost& js, std::string id, ChunkResult result) {
  host::enter_js(js, [&](JSContext* ctx) {
    if (auto* chunk = std::get_if<modules::loader::ChunkSource>(&result)) {
      deliver_chunk(ctx, id, std::move(*chunk));
      return;
    }
    const std::string& reason = std::get<std::string>(result);
    ModuleTable* table = table_of(ctx);
    if (table == nullptr) return;
    std::vector<PendingImport> failed;
    {
      auto imports = table->imports.borrow_mut();
      // Forgetting the request lets a later import try the chunk again instead of waiting for an
      // answer that has already come.
      imports->requested_set.erase(id);
      std::vector<PendingImport> waiting;
      for (PendingImport& p : imports->pending) {
        const bool needs = std::find(p.ids.begin(), p.ids.end(), id) != p.ids.end();
        (needs ? failed : waiting).push_back(std::move(p));
      }
      imports->pending = std::move(waiting);
    }
    // The failed imports have left the table and the borrow has ended, so calling into the engine
    // here cannot meet a half-updated list.
    for (PendingImport& p : failed) {
      const std::string message =
          p.entry == id ? fmt::format(kChunkFailed, id, reason) : fmt::format(kChunkFailedFor, id, p.entry, reason);
      handles::Value error(ctx, JS_NewTypeError(ctx, "%s", message.c_str()));
      JSValue arg = error.get();
      handles::Value(ctx, JS_Call(ctx, p.reject.get(), JS_UNDEFINED, 1, &arg));
    }
  });
}

}  // namespace qel_js::modules::chunks
