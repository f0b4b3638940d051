#include "platform/ui/WindowManagerKeys.h"

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qm::ui {
namespace {

// XTEST's FakeInput request, sent through libxcb's raw request interface (no libxcb-xtest needed).
xcb_extension_t gXTest = {"XTEST", 0};
constexpr uint8_t kFakeInput = 2;
// Time a window manager is given to see the program's grab end, and to take the keyboard for a key
// of its own (the server delays the faked events, the program goes on meanwhile).
constexpr uint32_t kGrabGivenBackMs = 100, kGrabTakenMs = 150;

struct FakeInputRequest {
  uint8_t major = 0, minor = 0;
  uint16_t length = 0;
  uint8_t type = 0, detail = 0;
  uint8_t pad0[2] = {};
  uint32_t time = XCB_CURRENT_TIME;
  xcb_window_t root = XCB_NONE;
  uint8_t pad1[8] = {};
  int16_t rootX = 0, rootY = 0;
  uint8_t pad2[7] = {};
  uint8_t deviceid = 0;
};
static_assert(sizeof(FakeInputRequest) == 36);

// The server carries the event out `delayMs` after the one before it.
void Fake(xcb_connection_t* c, xcb_window_t root, uint8_t type, xcb_keycode_t key, uint32_t delayMs = 0) {
  static const xcb_protocol_request_t kRequest = {1, &gXTest, kFakeInput, 1};
  FakeInputRequest r;
  r.type = type;
  r.time = delayMs;
  r.detail = key;
  r.root = root;
  iovec parts[3] = {{}, {}, {&r, sizeof r}};  // libxcb writes into the two parts before the request
  xcb_send_request(c, 0, parts + 2, &kRequest);
}

// The first keycode of each modifier (Shift 0 ... Mod5 7); 0 where none.
std::vector<xcb_keycode_t> ModifierKeys(xcb_connection_t* c) {
  std::vector<xcb_keycode_t> keys(8, 0);
  xcb_get_modifier_mapping_reply_t* m = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (!m) return keys;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(m);
  for (int mod = 0; mod < 8; ++mod)
    for (int i = 0; i < m->keycodes_per_modifier && !keys[mod]; ++i)
      keys[mod] = codes[mod * m->keycodes_per_modifier + i];
  std::free(m);
  return keys;
}

}  // namespace

bool IsWindowManagerKey(const QKeyEvent& e) {
  const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
  if (!(mods & Qt::AltModifier) || (mods & (Qt::ControlModifier | Qt::MetaModifier))) return false;
  switch (e.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;
    case Qt::Key_F4:
    case Qt::Key_Escape: return !(mods & Qt::ShiftModifier);
    default: return false;
  }
}

bool PassToWindowManager(const QKeyEvent& e) {
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  const auto key = static_cast<xcb_keycode_t>(e.nativeScanCode());
  if (!c || key == 0) return false;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &gXTest);
  if (!ext || !ext->present) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The grabs the popup held are given back first; no popup of ours is open any more.
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  // The modifiers the key came with that are no longer held are pressed around it and let go a
  // moment later: a window manager takes the keyboard for its window switch at the key, and a
  // release that came before would leave the switch open. One the user still holds stays his (the
  // switch ends when he lets go).
  uint16_t held = 0;
  if (xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)) {
    held = p->mask;
    std::free(p);
  }
  const std::vector<xcb_keycode_t> modifierKeys = ModifierKeys(c);
  std::vector<xcb_keycode_t> pressed;
  // The window manager takes its keys again only once it has seen the grab end.
  uint32_t delay = kGrabGivenBackMs;
  auto press = [&](bool wanted, uint16_t mask, int mod) {
    if (!wanted || (held & mask) || !modifierKeys[static_cast<size_t>(mod)]) return;
    pressed.push_back(modifierKeys[static_cast<size_t>(mod)]);
    Fake(c, root, XCB_KEY_PRESS, pressed.back(), std::exchange(delay, 0));
  };
  const Qt::KeyboardModifiers mods = e.modifiers();
  press(mods & Qt::AltModifier, XCB_MOD_MASK_1, 3);
  press(mods & Qt::ShiftModifier, XCB_MOD_MASK_SHIFT, 0);
  Fake(c, root, XCB_KEY_PRESS, key, delay);
  Fake(c, root, XCB_KEY_RELEASE, key);
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
    Fake(c, root, XCB_KEY_RELEASE, *it, it == pressed.rbegin() ? kGrabTakenMs : 0);
  xcb_flush(c);
  return true;
}

}  // namespace qm::ui
