#pragma once
// The pointer work of one timeline lane: what a press grabs (a trim end, a block's edge, its body
// or empty space), moving and resizing blocks with snapping, dragging the trim ends, seeking,
// the pointer shapes and the pinch that zooms the timeline. A lane describes itself with a
// LaneMouse (its blocks as time ranges, the movie's length, the callbacks it maps onto the
// model); LaneMouseView is the transparent widget over the lane that does the work. The
// hit test and the drag maths are plain functions of x and the width.
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kestrine {

struct LaneMouse {
    struct Item {
        QUuid id;
        double start = 0;
        double end = 0;
        friend bool operator==(const Item&, const Item&) = default;
    };

    // What a press holds.
    struct Grab {
        enum class Kind { move, resize, trimStart, trimEnd, seek };
        Kind kind = Kind::seek;
        QUuid id;
        double offset = 0; // move: the time under the press minus the block's start
        double length = 0; // move: the block's length
        bool isStart = false; // resize: the start edge
        double other = 0;     // resize: the opposite edge, which stays put

        static Grab move(QUuid id, double offset, double length) { return { Kind::move, id, offset, length, false, 0 }; }
        static Grab resize(QUuid id, bool isStart, double other) { return { Kind::resize, id, 0, 0, isStart, other }; }
        static Grab of(Kind kind) { return { kind, {}, 0, 0, false, 0 }; }
        friend bool operator==(const Grab&, const Grab&) = default;
    };

    std::vector<Item> items; // in hit-testing order
    double duration = 0;
    std::optional<std::pair<double, double>> trim;
    double minimumLength = 0;
    std::function<void(const QUuid&)> select;
    std::function<void(double)> seek;
    std::function<void(const QUuid&, double, double)> change;
    std::function<void(std::optional<double>, std::optional<double>)> changeTrim;
    std::function<std::vector<double>(const std::optional<QUuid>&)> snapPoints;
    std::function<void(double)> zoomBy;

    static constexpr double edgeSlop = 6;  // points either side of a block's edge
    static constexpr double trimSlop = 8;  // points either side of a trim end
    static constexpr double snapSlop = 8;  // points, as seconds at the current width

    // x of a time in a lane `width` wide; 0 without a length.
    static double position(double t, double duration, double width);
    // The time under x, the pointer held to the lane; 0 without a width.
    static double time(double x, double duration, double width);
    // 8 points in seconds; 0 without a width.
    static double tolerance(double duration, double width);

    // What a press at x grabs in a lane `width` wide.
    Grab target(double x, double width) const;
    // The snap times a press that grabbed `grab` keeps for its drag.
    std::vector<double> snapsFor(const Grab& grab) const;
    // One drag event at x with the press's grab and snap times: calls the callback it means.
    void drag(const Grab& grab, double x, double width, const std::vector<double>& snaps) const;
};

class LaneMouseView : public QWidget {
    Q_OBJECT
public:
    explicit LaneMouseView(QWidget* parent = nullptr);

    // The lane's description, replaced on every rebuild; a drag in progress goes on with it.
    void setConfig(LaneMouse config);
    const std::optional<LaneMouse>& config() const { return config_; }
    // The help text at x (a block's, a trim handle's), for tooltips; empty for none.
    void setHelp(std::function<QString(double x)> help) { help_ = std::move(help); }
    const std::optional<LaneMouse::Grab>& grab() const { return grab_; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Ctrl and the wheel: the zoom of a pinch, ×1.1 a notch; a plain wheel goes on to the
    // scroll area.
    void wheelEvent(QWheelEvent* event) override;

private:
    void hover(double x);

    std::optional<LaneMouse> config_;
    std::optional<LaneMouse::Grab> grab_;
    std::vector<double> snaps_;
    std::function<QString(double)> help_;
};

} // namespace kestrine
