/*
 * Paints the toolbar icons with QPainter instead of loading image files. ClashToolBarPicture
 * checks the image number, prepares a transparent pixmap and hands its painter to Draw, which
 * picks the shapes for that number. The small shape functions set the pen and brush they depend on
 * themselves, because painter settings carry over from one shape to the next. Coordinates are
 * pixels in a square of kSize, with y growing downwards.
 */
#include "viewer/ClashToolBarPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace qm {
namespace {

constexpr int kSize = 20;

void Check(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({{3, 10}, {8, 15}, {17, 4}}));
}

void Cross(QPainter& p, const QColor& c, QRectF r) {
  p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
}

// A solid triangle pointing left (dir -1) or right (dir 1) with its tip at x.
void Triangle(QPainter& p, double x, int dir) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 128));
  // The base lies 7 pixels behind the tip: x 6 with dir -1 puts it at 13, x 14 with dir 1 puts it
  // at 7.
  p.drawPolygon(QPolygonF({{x, 10}, {x - dir * 7.0, 4}, {x - dir * 7.0, 16}}));
}

void Bar(QPainter& p, double x) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 128));
  p.drawRect(QRectF(x, 4, 2.5, 12));
}

void Magnifier(QPainter& p, bool plus) {
  p.setBrush(QColor(230, 240, 255));
  p.setPen(QPen(Qt::black, 1.6));
  p.drawEllipse(QRectF(2, 2, 11, 11));
  // The handle is drawn after the lens and changes the pen, so black has to be set again for the
  // sign.
  p.setPen(QPen(QColor(90, 60, 20), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12, 12), QPointF(17.5, 17.5));
  p.setPen(QPen(Qt::black, 1.6));
  p.drawLine(QPointF(5, 7.5), QPointF(10, 7.5));
  if (plus) p.drawLine(QPointF(7.5, 5), QPointF(7.5, 10));
}

// Image numbers are not button indexes: "first" is image 5 here but button 6 (kButtonFirst).
void Draw(QPainter& p, int image) {
  switch (image) {
    case 1: Check(p, QColor(0, 150, 0)); break;                        // approve real
    case 2: Check(p, QColor(0, 90, 200)); break;                       // approve false
    case 3: Cross(p, QColor(200, 0, 0), QRectF(4, 4, 12, 12)); break;  // unapprove
    case 4: {                                                          // description: a sheet with lines
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.5, 2.5, 11, 15));
      // Gives lines at 6.5, 9.5 and 12.5; the half pixel centres a pen of width 1 on a pixel row,
      // which keeps the line sharp under antialiasing.
      for (int y = 6; y <= 14; y += 3) p.drawLine(QPointF(7, y + 0.5), QPointF(13, y + 0.5));
      break;
    }
    // The bar covers 3 to 5.5, just left of the first tip at 6; image 8 mirrors this with its bar
    // from 14.5.
    case 5:
      Bar(p, 3);
      Triangle(p, 6, -1);
      Triangle(p, 11, -1);
      break;                            // first
    case 6: Triangle(p, 6, -1); break;  // previous
    case 7: Triangle(p, 14, 1); break;  // next
    case 8:
      Triangle(p, 9, 1);
      Triangle(p, 14, 1);
      Bar(p, 14.5);
      break;   // last
    case 9: {  // go to the typed clash
      p.setPen(QPen(QColor(0, 120, 0), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(QPointF(3, 10), QPointF(16, 10));
      p.drawPolyline(QPolygonF({{11, 5}, {16, 10}, {11, 15}}));
      break;
    }
    case 10: {  // refresh: an arc with its arrow head
      p.setPen(QPen(QColor(0, 110, 0), 2.2, Qt::SolidLine, Qt::RoundCap));
      // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
      // starts at 60 degrees and spans 280, leaving a gap at the right; the arrow head sits at its
      // start.
      p.drawArc(QRectF(4, 4, 12, 12), 60 * 16, 280 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 110, 0));
      p.drawPolygon(QPolygonF({{12, 1.5}, {17, 5}, {11.5, 7.5}}));
      break;
    }
    case 11: Magnifier(p, true); break;
    case 12: Magnifier(p, false); break;
    case 13: {  // view control: a box in a view
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(255, 230, 90));
      // The three faces share the corner (10, 10), so a change to one has to be carried over to
      // the others.
      p.drawPolygon(QPolygonF({{4, 7}, {10, 4}, {16, 7}, {10, 10}}));
      p.setBrush(QColor(200, 200, 200));
      p.drawPolygon(QPolygonF({{4, 7}, {10, 10}, {10, 17}, {4, 14}}));
      p.setBrush(QColor(150, 150, 150));
      p.drawPolygon(QPolygonF({{10, 10}, {16, 7}, {16, 14}, {10, 17}}));
      break;
    }
    case 14: {  // report: a sheet with a table
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(3.5, 2.5, 13, 15));
      p.setBrush(QColor(180, 0, 0));
      p.drawRect(QRectF(3.5, 2.5, 13, 3));
      for (int y = 8; y <= 14; y += 3) p.drawLine(QPointF(6, y + 0.5), QPointF(14, y + 0.5));
      break;
    }
    // Image 15 passes the range check and ends here, giving a fully transparent picture rather
    // than a null icon.
    default: break;
  }
}

}  // namespace

QIcon ClashToolBarPicture(int image) {
  if (image < 1 || image > kClashToolBarImageCount) return {};
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  Draw(p, image);
  // Painting has to end before the pixmap is copied into the icon.
  p.end();
  return QIcon(pixmap);
}

}  // namespace qm
