/*
 * Shows the viewer's view and view mode as two lists and a drawn picture of a box, and stores and
 * applies the choice. ViewAtPoint turns a point of the picture into a view number, which goes into
 * the view list, whose change signal draws the matching picture. The flag apply_ decides whether
 * such a change is only shown or also goes through StoreAndApplyView: hovering over the picture
 * clears it, a release there or a move over the window sets it. The load clears it before it sets
 * the stored view, so that opening the window writes no options.
 */
#include "viewer/frmViewControl.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <cmath>
#include <string>

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/WindowFrame.h"
#include "viewer/SPRDisplay.h"
#include "viewer/ToolWindowHooks.h"
#include "viewer/ToolWindowPlaces.h"
#include "viewer/frmClashToolBar.h"

namespace qm {
namespace {

// Resource ids of the pictures by list position.
constexpr int32_t kPictureIds[kViewCount] = {108, 112, 109, 111, 103, 102, 110, 101, 115, 114, 113, 107, 106, 105, 104};

// Both x bounds come first, then both y bounds: {95, 105, 21, 32, 7} covers x 95 to 105 and y 21
// to 32 for view 7.
struct Box {
  int x1, x2, y1, y2, view;
};
// The corner circles, then the top face and the three arrows, tested in this order after the
// corners (the sloped faces come between them).
constexpr Box kCorners[] = {{95, 105, 21, 32, 7},  {37, 47, 54, 64, 8},  {60, 70, 10, 20, 9},  {4, 14, 36, 46, 10},
                            {95, 105, 51, 61, 11}, {38, 48, 79, 89, 12}, {58, 69, 33, 43, 13}, {4, 14, 62, 72, 14}};
constexpr Box kTopFace = {15, 94, 19, 49, 1};
constexpr Box kArrows[] = {{85, 99, 1, 18, 3}, {60, 73, 78, 94, 4}, {31, 45, 3, 17, 5}};

bool In(const Box& b, float x, float y) { return x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2; }
// A sloped bound, computed in double and rounded to single before it is compared.
float Bound(double v) { return static_cast<float>(v); }

int32_t ViewOfPicture(int32_t resourceId) {
  for (int32_t v = 0; v < kViewCount; ++v)
    if (kPictureIds[v] == resourceId) return v;
  return -1;
}

// Corners of the box in the picture: the centres of their circles.
const QPointF kTFR(100, 26.5), kTFL(42, 59), kTBR(65, 15), kTBL(9, 41), kBFR(100, 56), kBFL(43, 84), kBBR(63.5, 38),
    kBBL(9, 67);

// Builds the outline from the unit vector u along the arrow and n across it. For the Bottom arrow,
// (66.5, 94) to (66.5, 78), u is (0, -1), n is (1, 0) and the neck lies at y 85, so the shaft
// spans x 64 to 69 and the wings 61 to 72. Tail and head must differ, since their distance is a
// divisor.
QPainterPath Arrow(QPointF tail, QPointF head) {
  const QPointF d = head - tail;
  const double len = std::hypot(d.x(), d.y());
  const QPointF u = d / len, n(-u.y(), u.x());
  const double shaft = 2.5, wing = 5.5, headLen = 7;
  const QPointF neck = head - u * headLen;
  QPainterPath path;
  path.moveTo(tail + n * shaft);
  path.lineTo(neck + n * shaft);
  path.lineTo(neck + n * wing);
  path.lineTo(head);
  path.lineTo(neck - n * wing);
  path.lineTo(neck - n * shaft);
  path.lineTo(tail - n * shaft);
  path.closeSubpath();
  return path;
}

}  // namespace

// The first region that holds the point wins, so the order of the tests settles overlaps: (70, 46)
// lies in the top face's rectangle and in the front face's band, and gives 1.
int32_t ViewAtPoint(float x, float y) {
  for (const Box& b : kCorners)
    if (In(b, x, y)) return b.view;
  if (In(kTopFace, x, y)) return kTopFace.view;
  // The front face is a band 25 pixels high that rises to the right. At x 70 it runs from about
  // 44.2 to 69.2, so (70, 50), just below the top face's rectangle, gives 2.
  if (x >= 42 && x <= 99 && y >= Bound(31 + 26.0 * (99 - x) / 57) && y <= Bound(56 + 26.0 * (99 - x) / 57)) return 2;
  for (const Box& b : kArrows)
    if (In(b, x, y)) return b.view;
  // The left face falls to the right: at x 20 the offset is 24 * 11 / 33 = 8, so y 51 to 75 gives
  // 6.
  if (x >= 9 && x <= 42 && y >= Bound(43 + 24.0 * (x - 9) / 33) && y <= Bound(67 + 24.0 * (x - 9) / 33)) return 6;
  return 0;
}

// A list without a choice stands at -1 and gets 0 here, on which cmbView_Click leaves the last
// picture in place.
int32_t ViewPictureId(int32_t position) { return position >= 0 && position < kViewCount ? kPictureIds[position] : 0; }

QImage LoadViewPicture(int32_t resourceId) {
  // View 0 has a picture too, the box with no part filled, so only a negative result means an
  // unknown id.
  const int32_t view = ViewOfPicture(resourceId);
  if (view < 0)
    throw Error(326, std::string(kAppTitle), "Resource with identifier '" + std::to_string(resourceId) + "' not found");
  QImage img(kViewPictureWidth, kViewPictureHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter g(&img);
  g.setRenderHint(QPainter::Antialiasing);
  const QColor yellow(255, 255, 0), ink(0, 0, 0), hidden(128, 128, 128);
  const QPen line(ink, 1);

  // The hidden edges, the marked face over them, then the visible edges.
  g.setPen(QPen(hidden, 1, Qt::DashLine));
  for (QPointF to : {kTBR, kBFR, kBBL}) g.drawLine(kBBR, to);
  // Paints nothing unless the face is the wanted view's. It has to run before the visible edges
  // are drawn, or the yellow would cover them.
  auto face = [&](std::initializer_list<QPointF> pts, int v) {
    if (v != view) return;
    g.setPen(Qt::NoPen);
    g.setBrush(yellow);
    g.drawPolygon(QPolygonF(QList<QPointF>(pts)));
  };
  face({kTFR, kTFL, kTBL, kTBR}, 1);
  face({kTFR, kTFL, kBFL, kBFR}, 2);
  face({kTBL, kTFL, kBFL, kBBL}, 6);

  g.setBrush(Qt::NoBrush);
  g.setPen(line);
  const std::pair<QPointF, QPointF> edges[] = {{kTFR, kTFL}, {kTFL, kTBL}, {kTBL, kTBR}, {kTBR, kTFR}, {kTFR, kBFR},
                                               {kTFL, kBFL}, {kTBL, kBBL}, {kBFR, kBFL}, {kBFL, kBBL}};
  for (const auto& [a, b] : edges) g.drawLine(a, b);

  // Corner circles.
  const std::pair<QPointF, int> corners[] = {{kTFR, 7},  {kTFL, 8},  {kTBR, 9},  {kTBL, 10},
                                             {kBFR, 11}, {kBFL, 12}, {kBBR, 13}, {kBBL, 14}};
  for (const auto& [c, v] : corners) {
    g.setPen(v == 13 ? QPen(hidden, 1) : line);
    g.setBrush(v == view ? yellow : QColor(Qt::white));
    g.drawEllipse(c, 4.5, 4.5);
  }

  // Arrows pointing at the box: from the upper right (Right), from below (Bottom), from the upper
  // left (Back).
  const std::tuple<QPointF, QPointF, int> arrows[] = {{QPointF(98, 2), QPointF(86, 17), 3},
                                                      {QPointF(66.5, 94), QPointF(66.5, 78), 4},
                                                      {QPointF(32, 4), QPointF(44, 16), 5}};
  for (const auto& [tail, head, v] : arrows) {
    g.setPen(line);
    g.setBrush(v == view ? yellow : QColor(Qt::white));
    g.drawPath(Arrow(tail, head));
  }

  // North: out of the front face.
  const QColor green(0, 160, 0);
  g.setPen(QPen(green, 1));
  g.setBrush(green);
  g.drawPath(Arrow(QPointF(84, 70), QPointF(93, 92)));
  QFont f("Arial");
  f.setPixelSize(11);
  f.setBold(true);
  g.setFont(f);
  g.drawText(QRectF(96, 72, 12, 14), Qt::AlignCenter, "N");
  return img;
}

void StoreAndApplyView(int32_t view, int32_t viewMode) {
  const std::string section = "Options" + GetCurrentProjectNo();
  WriteIniValue(GetUserIniFile(), section, "ViewMode", std::to_string(viewMode));
  WriteIniValue(GetUserIniFile(), section, "View", std::to_string(view));
  SPRSetView(view, viewMode);
}

frmViewControl::frmViewControl()
    : ui::Form("frmViewControl"),
      UniCaption1(*this, "UniCaption1"),
      p(*this, "p"),
      cmbView(*this, "cmbView"),
      cmbViewMode(*this, "cmbViewMode") {
  SetBorderStyle(ui::kBorderFixedToolWindow);
  SetCaption("Clash view control");
  SetFontName("Tahoma");
  UniCaption1.SetFontName("Tahoma");
  Move(0, 0, 2850, 2640);
  UniCaption1.Move(0, 0, 2850, 300);
  p.Move(600, 360, 1650, 1470);
  p.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cmbView.Move(60, 1890, 2730, 315);
  cmbViewMode.Move(60, 2265, 2730, 315);
  cmbView.SetToolTipText("View control");
  cmbViewMode.SetToolTipText("View mode");
  // Without tracking, Qt reports moves only while a button is held, and a plain move over the
  // window would not set apply_.
  setMouseTracking(true);
  // The signal also comes when code changes the position, which is how hovering redraws the
  // picture. Setting the position the list already has sends nothing.
  QObject::connect(&cmbView, &QComboBox::currentIndexChanged, this, [this] { cmbView_Click(); });
  QObject::connect(&cmbViewMode, &QComboBox::currentIndexChanged, this, [this] { cmbViewMode_Click(); });
  p.OnMouseMove = [this](int, int, float x, float y) { p_MouseMove(x, y); };
  p.OnMouseUp = [this](int, int, float, float) { p_MouseUp(); };
}

void frmViewControl::TranslateForm() { TranslateFormA(*this); }

namespace {
// Setting a list position outside the list fails as the runtime's lists do.
void SetListIndexChecked(ui::ComboBase& list, int32_t index) {
  // -1, no choice, is allowed. With the 15 views 14 is the last valid position and 15 raises, so a
  // stored number out of range ends the load with a message.
  if (index < -1 || index >= list.ListCount()) throw Error(380, std::string(kAppTitle), "Invalid property value");
  list.SetListIndex(index);
}
}  // namespace

void frmViewControl::FormLoad() {
  closedByUser_ = false;
  try {
    std::string caption = "Clash view control";
    UniCaption1.SetCaption(FormatMessageText(caption, true, true));
    placeFirst_ = !HasStoredPlaceOnScreen(*this);
    if (!placeFirst_) {
      RestoreFormPosition(*this);
    } else if (!PlaceBesideToolBar()) {
      // Once the window system has framed it: its frame's size is known then.
      ui::WhenFramed(*this, [this] {
        if (IsLoaded()) MoveBesideToolBar();
      });
    }
    {
      // Emptying and filling the lists is no choice of the user.
      const QSignalBlocker blockView(&cmbView), blockMode(&cmbViewMode);
      cmbView.Clear();
      for (const char* name : kViewNames) cmbView.AddItem(name);
      cmbViewMode.Clear();
      for (const char* name : kViewModeNames) cmbViewMode.AddItem(name);
      // Qt puts a combo box at position 0 when its first item is added. Going back to -1 makes the
      // stored view a change even when it is 0, so that the signal draws its picture.
      cmbView.SetListIndex(-1);
      cmbViewMode.SetListIndex(-1);
    }
    apply_ = false;
    SetListIndexChecked(cmbView, GetView());
    // Keeps the mode list's signal from storing what was just read; for the view list apply_ does
    // this.
    loading_ = true;
    SetListIndexChecked(cmbViewMode, GetViewMode());
    TranslateForm();
    HookViewControl(hWnd(), WindowState());
    // Above the viewer from its first showing: the viewer is started after it and comes up in front.
    SetWindowTopMost(hWnd(), true);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  // Also reached after a failure: a flag left set would make cmbViewMode_Click ignore every later
  // choice.
  loading_ = false;
}

bool frmViewControl::PlaceBesideToolBar() {
  if (!MoveBesideToolBar()) return placeFirst_;
  // Until its own frame is known, its size is a guess from another window's frame (one with a
  // resize grip, which a fixed window lacks): placed again once it is known.
  ui::WhenFramed(*this, [this] {
    if (IsLoaded()) MoveBesideToolBar();
  });
  return true;
}

// Moves nothing when the window has a stored place or the toolbar is absent, hidden or unloading.
// The cast gives null for another kind of form, which then counts as not closing.
bool frmViewControl::MoveBesideToolBar() {
  ui::Form* bar = ui::FindForm("frmClashToolBar");
  // A closing toolbar has closed the viewer's window already.
  const auto* closing = dynamic_cast<const frmClashToolBar*>(bar);
  if (!placeFirst_ || !bar || !bar->isVisible() || (closing && closing->IsUnloading())) return false;
  MoveTo(
      FirstViewControlFrame(ScreenPixels(), ui::FrameRect(*this).size(), ui::FrameRect(*bar), ViewerFrame()).topLeft());
  return true;
}

void frmViewControl::QueryUnload(bool& cancel, int unloadMode) {
  (void)cancel;
  closedByUser_ = unloadMode == ui::kUnloadControlMenu;
}

void frmViewControl::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    // A window placed first and never shown has no place worth keeping. A failure to save is
    // swallowed so that the unhooking below still happens.
    if (!placeFirst_ || isVisible()) SaveFormPosition(*this);
  } catch (...) {}
  UnhookViewControl(hWnd());
}

void frmViewControl::Fail() {
  ShowMessage(CurrentError(), 48);
  Unload();
}

void frmViewControl::cmbView_Click() {
  try {
    const int32_t id = ViewPictureId(cmbView.ListIndex());
    if (id != 0) {
      p.setPixmap(QPixmap::fromImage(LoadViewPicture(id)));
      pictureId_ = id;
    }
    if (apply_) StoreAndApplyView(cmbView.ListIndex(), cmbViewMode.ListIndex());
  } catch (...) {
    Fail();
  }
}

// A mode choice takes the path of a release over the picture, so it stores the view now in the
// list along with the mode.
void frmViewControl::cmbViewMode_Click() {
  if (!loading_) p_MouseUp();
}

void frmViewControl::p_MouseMove(float x, float y) {
  if (Locked()) return;
  try {
    // Cleared before the position is set, because the change signal runs cmbView_Click at once.
    apply_ = false;
    SetListIndexChecked(cmbView, ViewAtPoint(x, y));
  } catch (...) {
    Fail();
  }
}

void frmViewControl::p_MouseUp() {
  if (Locked()) return;
  apply_ = true;
  // Called directly: the hover has already moved the list to this view, so no change signal would
  // come.
  cmbView_Click();
}

void frmViewControl::Form_MouseMove() { apply_ = true; }

void frmViewControl::Form_Activate() {
  try {
    if (!IsWindowTopMost(hWnd())) SetWindowTopMost(hWnd(), true);
  } catch (...) {}
}

void frmViewControl::mouseMoveEvent(QMouseEvent* e) {
  ui::Form::mouseMoveEvent(e);
  Form_MouseMove();
}

void frmViewControl::changeEvent(QEvent* e) {
  ui::Form::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) Form_Activate();
}

}  // namespace qm
