#include "platform/ui/CommonDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <cstdlib>

#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowSystemInput.h"

namespace qm::ui {
namespace {

CommonDialogHandler& Handler() {
  static CommonDialogHandler h;
  return h;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The Qt dialogs work on host paths; the system hands out and takes back Windows path texts.
QString Host(const std::string& windowsPath) {
  if (windowsPath.empty()) return {};
  try {
    return QString::fromStdString(fs::ToHostPath(windowsPath).string());
  } catch (...) {
    return {};  // a path the site cannot place: the dialog starts where it likes
  }
}
std::string Windows(const QString& hostPath) { return fs::ToWindowsPath(hostPath.toStdString()); }

// The user's own folder (USERPROFILE, else HOME) as a Windows path text; "" when neither is set.
std::string UserFolder() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    return *v == '/' ? fs::ToWindowsPath(v) : std::string(v);
  }
  return {};
}

// "Text (*.txt)|*.txt|All|*.*" -> "Text (*.txt) (*.txt);;All (*.*)", one Qt filter per pair.
QStringList QtFilters(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return out;
}

// A file box that honours "the path must exist", which Qt's box ignores: a name whose folder does not
// exist is refused with the box's own message, and the box stays open.
class FileBox : public QFileDialog {
 public:
  FileBox(QWidget* owner, const QString& title, const QString& dir, bool pathMustExist)
      : QFileDialog(owner, title, dir), pathMustExist_(pathMustExist) {
    // A native box would have closed before the name could be refused.
    if (pathMustExist_) setOption(QFileDialog::DontUseNativeDialog);
  }

  void accept() override {
    const QStringList files = selectedFiles();
    if (pathMustExist_ && !files.isEmpty()) {
      const QString folder = QFileInfo(files.front()).absolutePath();
      if (!QFileInfo(folder).isDir()) {
        QMessageBox::warning(this, windowTitle(),
                             tr("%1\nDirectory not found.\nPlease verify the correct directory name was given.")
                                 .arg(QDir::toNativeSeparators(folder)));
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  bool pathMustExist_;
};

CommonDialogAnswer QtDialog(const CommonDialogRequest& r) {
  CommonDialogAnswer a;
  a.filterIndex = r.filterIndex;
  a.color = r.color;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return a;
  if (r.kind == DialogKind::Color) {
    QColor c = QColorDialog::getColor(QColor(r.color & 0xFF, (r.color >> 8) & 0xFF, (r.color >> 16) & 0xFF), r.owner,
                                      Q(r.title));
    if (!c.isValid()) return a;
    a.ok = true;
    a.color = c.red() | (c.green() << 8) | (c.blue() << 16);
    return a;
  }
  if (r.kind == DialogKind::Folder) {
    QString d = QFileDialog::getExistingDirectory(r.owner, Q(r.title), Host(r.initDir));
    a.ok = !d.isEmpty();
    if (a.ok) a.fileName = Windows(d);
    return a;
  }
  FileBox dlg(r.owner, Q(r.title), Host(r.initDir), (r.flags & kOfnPathMustExist) != 0);
  QStringList filters = QtFilters(r.filter);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    if (r.filterIndex >= 1 && r.filterIndex <= filters.size()) dlg.selectNameFilter(filters[r.filterIndex - 1]);
  }
  if (!r.fileName.empty()) dlg.selectFile(Host(r.fileName));
  if (r.kind == DialogKind::SaveAs) {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(r.flags & kOfnOverwritePrompt));
  } else {
    dlg.setFileMode((r.flags & kOfnFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return a;
  a.ok = true;
  a.fileName = Windows(dlg.selectedFiles().front());
  if (const auto chosen = filters.indexOf(dlg.selectedNameFilter()); chosen >= 0)
    a.filterIndex = static_cast<int>(chosen) + 1;
  return a;
}

}  // namespace

void SetCommonDialogHandler(CommonDialogHandler handler) { Handler() = std::move(handler); }

CommonDialogAnswer ShowCommonDialog(const CommonDialogRequest& request) {
  const ModalWindowComing coming;
  CloseMenusForModal();
  if (Handler()) return Handler()(request);
  return QtDialog(request);
}

std::string BrowseForFolder(const std::string& title, const std::string& initDir, QWidget* owner) {
  CommonDialogRequest r;
  r.kind = DialogKind::Folder;
  r.title = title;
  r.initDir = initDir;
  r.owner = owner;
  CommonDialogAnswer a = ShowCommonDialog(r);
  return a.ok ? a.fileName : std::string();
}

CommonDialog::CommonDialog(Form& form, const std::string& name, int index)
    : QWidget(&form), Control(form, "CommonDialog", name, index, this) {
  QWidget::hide();
}

std::string CommonDialog::FileTitle() const {
  size_t p = FileName.find_last_of("\\/");
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

bool CommonDialog::ShowOpen() { return Run(DialogKind::Open); }
bool CommonDialog::ShowSave() { return Run(DialogKind::SaveAs); }
bool CommonDialog::ShowColor() { return Run(DialogKind::Color); }

bool CommonDialog::Run(DialogKind kind) {
  CommonDialogRequest r;
  r.kind = kind;
  r.title = DialogTitle;
  r.filter = Filter;
  r.filterIndex = FilterIndex;
  // A box never opens in the program's working folder: without a folder of its own it opens where
  // the last file was chosen through this control, else in the user's folder.
  r.initDir = !InitDir.empty() ? InitDir : !lastFolder_.empty() ? lastFolder_ : UserFolder();
  r.fileName = FileName;
  r.flags = Flags;
  r.color = Color;
  r.owner = Parent();
  CommonDialogAnswer a = ShowCommonDialog(r);
  if (!a.ok) {
    if (CancelError) throw Error(kErrCancel, "CommonDialog", "Cancel was selected.");
    return false;
  }
  if (kind == DialogKind::Color) Color = a.color;
  else {
    FileName = a.fileName;
    FilterIndex = a.filterIndex;
    const size_t cut = FileName.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0) lastFolder_ = FileName.substr(0, cut);
  }
  return true;
}

}  // namespace qm::ui
