// The registry keys of the application's notification registration, shared
// by the code that registers it and by "--qel-unregister", which removes it.
#pragma once

#include <string>
#include <string_view>

namespace qel_engine::notifications {

// The 128-bit FNV-1a hash of the bytes (offset basis
// 0x6c62272e07bb014262b821756295c58d, prime 2^88 + 315).
unsigned __int128 fnv1a_128(std::string_view bytes);

// "Software\Classes\AppUserModelId\{identity}".
std::string app_user_model_id_key(std::string_view identity);

// The notification activator's class id, "{8-4-4-4-12}" (38 characters),
// derived from the identity alone (below).
std::string activator_clsid(std::string_view identity);

// "Software\Classes\CLSID\{GUID}", where the GUID of the notification
// activator is derived from the identity alone: the 128-bit FNV-1a hash of
// "qel.notifications:{identity}" (UTF-8), made a version-4, RFC 4122 variant
// GUID and written in upper-case hexadecimal, "{8-4-4-4-12}".
std::string activator_clsid_key(std::string_view identity);

}  // namespace qel_engine::notifications
