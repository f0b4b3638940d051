#include "platform/ui/FormRegistry.h"

#include <QTimer>
#include <map>

#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm::ui {
namespace {

struct Entry {
  FormFactory factory;
  std::unique_ptr<Form> object;
};

// Never destroyed: form objects must not die after the application object at exit.
std::map<std::string, Entry>& Table() {
  static auto* table = new std::map<std::string, Entry>();
  return *table;
}

std::function<void()>& NoFormHandler() {
  static auto* handler = new std::function<void()>();
  return *handler;
}

}  // namespace

void RegisterForm(const std::string& name, FormFactory factory) {
  Entry& e = Table()[UCase(TrimSpaces(name))];
  e.factory = std::move(factory);
  if (e.object && !e.object->IsLoaded()) e.object.reset();
}

bool IsFormRegistered(const std::string& name) { return Table().count(UCase(TrimSpaces(name))) != 0; }

std::vector<std::string> RegisteredFormNames() {
  std::vector<std::string> names;
  for (const auto& [name, entry] : Table())
    if (entry.factory) names.push_back(name);
  return names;
}

Form& FormObject(const std::string& name) {
  auto it = Table().find(UCase(TrimSpaces(name)));
  if (it == Table().end() || !it->second.factory) throw OwnError("FormObject", "Form '%0%' not available", {name});
  if (!it->second.object) it->second.object = it->second.factory();
  if (!it->second.object) throw OwnError("FormObject", "Form '%0%' not available", {name});
  return *it->second.object;
}

void SetNoFormLoadedHandler(std::function<void()> handler) { NoFormHandler() = std::move(handler); }

namespace detail {
// Form::Unload calls this when it removed the last loaded form. The check runs once control is
// back in the event loop, so that a window opened right after (the splash hands over to the main
// window within one handler) keeps the program running.
void NotifyNoFormLoaded() {
  if (!NoFormHandler()) return;
  QTimer::singleShot(0, [] {
    if (Forms().empty() && NoFormHandler()) NoFormHandler()();
  });
}
}  // namespace detail

}  // namespace qm::ui
