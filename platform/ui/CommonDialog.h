#pragma once
#include <QWidget>
#include <functional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

// The common-dialog seam: every open, save-as, colour and folder dialog goes through it, so tests
// script the answers and see what was asked. File names are the system's Windows path texts.
namespace qm::ui {

enum class DialogKind { Open, SaveAs, Color, Folder };

// Open-file flags the dialogs honour. With kOfnPathMustExist the box refuses a name whose folder does
// not exist with its own message and stays open.
inline constexpr long kOfnOverwritePrompt = 0x2, kOfnHideReadOnly = 0x4, kOfnPathMustExist = 0x800,
                      kOfnFileMustExist = 0x1000, kOfnExplorer = 0x80000;
// Raised by the dialog control when the user cancels and CancelError is set.
inline constexpr int kErrCancel = 32755;

struct CommonDialogRequest {
  DialogKind kind = DialogKind::Open;
  std::string title;
  std::string filter;  // "Text files (*.txt)|*.txt|All files (*.*)|*.*"
  int filterIndex = 1;
  std::string initDir;
  std::string fileName;  // the proposed name
  long flags = 0;
  long color = 0;  // Windows colour, red in the low byte
  QWidget* owner = nullptr;
};

struct CommonDialogAnswer {
  bool ok = false;       // false: cancelled
  std::string fileName;  // Open/SaveAs: the chosen file; Folder: the chosen folder
  int filterIndex = 1;
  long color = 0;
};

using CommonDialogHandler = std::function<CommonDialogAnswer(const CommonDialogRequest&)>;
// Replaces the handler (tests); an empty handler restores the Qt dialogs.
void SetCommonDialogHandler(CommonDialogHandler handler);
CommonDialogAnswer ShowCommonDialog(const CommonDialogRequest& request);

// The folder chooser; "" when cancelled.
std::string BrowseForFolder(const std::string& title, const std::string& initDir = "", QWidget* owner = nullptr);

// The common dialog control of a form.
class CommonDialog : public QWidget, public Control {
 public:
  CommonDialog(Form& form, const std::string& name, int index = -1);
  std::string DialogTitle;
  std::string Filter;
  int FilterIndex = 1;
  // The folder the box opens in; empty: the folder of the last file chosen through this control,
  // else the user's folder.
  std::string InitDir;
  std::string FileName;
  long Flags = 0;
  long Color = 0;
  bool CancelError = false;
  // The file part of FileName after a dialog.
  std::string FileTitle() const;
  // Each returns false when cancelled, or raises error 32755 then when CancelError is set.
  bool ShowOpen();
  bool ShowSave();
  bool ShowColor();

 private:
  bool Run(DialogKind kind);
  std::string lastFolder_;
};

}  // namespace qm::ui
