// qmseedtemplate FILE: writes the default company template of the Excel reports, a title block
// above the rows the report puts below it.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <ctime>

#include "platform/runtime/Error.h"
#include "platform/workbook/Workbook.h"

namespace {

using qm::workbook::Cell;
using qm::workbook::Sheet;
using qm::workbook::Style;

// A framed box that says where the company's logo goes, as PNG.
std::string LogoPlaceholder() {
  QImage image(240, 80, QImage::Format_RGB32);
  image.fill(QColor(0xF2, 0xF2, 0xF2));
  QPainter p(&image);
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2, Qt::DashLine));
  // drawRect reaches x plus width: in the 240 pixel wide image the rectangle runs from 1 to 238,
  // so the 2 pixel pen stays inside the picture on every side.
  p.drawRect(image.rect().adjusted(1, 1, -2, -2));
  QFont font;
  font.setPixelSize(22);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(0x60, 0x60, 0x60));
  p.drawText(image.rect(), Qt::AlignCenter, "Company logo");
  // Painting has to be finished before the image is encoded below.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Today as the format's day number (days since 30 December 1899).
double Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The local calendar day is set to noon and then read as if it were UTC, so the zone's offset
  // cannot shift the date. For 2 January 1970 noon is 129600 seconds; the whole-number division by
  // 86400 gives 1, and 25569, the day number of 1 January 1970, makes it 25570.
  local.tm_hour = 12, local.tm_min = local.tm_sec = 0;
  const std::time_t noon = timegm(&local);
  return static_cast<double>(noon / 86400 + 25569);
}

// Rows and columns count from 0 here: row 8 of the code is row 9 of the sheet. The styles are
// registered in the same book that is returned, because a cell keeps only an index into that
// book's styles.
qm::workbook::Workbook Template() {
  qm::workbook::Workbook book;
  auto sheet = std::make_shared<Sheet>("Report");
  Style title;
  title.bold = true;
  title.fontSize = 18;
  title.fontColor = 0x1F3864;
  Style subtitle;
  subtitle.italic = true;
  subtitle.fontColor = 0x595959;
  Style label;
  label.bold = true;
  Style placeholder;
  placeholder.fontColor = 0x808080;
  // Copied after the grey is set, so the date looks like the other placeholders and adds only its
  // format and alignment.
  Style date = placeholder;
  date.numberFormat = "d mmm yyyy";
  date.horizontal = qm::workbook::HorizontalAlign::kLeft;
  // The band the report's rows start below.
  Style band;
  band.bold = true;
  band.fontColor = 0xFFFFFF;
  band.fill = 0x1F3864;
  band.bottom = {2, 0x1F3864};

  sheet->Put(0, 3, {std::string("Clash report"), book.StyleIndex(title)});
  sheet->Put(1, 3, {std::string("<Company name>"), book.StyleIndex(subtitle)});
  sheet->Put(4, 0, {std::string("Project:"), book.StyleIndex(label)});
  sheet->Put(4, 1, {std::string("<Project number and name>"), book.StyleIndex(placeholder)});
  sheet->Put(5, 0, {std::string("Date:"), book.StyleIndex(label)});
  // The cell holds today's number as its stored value and TODAY() as its formula, so a spreadsheet
  // that recalculates shows the current day.
  sheet->Put(5, 1, {Today(), book.StyleIndex(date), "TODAY()"});
  sheet->Put(6, 0, {std::string("Checked by:"), book.StyleIndex(label)});
  sheet->Put(6, 1, {std::string("<Name>"), book.StyleIndex(placeholder)});
  const uint32_t b = book.StyleIndex(band);
  sheet->Put(8, 0, {std::string("Clashes"), b});
  // The cells of columns B to J have no value and exist only to carry the band's style across all
  // ten columns.
  for (int32_t c = 1; c < 10; ++c) sheet->Put(8, c, {std::monostate(), b});
  sheet->rowHeights = {{0, 30}, {1, 18}, {2, 18}, {8, 20}};
  for (int32_t c = 0; c < 10; ++c) sheet->columnWidths[c] = c == 0 ? 14 : 16;

  sheet->pictures.push_back({LogoPlaceholder(), "png", 0, 0, 4, 4, 180, 60, "Company logo", 2});

  auto& page = sheet->page;
  page.landscape = true;
  page.paperSize = 9;  // A4
  page.fitToPage = true;
  page.fitWidth = 1;
  // Zero sets no limit on the height: the report is shrunk to one page in width and takes as many
  // pages downwards as it needs.
  page.fitHeight = 0;
  page.marginLeft = page.marginRight = 0.5;
  // In these codes &L and &R start the left and right part, &D is the date, &F the file name, &P
  // the page and &N the page count.
  page.header = "&R&D";
  page.footer = "&L&F&RPage &P of &N";
  // The report's column headings land in row 10 and head every printed page.
  sheet->printTitleRows = std::make_pair(9, 9);
  book.sheets = {sheet};
  return book;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qmseedtemplate FILE\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  // A workbook that cannot be written ends with 1 and its message; a wrong call has already ended
  // with 2.
  try {
    qm::workbook::WriteWorkbook(Template(), argv[1]);
  } catch (const qm::Error& e) {
    std::fprintf(stderr, "qmseedtemplate: %s\n", e.Description().c_str());
    return 1;
  }
  return 0;
}
