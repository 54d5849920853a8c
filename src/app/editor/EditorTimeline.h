#pragma once
// The timeline of the editor window: a label column with the playhead time and the lane names,
// and beside it a horizontally scrolling stack of a ruler and the lanes (clip, sound, speed,
// zoom, blur and, where the editor draws the pointer, the pointer lane). The lanes are as wide as
// the visible area times the model's timeline scale. Each lane is one painted widget with a
// LaneMouseView over it; the playhead's moves repaint only the readout and the playhead strips.
#include "app/editor/LaneMouse.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <vector>

namespace kestrine {

class EditorModel;
class TimelineLane;
class TimelineRuler;
class TimelineLabels;

class EditorTimeline : public QWidget {
    Q_OBJECT
public:
    enum class Lane { clip, sound, speed, zoom, blur, cursor };
    struct Row {
        Lane lane;
        QString name;
        QString symbol;
        QColor color;
        double height;
    };

    static constexpr double labelWidth = 64;
    static constexpr double rulerHeight = 22;
    static constexpr double gap = 5;
    static constexpr double insetH = 12;
    static constexpr double insetV = 10;

    explicit EditorTimeline(EditorModel& model, QWidget* parent = nullptr);

    // The lanes shown, in order; the pointer lane only while the editor draws the pointer.
    static std::vector<Row> rows(bool drawsCursor);
    // Ruler, lanes and gaps.
    static double totalHeight(bool drawsCursor);
    // x of time t in a lane `width` wide; 0 without a length.
    static double x(double t, double width, double duration);
    // The ruler's tick spacing in seconds; 0 without a length or width.
    static double tickStep(double duration, double width);
    // Clears the selected clip part and the five selected ids, in that order.
    static void clearSelection(EditorModel& model);
    // The playhead line of a lane: 2 points wide, centred on x.
    static QRectF playhead(double x, double height) { return { x - 1, 0, 2, height }; }

    // The lane widgets and the ruler (for tests and pictures).
    TimelineLane* lane(Lane lane) const;
    TimelineRuler* ruler() const { return ruler_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The lanes' width (the visible width times the scale).
    double laneWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void scaleChanged();
    void rebuildLanes();
    void playheadMoved();

    EditorModel& model_;
    QScrollArea* scroll_;
    QWidget* content_;
    TimelineRuler* ruler_;
    TimelineLabels* labels_;
    std::vector<TimelineLane*> lanes_;
    double shownTime_ = 0;
};

// The time ruler: ticks, labels and its own playhead; a press or drag seeks.
class TimelineRuler : public QWidget {
    Q_OBJECT
public:
    TimelineRuler(EditorModel& model, QWidget* parent = nullptr);
    void playheadMoved(double from, double to);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void seekTo(double x);
    EditorModel& model_;
};

// One lane: its drawing over the lane's rectangle (blocks may hang below it) and its mouse layer.
class TimelineLane : public QWidget {
    Q_OBJECT
public:
    TimelineLane(EditorModel& model, EditorTimeline::Lane lane, double height, QWidget* parent = nullptr);
    EditorTimeline::Lane lane() const { return lane_; }
    // The lane's own height; the widget is taller by what its blocks hang below.
    double laneHeight() const { return height_; }
    LaneMouseView* mouse() const { return mouse_; }
    // Builds the mouse layer's description anew and repaints.
    void rebuild();
    void playheadMoved(double from, double to);

    // The film strip's tile width for n frames in a lane `width` wide.
    static double tileWidth(double width, int count);
    // The sound lane's text over an empty waveform: "No sound" for a movie without sound, a
    // reading text while the waveform is still being read; none over bars.
    static QString soundText(const EditorModel& model);
    // The waveform's bars in a lane `width` × `height`: one per 2 points, each showing the
    // loudest level under its column.
    static std::vector<QRectF> waveformBars(const std::vector<float>& levels, double width, double height,
                                            double from = 0, double to = -1);
    // The empty-lane hint of a part lane.
    static QString hint(EditorTimeline::Lane lane);
    // The help text of a block.
    static QString blockHelp(EditorTimeline::Lane lane, const QString& label, double start, double end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    LaneMouse clipMouse();
    LaneMouse soundMouse();
    LaneMouse partMouse();
    QString helpAt(double x) const;
    void paintClip(QPainter& p, const QRectF& exposed);
    void paintSound(QPainter& p, const QRectF& exposed);
    void paintPart(QPainter& p, const QRectF& exposed);
    void paintPlayhead(QPainter& p);

    EditorModel& model_;
    EditorTimeline::Lane lane_;
    double height_;
    LaneMouseView* mouse_;
    // The clip lane's film strip as drawn, for the lane size and frames it was made for.
    QImage strip_;
    QSize stripSize_;
    const void* stripFor_ = nullptr;
    int stripCount_ = 0;
};

} // namespace kestrine
