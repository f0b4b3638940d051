// The review route of the clash pictures, and how the review viewer stand-in draws its main view.
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cmath>
#include <sstream>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "platform/ui/Application.h"
#include "platform/ui/WinApi.h"
#include "standins/review/engine/Engine.h"
#include "standins/scene/Scene.h"
#include "tests/clashstore/DemoClashes.h"
#include "tests/reviewdisplay/DemoFixture.h"
#include "tests/snapshots/Pictures.h"
#include "tests/support/Raised.h"
#include "viewer/SPRWindowLayout.h"
#include "viewer/SnapShot.h"

namespace qm::test {
namespace {

using automation::List;
using automation::Scalar;
using automation::Value;

// True when the pixel is a shade (a quarter to full) of the colour, allowing for JPEG noise.
bool ShadeOf(QRgb pixel, scene::Colour c) {
  const double p[3] = {double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel))};
  const double want[3] = {double(c.r), double(c.g), double(c.b)};
  const double dot = p[0] * want[0] + p[1] * want[1] + p[2] * want[2];
  const double norm = want[0] * want[0] + want[1] * want[1] + want[2] * want[2];
  const double k = norm > 0 ? dot / norm : 0;
  if (k < 0.25 || k > 1.1) return false;
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - k * want[i]) > 40) return false;
  return true;
}

struct Spot {
  int count = 0;
  double x = 0, y = 0;  // mean column and row
};
Spot Where(const QImage& image, scene::Colour c) {
  Spot s;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (ShadeOf(image.pixel(x, y), c)) ++s.count, s.x += x, s.y += y;
  if (s.count) s.x /= s.count, s.y /= s.count;
  return s;
}

// A form of the program that notes when it was minimised; the "user" may maximise it at once.
class NotingForm : public ui::Form {
 public:
  NotingForm(const std::string& name, bool userMaximises) : ui::Form(name), userMaximises_(userMaximises) {}
  bool wasMinimised = false;

 protected:
  void changeEvent(QEvent* e) override {
    ui::Form::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !isMinimized() || wasMinimised) return;
    wasMinimised = true;
    if (userMaximises_) QTimer::singleShot(0, this, [this] { showMaximized(); });
  }

 private:
  bool userMaximises_;
};

// Forms of a test, unloaded at its end.
class TestForms {
 public:
  ~TestForms() {
    for (auto& f : forms_) f->Unload();
  }
  NotingForm& Add(const std::string& name, int state, bool visible = true, bool userMaximises = false) {
    ui::EnsureApplication();
    forms_.push_back(std::make_unique<NotingForm>(name, userMaximises));
    NotingForm& f = *forms_.back();
    f.Load();
    if (visible) f.Show();
    f.SetWindowState(state);
    QApplication::processEvents();
    return f;
  }

 private:
  std::vector<std::unique_ptr<NotingForm>> forms_;
};

// ---- the main view's picture, drawn by the engine in this process -------------------------------

class ClashSnapshotsPicture : public DisplayTest {
 protected:
  static Value S(const std::string& s) { return Value(s); }
  static Value L(int32_t n) { return Value(n); }
  static List Point(double x, double y, double z) { return List{{Scalar(x), Scalar(y), Scalar(z)}}; }
  int32_t Call(review::Engine& e, const std::string& member, automation::Args a) {
    a.push_back(L(-1));
    e.Call(member, a);
    return std::get<int32_t>(a.back());
  }
  void Palette(const std::string& file, const std::string& lines) {
    WriteFile(root_ / file, "palette x\r\n" + lines + "end\r\n");
  }
};

TEST_F(ClashSnapshotsPicture, SetsAreDrawnByTheirSettingsAndPalettes) {
  // Four boxes of 1 m at the corners of a 4 m square, seen from above.
  Model("scene.dgn", "SCN01",
        {"E 1 7 0 0 0 10000 10000 10000 1 1 1 1", "E 1 7 30000 0 0 40000 10000 10000 2 2 2 2",
         "E 1 7 0 30000 0 10000 40000 10000 3 3 3 3", "E 1 1 30000 30000 0 40000 40000 10000"});
  const std::string session = Session({"scene.dgn"}, "scene.dri");
  Palette("clash.pal", " color 1 0 0\r\n color 0 0,5 1\r\n");
  Palette("other.pal", " color 0,752941 0,752941 0,752941\r\n");
  const scene::Colour compA{255, 0, 0}, compB{0, 128, 255}, other{192, 192, 192}, element1{0, 0, 255},
      background{0x20, 0x40, 0x80};
  struct Case {
    const char* what;
    double hideB, wireframeA;
  };
  for (const Case& c : {Case{"all drawn", 0, 0}, Case{"comp_b hidden", 1, 0}, Case{"comp_a as edges", 0, 1}}) {
    review::Engine engine(review::Knobs{}, {});
    engine.SetReady();
    ASSERT_EQ(Call(engine, "SessionAttach", {S(session)}), 0);
    const struct {
      const char* name;
      const char* linkage;
      const char* palette;
    } sets[] = {
        {"other", "3 3 3 3", "other.pal"}, {"comp_a", "1 1 1 1", "clash.pal"}, {"comp_b", "2 2 2 2", "clash.pal"}};
    int32_t id = 0;
    for (const auto& s : sets) {
      automation::DrStringArray statements;
      statements.Add(std::string("FIND Linkages ") + s.linkage);
      ASSERT_EQ(Call(engine, "CreateDisplaySet", {S(s.name), L(++id), L(0), statements.ToList(), S("t"), L(0)}), 0);
      automation::DrDisplaySetDbl settings;
      settings.paletteOn = 1, settings.setName = s.name, settings.paletteFile = Win(root_ / s.palette);
      settings.hide = std::string(s.name) == "comp_b" ? c.hideB : 0;
      settings.wireframe = std::string(s.name) == "comp_a" ? c.wireframeA : 0;
      ASSERT_EQ(Call(engine, "DisplaySetSettingsWrite", {S(s.name), L(id), settings.ToList(), L(0)}), 0);
    }
    automation::DrViewDbl top;
    top.target = {2, 2, 0.5}, top.eye = {2, 2, 10};
    ASSERT_EQ(Call(engine, "ViewDblWrite", {L(0), top.ToList()}), 0);
    ASSERT_EQ(Call(engine, "Fit", {L(0), L(0), Point(0, 0, 0), Point(4, 4, 1)}), 0);
    ASSERT_EQ(Call(engine, "ViewWrite", {L(0), automation::DrView{0x804020, 0}.ToList()}), 0);

    // Framed on the fitted square: 90 of 100 pixels for 4 m, north up.
    QImage p = engine.Picture(100, 100);
    auto at = [&p](double x, double y) { return p.pixel(int(50 + (x - 2) * 22.5), int(50 - (y - 2) * 22.5)); };
    auto is = [](QRgb px, scene::Colour want) {
      return std::abs(qRed(px) - want.r) <= 2 && std::abs(qGreen(px) - want.g) <= 2 &&
             std::abs(qBlue(px) - want.b) <= 2;
    };
    EXPECT_TRUE(is(at(0.5, 3.5), other)) << c.what;
    EXPECT_TRUE(is(at(3.5, 3.5), element1)) << c.what;  // in no set: its own colour number
    EXPECT_TRUE(is(p.pixel(1, 1), background)) << c.what;
    EXPECT_TRUE(is(at(3.5, 0.5), c.hideB ? background : compB)) << c.what;
    EXPECT_TRUE(is(at(0.5, 0.5), c.wireframeA ? background : compA)) << c.what;
    if (c.wireframeA) EXPECT_TRUE(ShadeOf(at(0.02, 0.5), compA)) << "an edge of comp_a";
    if (c.hideB || c.wireframeA) continue;
    // A palette with a transparency lets half of the background through.
    Palette("other.pal", " color 0,752941 0,752941 0,752941\r\n transparency 0.5\r\n");
    p = engine.Picture(100, 100);
    const scene::Colour half{(192 + 0x20) / 2, (192 + 0x40) / 2, (192 + 0x80) / 2};
    EXPECT_TRUE(is(at(0.5, 3.5), half));
    Palette("other.pal", " color 0,752941 0,752941 0,752941\r\n");
  }
}

TEST_F(ClashSnapshotsPicture, TheSnapshotIsAJpegOfTheFirstAndThirdSetting) {
  review::Engine engine(review::Knobs{}, {});
  engine.SetReady();
  ASSERT_EQ(Call(engine, "SessionAttach", {S(session_)}), 0);
  automation::DrSnapShot s;
  s.width = 64, s.antiAlias = 3, s.height = 48;
  const std::string file = Win(root_ / "shot.jpg");
  ASSERT_EQ(Call(engine, "SnapShot", {S(file), L(1), s.ToList(), L(0)}), 0);
  EXPECT_EQ(ReadPicture(root_ / "shot.jpg").size(), QSize(64, 48));
  s.height = 0;
  EXPECT_EQ(Call(engine, "SnapShot", {S(Win(root_ / "none.jpg")), L(1), s.ToList(), L(0)}), automation::kDrBadArgument);
  s.height = 48;
  EXPECT_EQ(Call(engine, "SnapShot", {S(Win(root_ / "gone" / "x.jpg")), L(1), s.ToList(), L(0)}),
            automation::kDrSnapShotFailed);
  EXPECT_FALSE(sfs::exists(root_ / "none.jpg"));
}

// ---- the review route with the viewer program -----------------------------------------------------

class ClashSnapshotsReview : public DisplayTest {
 protected:
  void TearDown() override {
    gSPRMainViewHwnd = 0;
    DisplayTest::TearDown();
  }
  TestForms forms_;
};

TEST_F(ClashSnapshotsReview, AFailingThirdPictureKeepsTwoAndPutsLayoutAndWindowsBack) {
  // The view titled in lower case is no "Main View"; a handle of an earlier run must stay as it is.
  viewer_.Start(session_, "status.SnapShot.3=31\nmain_view_title=main view\n");
  Option("View", "7");
  Show(1);
  NotingForm& toolbar = forms_.Add("frmToolA", ui::kStateNormal);
  process::WindowRecord stale;
  stale.handle = process::NewWindowHandle(), stale.title = "Main View", stale.normal = stale.current = {0, 0, 9, 9};
  process::PublishWindowRecord(stale);
  gSPRMainViewHwnd = stale.handle;
  int64_t main = 0;
  int32_t status = 0;
  automation::ApiOf(gReviewApi).WindowHandle(review::kWindowMain, main, status);

  const size_t before = LogLines().size();
  const Error e = Failure([] { CreateSnapShot(); });
  EXPECT_EQ(e.Number(), 31);
  EXPECT_EQ(e.Source(), "SPRCreateSnapShot");
  EXPECT_EQ(e.Description(), automation::DrStatusText(31));
  EXPECT_EQ(PicturesPresent(root_ / "runtmp"), (std::vector<bool>{true, true, false, false}));
  for (const char* f : {"Image1.jpg", "Image2.jpg"})
    EXPECT_EQ(ReadPicture(root_ / "runtmp" / f).size(), QSize(500, 500)) << f;
  EXPECT_EQ(LinesSince(before).front(), "Creating snapshots with SmartPlant Review ...");
  EXPECT_NE(LinesSince(before).back(), "Snapshots created successfully");

  EXPECT_EQ(gSPRMainViewHwnd, 0);
  process::WindowRecord r;
  ASSERT_TRUE(process::ReadWindowRecord(stale.handle, r));
  EXPECT_EQ(r.showCmd, process::kShowNormal);
  for (const process::WindowRecord& view : process::ChildWindowRecords(process::ChildWindowRecords(main)[0].handle))
    EXPECT_EQ(view.showCmd, process::kShowNormal) << view.title;
  // The layout came back: the maximised main window is normal again, as saved.
  ASSERT_TRUE(process::ReadWindowRecord(main, r));
  EXPECT_EQ(r.showCmd, process::kShowNormal);
  EXPECT_EQ(GetIniValue(GetUserIniFile(), "SPRwindow", "WinState", ""), "1");
  EXPECT_EQ(GetIniValue(GetUserIniFile(), "main view", "Visible", ""), "1");
  EXPECT_TRUE(toolbar.wasMinimised);
  EXPECT_FALSE(toolbar.isMinimized());
  // The view keeps the white background of the failed run.
  automation::DrView view;
  automation::ApiOf(gReviewApi).ViewRead(0, view, status);
  EXPECT_EQ(view.backgroundColor, 16777215);
  EXPECT_EQ(view.renderMode, 2.0);
}

TEST_F(ClashSnapshotsReview, WithoutTheViewerNoFormIsTouched) {
  NotingForm& toolbar = forms_.Add("frmToolA", ui::kStateNormal);
  const Error e = Failure([] { SPRCreateSnapShot(); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "SPRCreateSnapShot");
  EXPECT_EQ(e.Description(), "SmartPlant Review is not available");
  EXPECT_FALSE(toolbar.wasMinimised);
  EXPECT_TRUE(FilesIn(root_ / "runtmp").empty());
}

// ---- both on a demo project ----------------------------------------------------------------------

class ClashSnapshotsReviewDemo : public ReviewDemoTest {
 protected:
  void TearDown() override {
    gSPRMainViewHwnd = 0;
    ReviewDemoTest::TearDown();
  }
  static automation::DrPointDbl Centre(const std::string& set, int32_t id) {
    automation::DrPointDbl lo, hi;
    int32_t status = 0;
    automation::ApiOf(gReviewApi).DisplaySetRange(set, id, lo, hi, status);
    EXPECT_EQ(status, 0) << set;
    return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  }
  TestForms forms_;
};

TEST_F(ClashSnapshotsReviewDemo, FourPicturesShowTheComponentsWhereTheyLie) {
  // A clash whose components lie in two models that are model files.
  const std::string row = Rows(
      WorkingMDBConn(),
      "SELECT TOP 1 l.unique_clash_id, ma.model_no, mb.model_no FROM ((linkages AS l INNER JOIN clashes AS c ON "
      "c.clash_id = l.unique_clash_id) INNER JOIN pdtable_113 AS ma ON ma.model_no = c.model_a) INNER JOIN "
      "pdtable_113 AS mb ON mb.model_no = c.model_b WHERE ma.model_no <> mb.model_no AND NOT (ma.discipline_indx_no "
      "= 3 AND ma.model_type = 1) AND NOT (mb.discipline_indx_no = 3 AND mb.model_type = 1) AND l.linkage_a IS NOT "
      "NULL AND l.linkage_b IS NOT NULL ORDER BY l.unique_clash_id");
  const std::vector<std::string> f = RowFields(row);
  ASSERT_EQ(f.size(), 3u) << row;
  SPRShowClash(std::stoi(f[0]), f[1], f[2], 2, SessionOfAllModels(), GetClashPaletteFile(), GetOtherPaletteFile());
  ASSERT_TRUE(gCompAFound && gCompBFound);

  // The toolbar and another visible form, the hidden main window, a form minimised already, and one the
  // user brings back (maximised) while the pictures are taken.
  NotingForm& toolbar = forms_.Add("frmClashToolBar", ui::kStateNormal, true);
  NotingForm& hidden = forms_.Add("frmHiddenMain", ui::kStateNormal, false);
  NotingForm& iconic = forms_.Add("frmIconic", ui::kStateMinimized, true);
  NotingForm& user = forms_.Add("frmUser", ui::kStateNormal, true, true);
  iconic.wasMinimised = false;

  const size_t before = LogLines().size();
  CreateSnapShot();
  const auto lines = LinesSince(before);
  EXPECT_EQ(lines.front(), "Creating snapshots with SmartPlant Review ...");
  EXPECT_EQ(lines.back(), "Snapshots created successfully");

  EXPECT_TRUE(toolbar.wasMinimised && !toolbar.isMinimized());
  EXPECT_FALSE(hidden.wasMinimised || hidden.isVisible());
  EXPECT_TRUE(iconic.isMinimized());
  EXPECT_FALSE(iconic.wasMinimised);
  EXPECT_TRUE(user.wasMinimised);
  QApplication::processEvents();
  EXPECT_TRUE(user.isMaximized());  // left as the user had it
  EXPECT_NE(gSPRMainViewHwnd, 0);

  std::vector<QImage> pictures;
  for (const char* file : kSnapShotFiles) {
    pictures.push_back(ReadPicture(root_ / "runtmp" / file));
    EXPECT_EQ(pictures.back().size(), QSize(500, 500)) << file;
  }
  for (size_t i = 0; i < pictures.size(); ++i)
    for (size_t j = i + 1; j < pictures.size(); ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
  // Component A in the palette's first colour and B in its second, from the user's view and from
  // above (behind the translucent rest of the model in the other two); seen from above (picture 2,
  // north up) each lies where it lies in the plan.
  const scene::Colour a = scene::FromOle(GetCompAColor()), b = scene::FromOle(GetCompBColor());
  for (size_t i : {0u, 1u}) {
    EXPECT_GT(Where(pictures[i], a).count, 1000) << i;
    EXPECT_GT(Where(pictures[i], b).count, 1000) << i;
  }
  const automation::DrPointDbl ca = Centre("comp_a", 2), cb = Centre("comp_b", 3);
  const Spot sa = Where(pictures[1], a), sb = Where(pictures[1], b);
  if (std::abs(ca.x - cb.x) >= std::abs(ca.y - cb.y)) EXPECT_EQ(sa.x < sb.x, ca.x < cb.x);
  else EXPECT_EQ(sa.y<sb.y, ca.y> cb.y);
  // The view's background is back; the layout was saved.
  automation::DrView view;
  int32_t status = 0;
  automation::ApiOf(gReviewApi).ViewRead(0, view, status);
  EXPECT_EQ(view.backgroundColor, review::kDefaultBackground);
  EXPECT_EQ(view.renderMode, 2.0);
  EXPECT_EQ(GetIniValue(GetUserIniFile(), "SPRwindow", "Visible", ""), "1");
}

}  // namespace
}  // namespace qm::test
