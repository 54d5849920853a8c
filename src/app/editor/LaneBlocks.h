#pragma once
// The blocks of the timeline's lanes: the general block (cuts, speed parts, blurs, hidden-pointer
// stretches), the zoom block, and the diagonal stripes over blocks that take something out. Only
// drawings and their geometry; the lane's mouse layer does all the pointer work.
#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace kestrine {

struct ZoomSegment;

namespace LaneBlock {

inline constexpr double height = 30;
inline constexpr double top = 2;
inline constexpr double minimumWidth = 10;
inline constexpr double radius = 6;
inline constexpr double labelWidth = 44;     // a label shows only on a wider block
inline constexpr double zoomLevelWidth = 26; // a zoom block's level, on a wider block
inline constexpr double zoomSymbolWidth = 54;

// Where a block from `start` to `end` stands in a lane `laneWidth` wide, relative to the lane's
// top-left corner; at least 10 points wide, 30 high, 2 below the lane's top. A length of 0 or
// less counts as 1 ms.
QRectF geometry(double start, double end, double duration, double laneWidth);
bool showsLabel(double width);

struct Look {
    QRectF rect;
    QColor tint;
    bool selected = false;
    QString label;
    QString icon;
    bool striped = false;
    bool labelBold = true;
    QString trailingIcon; // the zoom block's symbol after its level
};
void paint(QPainter& painter, const Look& look);

// The zoom block's look: purple, its level as label, its symbol when wide enough.
Look zoomLook(const ZoomSegment& zoom, double duration, double laneWidth, bool selected);

} // namespace LaneBlock

namespace Stripes {
// The x where each stripe meets the bottom edge of a rectangle `width` × `height`.
std::vector<double> starts(double width, double height);
// The stripes inside the rectangle: lines rising 45° to the right, 8 points apart.
QPainterPath path(const QRectF& rect);
} // namespace Stripes

} // namespace kestrine
