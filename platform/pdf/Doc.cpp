/*
 * Keeps a document as a list of pages and a flat list of drawing objects, and turns them into PDF
 * only when it is saved or appended to another document. Each drawing call stamps the current
 * page, layer and colour on an object and puts it into DocState. To save, Qt paints the drawn
 * pages into one PDF in memory; qpdf then joins them with pages imported from files and adds the
 * information dictionary, a step left out when there is nothing to add. Imported pages keep their
 * source file object alive and are matched to it by index, drawn pages by their order.
 */
#include "platform/pdf/Doc.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"

namespace qm::pdf {

namespace {

constexpr std::string_view kSource = "PDFDoc";
// Unhinted (fonts-roboto-unhinted): embedding a hinted TrueType font runs its hinting program for
// every glyph of every document written, which dominated the time of many small documents.
constexpr const char* kFontFamily = "Roboto";
constexpr double kLineWidth = 1;

enum class Kind { Text, Line, Fill, Image };

struct TextLine {
  QString text;
  double x = 0;
  double top = 0;
};

// One entry of the display list. Coordinates are page coordinates with y growing upward; the flip
// to Qt's downward y happens only in DrawObject. Which of the fields below count depends on kind.
struct Obj {
  int id = 0;
  int page = 0;
  int layer = 1;
  Kind kind = Kind::Text;
  int rgb[3] = {0, 0, 0};
  // Text
  std::vector<TextLine> lines;
  double fontSize = 10;
  bool bold = false;
  // Characters of the source text used up by the placed lines, including the blanks and line
  // breaks dropped at line ends.
  int chars = 0;
  // Line: (x1, y1) - (x2, y2); Fill and Image: the box.
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  QImage image;
};

// A page is either drawn (source is null, its content is the objects carrying its id) or imported
// (source and sourceIndex name a page of another PDF). The pages of one file share its QPDF, which
// lives as long as one of them does.
struct PageEntry {
  int id = 0;
  int layerCount = 1;
  std::shared_ptr<QPDF> source;  // an imported page: its file and index there
  int sourceIndex = -1;
};

struct InfoEntry {
  std::string key;
  std::string value;
  bool isName = false;
};

// Metrics on a 72 dpi device, so that a font of point size s is s units high, as on the page.
QFont MakeFont(double size, bool bold) {
  QFont f(kFontFamily);
  f.setPointSizeF(size);
  f.setBold(bold);
  f.setKerning(false);
  f.setHintingPreference(QFont::PreferNoHinting);  // page coordinates are points, not pixels
  return f;
}

// A one-pixel image used only for its resolution: 72 dots per inch at 0.0254 metres per inch is
// 2834.6, stored as 2835 dots per metre. It is built once, on first use.
const QPaintDevice& MetricsDevice() {
  static QImage img = [] {
    QImage i(1, 1, QImage::Format_RGB32);
    i.setDotsPerMeterX(static_cast<int>(std::lround(72 / 0.0254)));
    i.setDotsPerMeterY(static_cast<int>(std::lround(72 / 0.0254)));
    return i;
  }();
  return img;
}

bool IsBreak(QChar c) { return c == u'\n' || c == u'\r'; }

[[noreturn]] void Fail(std::string_view text, std::initializer_list<std::string_view> args = {}) {
  throw OwnError(kSource, text, args);
}

}  // namespace

// The state behind a Doc. Pages, objects and dictionaries take their ids from the same counter, so
// an id names one thing only and is not given out again, even after Clear or Read.
struct DocState {
  std::vector<PageEntry> pages;
  size_t current = 0;  // index into pages; meaningless while there are none
  std::vector<Obj> objects;
  int nextId = 1;
  std::map<int, std::vector<InfoEntry>> dicts;
  // Id of the dictionary to write as the document information; 0 means none, since ids start at 1.
  int infoRef = 0;

  int NewId() { return nextId++; }
  // Makes the first page on demand, so drawing needs no AddPage before it. The reference is good
  // only until a page is added, because pages may then move in memory.
  PageEntry& CurrentPage() {
    if (pages.empty()) {
      pages.push_back(PageEntry{NewId(), 1, nullptr, -1});
      current = 0;
    }
    return pages[current];
  }
  Obj* Find(int id) {
    for (auto& o : objects)
      if (o.id == id) return &o;
    return nullptr;
  }
  const Obj* Find(int id) const { return const_cast<DocState*>(this)->Find(id); }
};

namespace {

// A new drawing object on the current page, in the current layer and colour.
Obj StartObject(DocState& d, Kind kind, int layer, const int* rgb) {
  auto& page = d.CurrentPage();
  Obj o;
  o.id = d.NewId();
  o.page = page.id;
  // The chosen layer belongs to the Doc, not to the page, and may be deeper than this page goes:
  // layer 3 on a page with one layer is drawn in layer 1.
  o.layer = std::min(layer, page.layerCount);
  o.kind = kind;
  std::copy(rgb, rgb + 3, o.rgb);
  return o;
}

// Appending keeps the list in the order of the calls, which is also the painting order within a
// layer.
int Keep(DocState& d, Obj&& o) {
  d.objects.push_back(std::move(o));
  return d.objects.back().id;
}

void DrawObject(QPainter& p, const Obj& o) {
  const QColor color(o.rgb[0], o.rgb[1], o.rgb[2]);
  // Qt measures y downward from the top edge: page y 792 becomes 0 and page y 0 becomes 792.
  auto y = [](double v) { return kPageHeight - v; };
  switch (o.kind) {
    case Kind::Text: {
      QFont f = MakeFont(o.fontSize, o.bold);
      p.setFont(f);
      p.setPen(color);
      QFontMetricsF fm(f, p.device());
      const double asc = fm.ascent(), desc = fm.descent();
      // Shares the line height, which is the font size, between ascent and descent in the font's
      // own proportion. With size 10, ascent 9 and descent 3 the baseline lies 7.5 below the top
      // of the line. The lower bound keeps a font without metrics from dividing by zero.
      const double baselineDrop = o.fontSize * asc / std::max(1e-6, asc + desc);
      for (const auto& l : o.lines) p.drawText(QPointF(l.x, y(l.top - baselineDrop)), l.text);
      break;
    }
    case Kind::Line: {
      QPen pen(color);
      pen.setWidthF(kLineWidth);
      p.setPen(pen);
      p.drawLine(QPointF(o.x1, y(o.y1)), QPointF(o.x2, y(o.y2)));
      break;
    }
    // After the flip the upper edge y2 has the smaller device y, so it gives the top-left corner
    // and the rectangle keeps a positive height.
    case Kind::Fill: p.fillRect(QRectF(QPointF(o.x1, y(o.y2)), QPointF(o.x2, y(o.y1))), color); break;
    case Kind::Image: p.drawImage(QRectF(QPointF(o.x1, y(o.y2)), QPointF(o.x2, y(o.y1))), o.image); break;
  }
}

// Renders the drawn pages (those not imported) into one PDF, in page order; empty without any.
QByteArray RenderDrawnBytes(const DocState& d) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // At 72 dots per inch one device unit is one point, so page coordinates go to the painter
  // unscaled.
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  bool first = true;
  for (const auto& page : d.pages) {
    if (page.source) continue;
    // Starting the painter opens the first page by itself; only later drawn pages need newPage,
    // otherwise the file would begin with an empty page.
    if (first) {
      if (!painter.begin(&writer)) Fail("The PDF document could not be rendered");
      first = false;
    } else {
      writer.newPage();
    }
    // The deepest layer is painted first and layer 1 last, so that layer 1 covers the others.
    for (int layer = page.layerCount; layer >= 1; --layer)
      for (const auto& o : d.objects)
        if (o.page == page.id && o.layer == layer) DrawObject(painter, o);
  }
  if (first) return {};
  // Ending the painter completes the PDF in the buffer; before that, bytes is not a whole file.
  painter.end();
  return bytes;
}

// Opens a PDF held in memory; empty input gives null, which callers take as "no drawn pages".
std::shared_ptr<QPDF> ParsePdf(const QByteArray& bytes) {
  if (bytes.isEmpty()) return nullptr;
  auto q = std::make_shared<QPDF>();
  q->setSuppressWarnings(true);
  // qpdf keeps a pointer to the buffer it reads from.
  auto keep = std::make_shared<std::string>(bytes.constData(), static_cast<size_t>(bytes.size()));
  q->processMemoryFile("rendered", keep->data(), keep->size());
  // The returned pointer's deleter holds both the QPDF and its bytes. qpdf reads objects only when
  // they are needed, so the bytes must outlast it: the QPDF is let go first, the buffer after it.
  return std::shared_ptr<QPDF>(q.get(), [q, keep](QPDF*) mutable {
    q.reset();
    keep.reset();
  });
}

// Page n of the result is the nth page without a source, the order Append counts by.
std::shared_ptr<QPDF> RenderDrawnPages(const DocState& d) { return ParsePdf(RenderDrawnBytes(d)); }

}  // namespace

// Qt's fonts and painting need an application object, so it is ensured before anything can be
// measured or rendered.
Doc::Doc() : d_(std::make_unique<DocState>()) { ui::EnsureApplication(); }
Doc::~Doc() = default;

int Doc::AddPage() {
  d_->pages.push_back(PageEntry{d_->NewId(), 1, nullptr, -1});
  // Only the first page becomes current by being added; with later ones the caller moves on
  // through SetPage.
  if (d_->pages.size() == 1) d_->current = 0;
  return d_->pages.back().id;
}

// Gives 0 while there is no page; unlike drawing or SetLayer, asking does not create one.
int Doc::Page() const { return d_->pages.empty() ? 0 : d_->pages[d_->current].id; }

void Doc::SetPage(int pageId) {
  for (size_t i = 0; i < d_->pages.size(); ++i)
    if (d_->pages[i].id == pageId) {
      d_->current = i;
      return;
    }
  Fail("Page '%0%' does not exist", {std::to_string(pageId)});
}

int Doc::PageCount() const { return static_cast<int>(d_->pages.size()); }

void Doc::SetFontSize(double size) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(size > 0)) Fail("Font size '%0%' is not correct", {std::to_string(size)});
  fontSize_ = size;
}

std::string Doc::Color() const {
  return std::to_string(rgb_[0]) + " " + std::to_string(rgb_[1]) + " " + std::to_string(rgb_[2]);
}

// Needs exactly three numbers, and changes the colour only after all of them have been read.
// Values are clamped, then rounded: "300 -5 127.6" becomes 255 0 128.
void Doc::SetColor(std::string_view rgb) {
  std::istringstream in{std::string(rgb)};
  double v[3];
  std::string rest;
  if (!(in >> v[0] >> v[1] >> v[2]) || (in >> rest)) Fail("Colour '%0%' is not correct", {rgb});
  for (int i = 0; i < 3; ++i) rgb_[i] = static_cast<int>(std::lround(std::clamp(v[i], 0.0, 255.0)));
}

// Picks the layer for the objects that follow, making the first page if there is none. Numbers
// beyond the last layer do not leave gaps: on a page with 2 layers, SetLayer(7) makes and selects
// layer 3.
void Doc::SetLayer(int layer) {
  if (layer < 1) Fail("Layer '%0%' is not correct", {std::to_string(layer)});
  auto& page = d_->CurrentPage();
  if (layer > page.layerCount) {
    // A new layer beneath all others.
    layer = page.layerCount + 1;
    page.layerCount = layer;
  }
  layer_ = layer;
}

int Doc::LayerCount() const { return d_->pages.empty() ? 1 : d_->pages[d_->current].layerCount; }

// Counts code points, not UTF-16 units: a character outside the basic plane takes two QChars but
// counts once.
int Doc::CharCount(std::string_view text) {
  return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4().size());
}

// Fills Rect line by line. Each round scans as far as the width allows, chooses where the line
// ends and where the next one starts, and stops at the first line that would reach below Rect. The
// object is kept even when no line fits, so the id is valid and its character count is 0.
int Doc::AddText(std::string_view text) {
  Obj o = StartObject(*d_, Kind::Text, layer_, rgb_);
  o.fontSize = fontSize_;
  o.bold = bold_;
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QFontMetricsF fm(MakeFont(fontSize_, bold_), const_cast<QPaintDevice*>(&MetricsDevice()));
  const double width = rect_.Width();
  const double fs = fontSize_;
  const qsizetype n = s.size();
  qsizetype i = 0, placed = 0;
  double lastWidth = 0;
  // Tolerance for rounding, so that text or a line that fits exactly is not turned away.
  constexpr double kEps = 1e-6;
  while (i < n) {
    const qsizetype start = i;
    qsizetype j = i, lastBlank = -1;
    double w = 0;
    while (j < n && !IsBreak(s[j])) {
      const double cw = fm.horizontalAdvance(s[j]);
      // A blank never ends the scan, even past the right edge, because blanks at the end of a line
      // are cut off below.
      if (s[j] != u' ' && w + cw > width + kEps) break;
      if (s[j] == u' ') lastBlank = j;
      w += cw;
      ++j;
    }
    qsizetype end, next;
    // The text or a paragraph ends here. A carriage return followed by a line feed is one break,
    // while two line feeds are two, the second giving an empty line that still takes its height.
    if (j >= n || IsBreak(s[j])) {
      end = j;
      next = j;
      if (next < n && s[next] == u'\r') ++next;
      if (next < n && s[next] == u'\n' && (next == j || s[j] == u'\r')) ++next;
    } else if (lastBlank > start) {
      end = lastBlank;
      next = lastBlank + 1;
      while (next < n && s[next] == u' ') ++next;  // the blanks at a break belong to no line
    } else if (j == start) {
      end = next = j + 1;  // a character wider than the box still takes a line of its own
    } else {
      end = next = j;  // a word longer than the line is broken
    }
    // Each line lies one font size below the one before: with Rect's top at 100 and size 10 the
    // third line spans 80 to 70, and is placed only if Rect's bottom is not above 70.
    const double top = rect_.Top() - static_cast<double>(o.lines.size()) * fs;
    if (top - fs < rect_.Bottom() - kEps) break;
    QString line = s.mid(start, end - start);
    while (line.endsWith(u' ')) line.chop(1);
    // Measured after the trailing blanks are cut, so that centring and right alignment go by the
    // visible text.
    const double lw = fm.horizontalAdvance(line);
    o.lines.push_back(TextLine{line, rect_.Left() + std::max(0.0, width - lw) * hPos_, top});
    lastWidth = lw;
    // Moves on only when a line has been placed, so text that did not fit stays out of the count
    // and a caller can continue with the rest.
    placed = next;
    i = next;
  }
  o.chars = CharCount(s.left(placed).toStdString());
  if (o.lines.empty()) {
    // Without a line, Y is one font size above Rect, so Y minus the font size is the bottom of the
    // text in both cases: here Rect's top.
    pos_ = PdfPoint{rect_.Left(), rect_.Top() + fs};
  } else {
    pos_ = PdfPoint{o.lines.back().x + lastWidth, o.lines.back().top};
  }
  return Keep(*d_, std::move(o));
}

double Doc::TextWidth(std::string_view text) const {
  QFontMetricsF fm(MakeFont(fontSize_, bold_), const_cast<QPaintDevice*>(&MetricsDevice()));
  double width = 0;
  // Adds up single characters as the wrapping loop does, instead of measuring the string as a
  // whole, so that both reach the same width.
  for (const QChar c : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
    width += fm.horizontalAdvance(c);
  return width;
}

std::string Doc::GetInfo(int id, std::string_view what) const {
  const Obj* o = d_->Find(id);
  if (!o || o->kind != Kind::Text || what != "Characters") return "";
  return std::to_string(o->chars);
}

int Doc::AddLine(double x1, double y1, double x2, double y2) {
  Obj o = StartObject(*d_, Kind::Line, layer_, rgb_);
  o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;
  return Keep(*d_, std::move(o));
}

int Doc::FillRect() {
  Obj o = StartObject(*d_, Kind::Fill, layer_, rgb_);
  // The edges are copied, so moving Rect afterwards does not move the fill.
  o.x1 = rect_.Left(), o.y1 = rect_.Bottom(), o.x2 = rect_.Right(), o.y2 = rect_.Top();
  return Keep(*d_, std::move(o));
}

int Doc::AddImageFile(std::string_view file, int number) {
  (void)number;
  // The image is loaded before the object is started, so a file that cannot be read leaves the
  // document without a new page or object.
  QImage img(QString::fromStdString(fs::ToHostPath(file).string()));
  if (img.isNull()) Fail("Image file '%0%' could not be read", {file});
  Obj o = StartObject(*d_, Kind::Image, layer_, rgb_);
  // The tighter direction decides: an image of 200 by 100 in a box of 100 by 100 is scaled by 0.5
  // to 100 by 50 and lies 25 above the bottom.
  const double scale = std::min(rect_.Width() / img.width(), rect_.Height() / img.height());
  const double w = img.width() * scale, h = img.height() * scale;
  o.x1 = rect_.Left() + (rect_.Width() - w) / 2;
  o.y1 = rect_.Bottom() + (rect_.Height() - h) / 2;
  o.x2 = o.x1 + w;
  o.y2 = o.y1 + h;
  o.image = std::move(img);
  return Keep(*d_, std::move(o));
}

void Doc::Delete(int id) {
  auto& objs = d_->objects;
  objs.erase(std::remove_if(objs.begin(), objs.end(), [id](const Obj& o) { return o.id == id; }), objs.end());
}

int Doc::AddObject(std::string_view source) {
  std::string s(source);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  if (s != "<<>>") Fail("Object '%0%' is not supported", {source});
  const int id = d_->NewId();
  // Indexing creates the empty entry; SetInfo accepts only ids that are found in this map.
  d_->dicts[id];
  return id;
}

// Splits the path at its last colon: "/Title:Text" gives the key "/Title", with the slash qpdf
// expects in keys, and the type "Text". Id -1 addresses the document itself, other ids a
// dictionary made by AddObject.
void Doc::SetInfo(int id, std::string_view path, std::string_view value) {
  const auto colon = path.rfind(':');
  if (path.empty() || path[0] != '/' || colon == std::string_view::npos)
    Fail("Information path '%0%' is not correct", {path});
  const std::string key(path.substr(0, colon));
  const std::string_view type = path.substr(colon + 1);
  if (id == -1) {
    if (key != "/Info" || type != "Ref") Fail("Information path '%0%' is not correct", {path});
    // Text that is not a number gives 0, which is never an id and so is refused by the next check.
    const int ref = std::atoi(std::string(value).c_str());
    if (!d_->dicts.count(ref)) Fail("Object '%0%' does not exist", {value});
    d_->infoRef = ref;
    return;
  }
  auto it = d_->dicts.find(id);
  if (it == d_->dicts.end()) Fail("Object '%0%' does not exist", {std::to_string(id)});
  if (type != "Text" && type != "Name") Fail("Information path '%0%' is not correct", {path});
  auto& entries = it->second;
  // A key occurs once in a dictionary; setting it again replaces the value in its old place.
  auto e = std::find_if(entries.begin(), entries.end(), [&](const InfoEntry& x) { return x.key == key; });
  InfoEntry entry{key, std::string(value), type == "Name"};
  if (e == entries.end()) entries.push_back(std::move(entry));
  else *e = std::move(entry);
}

void Doc::Save(std::string_view file) {
  const std::filesystem::path target = fs::ToHostPath(file);
  // A read-only target or one a writer holds is refused before any page is rendered.
  try {
    fs::CheckReplaceable(target);
  } catch (const Error& e) {
    Fail("PDF file '%0%' could not be written: %1%", {file, e.Description()});
  }
  SaveTo(target.string(), file);
}

// Writes to host, the path on this system, while file, the path as the caller gave it, serves only
// for messages.
void Doc::SaveTo(const std::string& host, std::string_view file) {
  try {
    const QByteArray rendered = RenderDrawnBytes(*d_);
    bool imported = false;
    for (const auto& p : d_->pages) imported = imported || p.source;
    if (!imported && !d_->infoRef && !rendered.isEmpty()) {
      // Nothing for qpdf to add: the rendered file as it is.
      std::ofstream f(host, std::ios::binary | std::ios::trunc);
      f.write(rendered.constData(), rendered.size());
      f.close();
      // Closing flushes the stream, so testing it afterwards also catches a failure of the last
      // write, such as a full disk.
      if (!f) Fail("PDF file '%0%' could not be written", {file});
      return;
    }
    // Stays in scope until the writer is done, because qpdf may read the streams of copied pages
    // from their source only while writing.
    std::shared_ptr<QPDF> drawn = ParsePdf(rendered);
    std::shared_ptr<QPDF> out;
    // When all pages are drawn, the rendered PDF already has them in order and only lacks the
    // information dictionary, so no page needs copying.
    if (drawn && !imported) {
      out = drawn;
    } else {
      out = std::make_shared<QPDF>();
      out->emptyPDF();
      QPDFPageDocumentHelper helper(*out);
      std::vector<QPDFPageObjectHelper> drawnPages;
      if (drawn) drawnPages = QPDFPageDocumentHelper(*drawn).getAllPages();
      size_t nextDrawn = 0;
      // Lists the pages of each source once, however many entries come from it.
      std::map<QPDF*, std::vector<QPDFPageObjectHelper>> sourcePages;
      for (const auto& p : d_->pages) {
        if (!p.source) {
          // Drawn pages are taken in turn: for drawn, imported, drawn the rendered PDF supplies
          // its pages 0 and 1, and the imported one uses its own index.
          helper.addPage(drawnPages.at(nextDrawn++), false);
          continue;
        }
        auto& list = sourcePages[p.source.get()];
        if (list.empty()) list = QPDFPageDocumentHelper(*p.source).getAllPages();
        helper.addPage(list.at(static_cast<size_t>(p.sourceIndex)), false);
      }
    }
    if (d_->infoRef) {
      QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
      for (const auto& e : d_->dicts[d_->infoRef])
        info.replaceKey(
            e.key, e.isName ? QPDFObjectHandle::newName("/" + e.value) : QPDFObjectHandle::newUnicodeString(e.value));
      // The PDF format wants the trailer's Info entry to be a reference, hence the indirect
      // object.
      out->getTrailer().replaceKey("/Info", out->makeIndirectObject(info));
    }
    QPDFWriter w(*out, host.c_str());
    w.setCompressStreams(true);
    w.write();
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    Fail("PDF file '%0%' could not be written: %1%", {file, e.what()});
  }
}

// The file is opened before the old content is dropped, so a failure to open it leaves the
// document as it was. The information dictionary is kept.
void Doc::Read(std::string_view file) {
  const std::string host = fs::ToHostPath(file).string();
  auto q = std::make_shared<QPDF>();
  q->setSuppressWarnings(true);
  try {
    q->processFile(host.c_str());
  } catch (const std::exception& e) {
    Fail("PDF file '%0%' could not be read: %1%", {file, e.what()});
  }
  d_->pages.clear();
  d_->objects.clear();
  const auto count = QPDFPageDocumentHelper(*q).getAllPages().size();
  for (size_t i = 0; i < count; ++i) d_->pages.push_back(PageEntry{d_->NewId(), 1, q, static_cast<int>(i)});
  d_->current = 0;
}

// The other document's drawn pages are rendered at once, so later changes to it do not show here.
// All appended pages count as imported, with new ids and one layer; the other document's
// information is not taken over.
void Doc::Append(Doc& other) {
  try {
    std::shared_ptr<QPDF> drawn = RenderDrawnPages(*other.d_);
    int nextDrawn = 0;
    for (const auto& p : other.d_->pages) {
      if (p.source) d_->pages.push_back(PageEntry{d_->NewId(), 1, p.source, p.sourceIndex});
      else d_->pages.push_back(PageEntry{d_->NewId(), 1, drawn, nextDrawn++});
    }
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    Fail("PDF pages could not be appended: %0%", {e.what()});
  }
}

// Colour, font and Rect stay as set; only the layer goes back to 1, since the deeper layers went
// with their pages.
void Doc::Clear() {
  d_->pages.clear();
  d_->objects.clear();
  d_->current = 0;
  layer_ = 1;
}

std::string PdfDateNow() {
  const QDateTime now = QDateTime::currentDateTime();
  // Minutes east of UTC. An offset of -210 is written as -03'30': the sign is put in front, and
  // hours and minutes come from the absolute value.
  const int offset = now.offsetFromUtc() / 60;
  const int a = std::abs(offset);
  const QString zone = offset == 0 ? QStringLiteral("Z")
                                   : QStringLiteral("%1%2'%3'")
                                         .arg(offset < 0 ? '-' : '+')
                                         .arg(a / 60, 2, 10, QChar('0'))
                                         .arg(a % 60, 2, 10, QChar('0'));
  return ("D:" + now.toString("yyyyMMddHHmmss") + zone).toStdString();
}

}  // namespace qm::pdf
