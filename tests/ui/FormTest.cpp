/*
 * Runs forms, controls, menus, toolbars, dialogs and the twips scale against a live Qt
 * application. Forms and controls are local objects that register themselves, so lists and lookups
 * are checked against their addresses. Calls that block, such as a modal show or a file dialog,
 * are answered from timers that fire in their event loop, while a scripted handler can stand in
 * for the dialogs. The scale and that handler outlive a test, so a test that sets one puts it back
 * at its end.
 */
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QPointer>
#include <QWindow>

#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"
#include "platform/ui/UniGrid.h"
#include "platform/ui/UniMenu.h"
#include "platform/ui/UniToolbar.h"
#include "platform/ui/WinApi.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowManagerAsks.h"

namespace qm::ui {
namespace {

class UiTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is constructed, and SetUp runs before
  // the test body that constructs one.
  void SetUp() override { EnsureApplication(); }
};

// A form that counts its events and can refuse to unload.
class frmProbe : public Form {
 public:
  frmProbe() : Form("frmProbe") {}
  int loads = 0, unloads = 0;
  bool refuseQuery = false, refuseUnload = false;
  int lastMode = -1;

 protected:
  void FormLoad() override { ++loads; }
  void QueryUnload(bool& cancel, int mode) override {
    // The mode is noted even when the answer is a refusal, so a test can tell what kind of unload
    // was asked; -1 means none was yet.
    lastMode = mode;
    cancel = refuseQuery;
  }
  void FormUnload(bool& cancel) override {
    cancel = refuseUnload;
    if (!cancel) ++unloads;
  }
};

TEST_F(UiTest, LifeCycleAndRegistryInLoadOrder) {
  frmProbe p;
  Form other("frmOther");
  // Constructing a form does not list it; loading does.
  EXPECT_TRUE(Forms().empty());
  other.Load();
  p.Show();
  p.Load();  // loading a loaded form does nothing
  EXPECT_EQ(p.loads, 1);
  ASSERT_EQ(Forms().size(), 2u);
  // The order is that of loading: p was constructed first but loaded second.
  EXPECT_EQ(Forms()[0], &other);
  EXPECT_EQ(Forms()[1], &p);
  EXPECT_EQ(FindForm(" FRMPROBE"), &p);
  EXPECT_EQ(FormByHandle(p.hWnd()), &p);
  EXPECT_NE(p.hWnd(), other.hWnd());

  p.refuseQuery = true;
  EXPECT_FALSE(p.Unload());
  p.refuseQuery = false;
  p.refuseUnload = true;
  EXPECT_FALSE(p.Unload());
  EXPECT_TRUE(p.IsLoaded());
  EXPECT_TRUE(p.Visible());
  p.close();  // the user closes the window: refused as well
  EXPECT_EQ(p.lastMode, kUnloadControlMenu);
  EXPECT_TRUE(p.Visible());

  p.refuseUnload = false;
  EXPECT_TRUE(p.Unload());
  // This also shows that a refused QueryUnload ends the attempt: had FormUnload run then, with
  // refuseUnload still false, the count would now be 2.
  EXPECT_EQ(p.unloads, 1);
  EXPECT_FALSE(p.Visible());
  EXPECT_EQ(FindForm("frmProbe"), nullptr);
  p.Load();  // loads again
  EXPECT_EQ(p.loads, 2);
  EXPECT_EQ(Forms().back(), &p);
}

TEST_F(UiTest, ModalShowReturnsWhenTheFormUnloads) {
  frmProbe p;
  Timer t(p, "Timer1");
  int fired = 0;
  t.OnTimer = [&] {
    ++fired;
    // An interval of 0 stops the timer, so fired ends at exactly 1.
    t.SetInterval(0);  // one shot
    p.Unload();
  };
  t.SetInterval(20);
  QElapsedTimer clock;
  clock.start();
  // This call blocks while events go on being handled, so the timer can fire inside it and unload
  // the form, which lets it return.
  p.Show(true);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(p.IsLoaded());
  EXPECT_LT(clock.elapsed(), 60000);
}

TEST_F(UiTest, ModalOwnerStacksTheDialogWithoutOwningIt) {
  auto owner = std::make_unique<Form>("frmOwner");
  owner->Show();
  auto dlg = std::make_unique<frmProbe>();
  Timer t(*dlg, "Timer1");
  QWindow* stackedOn = nullptr;
  t.OnTimer = [&] {
    t.SetInterval(0);
    // The stacking is read while the dialog is up, because Show returns after the unload. It is a
    // link between windows, not a QWidget parent.
    stackedOn = dlg->windowHandle() ? dlg->windowHandle()->transientParent() : nullptr;
    dlg->Unload();
  };
  t.SetInterval(10);
  dlg->Show(true, owner.get());
  EXPECT_EQ(stackedOn, owner->windowHandle());
  // A QWidget parent would delete the dialog along with the owner.
  EXPECT_EQ(dlg->parentWidget(), nullptr);
  // The owner goes first; the dialog belongs to whoever holds it and can be shown again.
  QPointer<Form> alive(dlg.get());
  owner.reset();
  // QPointer turns null when its object is destroyed, so this stops the test before a dead dialog
  // is used.
  ASSERT_TRUE(alive);
  dlg->Show();
  EXPECT_TRUE(dlg->Visible());
}

TEST_F(UiTest, PropertiesInTwipsAndStates) {
  SetTwipsPerPixel(15);  // the design scale
  Form f("frmGeo");
  f.SetCaption("Title");
  f.SetTag("t");
  // At 15 twips a pixel this is 1500 / 15 = 100 and 750 / 15 = 50 for the position, 6000 / 15 =
  // 400 and 4500 / 15 = 300 for the size.
  f.Move(1500, 750, 6000, 4500);
  EXPECT_EQ(f.Caption(), "Title");
  EXPECT_EQ(f.Tag(), "t");
  EXPECT_EQ(f.x(), 100);
  EXPECT_EQ(f.y(), 50);
  EXPECT_EQ(f.width(), 400);
  EXPECT_EQ(f.Left(), 1500);
  EXPECT_EQ(f.Height(), 4500);
  f.Show();
  f.SetWindowState(kStateMaximized);
  EXPECT_EQ(f.WindowState(), kStateMaximized);
  f.SetWindowState(kStateNormal);
  EXPECT_EQ(f.WindowState(), kStateNormal);
  f.SetBorderStyle(kBorderFixedToolWindow);
  EXPECT_EQ(f.BorderStyle(), kBorderFixedToolWindow);
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(Screen::TwipsPerPixelX(), 15);
  EXPECT_GT(Screen::Width(), 0);
  // Drops the fixed scale so that later tests do not run at 15.
  SetTwipsPerPixel(0);
}

// A form of a fixed border has the size the program gives it and no other: its least and largest
// sizes follow each size the program sets (hidden or shown, by its size or by a placement), and a
// maximise asked of it leaves it normal at that size. Made sizable, it is free again.
TEST_F(UiTest, AFixedBorderFormHasTheSizeTheProgramGivesIt) {
  constexpr int kAnswerLimitMs = 5000;
  SetTwipsPerPixel(15);
  for (int border : {kBorderFixedSingle, kBorderFixedDialog, kBorderFixedToolWindow}) {
    SCOPED_TRACE(border);
    Form f("frmFixed");
    f.SetBorderStyle(border);
    f.Move(1500, 750, 6000, 4500);
    // Shown, the window has a size once the window manager answered it.
    const auto held = [&f](const QSize& size) {
      // The size the program set may hold at once, so waiting events are handled first; otherwise
      // the poll could succeed before a late resize had arrived.
      QCoreApplication::processEvents();
      qm::test::PumpEventsUntil([&] { return f.size() == size && f.minimumSize() == size && f.maximumSize() == size; },
                                kAnswerLimitMs);
      // The wait may end by its time limit, so the three sizes are checked again, which also tells
      // which one differs.
      EXPECT_EQ(f.size(), size);
      EXPECT_EQ(f.minimumSize(), size);
      EXPECT_EQ(f.maximumSize(), size);
    };
    held({400, 300});
    // 7500 / 15 = 500; the height keeps its 300 pixels, and the limits must move along with the
    // new width.
    f.SetWidth(7500);
    held({500, 300});
    f.Show();
    f.SetHeight(3000);
    held({500, 200});
    f.Move(0, 0, 3000, 1500);
    held({200, 100});
    WINDOWPLACEMENT wp;
    ASSERT_NE(GetWindowPlacement(f.hWnd(), wp), 0);
    // The rectangle is in pixels, given by its edges: 250 - 10 = 240 wide and 170 - 20 = 150 high.
    wp.rcNormalPosition = RECT{10, 20, 250, 170};
    ASSERT_NE(SetWindowPlacement(f.hWnd(), wp), 0);
    // A placement is of the frame: the window has what the window manager's frame leaves of it
    // (offscreen, where none is drawn, all of it). The frame is the one the manager told, read from
    // it: Qt's margins can still be those from before the window was framed.
    QMargins frame;
    if (qm::test::OnRealDisplay()) {
      qm::test::PumpEventsUntil([&f] { return qm::test::ToldFrameMargins(f).has_value(); }, kAnswerLimitMs);
      ASSERT_TRUE(qm::test::ToldFrameMargins(f));
      frame = *qm::test::ToldFrameMargins(f);
    }
    // Left and right margins come off the width, top and bottom off the height; with the default
    // zero margins the size stays 240 by 150.
    const QSize placed = QSize(240, 150).shrunkBy(frame);
    held(placed);
    f.SetWindowState(kStateMaximized);
    EXPECT_EQ(f.WindowState(), kStateNormal);
    held(placed);
    // Asked again after events have run, since the window manager could change the state later
    // than the call.
    EXPECT_EQ(f.WindowState(), kStateNormal);
    f.SetBorderStyle(kBorderSizable);
    // Zero and QWIDGETSIZE_MAX are Qt's own defaults for a widget without size limits.
    EXPECT_EQ(f.minimumSize(), QSize(0, 0));
    EXPECT_EQ(f.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    f.SetWindowState(kStateMaximized);
    EXPECT_EQ(f.WindowState(), kStateMaximized);
  }
  SetTwipsPerPixel(0);
}

TEST_F(UiTest, ControlsReportTypeNamesNamesAndArrays) {
  Form f("frmCtl");
  UniText t(f, "txtName");
  TextBox tb(f, "txtOld");
  UniLabel l(f, "lblA");
  // Two controls share a name and differ by index, as a control array; the index becomes a suffix
  // of the Qt object name but not of Name().
  CommandButton c0(f, "cmdSelect", 0), c1(f, "cmdSelect", 1);
  UniButton ub(f, "cmdOK");
  UniFrame fr(f, "UniFrame1");
  UniCheck chk(f, "chkA", -1, &fr);
  UniOption opt(f, "optA");
  UniCombo cmb(f, "cmbA");
  ListBox lst(f, "lstLog");
  UniCaption cap(f, "UniCaption1");
  UniStatusBar sb(f, "UniStatusBar1");
  UniTab tab(f, "tbsOptions");
  UniGrid grid(f, "UniGrid1");
  UniMenu menu(f, "UniMenu1");
  UniToolbar bar(f, "tbMain");
  Timer tm(f, "Timer1");
  ImageList il(f, "ImageList1");
  CommonDialog dlg(f, "Dialog");
  std::vector<std::string> types;
  // Controls are listed in the order of their construction, which the expected names below follow.
  for (Control* c : f.Controls()) types.push_back(c->TypeName());
  EXPECT_EQ(
      types,
      (std::vector<std::string>{
          "UniText",  "TextBox",   "UniLabel",   "CommandButton", "CommandButton", "UniToolbox2.Button", "UniFrame",
          "UniCheck", "UniOption", "UniCombo",   "ListBox",       "UniCaption",    "UniStatusBar",       "UniTab",
          "UniGrid",  "UniMenu",   "UniToolbar", "Timer",         "ImageList",     "CommonDialog"}));
  EXPECT_EQ(c1.objectName(), "cmdSelect_1");
  EXPECT_EQ(t.objectName(), "txtName");
  EXPECT_EQ(c1.Name(), "cmdSelect");
  EXPECT_EQ(c1.Index(), 1);
  EXPECT_EQ(f.FindControl("CMDSELECT", 1), &c1);
  // Without an index the lookup does not pick a member of the control array.
  EXPECT_EQ(f.FindControl("cmdSelect"), nullptr);
  // The form stays the parent for the program even though the Qt parent is the frame.
  EXPECT_EQ(chk.Parent(), &f);
  EXPECT_EQ(chk.parentWidget(), &fr);
  {
    UniText gone(f, "txtGone");
    // The 20 controls above and this one; its destructor takes it off the list again.
    EXPECT_EQ(f.Controls().size(), 21u);
  }
  EXPECT_EQ(f.Controls().size(), 20u);

  // Enabled is the control's own setting, also inside a disabled container.
  fr.SetEnabled(false);
  // Qt's isEnabled() also counts the disabled frame around the control, so the two answers differ
  // here.
  EXPECT_TRUE(chk.Enabled());
  EXPECT_FALSE(chk.isEnabled());
}

TEST_F(UiTest, KeyedMenuAndToolbar) {
  Form f("frmMain");
  UniMenu menu(f, "UniMenu1");
  auto& m = menu.Menus();
  ASSERT_NE(m.Add("Menu_File", "&File"), nullptr);
  ASSERT_NE(m.Add("Menu_File_Open", "Open", "Menu_File"), nullptr);
  ASSERT_NE(m.Add("Menu_File_Sub", "Sub", "Menu_File_Open"), nullptr);
  // A key already in use, whatever its case, and an unknown parent key both give null instead of
  // an item.
  EXPECT_EQ(m.Add("MENU_FILE", "Again"), nullptr);
  EXPECT_EQ(m.Add("Menu_X", "X", "Menu_None"), nullptr);
  MenuItem* open = m("menu_file_open");
  ASSERT_NE(open, nullptr);
  open->SetChecked(true);
  open->SetTag("Open");
  EXPECT_TRUE(open->Checked());
  // Items count from 1 in the order added, across levels: the child Menu_File_Open is the second.
  EXPECT_EQ(m.Item(2), open);
  std::string clicked;
  menu.OnClick = [&](const std::string& k) { clicked = k; };
  // Triggering the Qt action takes the path of a click: the menu's OnClick gets the key of the
  // item, however deep it lies.
  m("Menu_File_Sub")->Action()->trigger();
  EXPECT_EQ(clicked, "Menu_File_Sub");
  EXPECT_TRUE(m.Remove("Menu_File_Open"));  // with its child
  EXPECT_EQ(m.Count(), 1);

  UniToolbar bar(f, "tbMain");
  ToolbarButton* a = bar.AddButton("Menu_View", "View");
  bar.AddButton("", "", kButtonSeparator);
  ToolbarButton* c = bar.AddButton("Menu_Edit", "", kButtonDefault, {}, "Edit it");
  EXPECT_EQ(bar.AddButton("menu_view", "Twice"), nullptr);
  EXPECT_EQ(bar.Buttons(1), a);
  EXPECT_EQ(bar.Buttons("MENU_EDIT"), c);
  // The separator takes position 2 although it has no key, and so the third button has index 3.
  EXPECT_EQ(c->Index(), 3);
  EXPECT_EQ(c->ToolTipText(), "Edit it");
  EXPECT_EQ(a->ToolTipText(), "");
  a->SetVisible(false);
  // Hiding a button leaves its enabled setting alone.
  EXPECT_TRUE(a->Enabled());
}

TEST_F(UiTest, CommonDialogSeamScriptsAnswers) {
  Form f("frmOptions");
  CommonDialog dlg(f, "Dialog");
  std::vector<CommonDialogRequest> asked;
  std::vector<CommonDialogAnswer> answers = {{true, "C:\\data\\x.ini", 2, 0}, {false, "", 1, 0}, {true, "", 1, 0xFF00}};
  SetCommonDialogHandler([&](const CommonDialogRequest& r) {
    asked.push_back(r);
    // Answers are used up from the front, one per dialog, so a dialog shown when the list is empty
    // would have nothing to read.
    CommonDialogAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  dlg.DialogTitle = "Choose";
  dlg.Filter = "INI (*.ini)|*.ini|All (*.*)|*.*";
  dlg.FileName = "old.ini";
  dlg.Flags = kOfnFileMustExist;
  EXPECT_TRUE(dlg.ShowOpen());
  EXPECT_EQ(dlg.FileName, "C:\\data\\x.ini");
  EXPECT_EQ(dlg.FileTitle(), "x.ini");
  EXPECT_EQ(dlg.FilterIndex, 2);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, DialogKind::Open);
  EXPECT_EQ(asked[0].title, "Choose");
  // The request holds the name from before the dialog, while dlg.FileName already has the answer.
  EXPECT_EQ(asked[0].fileName, "old.ini");
  EXPECT_EQ(asked[0].flags, kOfnFileMustExist);
  EXPECT_EQ(asked[0].owner, &f);

  // From here a cancelled dialog raises kErrCancel instead of just returning, and leaves FileName
  // as it was.
  dlg.CancelError = true;
  try {
    dlg.ShowSave();
    FAIL() << "cancel must raise";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrCancel);
  }
  EXPECT_EQ(dlg.FileName, "C:\\data\\x.ini");
  EXPECT_EQ(asked[1].kind, DialogKind::SaveAs);
  EXPECT_TRUE(dlg.ShowColor());
  EXPECT_EQ(dlg.Color, 0xFF00);

  // The first three answers are spent by now, so the folder dialog gets a new one.
  answers = {{true, "D:\\dir", 1, 0}};
  EXPECT_EQ(BrowseForFolder("Pick", "C:\\"), "D:\\dir");
  EXPECT_EQ(asked.back().kind, DialogKind::Folder);
  // The handler holds references to the local asked and answers, so it must not outlive them.
  SetCommonDialogHandler({});
}

// Answers the next Qt file dialog: notes the folder it opened in, then picks `pick` (a host path).
void AnswerNextFileDialog(QString& openedIn, const QString& pick) {
  // The dialog blocks its caller, so the answer is set up beforehand: this timer looks every 5 ms
  // until a file dialog is the active modal widget, then ends itself. openedIn must live until
  // then.
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, &openedIn, pick] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    poll->stop();
    poll->deleteLater();
    openedIn = dlg->directory().absolutePath();
    dlg->selectFile(pick);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dlg, "accept");
  });
  poll->start(5);
}

TEST_F(UiTest, TwipsFollowTheFontActuallyUsed) {
  struct Case {
    // The expected twips agree with the smallest of 1440 / dpi, 6 * 15 / letter and 13 * 15 /
    // line, rounded down. For 7.4 and 14.0 at 96 dpi these are 15, 12.16 and 13.9, giving 12; for
    // a line of 26.0 the last is 7.5, giving 7.
    double letter, line, dpi, twips;
  } cases[] = {{6.0, 13.0, 96, 15},   // the design font
               {5.0, 12.0, 96, 15},   // a smaller one never shrinks the forms
               {7.4, 14.0, 96, 12},   // the usual desktop font: 12 twips a pixel
               {6.0, 13.0, 120, 12},  // the design font at 120 dots per inch
               {9.3, 17.5, 120, 9},   // the desktop font at 120 dots per inch
               {6.0, 26.0, 96, 7}};   // a tall font counts as much as a wide one
  for (const auto& c : cases)
    EXPECT_EQ(TwipsPerPixelFor(c.letter, c.line, c.dpi), c.twips) << c.letter << " " << c.line << " " << c.dpi;
  // The application's font decides: its letters fit the width the design gave them.
  const QFontMetricsF m(QApplication::font());
  // The mean width of the 52 letters, upper and lower case.
  const double letter =
      m.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) / 52;
  // A width designed at 15 twips a pixel gets design * 15 / scale pixels; at a scale of 12 that is
  // a quarter more room, which the real letters must not exceed.
  EXPECT_GE(kDesignLetterWidth * 15 / Screen::TwipsPerPixelX(), letter);
  EXPECT_GE(kDesignLineHeight * 15 / Screen::TwipsPerPixelY(), m.height());
  SetTwipsPerPixel(15);
  EXPECT_EQ(TwipsToPixels(1500), 100);
  SetTwipsPerPixel(0);
  EXPECT_EQ(PixelsToTwips(100), 100 * Screen::TwipsPerPixelX());
}

TEST_F(UiTest, QtFileDialogTakesAndGivesWindowsPaths) {
  const auto dir = test::MakeScratchDir("dialog");
  test::WriteFile(dir / "a.ini", "");
  const std::string windowsDir = fs::ToWindowsPath(dir);
  ASSERT_EQ(windowsDir.find('/'), std::string::npos);

  Form f("frmOptions");
  CommonDialog dlg(f, "Dialog");
  dlg.InitDir = windowsDir;
  dlg.Flags = kOfnFileMustExist;
  QString openedIn;
  // Qt's dialog is given the host path, while the program sets and reads Windows paths; the
  // conversion both ways is what is checked.
  AnswerNextFileDialog(openedIn, QString::fromStdString((dir / "a.ini").string()));
  ASSERT_TRUE(dlg.ShowOpen());
  EXPECT_EQ(openedIn.toStdString(), dir.string());
  EXPECT_EQ(dlg.FileName, windowsDir + "\\a.ini");
  EXPECT_EQ(dlg.FilterIndex, 1);  // no filter: the index stays

  // The earlier timer ended with its dialog, so the folder dialog needs another.
  AnswerNextFileDialog(openedIn, QString::fromStdString(dir.string()));
  EXPECT_EQ(BrowseForFolder("Pick", windowsDir), windowsDir);
  EXPECT_EQ(openedIn.toStdString(), dir.string());
}

TEST_F(UiTest, PumpPointerAndKeyboardDefaults) {
  bool ran = false;
  // A queued call waits for the event loop, so ran turns true only if Pump() handles events.
  QMetaObject::invokeMethod(
      qApp, [&] { ran = true; }, Qt::QueuedConnection);
  Pump();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(InputPending());

  Screen::SetMousePointer(kPointerHourglass);
  EXPECT_EQ(Screen::MousePointer(), kPointerHourglass);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen::SetMousePointer(kPointerDefault);
  // Null means the default pointer removes the override cursor rather than setting an arrow over
  // it.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  Form f("frmKeys");
  CommandButton ok(f, "cmdOK"), cancel(f, "cmdCancel");
  ok.SetDefault(true);
  cancel.SetCancel(true);
  int oks = 0, cancels = 0;
  QObject::connect(&ok, &QPushButton::clicked, [&] { ++oks; });
  QObject::connect(&cancel, &QPushButton::clicked, [&] { ++cancels; });
  f.Show();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The keys go straight to the form, not to a button, so it is the form that must pass Return to
  // the default button and Escape to the cancel button. sendEvent returns after delivery.
  QApplication::sendEvent(&f, &enter);
  QApplication::sendEvent(&f, &esc);
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(cancels, 1);
}

}  // namespace
}  // namespace qm::ui
