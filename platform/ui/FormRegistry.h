#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Form.h"

// The form registry: every window that another subsystem opens is reached by its name, so that
// subsystems that open each other's windows need not link each other. Each subsystem registers
// its forms (a function Register<Subsystem>Forms() of its own); programs and tests call those
// before the first window opens.
namespace qm::ui {

using FormFactory = std::function<std::unique_ptr<Form>()>;

// Registers (or replaces) the factory of a form name (compared without case). Replacing drops an
// object made by the old factory unless that form is loaded.
void RegisterForm(const std::string& name, FormFactory factory);
bool IsFormRegistered(const std::string& name);
// The registered names (upper case, sorted).
std::vector<std::string> RegisteredFormNames();

// The program's one object of the form, made by its factory on first use and kept for the whole
// run (unloading a form does not delete it). Raises error 1 "Form '%0%' not available" for a name
// nothing registered.
Form& FormObject(const std::string& name);
template <class T>
T& FormObjectAs(const std::string& name) {
  return dynamic_cast<T&>(FormObject(name));
}

// Called (once per occasion) when the last loaded form was unloaded, after the unload has ended;
// empty: nothing. Programs end their event loop from it.
void SetNoFormLoadedHandler(std::function<void()> handler);

}  // namespace qm::ui
