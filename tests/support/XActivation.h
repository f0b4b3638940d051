#pragma once
// Asks, as Qt does, that a window be made active: a _NET_ACTIVE_WINDOW message through the X server
// to this program, which Qt takes as the window's activation (it gets back the request it sent
// itself so). Header only; users link xcb.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>

namespace qm::test {

// False when there is no X connection or the atom could not be had.
inline bool SendActivation(const QWindow& window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  static const char kName[] = "_NET_ACTIVE_WINDOW";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  if (!atom) return false;
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = static_cast<xcb_window_t>(window.winId());
  m.type = atom->atom;
  m.data.data32[0] = 1;  // from an application
  std::free(atom);
  xcb_send_event(c, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
  xcb_flush(c);
  return true;
}

}  // namespace qm::test
