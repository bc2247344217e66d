// The end that a terminal (SIGINT, Ctrl+C) or a service manager or a time
// limit (SIGTERM) asks of the program, the same whichever backend shows the
// windows: the signal is caught, the thread that caught it is woken, and
// there, as its queue retrieves, the first window it made that has no owner
// (the application's main window) gets the close command SC_CLOSE, which
// its procedure turns into the close its close button gives; a popup menu
// being tracked ends first. Before the thread has such a window its loop is
// told to quit (WM_QUIT, code 0). Each signal asks once more.
#pragma once

namespace os::window {

// On the thread whose windows end the program (the UI thread, once its
// backend is chosen): SIGINT and SIGTERM are caught from now on. Later
// calls change nothing.
void catch_end_signals();

// Called by every retrieval of a queue: on the thread that caught the
// signals, when one came since the last call, closes as above.
void answer_end_signals();

// The close itself, on the calling thread (a backend's own quit event ends
// the program through it too).
void close_first_window();

}  // namespace os::window
