/*
 * Assembles the library records of the runner's own modules and serves them from one process-wide
 * list. Each module has a small function that fills a builder and finishes it; `build_libraries`
 * puts the results in order, and `shared` runs that once and copies out the records. Lookups by
 * module and object name walk this list, and installing an object on a script value starts with
 * such a lookup.
 */
#include "qel_js/services/runtime.h"

#include <mutex>

#include <fmt/format.h>

#include "qel_js/services/app_settings.h"
#include "qel_js/services/clipboard.h"
#include "qel_js/services/fs_entries.h"
#include "qel_js/services/fs_module.h"
#include "qel_js/services/notifications.h"
#include "qel_js/services/objects.h"
#include "qel_js/services/process_module.h"
#include "qel_js/services/picker.h"
#include "qel_js/services/updater.h"
#include "qel_js/ui/tab_bar.h"

namespace qel_js::services::runtime {
namespace {

using library::LibraryBuilder;

library::BuiltLibrary desktop_library() {
  LibraryBuilder lib("qel/desktop");
  lib.register_service(objects::application());
  // `finish` is called on an rvalue, so the builder is spent here; anything to be registered must
  // come before this line.
  return std::move(lib).finish();
}

library::BuiltLibrary qel_library() {
  LibraryBuilder lib("qel");
  lib.register_service(objects::keyboard());
  lib.register_service(objects::image());
  lib.register_service(objects::device());
  lib.register_service(objects::fonts());
  lib.register_service(objects::accessibility());
  lib.register_service(clipboard::clipboard_service());
  lib.register_service(picker::picker_service());
  lib.register_service(notifications::notifications_service());
  lib.register_service(objects::url_scheme());
  lib.register_service(objects::web_view());
  lib.register_service(objects::storage());
  lib.register_service(objects::host());
  lib.register_service(objects::fps());
  // These names are added without a service or class being registered for them in this function.
  lib.add_export_names({"safeArea", "safeAreaInsets", "keyboardFrame"});
  lib.register_class(&objects::sound_class());
  lib.register_class(&objects::audio_player_class());
  return std::move(lib).finish();
}

library::BuiltLibrary mobile_library() {
  LibraryBuilder lib("qel/mobile");
  // A component shares the module's name space with services and classes, so a class of the same
  // name would stop the build.
  lib.register_component(&tab_bar::descriptor());
  lib.register_service(objects::back_handler());
  lib.register_service(objects::haptics());
  lib.register_service(app_settings::app_settings_service());
  return std::move(lib).finish();
}

library::BuiltLibrary os_library() {
  LibraryBuilder lib("os");
  lib.register_service(objects::os());
  return std::move(lib).finish();
}

library::BuiltLibrary process_library() {
  LibraryBuilder lib("process");
  lib.register_service(objects::process());
  lib.register_class(&process_module::child_process_class());
  // Named in addition to the service's own members; scripts find the same function on the module
  // and on its default object.
  lib.add_exports({"nextTick"});
  return std::move(lib).finish();
}

library::BuiltLibrary net_library() {
  LibraryBuilder lib("net");
  lib.register_service(objects::net());
  lib.register_class(&objects::socket_class());
  return std::move(lib).finish();
}

library::BuiltLibrary websocket_library() {
  LibraryBuilder lib("websocket");
  lib.register_service(objects::web_socket());
  lib.register_class(&objects::web_socket_connection_class());
  return std::move(lib).finish();
}

library::BuiltLibrary updater_library() {
  LibraryBuilder lib("qel/updater");
  lib.register_service(updater::updater_service());
  return std::move(lib).finish();
}

// The file service's module: `Fs` and the classes its results use.
library::BuiltLibrary fs_library() {
  LibraryBuilder lib("fs/promises");
  lib.register_service(fs_module::fs_service());
  lib.register_class(&fs_entries::dirent_class());
  lib.register_class(&fs_entries::stats_class());
  return std::move(lib).finish();
}

// Keeps the built libraries next to the records copied from them, so that both last equally long.
struct RuntimeLibraries {
  std::vector<library::BuiltLibrary> built;
  std::vector<modules::loader::LibraryRecord> records;
};

const RuntimeLibraries& shared() {
  static std::once_flag once;
  static RuntimeLibraries* libraries = nullptr;
  std::call_once(once, [] {
    // With no destructor run at exit, references handed out earlier stay valid even while other
    // statics are being destroyed.
    auto* made = new RuntimeLibraries;  // read-only until the process ends
    made->built = build_libraries();
    for (const library::BuiltLibrary& b : made->built) made->records.push_back(b.record);
    // Set last, so the pointer never shows a half-filled list. If building throws, the once-flag
    // stays unset and the next caller tries again.
    libraries = made;
  });
  return *libraries;
}

}  // namespace

// Each call builds a fresh list; the shared one comes from `runtime_libraries`. The order of these
// calls is the order of the records, which the tests compare.
std::vector<library::BuiltLibrary> build_libraries() {
  std::vector<library::BuiltLibrary> list;
  list.push_back(desktop_library());
  list.push_back(qel_library());
  list.push_back(mobile_library());
  list.push_back(os_library());
  list.push_back(process_library());
  list.push_back(net_library());
  list.push_back(websocket_library());
  list.push_back(updater_library());
  list.push_back(fs_library());
  return list;
}

const std::vector<modules::loader::LibraryRecord>& runtime_libraries() { return shared().records; }

// A linear search with exact, case-sensitive names. A module that matches but lacks the object
// does not end the search; null comes back once the remaining records have been tried too.
const library::ServiceClass* find_service_object(std::string_view module, std::string_view object) {
  for (const modules::loader::LibraryRecord& record : runtime_libraries()) {
    if (record.name() != module) continue;
    for (const library::ServiceClass* set : record.sets)
      if (set->name == object) return set;
  }
  return nullptr;
}

bool install_service_object(JSContext* ctx, JSValueConst target, std::string_view module, std::string_view object) {
  const library::ServiceClass* set = find_service_object(module, object);
  if (set == nullptr) {
    // Fills the object first and the module second, so `Foo` asked of `os` reads "no service
    // object `Foo` in `os`".
    std::string message = fmt::format(kNoServiceObject, object, module);
    // The text goes through `%s` because the names in it could contain percent signs.
    JS_ThrowInternalError(ctx, "%s", message.c_str());
    return false;
  }
  return native_functions::install_exports(ctx, target, *set);
}

}  // namespace qel_js::services::runtime
