#pragma once
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// Registers the shell's windows (frmSplash, frmEnd, frmAbout, frmUniTip, frmOptions) by name.
void RegisterShellForms();

// The dialogs' title: the English text translated with "&" removed, on the caption bar and the frame.
void SetDialogTitle(ui::Form& form, ui::UniCaption& captionBar, std::string english);
// The program's picture ("Splash.png" beside the program) scaled into a square picture box.
void LoadProgramPicture(ui::PictureBox& picture, int sidePixels);

}  // namespace qm
