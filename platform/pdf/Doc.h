#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The PDF document: pages of drawing objects (text, lines, fills, images) kept as a display list
// and rendered when saved. Coordinates are points, origin at the lower-left corner of the page,
// y growing upward. Object and page ids come from one counter; 0 is never an id.
namespace qm::pdf {

// Page size (US Letter portrait).
inline constexpr double kPageWidth = 612;
inline constexpr double kPageHeight = 792;

// A rectangle held by its four edges. Setting an edge moves only that edge; SetWidth moves the
// right edge, SetHeight the top edge.
class PdfRect {
 public:
  PdfRect() = default;
  // (left, bottom, width, height)
  PdfRect(double left, double bottom, double width, double height)
      : left_(left), bottom_(bottom), right_(left + width), top_(bottom + height) {}

  double Left() const { return left_; }
  double Bottom() const { return bottom_; }
  double Right() const { return right_; }
  double Top() const { return top_; }
  double Width() const { return right_ - left_; }
  double Height() const { return top_ - bottom_; }
  void SetLeft(double v) { left_ = v; }
  void SetBottom(double v) { bottom_ = v; }
  void SetRight(double v) { right_ = v; }
  void SetTop(double v) { top_ = v; }
  void SetWidth(double w) { right_ = left_ + w; }
  void SetHeight(double h) { top_ = bottom_ + h; }
  // Moves left and right inward by h, bottom and top inward by v.
  void Inset(double h, double v) {
    left_ += h;
    right_ -= h;
    bottom_ += v;
    top_ -= v;
  }
  bool operator==(const PdfRect&) const = default;

 private:
  double left_ = 0, bottom_ = 0, right_ = kPageWidth, top_ = kPageHeight;
};

struct PdfPoint {
  double X = 0;
  double Y = 0;
};

struct DocState;

class Doc {
 public:
  // A new document has no page yet: the first drawing adds one. Rect is the whole page, colour
  // "0 0 0", size 10.
  Doc();
  virtual ~Doc();
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  // The members a table layout uses are virtual, so that tests can record them.
  virtual PdfRect& Rect() { return rect_; }
  void SetRect(const PdfRect& r) { rect_ = r; }

  // Adds an empty page at the end and returns its id (the current page stays).
  virtual int AddPage();
  int Page() const;
  // Makes the page with this id current; an unknown id raises.
  virtual void SetPage(int pageId);
  int PageCount() const;

  virtual double FontSize() const { return fontSize_; }
  void SetFontSize(double size);
  // "r g b", each 0 to 255.
  virtual std::string Color() const;
  virtual void SetColor(std::string_view rgb);
  bool Bold() const { return bold_; }
  void SetBold(bool on) { bold_ = on; }
  // Horizontal placement of text lines in Rect: 0 left, 0.5 centred, 1 right.
  double HPos() const { return hPos_; }
  void SetHPos(double v) { hPos_ = v; }

  // Layers of the current page: 1 is the top; LayerCount + 1 makes a new layer beneath all others.
  virtual int Layer() const { return layer_; }
  virtual void SetLayer(int layer);
  virtual int LayerCount() const;

  // Adds as much of the text as fits into Rect, from its top: lines wrap at blanks within Rect's
  // width (a longer word is broken), each line as high as the font size; a line is placed only when
  // its bottom is not below Rect's bottom. Returns the new object's id.
  virtual int AddText(std::string_view text);
  // The width of the text on one line at the current size, as AddText measures it when it wraps.
  double TextWidth(std::string_view text) const;
  // "Characters": the number of characters of a text object that were placed; "" for other ids.
  virtual std::string GetInfo(int id, std::string_view what) const;
  // After AddText: Y is the top of the last placed line, X the end of that line.
  virtual PdfPoint Pos() const { return pos_; }
  virtual int AddLine(double x1, double y1, double x2, double y2);
  // Fills Rect with Color.
  virtual int FillRect();
  // Adds the image file into Rect, scaled to fit with its aspect ratio kept and centred. `number`
  // only tells the images of a caller apart. A file that cannot be read raises.
  int AddImageFile(std::string_view file, int number);
  // Deletes a drawing object; unknown ids are ignored.
  virtual void Delete(int id);

  // The information dictionary, as objects: AddObject("<< >>") makes an empty dictionary;
  // SetInfo(-1, "/Info:Ref", id) makes it the document's information; SetInfo(id, "/Key:Text" or
  // "/Key:Name", value) sets an entry. Other forms raise.
  int AddObject(std::string_view source);
  void SetInfo(int id, std::string_view path, std::string_view value);

  // Writes the document to a Windows path (replacing a file there); a read-only target or one a
  // writer holds is refused before anything is rendered.
  void Save(std::string_view file);
  // Replaces the document by the pages of a PDF file (they can be appended, not drawn on).
  void Read(std::string_view file);
  // Appends the pages of another document after the last page.
  void Append(Doc& other);
  // Removes every page and drawing object; the information dictionary stays.
  void Clear();

  // The number of characters of a UTF-8 text as AddText and "Characters" count them.
  static int CharCount(std::string_view text);

 private:
  void SaveTo(const std::string& host, std::string_view file);
  std::unique_ptr<DocState> d_;
  PdfRect rect_;
  double fontSize_ = 10;
  int rgb_[3] = {0, 0, 0};
  bool bold_ = false;
  double hPos_ = 0;
  int layer_ = 1;
  PdfPoint pos_;
};

// The current local date and time as a PDF date: "D:YYYYMMDDHHmmSS+HH'mm'".
std::string PdfDateNow();

}  // namespace qm::pdf
