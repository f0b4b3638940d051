/*
 * Draws the toolbar icons as vector shapes, so no image files are needed. ToolbarPicture prepares
 * a transparent pixmap and a scaled painter per size, Draw picks the shapes by number, and Check
 * and Sheet supply parts that several pictures share. The helpers leave their pen and brush set on
 * the painter, so code that draws afterwards must choose its own. QPixmap needs a running
 * QGuiApplication.
 */
#include "workspace/ToolbarPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qm {
namespace {

// Every picture is drawn on a 24 x 24 grid and scaled to the size asked.
constexpr double kGrid = 24.0;

const QColor kOutline(60, 60, 60);

// The tick is one path rather than two lines, so the round join applies at its corner (9.5, 18.5).
void Check(QPainter& p, const QColor& colour) {
  QPainterPath path;
  path.moveTo(4, 13);
  path.lineTo(9.5, 18.5);
  path.lineTo(20, 6);
  p.setPen(QPen(colour, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// The cut from (15, 2.5) to (19.5, 7) is the folded corner; the two lines drawn last complete the
// flap.
void Sheet(QPainter& p) {
  QPainterPath path;
  path.moveTo(5, 2.5);
  path.lineTo(15, 2.5);
  path.lineTo(19.5, 7);
  path.lineTo(19.5, 21.5);
  path.lineTo(5, 21.5);
  path.closeSubpath();
  p.setPen(QPen(kOutline, 1.2));
  p.setBrush(QColor(252, 252, 246));
  p.drawPath(path);
  p.drawLine(QPointF(15, 2.5), QPointF(15, 7));
  p.drawLine(QPointF(15, 7), QPointF(19.5, 7));
}

void Draw(QPainter& p, int picture) {
  switch (picture) {
    case 1:  // approve as a real clash
      Check(p, QColor(40, 150, 60));
      break;
    case 2: {  // approve as a false clash: the clash box struck through, then the check
      p.setPen(QPen(QColor(150, 150, 150), 1.6, Qt::DashLine));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(3, 3, 11, 11));
      Check(p, QColor(215, 140, 0));
      break;
    }
    case 3:  // unapprove
      p.setPen(QPen(QColor(200, 40, 40), 3.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5.5, 5.5), QPointF(18.5, 18.5));
      p.drawLine(QPointF(18.5, 5.5), QPointF(5.5, 18.5));
      break;
    case 4: {  // description: a sheet with lines and a pencil
      Sheet(p);
      p.setPen(QPen(QColor(90, 110, 150), 1.4));
      for (double y : {10.0, 13.5, 17.0}) p.drawLine(QPointF(7.5, y), QPointF(14.5, y));
      // The flat cap ends the pencil body at (13, 19.5), where the thinner dark tip takes over.
      p.setPen(QPen(QColor(230, 150, 30), 3.2, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(21.5, 9), QPointF(13, 19.5));
      p.setPen(QPen(kOutline, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(13, 19.5), QPointF(11.8, 21));
      break;
    }
    case 5: {  // approval filter: a funnel with a check
      QPainterPath funnel;
      funnel.moveTo(2.5, 3.5);
      funnel.lineTo(19.5, 3.5);
      funnel.lineTo(13, 11.5);
      funnel.lineTo(13, 19.5);
      funnel.lineTo(9, 17);
      funnel.lineTo(9, 11.5);
      funnel.closeSubpath();
      p.setPen(QPen(QColor(20, 70, 140), 1.2));
      p.setBrush(QColor(60, 120, 200));
      p.drawPath(funnel);
      QPainterPath check;
      check.moveTo(14.5, 17);
      check.lineTo(17, 19.5);
      check.lineTo(22, 13.5);
      p.setPen(QPen(QColor(40, 150, 60), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // The brush still holds the funnel's blue; Qt would fill the open tick as if it were closed.
      p.setBrush(Qt::NoBrush);
      p.drawPath(check);
      break;
    }
    case 6:  // show the clash: a magnifier
      // The handle goes first, because the lens has to cover its round inner end: it starts about
      // 7.1 from the centre (9.5, 9.5), while the lens with half its pen reaches 7.6.
      p.setPen(QPen(QColor(90, 60, 30), 3.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
      p.setPen(QPen(kOutline, 2.2));
      p.setBrush(QColor(170, 215, 245));
      p.drawEllipse(QPointF(9.5, 9.5), 6.5, 6.5);
      p.setPen(QPen(QColor(200, 40, 40), 1.6));
      p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
      p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
      break;
    case 7: {  // report: a sheet with a bar chart
      Sheet(p);
      p.setPen(Qt::NoPen);
      const QColor bars[] = {QColor(60, 120, 200), QColor(40, 150, 60), QColor(215, 140, 0)};
      const double heights[] = {5, 9, 7};
      // The bars share the base line y = 19.5 and stand 3.8 apart with a width of 3. The second
      // one, height 9, starts at x = 10.8 and y = 10.5.
      for (int i = 0; i < 3; ++i) {
        p.setBrush(bars[i]);
        p.drawRect(QRectF(7 + i * 3.8, 19.5 - heights[i], 3, heights[i]));
      }
      break;
    }
    case 8: {  // save: a diskette
      p.setPen(QPen(QColor(20, 50, 100), 1.2));
      p.setBrush(QColor(50, 100, 180));
      QPainterPath body;
      body.moveTo(3, 3);
      body.lineTo(18, 3);
      body.lineTo(21, 6);
      body.lineTo(21, 21);
      body.lineTo(3, 21);
      body.closeSubpath();
      p.drawPath(body);
      // The order matters from here, as later rectangles cover earlier ones: label, shutter, then
      // the slot inside the shutter.
      p.setBrush(QColor(250, 250, 250));
      p.drawRect(QRectF(6, 12.5, 12, 8.5));
      p.setBrush(QColor(200, 205, 215));
      p.drawRect(QRectF(7, 3, 9, 6));
      p.setBrush(QColor(20, 50, 100));
      p.drawRect(QRectF(12.5, 4, 2, 4));
      break;
    }
    default: break;
  }
}

}  // namespace

QIcon ToolbarPicture(int picture) {
  if (picture < 1 || picture > 8) return {};
  QIcon icon;
  for (int size : {16, 20, 24, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // For size 16 the factor is 16 / 24, so the grid point (12, 12) lands on pixel 8.
    p.scale(size / kGrid, size / kGrid);
    Draw(p, picture);
    // Ends the painting first, so the icon gets the finished picture.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace qm
