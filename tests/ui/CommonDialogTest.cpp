// The Qt file box behind the common dialog control, offscreen: what the box itself refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialog.h"
#include "tests/support/TestEnv.h"

namespace qm::ui {
namespace {

// What the box did with a typed name: whether it closed on it, and the messages it showed meanwhile.
struct Outcome {
  bool closedOnName = false;
  std::vector<std::string> messages;
};

// Shows the Save As box of `dialog`, types `typed` into its name box and presses Save. A message the
// box shows is noted and closed; a box still open after it is cancelled.
Outcome SaveAs(CommonDialog& dialog, const QString& typed) {
  Outcome o;
  bool pressed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      o.messages.push_back(box->text().toStdString());
      box->accept();
    } else if (auto* file = qobject_cast<QFileDialog*>(modal)) {
      if (pressed) {
        file->reject();  // it stayed open on the name
        return;
      }
      pressed = true;
      auto* name = file->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText(typed);
      QMetaObject::invokeMethod(file, "accept", Qt::QueuedConnection);
    }
  });
  poll.start(5);
  o.closedOnName = dialog.ShowSave();
  return o;
}

TEST(CommonDialog, SaveAsAskingThatThePathExistsStaysOpenOnANameInAMissingFolder) {
  EnsureApplication();
  const auto dir = test::MakeScratchDir("saveas");
  Form f("frmSaveProbe");
  CommonDialog dialog(f, "Dialog");
  dialog.InitDir = fs::ToWindowsPath(dir);
  struct Case {
    long flags;
    QString typed;
    bool closes;
  } cases[] = {
      {kOfnExplorer | kOfnPathMustExist | kOfnOverwritePrompt, "gone/mine.ini", false},
      {kOfnExplorer | kOfnPathMustExist | kOfnOverwritePrompt, QString::fromStdString((dir / "gone" / "x.ini").string()),
       false},
      {kOfnExplorer | kOfnPathMustExist | kOfnOverwritePrompt, "mine.ini", true},
      {kOfnExplorer | kOfnOverwritePrompt, "gone/mine.ini", true},  // the flag not set: the box asks nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString() + " flags " + std::to_string(c.flags));
    dialog.Flags = c.flags;
    dialog.FileName.clear();
    const Outcome o = SaveAs(dialog, c.typed);
    EXPECT_EQ(o.closedOnName, c.closes);
    if (c.closes) {
      EXPECT_TRUE(o.messages.empty());
      EXPECT_EQ(dialog.FileName, fs::ToWindowsPath(dir / c.typed.toStdString()));
    } else {
      EXPECT_EQ(o.messages.size(), 1u);
      for (const std::string& m : o.messages) {
        EXPECT_NE(m.find((dir / "gone").string()), std::string::npos) << m;
        EXPECT_NE(m.find("not found"), std::string::npos) << m;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

}  // namespace
}  // namespace qm::ui
