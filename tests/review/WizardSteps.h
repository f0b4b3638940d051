#pragma once
// Steps through the configuration wizard's pages for tests that open it.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "review/frmDRVWizard0.h"
#include "review/frmDRVWizard1.h"
#include "review/frmDRVWizard3.h"
#include "review/frmDRVWizard4.h"
#include "tests/support/ModalScript.h"

namespace qm::test {

// The path page once its default path was filled in and its controls unlocked.
inline bool PathPageReady(ui::Form& f) {
  auto& p = dynamic_cast<frmDRVWizard1&>(f);
  return p.Timer1.Interval() == 0 && p.cmdNext.isEnabled();
}
// The model page once its tree was filled and its controls unlocked.
inline bool ModelPageReady(ui::Form& f) {
  auto& p = dynamic_cast<frmDRVWizard3&>(f);
  return p.Timer1.Interval() == 0 && p.cmdNext.isEnabled();
}

// The model page while it fills its tree or builds the configuration (its controls locked).
inline bool ModelPageWorking() {
  ui::Form* f = ui::FindForm("frmDRVWizard3");
  return f && f->isVisible() && !dynamic_cast<frmDRVWizard3&>(*f).cmdNext.isEnabled();
}
// The model page once filled, waited for as long as it works.
inline ModalStep ModelPageStep(std::function<void(ui::Form&)> act) {
  return {"frmDRVWizard3", std::move(act), ModelPageReady, ModelPageWorking};
}
// The last page after the build, waited for as long as the model page builds.
inline ModalStep LastPageStep(std::function<void(ui::Form&)> act) {
  return {"frmDRVWizard4", std::move(act), [](ui::Form&) { return true; }, ModelPageWorking};
}

// An existing configuration `path` chosen and stored with "Close".
inline std::vector<ModalStep> ExistingFileSteps(const std::string& path) {
  return {{"frmDRVWizard0",
           [](ui::Form& f) {
             auto& p = dynamic_cast<frmDRVWizard0&>(f);
             p.optUseExisting.SetValue(true);
             p.cmdNext.click();
           }},
          {"frmDRVWizard1",
           [path](ui::Form& f) {
             auto& p = dynamic_cast<frmDRVWizard1&>(f);
             p.txtDRIFile.SetText(path);
             p.cmdNext.click();
           },
           PathPageReady},
          {"frmDRVWizard4", [](ui::Form& f) { dynamic_cast<frmDRVWizard4&>(f).cmdNext.click(); }}};
}

}  // namespace qm::test
