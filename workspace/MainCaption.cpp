/*
 * Builds one title from the program state and gives it to both the caption bar and the form. The
 * marks are filled into a numbered message text first, and the project number is added afterwards,
 * outside the formatting.
 */
#include "workspace/MainCaption.h"

#include <string>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Control.h"

namespace qm {

void SetMainCaption(ui::Form& frm, bool withProject, bool checkModule) {
  try {
    // The schema is queried only when a project is open, so "NO_PROJECT" is never marked offline.
    const bool projectOpen = withProject && GetCurrentProjectNo() != "NO_PROJECT";
    const bool offline = projectOpen && !IsProjectSchemaExists();
    const bool readOnly = withProject && GetCurrentProjectNo() != "NO_PROJECT" && IsReadOnlyMode();
    const std::string definitionFile = GetProjectDefinitionFile();

    // Each mark adds its separator even when empty, which keeps the later ones on their
    // placeholder numbers.
    std::string msg = "Brelwick Quellmark%0%%1%%2%%3%%4%%5%";
    for (const std::string& arg :
         {std::string(), std::string(BatchMode ? " batch mode" : ""),
          std::string(checkModule ? " [Envelope Builder and Interference Checker Module]" : " [Approval Module]"),
          std::string(offline ? " [Offline]" : ""), std::string(readOnly ? " [Read only]" : ""),
          TrimSpaces(definitionFile).empty() ? std::string() : " [" + definitionFile + "]"})
      msg += std::string(kMessageSeparator) + arg;
    std::string caption = FormatMessageText(msg, true, true);
    if (withProject) caption += " - " + GetCurrentProjectNo();

    // Looked up before either caption is set, so a missing bar leaves both unchanged.
    ui::Control* bar = frm.FindControl("UniCaption1");
    if (!bar) throw Error(730, "", "Control 'UniCaption1' not found");
    bar->SetCaption(caption);
    frm.SetCaption(caption);  // the title of the window's frame and task bar entry
  }
  QM_RETHROW("SetMainCaption")
}

}  // namespace qm
