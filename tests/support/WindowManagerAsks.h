#pragma once
// What the window manager of a virtual display (VirtualDisplay::StartWindowManager) says of the
// program's own windows, read over the program's own connection, and what another program asks of
// it for them. Header only: users link qm_ui (libxcb).
#include <xcb/xcb.h>

#include <QApplication>
#include <QMargins>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {
namespace wm {

inline xcb_connection_t* Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  std::free(r);
  return a;
}

// The 32-bit values of a property of the window's present X window (a change between kept on top and
// not makes a new one); none when it has not got it.
inline std::vector<uint32_t> Values(const QWidget& w, const char* property, xcb_atom_t type) {
  xcb_connection_t* c = Connection();
  if (!c || !w.windowHandle()) return {};
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, static_cast<xcb_window_t>(w.windowHandle()->winId()), Atom(c, property), type, 0, 64),
      nullptr);
  std::vector<uint32_t> values;
  if (r && r->format == 32 && r->type == type) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    values.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return values;
}

inline std::vector<xcb_atom_t> Atoms(const QWidget& w, const char* property) {
  return Values(w, property, XCB_ATOM_ATOM);
}

inline bool Holds(const QWidget& w, const char* property, const std::string& atom) {
  const std::vector<xcb_atom_t> atoms = Atoms(w, property);
  xcb_connection_t* c = Connection();
  return c && std::find(atoms.begin(), atoms.end(), Atom(c, atom)) != atoms.end();
}

}  // namespace wm

// Whether the window manager manages the window: it tells what it offers for it.
inline bool Managed(const QWidget& w) { return !wm::Atoms(w, "_NET_WM_ALLOWED_ACTIONS").empty(); }

// Whether the window manager offers the action ("MAXIMIZE", "RESIZE", "MOVE" ...) for the window;
// maximising in either direction counts.
inline bool Offers(const QWidget& w, const std::string& action) {
  const std::string name = "_NET_WM_ACTION_" + action;
  if (action == "MAXIMIZE")
    return wm::Holds(w, "_NET_WM_ALLOWED_ACTIONS", name + "_HORZ") ||
           wm::Holds(w, "_NET_WM_ALLOWED_ACTIONS", name + "_VERT");
  return wm::Holds(w, "_NET_WM_ALLOWED_ACTIONS", name);
}

// The margins of the frame the window manager told for the window; none until it has told them. Qt's
// own margins lag behind: they follow the manager's notice only once the program's events ran.
inline std::optional<QMargins> ToldFrameMargins(const QWidget& w) {
  const std::vector<uint32_t> v = wm::Values(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
  if (v.size() < 4) return std::nullopt;
  // left, right, top, bottom
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
}

// Whether the window manager has the window maximised, in either direction.
inline bool MaximisedByTheManager(const QWidget& w) {
  return wm::Holds(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT") ||
         wm::Holds(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Asks the window manager to maximise the window, as a pager or a key binding does.
inline void AskMaximised(const QWidget& w) {
  xcb_connection_t* c = wm::Connection();
  if (!c || !w.windowHandle()) return;
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = static_cast<xcb_window_t>(w.windowHandle()->winId());
  e.type = wm::Atom(c, "_NET_WM_STATE");
  e.data.data32[0] = 1;  // add
  e.data.data32[1] = wm::Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
  e.data.data32[2] = wm::Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
  e.data.data32[3] = 2;  // from a pager
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

}  // namespace qm::test
