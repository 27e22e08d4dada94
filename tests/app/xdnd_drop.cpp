// SPDX-License-Identifier: MIT
// Drops files on an X window as a file manager does, through the XDND
// protocol (version 5): enter, a position over the window's middle, the drop
// once the window has said it accepts, the list of file:// URIs handed over
// as the selection when the window asks for it, and the window's finish.
//   xdnd_drop WINDOW PATH...
// Exit 0 when the window accepted and finished the drop, 1 when it refused
// or did not answer in time, 2 on errors.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Plays the source side of a drag from a single event loop. main turns the paths into one URI list
// and hands it to drop, which takes the selection with an unmapped window, announces the drag and
// then reacts to whatever the target sends. That window's id opens each message, and one server
// timestamp marks the selection, the position and the drop. The value drop returns is the exit
// code.
constexpr long kVersion = 5;
// One allowance for the whole exchange, not for each answer.
constexpr auto kPatience = std::chrono::seconds(10);

struct DisplayCloser {
  // Closing the connection also makes the server destroy the source window and give up its
  // selection, so drop needs no cleanup on its several returns.
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

struct Atoms {
  // intern_atoms fills these by position and they share one type, so a change of order here must
  // be made there too, as the compiler would not notice.
  Atom aware, enter, position, status, drop, finished, selection, action_copy, uri_list;
};

Atoms intern_atoms(Display* display) {
  const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  return {atom("XdndAware"),     atom("XdndEnter"),      atom("XdndPosition"),
          atom("XdndStatus"),    atom("XdndDrop"),       atom("XdndFinished"),
          atom("XdndSelection"), atom("XdndActionCopy"), atom("text/uri-list")};
}

// A path as a file:// URI, every byte but the unreserved ones escaped.
std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') ||
                       std::string_view("/-._~").find(c) != std::string_view::npos;
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

void send_message(Display* display, Window target, Atom type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i)
    event.xclient.data.l[i] = data[i];
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it has selected.
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// The next event, or false once the deadline has passed.
bool next_event(Display* display, std::chrono::steady_clock::time_point deadline, XEvent* event) {
  // Events already queued are returned even past the deadline. poll can wake early or without a
  // whole event, so the time left is worked out again on each pass.
  while (XPending(display) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{ConnectionNumber(display), POLLIN, 0};
    poll(&watched, 1, static_cast<int>(left.count()));
  }
  XNextEvent(display, event);
  return true;
}

// A server timestamp, which the selection and the drop are stamped with.
Time server_time(Display* display, Window source) {
  // Must come before the property change, or its notification would not be sent here.
  XSelectInput(display, source, PropertyChangeMask);
  const Atom stamp = XInternAtom(display, "XDND_DROP_STAMP", False);
  // Writing no bytes still raises a PropertyNotify, and that event carries the server's time.
  XChangeProperty(display, source, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent event{};
  do {
    XWindowEvent(display, source, PropertyChangeMask, &event);
  } while (event.xproperty.atom != stamp);
  return event.xproperty.time;
}

// The window's answer to a request for the selection: the URI list.
void give_selection(Display* display, const XSelectionRequestEvent& request,
                    const std::string& uris, Atom uri_list) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  // None tells the requestor that the conversion was refused. It is replaced only once the data is
  // stored, so the property is ready when the notice arrives, and the requestor gets an answer
  // either way.
  reply.xselection.property = None;
  if (request.target == uri_list && request.property != None) {
    XChangeProperty(display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uris.data()),
                    static_cast<int>(uris.size()));
    reply.xselection.property = request.property;
  }
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

int drop(Display* display, Window target, const std::string& uris) {
  const Atoms atoms = intern_atoms(display);
  const Window root = DefaultRootWindow(display);
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Time time = server_time(display, source);
  // Owned before the first message, because the target may ask for the list as soon as the drag
  // has entered.
  XSetSelectionOwner(display, atoms.selection, source, time);
  // XSetSelectionOwner returns no verdict, so the owner is read back.
  if (XGetSelectionOwner(display, atoms.selection) != source) {
    std::fprintf(stderr, "xdnd_drop: cannot own the drag's selection\n");
    return 2;
  }
  XWindowAttributes shape{};
  Window child = 0;
  int x = 0;
  int y = 0;
  // The position message carries root coordinates, so the middle of the window is translated from
  // its own.
  if (XGetWindowAttributes(display, target, &shape) == 0 ||
      !XTranslateCoordinates(display, target, root, shape.width / 2, shape.height / 2, &x, &y,
                             &child)) {
    std::fprintf(stderr, "xdnd_drop: no window 0x%lx\n", target);
    return 2;
  }
  const long from = static_cast<long>(source);
  // The version sits in the top byte, 5 << 24 being 0x05000000. The low bit stays clear because
  // the single offered type fits in the message's own three slots.
  send_message(display, target, atoms.enter,
               {from, kVersion << 24, static_cast<long>(atoms.uri_list), 0, 0});
  // x and y share one long: 300 and 200 pack to 300 * 65536 + 200 = 19661000.
  send_message(display, target, atoms.position,
               {from, 0, (long{x} << 16) | y, static_cast<long>(time),
                static_cast<long>(atoms.action_copy)});
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool dropped = false;
  for (XEvent event; next_event(display, deadline, &event);) {
    if (event.type == SelectionRequest) {
      give_selection(display, event.xselectionrequest, uris, atoms.uri_list);
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.status) {
      // Bit 0 of the second long is the target's acceptance.
      if ((event.xclient.data.l[1] & 1) == 0) {
        std::fprintf(stderr, "xdnd_drop: the window does not accept the drop\n");
        send_message(display, target, XInternAtom(display, "XdndLeave", False), {from, 0, 0, 0, 0});
        return 1;
      }
      // The target may send more than one status, but the drop must go out once.
      if (!dropped)
        send_message(display, target, atoms.drop, {from, 0, static_cast<long>(time), 0, 0});
      dropped = true;
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
      return 0;
    }
  }
  std::fprintf(stderr, "xdnd_drop: the window did not %s\n",
               dropped ? "finish the drop" : "answer the drag");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: xdnd_drop WINDOW PATH...\n");
    return 2;
  }
  char* end = nullptr;
  // Base 0 takes the id as decimal or as hex with 0x.
  const Window target = std::strtoul(argv[1], &end, 0);
  // The first test catches an argument without digits, the second trailing characters.
  if (end == argv[1] || *end != 0) {
    std::fprintf(stderr, "xdnd_drop: %s is no window id\n", argv[1]);
    return 2;
  }
  // In text/uri-list every line ends in CR LF, the last one included.
  std::string uris;
  for (int i = 2; i < argc; ++i)
    uris += file_uri(argv[i]) + "\r\n";
  const DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "xdnd_drop: no X display\n");
    return 2;
  }
  return drop(display.get(), target, uris);
}
