#pragma once
#include <QAbstractTableModel>
#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ado/Recordset.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

class QItemSelection;
class QLabel;
class QTableView;
class QLineEdit;
class QToolButton;

// The data grid and its value list: they show the rows of a recordset through Qt's model/view,
// reading each row from the recordset when it is painted (a keyset recordset reads it from the
// database in blocks); neither keeps rows of its own.
namespace qm::ui {

using Bookmark = ado::Recordset::Bookmark;

// A cell's style as a style request answers it: Windows colours (-1 keeps the default) and bold.
struct CellStyle {
  long foreColor = -1;
  long backColor = -1;
  bool bold = false;
};

// Data views of the grid: rows of records, records grouped by the grouping area, and the current
// record shown one field per row.
inline constexpr int kDataViewNormal = 0, kDataViewGroup = 2, kDataViewInverted = 4;

class TDBDropDown;
class RecordsetModel;
class GridHeader;
class GroupArea;

// One column of a grid or a value list; its index is its place in the collection (from 0).
class TDBColumn {
 public:
  int Index() const { return index_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  const std::string& DataField() const { return dataField_; }
  void SetDataField(const std::string& field);
  // Display position from 0 (0 = leftmost).
  int Order() const;
  void SetOrder(int position);
  double Width() const;  // twips
  void SetWidth(double twips);
  void AutoSize();  // fits the column to its header and the rows on screen
  bool Locked() const { return locked_; }
  void SetLocked(bool locked) { locked_ = locked; }
  bool Visible() const;
  void SetVisible(bool visible);
  // The value list that opens from the column's filter cell (with FilterButton) and, when the
  // column is not locked, from its cells (Button shows a button in the editor, AutoDropDown opens
  // it as soon as the editor opens).
  TDBDropDown* DropDown() const { return dropDown_; }
  void SetDropDown(TDBDropDown* dd) { dropDown_ = dd; }
  bool FilterButton() const { return filterButton_; }
  void SetFilterButton(bool on);
  bool Button() const { return button_; }
  void SetButton(bool on) { button_ = on; }
  bool AutoDropDown() const { return autoDropDown_; }
  void SetAutoDropDown(bool on) { autoDropDown_ = on; }
  // The text of the column's filter cell; setting it from code raises no FilterChange.
  std::string FilterText() const;
  void SetFilterText(const std::string& text);
  // An emptied cell is stored as NULL.
  bool ConvertEmptyCell() const { return convertEmptyCell_; }
  void SetConvertEmptyCell(bool on) { convertEmptyCell_ = on; }
  bool FontBold() const { return bold_; }
  void SetFontBold(bool bold);
  // The grid asks FetchCellStyle for each cell of the column.
  bool FetchStyle() const { return fetchStyle_; }
  void SetFetchStyle(bool on);
  // The display text of the column's cell in the row `b` (empty when the row is not among the rows).
  std::string CellText(Bookmark b) const;
  // The texts of the cells in the rows `marks`, read in one pass when there are many.
  std::vector<std::string> CellTexts(const std::vector<Bookmark>& marks) const;
  // Cells shown as check boxes (true for a non-zero value); in the one-record view the user
  // toggles them.
  bool CheckBox() const { return checkBox_; }
  void SetCheckBox(bool on);
  // The column's value in the current row as the grid shows it: a value set from code or by a
  // toggle, else the recordset's. Setting it changes what the grid shows, not the recordset.
  ado::Variant Value() const;
  void SetValue(const ado::Variant& v);

 private:
  friend class DataView;
  friend class TDBGrid;
  friend class TDBDropDown;
  friend class RecordsetModel;
  TDBColumn(class DataView& owner, int index, std::string name)
      : owner_(owner), index_(index), caption_(name), dataField_(std::move(name)) {}
  DataView& owner_;
  int index_;
  std::string caption_;
  std::string dataField_;
  int field_ = -1;  // the recordset field it shows
  bool locked_ = false, filterButton_ = false, button_ = false, autoDropDown_ = false;
  bool convertEmptyCell_ = false, bold_ = false, fetchStyle_ = false, checkBox_ = false;
  TDBDropDown* dropDown_ = nullptr;
  std::string filterText_;
};

// What a grid and a value list share: a recordset shown through a model, columns made from its
// fields, per-cell styles.
class DataView {
 public:
  explicit DataView(QTableView* view);
  virtual ~DataView();
  DataView(const DataView&) = delete;
  DataView& operator=(const DataView&) = delete;

  ado::RecordsetPtr DataSource() const { return rs_; }
  // Binds the recordset; columns are made from its fields by ReBind when there are none.
  void SetDataSource(ado::RecordsetPtr rs);
  // Shows the rows again (after Detach), making columns from the fields when there are none.
  void ReBind();
  // Stops showing rows without repainting, until ReBind.
  void Detach();
  bool Detached() const { return detached_; }
  void ClearFields();

  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TDBColumn& Columns(int index);
  TDBColumn& Columns(const std::string& name);
  // Rows held by the data source now (the model itself holds none).
  size_t HeldRows() const;

  // Style request: column index, the row's bookmark, the cell's display text, the style to fill.
  std::function<void(int col, Bookmark b, const std::string& text, CellStyle& style)> OnFetchCellStyle;

  QTableView* View() const { return view_; }
  RecordsetModel* Model() const { return model_; }

 protected:
  friend class TDBColumn;
  friend class RecordsetModel;
  virtual void ColumnsChanged() {}
  virtual void FilterTextChanged(int col) { (void)col; }
  virtual void DataSourceChanged() {}
  virtual void RowsReset() {}
  virtual void CurrentMoved() {}
  // A check box of the one-record view toggled by the user; false when the change was refused.
  virtual bool ToggleCheck(int col, bool on) {
    (void)col, (void)on;
    return false;
  }
  std::string Text(int row, int col) const;
  bool Inverted() const { return dataView_ == kDataViewInverted; }
  // Forgets the shown values when the current record is another than theirs.
  void DropShownValues(bool always);

  QTableView* view_;
  RecordsetModel* model_;
  ado::RecordsetPtr rs_;
  int listener_ = 0;
  bool detached_ = false;
  int dataView_ = kDataViewNormal;
  std::vector<std::unique_ptr<TDBColumn>> columns_;
  // Values of the current record set from code or by toggles (column index -> value).
  std::vector<std::pair<int, ado::Variant>> shown_;
  Bookmark shownRow_ = 0;
};

// The value list: a drop-down list bound to a small (static) recordset, shown below a grid cell.
class TDBDropDown : public QFrame, public Control, public DataView {
 public:
  TDBDropDown(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
  ~TDBDropDown() override;

  // The field whose value a choice hands to the cell.
  const std::string& ListField() const { return listField_; }
  void SetListField(const std::string& f) { listField_ = f; }
  bool IsOpen() const { return open_; }
  // Opens below `anchor` (screen rectangle): raises DropDownOpen, then shows the rows sized to
  // their content. `chosen` receives the list field's text of a chosen row. `cell`, the text the
  // list opened from, gets the typed characters, the keys that edit or move in its text and the Tab
  // keys while the list is open; the current row follows its text, and a move in the list puts the
  // value it lands on into the text. `cancelled` runs when Escape closes the list, `kept` when it
  // closes in any other way (after `chosen`, which every way but Escape gives the value the text
  // names or begins when it is not the text already), both before DropDownClose. Closed by the
  // program (a modal window, the lock, the window losing activation: any close but the user's key or
  // click), the list takes nothing and raises nothing but `dismissed`; so does a key the window manager
  // owns (Alt+Tab ...), which then goes on to the window manager.
  void Open(const QRect& anchor, std::function<void(const std::string&)> chosen, QWidget* cell = nullptr,
            std::function<void()> cancelled = {}, std::function<void()> kept = {},
            std::function<void()> dismissed = {});
  // The list's value that `text` names, as the list spells it (an exact match first, else one that
  // differs only in letter case); none when the list holds no such value.
  std::optional<std::string> ListedValue(const std::string& text) const;
  // The value the open list shows for `text` and Enter takes: the one it names, else the first that
  // begins with it; none when none does.
  std::optional<std::string> ShownValue(const std::string& text) const;
  // Chooses the row at `position` (from 1) as a click does, and closes.
  void Choose(int64_t position);
  void Close();

  std::function<void()> OnDropDownOpen;
  std::function<void()> OnDropDownClose;

 protected:
  void RowsReset() override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  // A click outside the list is the user's way out.
  void mousePressEvent(QMouseEvent* e) override;

 private:
  // Closed by the program while open: nothing chosen, nothing kept.
  void Dismiss();
  void FitToContent();
  // Makes the value `step` rows away the current one (clamped to the list's ends) and puts it into
  // the cell's text, as a combo box's list does.
  void MoveCurrent(int step);
  // The recordset field whose values the list hands over.
  size_t ListFieldIndex() const;
  // Hands a key that edits or moves in the cell's text to the cell; used up at an end of the text,
  // where the cell would pass it on.
  void KeyToCellText(QKeyEvent* e);
  // Position (from 1) of the value `text` names: the same text, else one differing only in letter
  // case, else with `prefix` the first value that begins with it (any case); 0 when none.
  int64_t Find(const std::string& text, bool prefix) const;
  // Makes the first value that the cell's text names or begins the current row; no row when none.
  void FollowCellText();
  std::string listField_;
  bool open_ = false;
  std::function<void(const std::string&)> chosen_;
  std::function<void()> cancelled_, kept_, dismissed_;
  QPointer<QWidget> cell_;
  QMetaObject::Connection cellEdited_;
};

// Layouts of the grid's file export.
enum class GridExportFormat { Excel, Word, HTML };

// The data grid.
class TDBGrid : public QFrame, public Control, public DataView {
 public:
  TDBGrid(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
  ~TDBGrid() override;

  // The caption line above the grid.
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  // The hint shown in the empty grouping area.
  std::string GroupByCaption() const;
  void SetGroupByCaption(const std::string& text);
  // Column indexes in the grouping area, in its order.
  const std::vector<int>& GroupColumns() const { return groups_; }
  // kDataViewNormal, kDataViewGroup (the grouping area shows; the grid starts so) or
  // kDataViewInverted (the current record, one field per row: captions on the left, values in one
  // column whose width is the width last given to a column).
  int DataView() const { return dataView_; }
  void SetDataView(int view);
  // The filter cells in the lower half of the header.
  bool FilterBar() const { return filterBar_; }
  void SetFilterBar(bool on);
  // Whether cells accept edits (typed text, toggled check boxes).
  bool AllowUpdate() const;
  void SetAllowUpdate(bool on);
  // Several rows (true) or one row at a time can be selected.
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool on);

  // The current row (the recordset's current record) and column.
  Bookmark CurrentBookmark() const;  // 0 without a current row
  void SetCurrentBookmark(Bookmark b);
  int Row() const;  // the current row counted from the first visible row; -1 when none
  int Col() const { return col_; }
  void SetCol(int col);
  int LeftCol() const;  // display position of the leftmost visible column
  void SetLeftCol(int position);
  Bookmark FirstRow() const;  // bookmark of the first visible row, 0 when none
  void SetFirstRow(Bookmark b);

  // Selected rows as bookmarks in the order they were selected. The selection outlives sorts,
  // filters and refreshes: a selected row that leaves the rows stays selected (and shows so again
  // when it comes back) until the selection is replaced. The user's gestures (a click or a move by
  // key selecting one row, Ctrl+click toggling a row, Shift+click, Ctrl+A) and SelBookmarksClear
  // replace or change it; moves of the current row made by code keep it.
  const std::vector<Bookmark>& SelBookmarks() const { return selected_; }
  void SelBookmarksAdd(Bookmark b);
  void SelBookmarksRemove(size_t index);
  void SelBookmarksClear();
  // Whether the row at `position` (from 1) is selected, and how many selected rows are among the
  // recordset's rows now.
  bool RowSelected(int64_t position) const;
  size_t SelectedRowCount() const;

  // The file export: the captions of the visible columns in display order over the cell texts of
  // every row of the recordset (rowSelector 0) or of the selected rows among them (1), in the rows'
  // order. Excel: a workbook with a bold header row; Word: an RTF document with one landscape table;
  // HTML: one UTF-8 page with a table. The file is replaced whole or left as it was; append is not
  // supported (5), a file that cannot be written is 75.
  void ExportToFile(const std::string& path, bool append, int rowSelector, GridExportFormat format);

  // Cell editing: the editor of the current cell (the filter cell while the filter bar is active).
  bool EditActive() const;
  void SetEditActive(bool active);
  bool FilterActive() const { return filterActive_; }
  // Writes `text` into the cell (row from 1, column index) as a committed edit does; a refused
  // value leaves the row as it was and raises.
  void SetCellText(int64_t position, int col, const std::string& text);

  // Toggles the check box of the column in the one-record view as a click does.
  void ClickCheckBox(int col);

  // User gestures, also reached by mouse and keyboard: typing into a filter cell, clicking a header
  // (also inside the grouping area), dragging columns into, within and out of the grouping area,
  // opening the value list from a filter cell or from the current cell.
  void TypeFilterText(int col, const std::string& text);
  // Keys typed into a filter cell: with a pause set (milliseconds, 0 by default) the cell's text
  // changes at once and OnFilterChange follows when typing has paused that long, or at once on
  // Enter, on leaving the cell and on FlushFilterChange; without one, each change raises it.
  // TypeFilterText and a value chosen from a filter cell's list raise it at once. With the cell's
  // value list open the pause waits for the list to close, which applies the value it takes at once.
  int FilterTypingPause() const { return filterPauseMs_; }
  void SetFilterTypingPause(int milliseconds) { filterPauseMs_ = milliseconds; }
  void FilterKeyTyped(int col, const std::string& text);
  bool FilterChangePending() const { return pendingFilterCol_ >= 0; }
  // Raises the OnFilterChange that typing left pending, if any (none while it is held, below).
  void FlushFilterChange();
  // A filter cell's value list closed by the program: the cell's text is pending as typed and held for
  // the user's next key or move in the cell, which releases it (Enter or leaving the cell applies it,
  // a pause after other keys).
  void HoldFilterText(int col);
  void ReleaseHeldFilterText();
  void ClickHeader(int col);
  void GroupColumnIn(int col, int at);
  void GroupColumnMove(int from, int to);
  void GroupColumnOut(int at);
  void OpenDropDown(int col, bool fromFilter);

  std::function<void()> OnFilterChange;
  std::function<void(int col)> OnHeadClick;
  std::function<void()> OnGroupColChange;
  std::function<void()> OnRowColChange;
  // Before a changed cell is stored: the column index and the old value; the column's Value is the
  // new one. Setting cancel keeps the old value.
  std::function<void(int col, const ado::Variant& oldValue, bool& cancel)> OnBeforeColUpdate;
  std::function<void(int col)> OnAfterColUpdate;
  // A committed edit that was refused (the row stays as it was).
  std::function<void(const Error&)> OnError;

  QLineEdit* FilterEditor(int col) const;
  QToolButton* FilterDropButton(int col) const;
  QLineEdit* CellEditor() const;  // the open cell editor, or nullptr

 protected:
  void ColumnsChanged() override;
  void FilterTextChanged(int col) override;
  // The selection belongs to the rows of the recordset it was made on.
  void DataSourceChanged() override { SelBookmarksClear(); }
  void RowsReset() override;
  void CurrentMoved() override;
  bool ToggleCheck(int col, bool on) override;

 private:
  friend class GridHeader;
  friend class GroupArea;
  friend class CellDelegate;
  friend class GridView;
  void CurrentChanged(int row, int col);
  // The column's cells are edited through its value list (F4, Alt+Down or typing open it).
  bool CellOpensList(int col) const;
  // The rows take the focus at the current row, in the column `col`.
  void FocusRows(int col);
  // The view's selection model holds the rows selected by gestures since the rows were last reset;
  // the grid's selection takes its changes, by the rows' positions. Every selected row is painted
  // from the grid's selection, so a reset never puts the selection back into the view row by row.
  void ViewSelectionChanged(const QItemSelection& on, const QItemSelection& off);
  void SelectRows(const std::vector<int64_t>& rows, bool on);
  // A gesture replaces the selection: every selected row goes, also those out of sight.
  void ClearForGesture();
  // A gesture toggles the row (from 0): true when the grid deselected it itself, the row being
  // selected but not in the view's selection model.
  bool ToggleOffOutsideView(int row);
  void ShowSortIndicator();

  QLabel* caption_;
  GroupArea* groupArea_;
  class CellDelegate* delegate_;
  GridHeader* header_;
  std::vector<int> groups_;
  std::vector<Bookmark> selected_;
  std::unordered_set<Bookmark> selectedSet_;
  int col_ = 0;
  bool filterActive_ = false;
  int filterPauseMs_ = 0;
  int pendingFilterCol_ = -1;
  // The pending filter text is held for the user's next key or move in its cell (its value list was
  // closed by the program): no pause and no window coming up applies it.
  bool filterHeld_ = false;
  // Makes `text` the column's pending filter text; another column's pending text is applied first.
  void PendFilterText(int col, const std::string& text);
  class QTimer* filterTimer_ = nullptr;
  bool syncing_ = false;
  bool filterBar_ = true;
  bool multiSelect_ = true;
};

}  // namespace qm::ui
