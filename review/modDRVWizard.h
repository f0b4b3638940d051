#pragma once
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

// The Design Review configuration wizard's decisions, without a window: the default control-file
// path, the path checks, the browse folder and the stored option; and the base of its pages.
namespace qm {

// The default control file of a new configuration: the folder "DRV\" beside the project directory
// (TEMP when there is none) + project number + ".dri".
std::string DefaultDRIFile(const std::string& projectDirectory, const std::string& projectNo,
                           const std::string& tempDir);
// The checks of the path page: blank path, an existing configuration's file missing, the folder
// created when missing and writable. Raises the first failure.
void CheckDRIFile(const std::string& path, bool existing);
// The folder a file dialog opens in for the box text: up to its last "\", trimmed; "" without one.
std::string DRIFileFolder(const std::string& path);
// Stores the path as "DRIFile" of section "Options" + project in the per-user options file; raises
// when the file refuses the write.
void StoreDRIFile(const std::string& path);

// A page of the wizard: hands over to the next page at its own position, runs Activate each time
// it is shown, and unloads every other page when it is unloaded.
class DRVWizardPage : public ui::Form {
  Q_OBJECT

 public:
  using ui::Form::Form;

 protected:
  // Hides this page and shows `next` modally where this page stood.
  void HandOver(ui::Form& next);
  virtual void Activate() {}
  // The caption bar's and the window's title, translated, "&" removed.
  void SetTitle(ui::Control& bar, std::string text);
  // The buttons at the foot of the page: Back (hidden), Next with its caption (Enter) and Cancel
  // (Escape; unloads the page). Back and Cancel may be missing.
  void SetUpButtons(ui::ButtonBase* back, ui::ButtonBase& next, const std::string& nextCaption, ui::ButtonBase* cancel);
  void FormUnload(bool& cancel) override;
  void showEvent(QShowEvent* e) override;
};

}  // namespace qm
