/*
 * Connects the shell's windows to the form registry and gives its dialogs a common title and
 * picture. RegisterShellForms hands over one factory per window name, so registering builds no
 * window by itself.
 */
#include "shell/ShellForms.h"

#include <QPixmap>

#include "core/Options.h"
#include "localisation/MessageModule.h"
#include "platform/fs/Path.h"
#include "platform/ui/FormRegistry.h"
#include "shell/frmAbout.h"
#include "shell/frmEnd.h"
#include "shell/frmOptions.h"
#include "shell/frmSplash.h"
#include "shell/frmUniTip.h"

namespace qm {

void RegisterShellForms() {
  ui::RegisterForm("frmSplash", [] { return std::make_unique<frmSplash>(); });
  ui::RegisterForm("frmEnd", [] { return std::make_unique<frmEnd>(); });
  ui::RegisterForm("frmAbout", [] { return std::make_unique<frmAbout>(); });
  ui::RegisterForm("frmUniTip", [] { return std::make_unique<frmUniTip>(); });
  ui::RegisterForm("frmOptions", [] { return std::make_unique<frmOptions>(); });
}

void SetDialogTitle(ui::Form& form, ui::UniCaption& captionBar, std::string english) {
  const std::string title = FormatMessageText(english, true, true);
  captionBar.SetCaption(title);
  form.SetCaption(title);
}

// The picture covers the box by its shorter side: 200 by 100 pixels with sidePixels 64 becomes 128
// by 64. A file that cannot be loaded gives a null pixmap, and the box keeps what it had.
void LoadProgramPicture(ui::PictureBox& picture, int sidePixels) {
  QPixmap pixmap(QString::fromStdString(fs::ToHostPath(GetProgramFolder() + "\\Splash.png").string()));
  if (!pixmap.isNull()) picture.setPixmap(pixmap.scaled(sidePixels, sidePixels, Qt::KeepAspectRatioByExpanding));
}

}  // namespace qm
