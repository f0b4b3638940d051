#include "localisation/ControlLocking.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <QPointer>
#include <QWidget>
#include <map>
#include <random>
#include <sstream>

#include "platform/runtime/Text.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UniMenu.h"
#include "platform/ui/UniToolbar.h"

namespace qm {
namespace {

using ui::Control;
using ui::Form;
using ui::UiObject;

struct Lock {
  std::string disabled;  // the items it disabled, ";" between them
  // The forms it disabled something on. A form object outlives its unload and keeps its controls:
  // the unlock reaches it also when it was unloaded meanwhile, loaded again or not.
  std::vector<QPointer<Form>> forms;
  std::vector<QPointer<Form>> parked;  // the forms whose focus it parked
};

// Keys are "K" and digits; a key handed back is compared without regard to case (UCase first).
std::map<std::string, Lock>& Store() {
  static std::map<std::string, Lock> store;
  return store;
}

const std::string kKeptTypes =
    ",CommonDialog,Timer,StatusBar,Label,UniLabel,ImageList,UniImageList,UniCaption,Frame,UniFrame,Line,"
    "PictureBox,OptionButton,UniOption,";
const std::string kKeptMenuKeys =
    ",Menu_File,Menu_View,Menu_Window,Menu_Admin,Menu_RDB,Menu_Tools,Menu_File_Close,Menu_File_Exit,";
const std::string kKeptButtonKeys = ",Menu_File,Menu_Edit,Menu_Admin,Menu_RDB,Menu_Tools,Menu_File_Close,";

bool InList(const std::string& list, const std::string& word) {
  return list.find("," + word + ",") != std::string::npos;
}

bool KeptKey(const std::string& key, const std::string& keptList) {
  return key.rfind("Menu_Lang", 0) == 0 || key.rfind("Menu_Help", 0) == 0 || InList(keptList, key);
}

bool KeptByName(const std::string& name) {
  std::string l = LCase(name);
  for (const char* word : {"help", "exit", "close", "minus"})
    if (l.find(word) != std::string::npos) return true;
  return l == "lstlog" || name.find("Toolbar") != std::string::npos;
}

bool Excepted(const Control& c, const ControlList& except) {
  for (const Control* e : except) {
    if (!e) continue;
    if (e->Name() + GetControlIndex(*e) != c.Name() + GetControlIndex(c)) continue;
    if (e->Parent() && c.Parent() && e->Parent()->Name() == c.Parent()->Name()) return true;
  }
  return false;
}

struct Pass {
  bool enable;
  bool restoreAll;
  std::vector<std::string> names;      // unlocking: the entries of the lock
  std::string disabled;                // locking: what this lock disabled
  std::vector<QPointer<Form>> parked;  // locking: the forms whose focus it parked
};

// Qt moves the keyboard focus off a widget it disables, along the tab order to whatever stays
// enabled or to nothing, where Windows leaves it on the disabled control. Before the lock disables
// the control that holds its form's focus, the form parks the focus on itself, where no key does
// anything and where window activation keeps it, until an unlock enables the control again.
void ParkFocus(QWidget* control, std::vector<QPointer<Form>>& parked) {
  auto* form = control ? qobject_cast<Form*>(control->window()) : nullptr;
  QWidget* focus = form ? form->focusWidget() : nullptr;
  if (!focus || focus == form || (focus != control && !control->isAncestorOf(focus))) return;
  form->ParkFocus(focus);
  parked.emplace_back(form);
}

void Handle(UiObject& item, const std::string& entry, Pass& p) {
  if (!p.enable) {
    if (!item.Enabled()) return;
    if (auto* control = dynamic_cast<Control*>(&item)) ParkFocus(control->Widget(), p.parked);
    item.SetEnabled(false);
    if (!p.disabled.empty()) p.disabled += ";";
    p.disabled += entry;
    return;
  }
  bool candidate = p.restoreAll;
  for (size_t i = 0; !candidate && i < p.names.size(); ++i) candidate = p.names[i] == entry;
  if (candidate && !item.Enabled()) item.SetEnabled(true);
}

void WalkForm(Form& form, const ControlList& except, Pass& p) {
  const std::string formName = form.Name();
  // A copy: an event handler run by a control's state change may add or remove controls.
  std::vector<Control*> controls = form.Controls();
  for (Control* c : controls) {
    const std::string type = c->TypeName();
    if (type == "UniMenu") {
      auto* menu = dynamic_cast<ui::UniMenu*>(c);
      if (!menu || Excepted(*c, except)) continue;
      for (const auto& item : menu->Menus()) {
        if (!item->Visible() || KeptKey(item->Key(), kKeptMenuKeys)) continue;
        Handle(*item, formName + c->Name() + item->Key(), p);
      }
    } else if (type == "UniToolbar" || type == "Toolbar") {
      auto* bar = dynamic_cast<ui::ToolbarBase*>(c);
      if (!bar || Excepted(*c, except)) continue;
      for (const auto& b : *bar) {
        if (!b->Visible() || KeptKey(b->Key(), kKeptButtonKeys)) continue;
        Handle(*b, formName + c->Name() + "_" + std::to_string(b->Index()), p);
      }
    } else {
      if (InList(kKeptTypes, type) || KeptByName(c->Name()) || Excepted(*c, except)) continue;
      Handle(*c, formName + c->Name(), p);
    }
  }
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  std::stringstream s(list);
  std::string part;
  while (std::getline(s, part, ';')) out.push_back(part);
  return out;
}

// "K" and a number between 11111111 and 100000000; drawn again while the key is taken.
std::string NewKey() {
  std::mt19937_64 gen(static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (;;) {
    double n = std::nearbyint(unit(gen) * 88888889.0 + 11111111.0);  // halves to even
    std::string key = "K" + std::to_string(static_cast<long long>(n));
    if (!Store().count(key)) return key;
  }
}

std::string Worker(const ControlList& except, bool enable, Form* frm, const std::string& state, bool restoreAll) {
  Pass p{enable, restoreAll, {}, {}, {}};
  if (!enable) {
    ui::Screen::SetMousePointer(ui::kPointerHourglass);
  } else if (state.empty()) {
    ui::Screen::SetMousePointer(ui::kPointerDefault);
    return {};
  }
  const auto lock = enable ? Store().find(UCase(state)) : Store().end();
  if (lock != Store().end()) p.names = Split(lock->second.disabled);
  std::vector<Form*> forms;
  if (frm) forms.push_back(frm);
  else forms = ui::Forms();
  if (!frm && lock != Store().end())
    for (const QPointer<Form>& f : lock->second.forms)
      if (f && std::find(forms.begin(), forms.end(), f.data()) == forms.end()) forms.push_back(f);
  std::vector<QPointer<Form>> touched;
  const std::vector<QPointer<Form>> walked(forms.begin(), forms.end());
  for (Form* f : forms) {
    if (!enable && !f->Visible()) continue;
    if (f->Name() == "frmSplash") continue;
    const size_t before = p.disabled.size();
    WalkForm(*f, except, p);
    if (p.disabled.size() != before) touched.emplace_back(f);
  }
  if (!enable) {
    std::string key = NewKey();
    Store()[key] = Lock{p.disabled, std::move(touched), std::move(p.parked)};
    return key;
  }
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  // Looked up again: a handler run by the walk may have taken or released locks.
  std::vector<QPointer<Form>> parked;
  if (const auto done = Store().find(UCase(state)); done != Store().end()) {
    parked = std::move(done->second.parked);
    Store().erase(done);
  }
  // A parked focus comes back with whichever unlock enables its control (the lock of a close drops
  // its key: the next load's unlock gives it back). One this lock parked and cannot give back is
  // handed on, as Qt does when it disables the focus widget.
  for (const QPointer<Form>& f : walked)
    if (f && std::find(parked.begin(), parked.end(), f) == parked.end()) f->UnparkFocus(false);
  for (const QPointer<Form>& f : parked)
    if (f) f->UnparkFocus(true);
  return {};
}

std::function<bool(int32_t&, int32_t&)>& VersionSource() {
  // This system presents itself as Windows 7.
  static std::function<bool(int32_t&, int32_t&)> source = [](int32_t& major, int32_t& minor) {
    major = 6;
    minor = 1;
    return true;
  };
  return source;
}

int32_t g_major = 0, g_minor = 0;

}  // namespace

std::string LockFormControls(const ControlList& exceptControls, Form* frm) {
  // The lock takes the keys as a modal window does: no menu or value list stays open under it.
  ui::CloseMenusForModal();
  return Worker(exceptControls, false, frm, {}, false);
}

void UnlockFormControls(const std::string& state, const ControlList& exceptControls, Form* frm, bool restoreAll) {
  Worker(exceptControls, true, frm, state, restoreAll);
}

std::string GetControlIndex(const Control& control) {
  return control.Index() >= 0 ? std::to_string(control.Index()) : std::string();
}

float GetWindowsVersion(int32_t& major, int32_t& minor) {
  if (g_major == 0) {
    int32_t ma = 0, mi = 0;
    if (VersionSource() && VersionSource()(ma, mi)) {
      g_major = ma;
      g_minor = mi;
    } else {
      g_major = -1;
    }
  }
  if (g_major == -1) return -1.0f + static_cast<float>(g_minor) / 10.0f;
  major = g_major;
  minor = g_minor;
  return static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
}

std::optional<std::string> LockedItems(const std::string& key) {
  auto it = Store().find(UCase(key));
  if (it == Store().end()) return std::nullopt;
  return it->second.disabled;
}

size_t LockCount() { return Store().size(); }

void SetWindowsVersionSource(std::function<bool(int32_t&, int32_t&)> source) {
  VersionSource() = std::move(source);
  g_major = g_minor = 0;
}

}  // namespace qm
