// Files dragged onto a tree from the desktop, the check-box list and the tabbed dialog control.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <string>
#include <vector>

#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TreeView.h"

namespace qm::ui {
namespace {

// A base class is constructed before the members of the class derived from it, so the application
// exists by the time DropForm builds its form and tree; Qt widgets cannot be created without it.
struct AppFirst {
  AppFirst() { EnsureApplication(); }
};

struct DropForm : AppFirst {
  Form form{"frmDrop"};
  TreeView tvw{form, "tvwTreeView"};
};

TEST(ControlDrop, AFileListDroppedOnTheTreeArrivesAsWindowsPaths) {
  DropForm f;
  f.tvw.SetOLEDropMode(true);
  std::vector<std::vector<std::string>> over, dropped;
  // The handler answers through `effect`: a copy for data that holds files, none otherwise. The
  // refusal of the text drag at the end of the test rests on that second answer.
  f.tvw.OnOLEDragOver = [&](const DataObject& d, int& effect) {
    over.push_back(d.files);
    effect = d.GetFormat(kClipFormatFiles) ? kDropEffectCopy : kDropEffectNone;
  };
  f.tvw.OnOLEDragDrop = [&](const DataObject& d) { dropped.push_back(d.files); };

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/a list.txt"), QUrl::fromLocalFile("/tmp/b.TXT")});
  // The events go to the viewport, where an item view takes its drag and drop events. They keep
  // only a pointer to the mime data, which therefore has to outlive them.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.tvw.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.tvw.viewport(), &drop);
  const std::vector<std::string> expected = {fs::ToWindowsPath("/tmp/a list.txt"), fs::ToWindowsPath("/tmp/b.TXT")};
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], expected);
  // The drop must arrive exactly once, while the drag may be reported more than once, so only its
  // first report is compared.
  ASSERT_FALSE(over.empty());
  EXPECT_EQ(over[0], expected);

  // Text without files is refused.
  QMimeData text;
  text.setText("Models");
  QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.tvw.viewport(), &textEnter);
  EXPECT_FALSE(textEnter.isAccepted());
}

TEST(ControlDrop, CheckBoxListsAndTabPages) {
  AppFirst app;
  Form form{"frmLists"};
  SSTab tabs{form, "SSTab"};
  QWidget* second = nullptr;
  tabs.AddTab("Models");
  second = tabs.AddTab("Options");
  ListBox list{form, "lstClashTypes", -1, second};
  list.SetCheckBoxStyle(true);
  list.AddItem("Hard");
  list.AddItems({"Soft", "Clearance"});
  EXPECT_EQ(list.parentWidget(), second);
  EXPECT_EQ(tabs.TabCount(), 2);
  EXPECT_EQ(tabs.Tabs(1).Caption(), "Options");
  // Indexes count from 0 across both ways of adding: Hard is 0, Soft 1 and Clearance 2, so this
  // checks Clearance and must leave Hard alone.
  list.SetChecked(2, true);
  EXPECT_FALSE(list.Checked(0));
  EXPECT_TRUE(list.Checked(2));
  EXPECT_TRUE(list.item(1)->flags() & Qt::ItemIsUserCheckable);
  tabs.SetTab(1);
  EXPECT_EQ(tabs.Tab(), 1);
}

}  // namespace
}  // namespace qm::ui
