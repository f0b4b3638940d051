/*
 * Compares what a show really sent with what it should send: the host processes journal their
 * key-ins, Keyins reads them back, and ShowKeyins builds the expected list from PaintKeyins for
 * the same box, scale and point. One fixture works on a few hand-made rows, the other on a loaded
 * demo project. The display keeps its state in globals that outlive a test, so both fixtures end
 * the hosts still running, reset those globals and only then let their base class tear down.
 */
#pragma once
// A working database with the rows the MicroStation display reads, model files on the server "SRV",
// a seed design, and the MicroStation stand-in installed (started by the first show).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/RegionalFormat.h"
#include "core/RegistryModule.h"
#include "pds/modMSTN.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/microstation/ustation/Journal.h"
#include "tests/clashstore/DemoClashes.h"
#include "tests/clashstore/WorkingTables.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"
#include "viewer/MSTNDisplay.h"
#include "viewer/ViewerFrontEnd.h"
#include "viewer/modShowClash.h"

namespace qm::test {

// This only drops the connection and the remembered clash. A host that is still running has to be
// ended separately, as the fixtures do.
inline void ResetMSTNState() {
  gMSTNApp.reset();
  gMSTNClashBox = ClashBox{};
  gClashBoxDiagonal = 0;
  gScaleFactor = 0;
  gClashPoint = ClashPoint{};
  gMSTNTempDesign.clear();
}

// Every key-in the stand-ins of this site received, in order.
inline std::vector<std::string> Keyins() {
  std::vector<std::string> out;
  // Journal fields are separated by tabs; what follows this prefix is the key-in text itself.
  const std::string head = "call\tMbeSendCommand\t";
  for (auto& [pid, lines] : ustation::ReadJournals())
    for (const std::string& l : lines)
      if (l.rfind(head, 0) == 0) out.push_back(l.substr(head.size()));
  return out;
}

// The journal lines of failed key-ins.
inline std::vector<std::string> FailedKeyins() {
  std::vector<std::string> out;
  for (auto& [pid, lines] : ustation::ReadJournals())
    for (const std::string& l : lines)
      if (l.rfind("fail\t", 0) == 0) out.push_back(l);
  return out;
}

// The key-ins the display prescribes for drawing a box (MSTNPaintCube).
inline std::vector<std::string> PaintKeyins(const ClashBox& b, double diagonal, int scale, const ClashPoint& c,
                                            int colour, bool erase) {
  // Coordinates go through the display's own formatter, so the expected text has the same digits
  // and decimal point as the key-ins sent.
  auto xy = [](double x, double y, double z) {
    return "xy=" + MSTNCoordinate(x) + "," + MSTNCoordinate(y) + "," + MSTNCoordinate(z);
  };
  std::vector<std::string> k{"NULL;ACTIVE LEVEL=1;"};
  // Erasing deletes the elements but keeps the references, unlike kClear, which detaches them as
  // well.
  if (erase) k.insert(k.end(), {"NULL;CHOOSE ALL;", "DELETE ELEMENT;DX=0;"});
  // -1 stands for keeping the current colour.
  if (colour != -1) k.push_back("NULL;ACTIVE COLOR=" + std::to_string(colour) + ";");
  const double x0 = b.minX, y0 = b.minY, z0 = b.minZ, x1 = b.maxX, y1 = b.maxY, z1 = b.maxZ;
  // Two closed outlines, bottom and top, and four uprights cover the twelve edges with six line
  // elements.
  const std::vector<std::vector<std::array<double, 3>>> lines{
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {x0, y0, z0}},
      {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}},
      {{x0, y0, z0}, {x0, y0, z1}},
      {{x1, y0, z0}, {x1, y0, z1}},
      {{x1, y1, z0}, {x1, y1, z1}},
      {{x0, y1, z0}, {x0, y1, z1}}};
  for (const auto& line : lines) {
    k.push_back("NULL;PLACE LINE");
    for (const auto& p : line) k.push_back(xy(p[0], p[1], p[2]));
  }
  // With scale 2 and diagonal 3 the margin is 2 on each axis; with scale 0 the points fall on the
  // corners.
  const double m = scale * diagonal / 3;
  // The two points widen the drawing beyond the box, so that fitting the view leaves room around
  // it.
  k.insert(k.end(), {"NULL;PLACE POINT", xy(x0 - m, y0 - m, z0 - m), "NULL;PLACE POINT", xy(x1 + m, y1 + m, z1 + m)});
  // Only a drawing that erases fits the views; the highlight copies leave them as they are.
  if (erase)
    k.push_back("NULL;FIT ACTIVE;SELVIEW 1;SELVIEW 2;SELVIEW 3;SELVIEW 4;SELVIEW 5;SELVIEW 6;SELVIEW 7;SELVIEW 8;");
  // The line gets just this one point and adds no shape, which is why a copy counts six lines and
  // not seven.
  k.insert(k.end(), {"NULL;PLACE LINE", xy(c.x, c.y, c.z)});
  return k;
}

// Empties the active design and detaches its references. It opens a show and also starts the
// clean-up after a failed one.
inline const char* kClear = "NULL;CHOOSE ALL;DELETE ELEMENT;REFERENCE DETACH ALL;MBE1 CLOSEMODAL OK";

// The opening of a show and its references, then the box with three highlights.
inline std::vector<std::string> ShowKeyins(const std::string& design, const std::vector<std::string>& references,
                                           const ClashBox& b, int scale, const ClashPoint& c) {
  std::vector<std::string> k{"newfile " + design, kClear, "MBE1 CLOSEMODAL OK"};
  for (const std::string& r : references) k.push_back(r);
  const double d = std::sqrt((b.maxX - b.minX) * (b.maxX - b.minX) + (b.maxY - b.minY) * (b.maxY - b.minY) +
                             (b.maxZ - b.minZ) * (b.maxZ - b.minZ));
  // A box without extent ends the list after the references. The comparison is exact, as equal
  // corners give exactly 0.
  if (d == 0) return k;
  auto add = [&k](const std::vector<std::string>& more) { k.insert(k.end(), more.begin(), more.end()); };
  // Only this first copy erases and fits the views. The six that follow are drawn over it,
  // alternating colours 4 and 3, and end on 3.
  add(PaintKeyins(b, d, scale, c, 3, true));
  for (int i = 0; i < 3; ++i) {
    add(PaintKeyins(b, d, scale, c, 4, false));
    add(PaintKeyins(b, d, scale, c, 3, false));
  }
  return k;
}

// Holds two models with one row and one file each. Tests add boxes, rows or interference files
// before they call Show.
class MSTNTest : public WorkingTablesTest {
 protected:
  void SetUp() override {
    // The base class comes first, because the lines below need its database and its root folder.
    WorkingTablesTest::SetUp();
    Sql("CREATE TABLE intersection (unique_clash_id INT, min_x DOUBLE, min_y DOUBLE, min_z DOUBLE, max_x DOUBLE, "
        "max_y DOUBLE, max_z DOUBLE)");
    SetUserIniFile(Win(root_ / "user.ini"));
    // The share \\SRV\models is this folder on the host, so files written here are found under the
    // network path.
    models_ = site::Root() / "unc" / "SRV" / "models";
    sfs::create_directories(models_);
    Model("pipe.dgn", "PIP01");
    Model("equip.dgn", "EQP01");
    Row("PIP01", "pipe.dgn", "SRV", "models");
    Row("EQP01", "equip.dgn", "SRV", "models");
    seed_ = root_ / "seed" / "Seed.dgn";
    sfs::create_directories(seed_.parent_path());
    // The units matter: a test checks that subpermast from this first seed survives a second show.
    WriteFile(seed_, "QMDGN 1\r\nmaster=m\r\nsub=mm\r\nsubpermast=1000\r\nuorpersub=10\r\n");
    sitetool::InstallMicroStation(site::Root(), BinDir());
  }
  void TearDown() override {
    // The host may already have gone, and an error thrown here would skip the rest of the cleaning
    // up.
    try {
      if (gMSTNApp) gMSTNApp->Call("Quit");
    } catch (...) {}
    // A host that ignored Quit, or whose connection a test dropped, is still found through its
    // journal.
    for (auto& [pid, j] : ustation::ReadJournals())
      if (process::Poll(pid) == process::State::Running) process::Kill(pid, 0);
    ResetMSTNState();
    WorkingTablesTest::TearDown();
  }

  // Writes the file only, replacing one of the same name; the show finds it through a row added
  // with Row.
  void Model(const std::string& file, const std::string& modelNo) {
    WriteFile(models_ / file, "QMDGN 1\r\nmodel_no=" + modelNo +
                                  "\r\nmaster=m\r\nsub=mm\r\nsubpermast=1000\r\n"
                                  "uorpersub=10\r\nE 1 3 0 0 0 1000 1000 1000\r\n");
  }
  void Row(const std::string& modelNo, const std::string& fileName, const std::string& server,
           const std::string& path) {
    // The word NULL is passed unquoted, so it becomes a database Null and not a text.
    auto text = [](const std::string& v) { return v == "NULL" ? v : "'" + v + "'"; };
    Sql("INSERT INTO pdtable_113 (model_no, model_file_spec, network_address, path_name) VALUES (" + text(modelNo) +
        ", " + text(fileName) + ", " + text(server) + ", " + text(path) + ")");
  }
  // The values follow the table's columns: the three minima first, then the three maxima.
  void Box(int id, const std::string& values) {
    Sql("INSERT INTO intersection VALUES (" + std::to_string(id) + ", " + values + ")");
  }

  std::string Seed() const { return Win(seed_); }
  std::string Design() const { return gTempDir + "Seed.dgn"; }
  // The same file as Design, as a host path for reading it directly.
  sfs::path DesignHost() const { return root_ / "runtmp" / "Seed.dgn"; }
  std::string Folder() const { return "\\\\SRV\\models\\"; }
  std::string Ref(const std::string& file) const { return "NULL;rf=" + Folder() + file + "," + file + ";RESET"; }
  void Show(int32_t id, int16_t scale = 2, const std::string& a = "PIP01", const std::string& b = "EQP01") {
    MSTNShowClash(id, a, b, scale, Seed());
  }

  sfs::path models_, seed_;
};

// A demo project loaded, MicroStation chosen as the viewer; every stand-in started is ended afterwards.
class MSTNDemoTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The pointer borrows the loaded project, so it must not be used once UnloadDemoClashes has
    // run.
    demo_ = &LoadDemoClashes(40, Win(root_ / "jdoe.ini"));
    InitLOGFile("", "", Win(root_ / "run.log"));
    sitetool::InstallMicroStation(site::Root(), BinDir());
    // The value 0 makes the front end show clashes in MicroStation. The write returns 0 on
    // failure, and the test stops there instead of going on with the wrong viewer.
    ASSERT_NE(WriteIniValue(Win(root_ / "jdoe.ini"), "Options" + demo_->projectNo, "ShowClashesInSPR", "0"), 0);
  }
  void TearDown() override {
    // Closing the viewer ends its host the normal way; the loop below kills only what is still
    // running.
    CloseViewer();
    for (auto& [pid, j] : ustation::ReadJournals())
      if (process::Poll(pid) == process::State::Running) process::Kill(pid, 0);
    ResetMSTNState();
    UnloadDemoClashes();
    StoreTest::TearDown();
  }
  const sitetool::DemoProject* demo_ = nullptr;
};

}  // namespace qm::test
