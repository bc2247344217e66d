// For the tests that run windows in a real X server: another program's drag
// onto one of our windows, as the X drag-and-drop protocol (XDND, version
// 5) carries it. The source offers one type; it enters the target window,
// moves over it, drops, hands over its data when the target asks for the
// selection, and hears the target's status and finish. Only test programs
// link Xlib.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <utility>

namespace os::window::sdl::testing {

class XdndSource {
 public:
  // `type`: the one type offered ("text/uri-list", "text/plain", ...).
  XdndSource(Display* x, const char* type, std::string data) : x_(x), data_(std::move(data)) {
    type_ = XInternAtom(x_, type, False);
    selection_ = XInternAtom(x_, "XdndSelection", False);
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~XdndSource() {
    XDestroyWindow(x_, window_);
    XFlush(x_);
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  // Takes the selection, enters `target` and moves to the root point.
  void enter_and_move(::Window target, int root_x, int root_y) {
    target_ = target;
    XSetSelectionOwner(x_, selection_, window_, CurrentTime);
    send("XdndEnter", 5L << 24, static_cast<long>(type_), 0, 0);
    send("XdndPosition", 0, (static_cast<long>(root_x) << 16) | root_y, CurrentTime,
         static_cast<long>(XInternAtom(x_, "XdndActionCopy", False)));
  }
  void drop() { send("XdndDrop", 0, CurrentTime, 0, 0); }

  // Serves the X events that arrived for the source: the target's status
  // and finish, and its request for the data.
  void serve() {
    while (XPending(x_) > 0) {
      XEvent e;
      XNextEvent(x_, &e);
      if (e.type == ClientMessage && e.xclient.window == window_) {
        const Atom kind = e.xclient.message_type;
        if (kind == XInternAtom(x_, "XdndStatus", False)) {
          status = true;
          accepted = (e.xclient.data.l[1] & 1) != 0;
        } else if (kind == XInternAtom(x_, "XdndFinished", False)) {
          finished = true;
        }
      } else if (e.type == SelectionRequest && e.xselectionrequest.selection == selection_) {
        hand_over(e.xselectionrequest);
      }
    }
  }

  bool status = false, accepted = false, finished = false;

 private:
  void send(const char* message, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = x_;
    e.xclient.window = target_;
    e.xclient.message_type = XInternAtom(x_, message, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(window_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(x_, target_, False, NoEventMask, &e);
    XFlush(x_);
  }

  void hand_over(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = x_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == type_) {
      XChangeProperty(x_, request.requestor, request.property, type_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(x_, request.requestor, False, NoEventMask, &reply);
    XFlush(x_);
  }

  Display* x_;
  std::string data_;
  Atom type_, selection_;
  ::Window window_;
  ::Window target_ = 0;
};

}  // namespace os::window::sdl::testing
