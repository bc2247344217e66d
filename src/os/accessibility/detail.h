// What the automation core shares with its test client. Internal to
// os/accessibility.
#pragma once

#include "os/accessibility/provider.h"
#include "os/accessibility/testing.h"
#include "os/testing/recorder.h"
#include "os/window/types.h"

namespace os::accessibility::detail {

// Takes the provider that hwnd's procedure answered WM_GETOBJECT with (the
// value return_raw_element_provider gave it); null when the value names no
// answer of that window.
Ref<Provider> take_raw_element_provider(window::Hwnd hwnd, window::LResult answer);
void drop_raw_element_providers();

// A test client starts (+1) or stops (-1) listening.
void count_client(int delta);

os::testing::Recorder<testing::RaisedEvent>& raised_events();

}  // namespace os::accessibility::detail
