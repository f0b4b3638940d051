#include "platform/ui/ViewerPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace qm::ui {
namespace {

constexpr double kDesign = 32.0;  // drawn on a 32 x 32 grid, scaled to the side asked for

// A design tool: a blue tile with a white drafting line over a grid and a pen point.
void DrawMicroStation(QPainter& p) {
  p.setPen(QPen(QColor(20, 50, 110), 1.5));
  p.setBrush(QColor(40, 100, 190));
  p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
  p.setPen(QPen(QColor(140, 180, 235), 1));
  for (double v = 9; v < 28; v += 7) {
    p.drawLine(QPointF(5, v), QPointF(27, v));
    p.drawLine(QPointF(v, 5), QPointF(v, 27));
  }
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({{7, 24}, {7, 9}, {16, 18}, {25, 9}, {25, 24}}));
}

// A model review: a shaded cube seen from above with an eye in front.
void DrawReview(QPainter& p) {
  p.setPen(QPen(QColor(60, 60, 60), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QPointF top(16, 3), left(4, 9), right(28, 9), centre(16, 15), leftLow(4, 22), rightLow(28, 22),
      bottom(16, 28);
  p.setBrush(QColor(250, 190, 60));
  p.drawPolygon(QPolygonF({top, right, centre, left}));
  p.setBrush(QColor(225, 140, 30));
  p.drawPolygon(QPolygonF({left, centre, bottom, leftLow}));
  p.setBrush(QColor(180, 100, 20));
  p.drawPolygon(QPolygonF({centre, right, rightLow, bottom}));
  QPainterPath eye;
  eye.moveTo(6, 21);
  eye.quadTo(16, 12, 26, 21);
  eye.quadTo(16, 30, 6, 21);
  p.setPen(QPen(QColor(20, 20, 20), 1.4));
  p.setBrush(Qt::white);
  p.drawPath(eye);
  p.setBrush(QColor(30, 110, 60));
  p.drawEllipse(QPointF(16, 21), 3.6, 3.6);
  p.setBrush(Qt::black);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(16, 21), 1.6, 1.6);
}

}  // namespace

QPixmap ViewerPicture(ViewerPictureKind kind, int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(side / kDesign, side / kDesign);
  if (kind == ViewerPictureKind::MicroStation) DrawMicroStation(p);
  else DrawReview(p);
  return pixmap;
}

QIcon ViewerIcon(ViewerPictureKind kind) {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64}) icon.addPixmap(ViewerPicture(kind, side));
  return icon;
}

}  // namespace qm::ui
