// The service objects and instance classes of the runtime modules, one
// builder per object. Each object lists every member with its call style
// and declared parameters; a member whose body the runner does not have yet
// is listed all the same and throws (or rejects) "qel: the runtime has no
// native `name`" when called.
#pragma once

#include "qel_js/context/native_functions.h"
#include "qel_js/services/library.h"

namespace qel_js::services::objects {

using library::ServiceObject;

// qel/desktop
ServiceObject application();
// qel
ServiceObject keyboard();
ServiceObject image();
ServiceObject device();
ServiceObject fonts();
ServiceObject accessibility();
ServiceObject url_scheme();
ServiceObject web_view();
ServiceObject storage();
ServiceObject host();
ServiceObject fps();
// qel/mobile
ServiceObject back_handler();
ServiceObject haptics();
// os, process, net, websocket (qel/updater: services/updater.h, fs/promises:
// services/fs_module.h)
ServiceObject os();
ServiceObject process();
ServiceObject net();
ServiceObject web_socket();

// The instance classes whose members are listed but not built yet.
const native_functions::NativeClass& sound_class();
const native_functions::NativeClass& audio_player_class();
const native_functions::NativeClass& socket_class();
const native_functions::NativeClass& web_socket_connection_class();

}  // namespace qel_js::services::objects
