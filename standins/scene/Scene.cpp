/*
 * Draws boxes and polylines into an image under a parallel projection, and holds helpers for
 * extents, colours and JPEG output. Render first has Project turn the camera into picture axes, a
 * scale and a depth range, and every later step maps points through that one Projection. Wireframe
 * boxes are painted as they are met, while solid boxes leave their visible faces in a list that is
 * sorted far to near and painted afterwards. Polylines come last, so they cover solid faces
 * whatever their depth.
 */
#include "standins/scene/Scene.h"

#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qm::scene {
namespace {

constexpr double kMargin = 0.9;         // share of the picture the framed volume fills
constexpr double kAlongZ = 0.999;       // |direction.z| above this: a view along z
constexpr double kOutlineShade = 0.55;  // outlines of solid faces, against their fill
constexpr double kPointRadius = 2.5;    // pixels
constexpr double kMinExtent = 1e-9;
// Has to stay above kPointRadius and half the widest pen, or a shape whose edge still shows at the
// border would be dropped.
constexpr double kCullSlack = 4;        // pixels a pen, a point or smoothing adds around a shape
// How deep the view reaches in front of and behind the framed volume, in diagonals of the volume: as
// a viewer's clipping planes keep a close-up from showing the whole model along its line of sight.
constexpr double kDepthReach = 4;

double Dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point Cross(const Point& a, const Point& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector yields the z axis instead of a division by zero, so a camera without a direction
// still gets a usable view.
Point Unit(const Point& a) {
  const double l = std::sqrt(Dot(a, a));
  return l > 0 ? Point{a.x / l, a.y / l, a.z / l} : Point{0, 0, 1};
}

// Factors up to 1 keep the channels within 0 to 255; only the opacity is clamped here. For
// example, 200 at 0.70 gives 140.
QColor Shaded(const Colour& c, double f, double opacity = 1) {
  return QColor(static_cast<int>(std::lround(c.r * f)), static_cast<int>(std::lround(c.g * f)),
                static_cast<int>(std::lround(c.b * f)),
                static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)));
}

// The axes of the picture plane and the depth axis (away from the eye).
struct Projection {
  Point right, up, forward;
  double scale = 1, cx = 0, cy = 0, w = 0, h = 0;
  double nearest = 0, farthest = 0;  // the depths the view reaches
  // Picture y grows downwards, hence the minus for the up axis; the frame's centre (cx, cy) lands
  // in the middle of the picture.
  QPointF At(const Point& p) const { return {w / 2 + (Dot(p, right) - cx) * scale, h / 2 - (Dot(p, up) - cy) * scale}; }
  double Depth(const Point& p) const { return Dot(p, forward); }
  // True when nothing of the box between the two corners reaches the picture: its projection, widened by
  // what a pen or a point adds, lies beside it.
  bool Outside(const Point& low, const Point& high) const {
    const Point c{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    // Half sizes are taken as absolute values, so the two corners may come in either order.
    const Point e{std::abs(high.x - low.x) / 2, std::abs(high.y - low.y) / 2, std::abs(high.z - low.z) / 2};
    // The half width of an axis-aligned box along any direction is the sum of its half sizes
    // weighted by the absolute components of that direction, which saves projecting eight corners.
    const double hu = std::abs(right.x) * e.x + std::abs(right.y) * e.y + std::abs(right.z) * e.z;
    const double hv = std::abs(up.x) * e.x + std::abs(up.y) * e.y + std::abs(up.z) * e.z;
    const double x = w / 2 + (Dot(c, right) - cx) * scale, y = h / 2 - (Dot(c, up) - cy) * scale;
    const double dx = hu * scale + kCullSlack, dy = hv * scale + kCullSlack;
    if (x + dx < 0 || x - dx > w || y + dy < 0 || y - dy > h) return true;
    const double hd = std::abs(forward.x) * e.x + std::abs(forward.y) * e.y + std::abs(forward.z) * e.z;
    const double d = Dot(c, forward);
    // Rejects only a box wholly outside the depth range; one that straddles a limit is drawn
    // whole, not cut.
    return d + hd < nearest || d - hd > farthest;
  }
};

Projection Project(const Camera& camera, int width, int height) {
  Projection pr;
  pr.forward = Unit(Point{-camera.toEye.x, -camera.toEye.y, -camera.toEye.z});
  // The hint must not be parallel to the view, or the cross product below would vanish. Within
  // about 2.6 degrees of the z axis, y therefore takes over as the upward direction.
  const Point hint = std::abs(pr.forward.z) > kAlongZ ? Point{0, 1, 0} : Point{0, 0, 1};
  pr.right = Unit(Cross(pr.forward, hint));
  pr.up = Cross(pr.right, pr.forward);
  pr.w = width, pr.h = height;
  double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max()};
  double hi[3] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                  std::numeric_limits<double>::lowest()};
  const Point& a = camera.frameLow;
  const Point& b = camera.frameHigh;
  for (int i = 0; i < 8; ++i) {
    // The three bits of i choose low or high for x, y and z, so the loop visits all eight corners
    // of the frame.
    const Point c{i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z};
    const double u = Dot(c, pr.right), v = Dot(c, pr.up), d = Dot(c, pr.forward);
    lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
    lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
    lo[2] = std::min(lo[2], d), hi[2] = std::max(hi[2], d);
  }
  const Point diagonal{b.x - a.x, b.y - a.y, b.z - a.z};
  // A frame of 3 by 4 by 0 has a diagonal of 5, so the view reaches 20 units beyond it on both
  // sides.
  const double reach = kDepthReach * std::max(std::sqrt(Dot(diagonal, diagonal)), kMinExtent);
  pr.nearest = lo[2] - reach, pr.farthest = hi[2] + reach;
  pr.cx = (lo[0] + hi[0]) / 2, pr.cy = (lo[1] + hi[1]) / 2;
  // The minimum keeps a flat frame from dividing by zero; the other direction then decides the
  // scale. A frame seen 10 wide and 0 high in a 200 by 100 picture gets 0.9 * 200 / 10 = 18 pixels
  // per unit.
  const double du = std::max(hi[0] - lo[0], kMinExtent), dv = std::max(hi[1] - lo[1], kMinExtent);
  pr.scale = kMargin * std::min(width / du, height / dv);
  return pr;
}

// One visible side of a solid box, kept until all are known, since painting order depends on depth
// across boxes.
struct Face {
  std::array<Point, 4> corners;
  QColor fill, outline;
  double depth = 0;
};

// The shade of a face by the direction it faces.
double FaceShade(int axis, bool positive) {
  static constexpr double shades[3][2] = {{0.70, 0.85}, {0.90, 0.78}, {0.50, 1.0}};  // x, y, z: -, +
  return shades[axis][positive ? 1 : 0];
}

}  // namespace

// Returns false for a scene without boxes or line points and then leaves both corners untouched,
// so the caller must check the result before using them.
bool Scene::Extent(Point& low, Point& high) const {
  bool any = false;
  auto take = [&](const Point& p) {
    // The first point seeds both corners; the comma keeps both assignments under the condition.
    if (!any) low = high = p, any = true;
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  };
  for (const Box& b : boxes) take(b.low), take(b.high);
  for (const Polyline& l : lines)
    for (const Point& p : l.points) take(p);
  return any;
}

// Red sits in the lowest byte and the top byte is ignored: 0x00FF8000 gives red 0, green 128, blue
// 255.
Colour FromOle(int32_t ole) {
  const auto v = static_cast<uint32_t>(ole);
  return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
          static_cast<uint8_t>((v >> 16) & 0xFF)};
}

Colour ElementColour(int n) {
  static constexpr Colour base[8] = {{255, 255, 255}, {0, 0, 255},   {0, 255, 0},   {255, 0, 0},
                                     {255, 255, 0},   {255, 0, 255}, {0, 255, 255}, {128, 128, 128}};
  if (n >= 0 && n < 8) return base[n];
  // Numbers outside the table step round the hue circle by 47 degrees: 8 gives 376 % 360 = 16, 9
  // gives 63. Negative numbers always come here, so -8 shares the colour of 8.
  const QColor c = QColor::fromHsv((std::abs(n) * 47) % 360, 200, 220);
  return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())};
}

QImage Render(const Scene& scene, const Camera& camera, int width, int height, Colour background) {
  // At least one pixel each way, so that the painter has an image to work on; the projection below
  // uses these corrected sizes.
  QImage picture(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  picture.fill(QColor(background.r, background.g, background.b));
  const Projection pr = Project(camera, picture.width(), picture.height());
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing, true);

  std::vector<Face> faces;
  // Only what the view shows is drawn: a large model seen close up costs what lies in the picture.
  for (const Box& b : scene.boxes) {
    const Point& l = b.low;
    const Point& h = b.high;
    if (pr.Outside(l, h)) continue;
    if (!b.solid) {
      const Point c[8] = {{l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, h.y, l.z}, {l.x, h.y, l.z},
                          {l.x, l.y, h.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z}};
      static constexpr int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                           {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
      p.setPen(QPen(Shaded(b.colour, 1, b.opacity), 1.0));
      for (const auto& e : edges) p.drawLine(pr.At(c[e[0]]), pr.At(c[e[1]]));
      continue;
    }
    for (int axis = 0; axis < 3; ++axis)
      for (bool positive : {false, true}) {
        Point normal{};
        (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = positive ? 1 : -1;
        // Edge-on faces go too, which leaves at most three faces per box. The choice relies on low
        // not exceeding high, as the positive side is taken from the high corner.
        if (Dot(normal, pr.forward) >= 0) continue;  // faces away from the eye
        const double at = positive ? (axis == 0   ? h.x
                                      : axis == 1 ? h.y
                                                  : h.z)
                                   : (axis == 0   ? l.x
                                      : axis == 1 ? l.y
                                                  : l.z);
        Face f;
        for (int k = 0; k < 4; ++k) {
          // The pairs (s, t) run (0,0), (1,0), (1,1), (0,1), going round the rectangle so that the
          // polygon does not cross itself; corners 0 and 2 are opposite, which the centre below
          // needs.
          const double s = (k == 1 || k == 2) ? 1 : 0, t = (k >= 2) ? 1 : 0;
          const double a0 = axis == 0 ? l.y + s * (h.y - l.y) : l.x + s * (h.x - l.x);
          const double a1 = axis == 2 ? l.y + t * (h.y - l.y) : l.z + t * (h.z - l.z);
          f.corners[static_cast<size_t>(k)] = axis == 0   ? Point{at, a0, a1}
                                              : axis == 1 ? Point{a0, at, a1}
                                                          : Point{a0, a1, at};
        }
        const double shade = FaceShade(axis, positive);
        f.fill = Shaded(b.colour, shade, b.opacity);
        f.outline = Shaded(b.colour, shade * kOutlineShade, b.opacity);
        const Point centre{(f.corners[0].x + f.corners[2].x) / 2, (f.corners[0].y + f.corners[2].y) / 2,
                           (f.corners[0].z + f.corners[2].z) / 2};
        f.depth = pr.Depth(centre);
        faces.push_back(f);
      }
  }
  // Farthest first, so nearer faces cover or blend over those behind them. Being stable, the sort
  // leaves faces of equal depth in scene order.
  std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.depth > b.depth; });
  for (const Face& f : faces) {
    QPolygonF poly;
    for (const Point& c : f.corners) poly << pr.At(c);
    p.setPen(QPen(f.outline, 1.0));
    p.setBrush(f.fill);
    p.drawPolygon(poly);
  }
  for (const Polyline& l : scene.lines) {
    if (l.points.empty()) continue;
    Point low = l.points.front(), high = low;
    for (const Point& q : l.points) {
      low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
      high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
    }
    if (pr.Outside(low, high)) continue;
    const QColor c(l.colour.r, l.colour.g, l.colour.b);
    // A single point has no segment to stroke, so it is shown as a filled disc.
    if (l.points.size() == 1) {
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(pr.At(l.points.front()), kPointRadius, kPointRadius);
      continue;
    }
    p.setPen(QPen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    QPolygonF poly;
    for (const Point& pt : l.points) poly << pr.At(pt);
    p.drawPolyline(poly);
  }
  // Painting must end before the return, because local objects are destroyed only after the
  // returned image has been made.
  p.end();
  return picture;
}

// The path is taken as UTF-8. On failure the writer's message goes to error, which may be null; on
// success error is left as it was.
bool WriteJpeg(const QImage& picture, const std::string& hostPath, int quality, std::string* error) {
  QImageWriter writer(QString::fromStdString(hostPath), "jpeg");
  writer.setQuality(std::clamp(quality, 0, 100));
  if (writer.write(picture)) return true;
  if (error) *error = writer.errorString().toStdString();
  return false;
}

}  // namespace qm::scene
