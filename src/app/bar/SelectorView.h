#pragma once
// The zoom picker's only view: it dims the screen (the recorded region less than the rest), shows
// the box a click or a drag would choose with its level, and a hint with the levels on offer; it
// takes the mouse, the wheel and the keys 1 to 4 and Esc, reports each new level through onLevel
// at once and ends the picking through finish, with a box in its own coordinates or none. Its
// coordinates are Qt's widget coordinates (origin at the top left, y downwards). Over a
// compositor its clear pixels show the live screen; otherwise it is given a still of the screen
// to draw beneath the dimming. Main thread only.
#include <QFont>
#include <QFontMetricsF>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kestrine {

// The picker's arithmetic, apart from any window; rectangles y downwards.
namespace SelectorGeometry {
// A drag this wide or high (either) is an area; anything smaller is a click.
inline constexpr double dragMinimum = 12;

// The rectangle two points span.
QRectF spanned(QPointF a, QPointF b);
// Whether `rect` holds `point`, its left and top edges in, its right and bottom edges out.
bool holds(const QRectF& rect, QPointF point);
// The zoom box a release at `current` after a press at `start` would choose: the dragged area
// (clipped to `region`) fitted when it is an area, else the box of `level` around the press.
QRectF shownBox(QPointF start, QPointF current, const QRectF& region, double level);
// Which of `screens` (frames in global coordinates, the primary screen first) the picker opens
// on for `region`: the one overlapping it most, the earlier one on equal overlaps; none without
// screens.
std::optional<int> chosenScreen(const QRectF& region, const std::vector<QRectF>& screens);
// Whether a region can be picked in at all: finite and not empty.
bool pickable(const QRectF& region);

// A text drawn on a capsule: the text's rectangle for its `size`, centred on `at.x()` with its
// bottom edge at `at.y()`, and the capsule around it (12 points either side, 4 above and below).
QRectF textRect(QPointF at, QSizeF size);
QRectF capsule(QPointF at, QSizeF size);
// Where the level label of `box` sits: centred under the box, its bottom 34 points below the
// box's bottom edge, but never lower than 8 points above the region's bottom edge.
QPointF labelPlace(const QRectF& box, const QRectF& region);
// Where the hint sits: centred on the region, its bottom 52 points below the region's top.
QPointF hintPlace(const QRectF& region);
} // namespace SelectorGeometry

class SelectorView : public QWidget {
    Q_OBJECT
public:
    explicit SelectorView(QWidget* parent = nullptr);

    // The recorded region in the view's coordinates.
    void setRegion(const QRectF& region);
    QRectF region() const { return region_; }
    double level() const { return level_; }
    void setLevel(double level) { level_ = level; }
    // A still of the screen beneath, drawn under the dimming; none over a compositor.
    void setBackdrop(const QPixmap& backdrop);
    bool hasBackdrop() const { return !backdrop_.isNull(); }

    // Told every new level.
    std::function<void(double)> onLevel;
    // Ends the picking with the chosen box (the view's coordinates) or none.
    std::function<void(std::optional<QRectF>)> finish;

    // The hint for `level`: what a click does, then every level with the current one in brackets.
    static QString hint(double level);
    // The box shown now, if any, and the raw drag rectangle when it is outlined.
    std::optional<QRectF> box() const;
    std::optional<QRectF> outlinedDrag() const;
    // What the last change asked to be drawn again: where the old and the new box do not
    // overlap, their outlines and labels, the drag's outline, and the hint when the level
    // changed; empty when nothing was.
    const QRegion& lastUpdate() const { return lastUpdate_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // A level picked by a key or the wheel: nothing when it is the current one.
    void pickLevel(double level);
    // Scroll stepping over the levels on offer, `delta` in the event's own units.
    void scroll(double delta, bool precise);
    // What the view draws over the dimming: the clear box's area, and the lines and label drawn
    // along and under it.
    struct Parts {
        QRegion area;
        QRegion lines;
    };
    Parts drawnParts() const;
    // Asks for the parts drawn before this change and after it to be drawn again.
    void changed();
    void drawLabel(QPainter& painter, const QString& text, QPointF at) const;
    QSizeF textSize(const QString& text) const;

    // The labels' font, semibold at 13 points, and its metrics.
    QFont font_;
    QFontMetricsF metrics_;
    QRectF region_;
    double level_ = 2;
    std::optional<QPointF> start_;
    std::optional<QPointF> current_;
    std::optional<QPointF> pointer_;
    double scrollSum_ = 0;
    QPixmap backdrop_;
    Parts drawn_; // the parts as last drawn
    QRegion lastUpdate_;
};

} // namespace kestrine
