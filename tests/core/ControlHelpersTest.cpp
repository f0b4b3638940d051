/*
 * Checks the helpers that lay an edit control over a grid cell and that add menu items with
 * picture, state and tag. The grid tests build a form through GridForm, call UniGridEditCell and
 * read the result back from the editor. The menu test grows one menu step by step, so its later
 * calls depend on the keys added by the earlier ones.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>

#include "core/ControlHelpers.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"

namespace qm {
namespace {

using namespace qm::ui;

// A grid whose cell (1, 2) lies at left 300, top 150 twips with the size 900 x 255, placed at 120, 240.
struct AppFirst {
  AppFirst() {
    EnsureApplication();
    SetTwipsPerPixel(15);  // the grid's geometry below is that of the design scale
  }
};

// The base is constructed before the members, so the application and the scale are in place before
// form, grid and editor are created.
struct GridForm : AppFirst {
  GridForm() {
    grid.setFrameShape(QFrame::NoFrame);
    grid.horizontalHeader()->setFixedHeight(10);  // 150 twips
    grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid.AddColumn("key", "Key");
    grid.AddColumn("l1", "English");
    grid.AddRow();
    grid.SetColWidth(1, 300);
    grid.SetColWidth(2, 900);
    grid.SetRowHeight(1, 255);
    grid.Move(120, 240, 3000, 1500);
    grid.Cell(1, 2).SetText("Hällo wörld");
    form.resize(400, 300);
    form.Show();
  }
  Form form{"frmGrid"};
  UniGrid grid{form, "UniGrid1"};
  UniText editor{form, "UniTextEdit"};
};

TEST(UniGridEditCellTest, PlacesTheEditorWithAndWithoutGridLines) {
  struct Case {
    int gridLines;
    double left, top, width, height;
  } cases[] = {{1, 450, 420, 915, 270}, {0, 420, 390, 900, 255}};
  // The editor's place is the grid's position plus the cell's: 120 + 300 = 420 and 240 + 150 =
  // 390. With grid lines, 30 twips are added to left and top and 15 to width and height, giving
  // 450, 420, 915 and 270.
  for (const auto& c : cases) {
    GridForm g;
    g.grid.SetGridLines(c.gridLines);
    long l, t, w, h;
    ASSERT_TRUE(g.grid.CellBoundary(1, 2, l, t, w, h));
    EXPECT_EQ(l, 300);
    EXPECT_EQ(t, 150);
    UniGridEditCell(g.grid, g.editor, 1, 2, true);
    EXPECT_EQ(g.editor.Left(), c.left);
    EXPECT_EQ(g.editor.Top(), c.top);
    EXPECT_EQ(g.editor.Width(), c.width);
    EXPECT_EQ(g.editor.Height(), c.height);
    EXPECT_EQ(g.editor.Text(), "Hällo wörld");
    EXPECT_EQ(g.editor.SelStart(), 0);
    // The whole text is selected, counted in characters: each umlaut counts once although UTF-8
    // needs two bytes for it.
    EXPECT_EQ(g.editor.SelLength(), 11);
    EXPECT_TRUE(g.editor.Visible());
  }
}

TEST(UniGridEditCellTest, NonTextEditorKeepsItsTextAndFocusFlagIsHonoured) {
  GridForm g;
  UniCombo combo(g.form, "cmbEdit");
  combo.AddItem("x");
  combo.SetEnabled(false);
  combo.SetVisible(false);
  UniGridEditCell(g.grid, combo, 1, 2, false);
  EXPECT_EQ(combo.Text(), "x");
  EXPECT_TRUE(combo.Visible());
  EXPECT_FALSE(combo.Enabled());  // setFocus false leaves the enabled state alone
  UniGridEditCell(g.grid, combo, 1, 2, true);
  EXPECT_TRUE(combo.Enabled());
  // An invalid cell only shows the editor and never raises.
  g.editor.SetText("keep");
  UniGridEditCell(g.grid, g.editor, 7, 9, false);
  EXPECT_EQ(g.editor.Text(), "keep");
}

TEST(UniMenuAddItemTest, PicturesStateTagAndDuplicateKeys) {
  EnsureApplication();
  Form form("frmMenu");
  UniMenu menu(form, "UniMenu1");
  ImageList images(form, "ImageList1");
  QPixmap red(16, 16);
  red.fill(Qt::red);
  images.Add(QIcon(red));

  // The last argument picks the picture, counted from 1: with one image in the list, 1 finds it, 0
  // means none and 5 lies past the end. The tag is taken from the caption, ampersand included; the
  // separator's stays empty.
  MenuItem* file = UniMenuAddItem(menu, "Menu_File", "&File", "", true, "", {}, {}, true, true, 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Tag(), "&File");
  EXPECT_FALSE(file->Picture().isNull());

  MenuItem* sep = UniMenuAddItem(menu, "Menu_File_Minus", "-", "Menu_File", false, "", {}, {}, false, false, 0);
  ASSERT_NE(sep, nullptr);
  EXPECT_EQ(sep->Tag(), "");
  EXPECT_EQ(sep->Caption(), "-");
  EXPECT_FALSE(sep->Enabled());
  EXPECT_FALSE(sep->Visible());
  EXPECT_TRUE(sep->Picture().isNull());

  MenuItem* beyond =
      UniMenuAddItem(menu.Menus(), "Menu_File_Open", "Open", "Menu_File", true, "", {}, {}, true, true, 5);
  ASSERT_NE(beyond, nullptr);  // added, without picture
  EXPECT_TRUE(beyond->Picture().isNull());

  // A taken key: no item, state untouched, but the picture goes to the existing item.
  beyond->SetEnabled(true);
  // The key differs from the taken one only in case, which is enough to make it a duplicate.
  EXPECT_EQ(UniMenuAddItem(menu, "menu_file_open", "Again", "Menu_File", true, "", {}, {}, false, false, 1), nullptr);
  EXPECT_TRUE(beyond->Enabled());
  EXPECT_EQ(beyond->Caption(), "Open");
  EXPECT_EQ(beyond->Tag(), "Open");
  EXPECT_FALSE(beyond->Picture().isNull());

  // An unknown parent key adds nothing, so the count stays at the file item, the separator and the
  // open item.
  EXPECT_EQ(UniMenuAddItem(menu, "Menu_X", "X", "Menu_Missing", true), nullptr);
  EXPECT_EQ(menu.Menus().Count(), 3);
}

}  // namespace
}  // namespace qm
