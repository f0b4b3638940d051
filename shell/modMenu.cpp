/*
 * Carries out the two Help commands; an exception raised while the manual is being opened ends in
 * a message box instead of reaching the caller.
 */
#include "shell/modMenu.h"

#include <cstdint>
#include <string>

#include "core/Options.h"
#include "core/ProcessModule.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"

namespace qm {

void ShowManual() {
  try {
    const std::string manual = GetProgramFolder() + "\\Help\\Quellmark [en].pdf";
    int32_t result = 0;
    ShellExec("Open", manual, "", "", result);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void ShowAbout() { ui::FormObject("frmAbout").Show(true, nullptr); }

}  // namespace qm
