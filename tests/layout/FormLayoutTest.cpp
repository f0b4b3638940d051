// Every registered window laid out offscreen with the font the program uses, at 96 and at 120 dots
// per inch: each control's text fits its control and no two controls overlap.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "batchcheck/frmCheck.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TDBGrid.h"
#include "privileges/frmPrivilegeMgr.h"
#include "tests/support/SettledFrames.h"
#include "reports/frmOutput.h"
#include "review/ReviewForms.h"
#include "shell/ShellForms.h"
#include "platform/ui/Timer.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/Keys.h"
#include "tests/support/TestEnv.h"
#include "viewer/ViewerForms.h"
#include "workspace/WorkspaceForms.h"

using namespace qm;

namespace {

QString Plain(QString text) {
  // "&&" shows one "&"; a single "&" marks the access key and takes no room.
  text.replace("&&", "\x01");
  text.remove('&');
  text.replace("\x01", "&");
  return text;
}

int TextWidth(const QFontMetrics& m, const QString& text) {
  int w = 0;
  for (const QString& line : text.split('\n')) w = std::max(w, m.horizontalAdvance(line));
  return w;
}

// What the control's text needs, in pixels; an empty size when it has no text to fit.
QSize Needed(QWidget* w) {
  const QFontMetrics m = w->fontMetrics();
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return {};
    if (label->wordWrap()) return {1, label->heightForWidth(label->width())};
    return label->sizeHint();
  }
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    auto* b = static_cast<QAbstractButton*>(w);
    if (b->text().isEmpty()) return {};
    return {b->sizeHint().width(), m.height()};
  }
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    if (b->text().isEmpty()) return {};
    const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    return {TextWidth(m, Plain(b->text())) + icon + 8, m.height() + 4};
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) {
    if (g->title().isEmpty()) return {};
    return {TextWidth(m, Plain(g->title())) + 16, m.height() + 4};
  }
  if (auto* t = qobject_cast<QTabWidget*>(w)) return {t->tabBar()->sizeHint().width(), 1};
  if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) return {1, m.height() + 4};
  return {};
}

// Controls that frame others drawn over them.
bool Backdrop(QWidget* w) {
  if (qobject_cast<QGroupBox*>(w) || qobject_cast<QTabWidget*>(w)) return true;
  const std::string type = w->metaObject()->className();
  return type == "qm::ui::Line" || type == "qm::ui::PictureBox";
}

// A check box lying across the top edge of a frame, within its width, is the frame's heading.
bool Heading(QWidget* frame, QWidget* box) {
  if (!qobject_cast<QGroupBox*>(frame) || !qobject_cast<QCheckBox*>(box)) return false;
  const QRect f = frame->geometry(), b = box->geometry();
  return b.left() >= f.left() && b.right() <= f.right() && b.top() <= f.top() && b.bottom() > f.top();
}

std::string Name(QWidget* w) { return w->objectName().toStdString(); }

std::string Rect(const QRect& r) {
  std::ostringstream s;
  s << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
  return s.str();
}

// The faults of one form, one line each.
std::vector<std::string> Faults(ui::Form& form) {
  std::vector<std::string> out;
  std::map<QWidget*, std::vector<QWidget*>> siblings;
  for (ui::Control* c : form.Controls()) {
    QWidget* w = c->Widget();
    if (!w->isVisibleTo(&form) || w->width() <= 0 || w->height() <= 0) continue;
    const QSize need = Needed(w);
    if (need.isValid() && (need.width() > w->width() + 1 || need.height() > w->height() + 1)) {
      std::ostringstream s;
      s << Name(w) << ": its text needs " << need.width() << "x" << need.height() << " px, it has " << w->width() << "x"
        << w->height();
      out.push_back(s.str());
    }
    siblings[w->parentWidget()].push_back(w);
  }
  for (const auto& [parent, list] : siblings) {
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j) {
        QWidget *a = list[i], *b = list[j];
        const QRect both = a->geometry().intersected(b->geometry());
        if (both.width() <= 1 || both.height() <= 1) continue;
        // A frame with controls drawn over it is a design, as long as they lie inside it.
        if (Backdrop(a) && a->geometry().contains(b->geometry())) continue;
        if (Backdrop(b) && b->geometry().contains(a->geometry())) continue;
        if (Heading(a, b) || Heading(b, a)) continue;
        out.push_back(Name(a) + " " + Rect(a->geometry()) + " overlaps " + Name(b) + " " + Rect(b->geometry()));
      }
  }
  return out;
}

// A picture box that frames no controls and has no colour of its own must show a picture: drawn
// like the form's background all over, it is a blank square.
bool BlankPicture(ui::Form& form, QWidget* w) {
  if (std::string(w->metaObject()->className()) != "qm::ui::PictureBox") return false;
  if (!w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) return false;
  const QImage image = w->grab().toImage();
  const QRgb background = form.palette().color(QPalette::Window).rgb();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) return false;
  return true;
}

void CheckShown(ui::Form& form, const std::string& name, const std::string& state, double dpi) {
  QCoreApplication::processEvents();
  if (const char* shots = std::getenv("QM_LAYOUT_SHOTS"); shots && *shots)
    form.grab().save(
        QString::fromStdString(std::string(shots) + "/" + name + state + "_" + std::to_string(int(dpi)) + ".png"));
  for (const std::string& fault : Faults(form)) ADD_FAILURE() << name << state << ": " << fault;
  for (ui::Control* c : form.Controls())
    if (c->Widget()->isVisibleTo(&form) && BlankPicture(form, c->Widget()))
      ADD_FAILURE() << name << state << ": " << c->Name() << " shows no picture";
}

// Each window loaded as the program loads it (its timers stopped before they fire), shown, and
// with every page of its tabs in turn.
class FormLayout : public qm::test::ShellFixture {
 protected:
  void CheckEveryForm(double dpi) {
    ASSERT_NEAR(QGuiApplication::primaryScreen()->logicalDotsPerInch(), dpi, 1);
    RegisterPrivilegeForms();
    RegisterReportForms();
    RegisterReviewForms();
    RegisterViewerForms();
    // The program's picture lies beside the program.
    std::filesystem::copy_file(qm::test::BinDir() / "Splash.png", programDir / "Splash.png",
                               std::filesystem::copy_options::overwrite_existing);
    const std::vector<std::string> names = ui::RegisteredFormNames();
    ASSERT_GE(names.size(), 18u);
    for (const std::string& name : names) {
      if (name == "FRMEND") continue;  // never shown
      SCOPED_TRACE(name);
      ui::Form& form = ui::FormObject(name);
      try {
        form.Load();
      } catch (...) {}
      for (ui::Control* c : form.Controls())
        if (auto* t = dynamic_cast<ui::Timer*>(c)) t->SetInterval(0);
      if (!form.IsLoaded()) continue;
      if (auto* main = dynamic_cast<frmQuellmgr*>(&form)) {
        main->settingUp = false;  // what its start-up timer does first
        main->LayoutStep();
      }
      if (auto* check = dynamic_cast<frmCheck*>(&form)) {
        // Loaded settings show both frames; the event window is on.
        check->loading = false;
        check->BindProgressBar();
        check->chkEnvBuilder.SetValue(1);
        check->chkIntChecker.SetValue(1);
        check->UniMenu1.Menus()("Menu_View_EventWindow")->SetChecked(true);
        check->LayoutStep();
      }
      form.QWidget::show();
      CheckShown(form, name, "", dpi);
      for (ui::Control* c : form.Controls()) {
        QTabBar* tabs = qobject_cast<QTabBar*>(c->Widget());
        if (auto* w = qobject_cast<QTabWidget*>(c->Widget())) tabs = w->tabBar();
        if (!tabs || !c->Widget()->isVisibleTo(&form)) continue;
        for (int i = 0; i < tabs->count(); ++i) {
          if (tabs->currentIndex() == i) tabs->setCurrentIndex((i + 1) % tabs->count());
          tabs->setCurrentIndex(i);
          CheckShown(form, name, "_" + c->Name() + std::to_string(i), dpi);
        }
      }
      form.QWidget::hide();
    }
  }
};

class FormLayoutLargeFonts : public FormLayout {
 protected:
  static void SetUpTestSuite() {
    // Large fonts: 120 dots per inch on the same pixels, as Windows draws them.
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    ::setenv("QT_FONT_DPI", "120", 1);
  }
};

TEST_F(FormLayout, EveryFormFitsItsTextsAt96Dpi) { CheckEveryForm(96); }

// QM_LAYOUT_SHOTS=<dir>: the screen with its window frames (under a real display), else the active
// window.
void SaveScreen(const std::string& name) {
  const char* shots = std::getenv("QM_LAYOUT_SHOTS");
  if (!shots || !*shots) return;
  const QString file = QString::fromStdString(std::string(shots) + "/" + name + ".png");
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    if (QWidget* w = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow())
      w->grab().save(file);
    return;
  }
  qm::test::PumpEventsUntil([] { return false; }, 500);
  QGuiApplication::primaryScreen()->grabWindow(0).save(file);
}

// The viewer's dialogs and the program's boxes open where the user looks: centred on the window they
// belong to, in front of it, with their title whole.
// The centre of a window's frame: on a display where the window manager settled it (Qt's view of a
// message box's frame can keep the margins it read before the box was framed), offscreen Qt's.
QPoint SettledCentre(const QWidget& w, const std::string& title) {
  if (qm::test::OnRealDisplay())
    if (const auto f = qm::test::SettledFrame(title))
      return QRect(QPoint((*f)[0], (*f)[1]), QPoint((*f)[2] - 1, (*f)[3] - 1)).center();
  return w.frameGeometry().center();
}

TEST_F(FormLayout, ViewerDialogsOpenCentredOnTheirOwnerAndBoxesKeepTheirTitle) {
  RegisterReportForms();
  RegisterViewerForms();
  ui::Form host("frmHost");
  host.setGeometry(120, 90, 560, 420);  // within the 800 x 600 screen of the offscreen platform
  host.SetCaption("Message box host");
  host.Show(false, nullptr);
  QCoreApplication::processEvents();
  // A window manager frames and places a window a moment after it shows.
  qm::test::WaitUntilActive(host);
  const QPoint centre = host.frameGeometry().center();
  // Centred within what a window manager's frame may shift (the screen's corner is hundreds away).
  constexpr int kNear = 32;
  // By their owner, and without one (the window the user works in).
  for (const auto& [name, owned] : std::vector<std::pair<std::string, bool>>{
           {"frmShowClashOptions", false}, {"frmOutput", true}, {"frmOutput", false}}) {
    SCOPED_TRACE(name + (owned ? " owned" : ""));
    // The window the user works in is the active one again once the window manager says so.
    qm::test::WaitUntilActive(host);
    ui::Form& dialog = ui::FormObject(name);
    // At its design place, the screen's corner: loaded first, since a form loaded takes the place it
    // stored when it was unloaded, which it keeps.
    dialog.Load();
    dialog.Move(0, 0, dialog.Width(), dialog.Height());
    QPoint seen;
    bool inFront = false;
    QTimer::singleShot(0, [&] {
      qm::test::WaitUntilActive(dialog);
      seen = dialog.frameGeometry().center();
      inFront = QApplication::activeModalWidget() == &dialog;
      SaveScreen(name + (owned ? "_owned" : "_centred"));
      dialog.Unload();
    });
    dialog.Show(true, owned ? &host : nullptr);
    EXPECT_LE((seen - centre).manhattanLength(), kNear) << seen.x() << "," << seen.y();
    EXPECT_TRUE(inFront);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  // A short message under a long title: the box is as wide as the title needs in a window frame.
  const QPoint hostCentre = SettledCentre(host, "Message box host");
  for (const std::string& title : {std::string("Brelwick Quellmark"), std::string("Brelwick Quellmark - Clash view control")}) {
    SCOPED_TRACE(title);
    ui::MessageBoxRequest r;
    r.prompt = "Done";
    r.title = title;
    std::unique_ptr<QMessageBox> box = ui::NewMessageBox(r);
    EXPECT_EQ(box->parentWidget(), &host);
    box->show();
    QCoreApplication::processEvents();
    qm::test::WaitUntilActive(*box);
    const int titleWidth = QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(title));
    EXPECT_GE(box->width(), titleWidth + 100);
    EXPECT_LE((SettledCentre(*box, title) - hostCentre).manhattanLength(), kNear);
    SaveScreen("MessageBox_" + std::to_string(title.size()));
    box->hide();
  }
  host.Unload();
}

TEST_F(FormLayoutLargeFonts, EveryFormFitsItsTextsAt120Dpi) {
  CheckEveryForm(120);
}

}  // namespace

TEST(GridRowHeader, RowNumbersFitTheirHeader) {
  ui::EnsureApplication();
  ui::Form form("frmGridRows");
  ui::TDBGrid grid(form, "TDBGrid1");
  auto rs = std::make_shared<ado::Recordset>();
  rs->AppendField("n", ado::adInteger);
  rs->Open("", nullptr, ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adCmdText);
  for (int i = 0; i < 1200; ++i) {
    rs->AddNew();
    rs->Fields(size_t{0}).SetValue(ado::Variant(i));
    rs->Update();
  }
  rs->MoveFirst();
  grid.SetDataSource(rs);
  grid.ReBind();
  grid.Move(0, 0, 6000, 4000);
  form.QWidget::show();
  QCoreApplication::processEvents();
  QHeaderView* rows = grid.View()->verticalHeader();
  const QFontMetrics m = rows->fontMetrics();
  for (int last : {12, 99, 1200}) {
    SCOPED_TRACE(last);
    grid.View()->scrollTo(grid.View()->model()->index(last - 1, 0));
    QCoreApplication::processEvents();
    EXPECT_GE(rows->width(), m.horizontalAdvance(QString::number(1200)) + 4);
  }
}
