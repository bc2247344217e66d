// The automation side of the operating-system layer, as far as callers use
// it so far: whether any automation client (a screen reader, a test client)
// listens. Callers skip their accessibility work while none does. No client
// exists on these machines; tests switch one on.
#pragma once

namespace os::accessibility {

bool clients_are_listening();

}  // namespace os::accessibility

namespace os::accessibility::testing {

void set_clients_listening(bool listening);

}  // namespace os::accessibility::testing
