#pragma once
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

// The pictures of the viewer stand-ins (`spr` and `ustation`): a parallel projection of a scene of
// boxes, lines and points along a view direction. Screen up is +z, except in views along z, where
// it is north (+y). Solid boxes are filled faces drawn back to front with one flat shade per face
// direction and a darker outline (translucent boxes blend with what lies behind); wireframe boxes are their twelve
// edges; lines and points come on top. The picture is framed on a volume: its eight corners, projected, fill the
// picture less a margin, and the view reaches four diagonals of the volume in front of and behind it (clipping
// planes: a close-up does not show the whole model along its line of sight). Only what falls into the picture
// and that depth is drawn. No perspective, lighting, hidden lines, textures or text.
namespace qm::scene {

struct Point {
  double x = 0, y = 0, z = 0;
};

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};

struct Box {
  Point low, high;
  Colour colour;
  bool solid = true;
  double opacity = 1;  // 0 invisible to 1 opaque
};

// A line through two or more points, or a point (one point).
struct Polyline {
  std::vector<Point> points;
  Colour colour;
};

struct Scene {
  std::vector<Box> boxes;
  std::vector<Polyline> lines;
  bool Empty() const { return boxes.empty() && lines.empty(); }
  // The volume around everything in the scene; false when it is empty.
  bool Extent(Point& low, Point& high) const;
};

struct Camera {
  Point toEye{1, -1, 1};      // from the looked-at point towards the eye
  Point frameLow, frameHigh;  // the volume the picture is framed on
};

// A colour from an OLE colour (red in the low byte).
Colour FromOle(int32_t ole);
// The stand-ins' colour table for element colour numbers 0-255: 0 white, 1 blue, 2 green, 3 red,
// 4 yellow, 5 magenta, 6 cyan, 7 grey, and further hues above.
Colour ElementColour(int colourNumber);

// What a view shows at one moment, with the owner's count of changes at that moment.
struct Frame {
  Scene scene;
  Camera camera;
  Colour background;
  uint64_t version = 0;
};

// The picture; only what falls into it is drawn, so a large scene seen close up draws fast.
QImage Render(const Scene& scene, const Camera& camera, int width, int height, Colour background);

// Writes the picture as a JPEG file (host path) through Qt's image writer; false with the reason in
// `error` when it cannot be written.
bool WriteJpeg(const QImage& picture, const std::string& hostPath, int quality, std::string* error = nullptr);

}  // namespace qm::scene
