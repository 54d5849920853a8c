#include "app/editor/EditorTimeline.h"

#include "app/editor/EditorModel.h"
#include "app/editor/LaneBlocks.h"
#include "app/recorder/RecorderTypes.h"
#include "app/window/EditorPalette.h"
#include "app/kit/Kit.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "core/project/ZoomArea.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrine {

namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

const QColor& secondary() { return Theme::gray(); }

const QString dragHelp = QStringLiteral(". Drag to move, drag an edge to resize.");
const QChar enDash(0x2013);

// A fill of whole pixels: antialiased fills at fractional edges cost a hundred times more.
QRectF aligned(const QRectF& r)
{
    const double left = std::floor(r.left());
    const double right = std::max(left + 1, std::round(r.right()));
    return QRectF(left, r.top(), right - left, r.height());
}

// Wheel over the timeline: sideways scrolling; with Ctrl, the timeline's zoom (×1.1 a notch).
class TimelineScroll : public QScrollArea {
public:
    TimelineScroll(EditorModel& model, QWidget* parent)
        : QScrollArea(parent)
        , model_(model)
    {
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        const int along = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        if (event->modifiers() & Qt::ControlModifier) {
            const double notches = along / 120.0;
            if (notches != 0)
                model_.setTimelineScale(std::clamp(model_.timelineScale() * std::pow(1.1, notches), 1.0, 40.0));
        } else {
            QScrollBar* bar = horizontalScrollBar();
            bar->setValue(bar->value() - along);
        }
        event->accept();
    }

private:
    EditorModel& model_;
};

} // namespace

// ---- The label column ----

class TimelineLabels : public QWidget {
public:
    TimelineLabels(EditorModel& model, QWidget* parent)
        : QWidget(parent)
        , model_(model)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    void readoutChanged() { update(QRect(0, 0, width(), int(EditorTimeline::rulerHeight))); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(TextStyles::font(TextStyle::caption, QFont::DemiBold));
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, width(), EditorTimeline::rulerHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   formatDuration(model_.currentTime()));
        double y = EditorTimeline::rulerHeight + EditorTimeline::gap;
        const QFontMetricsF fm(p.font());
        for (const auto& row : EditorTimeline::rows(model_.drawsCursor())) {
            const double side = TextStyles::pointSize(TextStyle::caption) + 2;
            Symbols::paint(p, QRectF(0, y + row.height / 2 - side / 2, side, side), row.symbol, row.color);
            p.drawText(QRectF(side + 4, y, width() - side - 4, row.height), Qt::AlignVCenter | Qt::AlignLeft,
                       row.name);
            y += row.height + EditorTimeline::gap;
        }
    }

private:
    EditorModel& model_;
};

// ---- The timeline ----

std::vector<EditorTimeline::Row> EditorTimeline::rows(bool drawsCursor)
{
    std::vector<Row> r{
        {Lane::clip, QStringLiteral("Clip"), QStringLiteral("film"), Theme::blue(), 46},
        {Lane::sound, QStringLiteral("Sound"), QStringLiteral("waveform"), Theme::green(), 26},
        {Lane::speed, QStringLiteral("Speed"), QStringLiteral("hare"), Theme::teal(), 30},
        {Lane::zoom, QStringLiteral("Zoom"), QStringLiteral("plus.magnifyingglass"), Theme::purple(), 30},
        {Lane::blur, QStringLiteral("Blur"), QStringLiteral("eye.slash"), Theme::orange(), 30},
    };
    if (drawsCursor)
        r.push_back({Lane::cursor, QStringLiteral("Cursor"), QStringLiteral("cursorarrow"), Theme::indigo(), 26});
    return r;
}

double EditorTimeline::totalHeight(bool drawsCursor)
{
    double h = rulerHeight;
    for (const auto& row : rows(drawsCursor))
        h += row.height + gap;
    return h;
}

double EditorTimeline::x(double t, double width, double duration)
{
    return duration > 0 ? t / duration * width : 0;
}

double EditorTimeline::tickStep(double duration, double width)
{
    if (!(duration > 0) || !(width > 0))
        return 0;
    const double n = std::max(width / 70, 1.0);
    const double wanted = duration / n;
    static constexpr std::array<double, 12> steps{1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800};
    for (const double s : steps)
        if (s >= wanted)
            return s;
    return 3600;
}

void EditorTimeline::clearSelection(EditorModel& model)
{
    model.setSelectedPart(std::nullopt);
    model.setSelectedHiddenID(std::nullopt);
    model.setSelectedBlurID(std::nullopt);
    model.setSelectedZoomID(std::nullopt);
    model.setSelectedCutID(std::nullopt);
    model.setSelectedSpeedID(std::nullopt);
}

EditorTimeline::EditorTimeline(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("EditorTimeline"));
    labels_ = new TimelineLabels(model, this);
    scroll_ = new TimelineScroll(model, this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->horizontalScrollBar()->setFixedHeight(8);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidgetResizable(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    ruler_ = new TimelineRuler(model, content_);
    for (const Lane lane : {Lane::clip, Lane::sound, Lane::speed, Lane::zoom, Lane::blur, Lane::cursor}) {
        double h = 30;
        for (const auto& row : rows(true))
            if (row.lane == lane)
                h = row.height;
        lanes_.push_back(new TimelineLane(model, lane, h, content_));
    }
    scroll_->setWidget(content_);
    scroll_->viewport()->installEventFilter(this);
    shownTime_ = model.currentTime();

    const auto rebuild = [this] { rebuildLanes(); };
    for (const auto signal :
         {&EditorModel::durationChanged, &EditorModel::trimStartChanged, &EditorModel::trimEndChanged,
          &EditorModel::cutsChanged, &EditorModel::speedsChanged, &EditorModel::splitsChanged,
          &EditorModel::selectedPartChanged, &EditorModel::selectedCutIDChanged, &EditorModel::selectedSpeedIDChanged,
          &EditorModel::blursChanged, &EditorModel::selectedBlurIDChanged, &EditorModel::hiddenCursorChanged,
          &EditorModel::selectedHiddenIDChanged, &EditorModel::zoomListChanged, &EditorModel::selectedZoomIDChanged,
          &EditorModel::thumbnailsChanged, &EditorModel::waveformChanged})
        connect(&model, signal, this, rebuild);
    connect(&model, &EditorModel::studioChanged, this, [this] {
        updateGeometry();
        relayout();
        labels_->update();
    });
    connect(&model, &EditorModel::timelineScaleChanged, this, [this] { scaleChanged(); });
    connect(&model, &EditorModel::currentTimeChanged, this, [this] { playheadMoved(); });
    rebuildLanes();
}

TimelineLane* EditorTimeline::lane(Lane lane) const
{
    for (TimelineLane* l : lanes_)
        if (l->lane() == lane)
            return l;
    return nullptr;
}

double EditorTimeline::laneWidth() const
{
    const double w = scroll_->viewport()->width();
    return std::max(w, w * model_.timelineScale());
}

QSize EditorTimeline::sizeHint() const
{
    return QSize(600, int(totalHeight(model_.drawsCursor()) + 2 * insetV));
}

QSize EditorTimeline::minimumSizeHint() const { return sizeHint(); }

void EditorTimeline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::sidebar());
}

void EditorTimeline::relayout()
{
    const bool cursor = model_.drawsCursor();
    const double h = totalHeight(cursor);
    labels_->setGeometry(int(insetH), int(insetV), int(labelWidth), int(h));
    const int areaWidth = std::max(0, int(width() - 2 * insetH - labelWidth));
    // The scroll area takes the bottom inset too: blocks hang below the last lane, and a zoomed
    // timeline's scroll bar sits there.
    scroll_->setGeometry(int(insetH + labelWidth), int(insetV), areaWidth, int(h + insetV));
    scroll_->setHorizontalScrollBarPolicy(model_.timelineScale() > 1 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int L = int(std::round(std::max(1.0, laneWidth())));
    content_->resize(L, std::max(int(h), scroll_->viewport()->height()));
    ruler_->setGeometry(0, 0, L, int(rulerHeight));
    double y = rulerHeight + gap;
    for (TimelineLane* lane : lanes_) {
        const bool shown = lane->lane() != Lane::cursor || cursor;
        lane->setVisible(shown);
        if (!shown)
            continue;
        const double hang = std::max(0.0, LaneBlock::top + LaneBlock::height - lane->laneHeight());
        lane->setGeometry(0, int(y), L, int(lane->laneHeight() + hang));
        y += lane->laneHeight() + gap;
    }
}

void EditorTimeline::scaleChanged()
{
    relayout();
    // The playhead to the middle of the visible lanes, as far as the content allows.
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const double px = x(model_.currentTime(), laneWidth(), model_.duration());
    bar->setValue(int(std::round(px - scroll_->viewport()->width() / 2.0)));
    rebuildLanes();
}

void EditorTimeline::rebuildLanes()
{
    for (TimelineLane* lane : lanes_)
        lane->rebuild();
    ruler_->update();
}

void EditorTimeline::playheadMoved()
{
    const double now = model_.currentTime();
    for (TimelineLane* lane : lanes_)
        if (lane->isVisible())
            lane->playheadMoved(shownTime_, now);
    ruler_->playheadMoved(shownTime_, now);
    labels_->readoutChanged();
    shownTime_ = now;
}

// Resizing the visible area widens the lanes.
bool EditorTimeline::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        const int L = int(std::round(std::max(1.0, laneWidth())));
        if (content_->width() != L)
            relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void EditorTimeline::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// ---- The ruler ----

TimelineRuler::TimelineRuler(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("TimelineRuler"));
    setToolTip(QStringLiteral("Click or drag to move the playhead"));
}

static void repaintPlayheadStrip(QWidget& w, double duration, double from, double to)
{
    for (const double t : {from, to}) {
        const double px = EditorTimeline::x(t, w.width(), duration);
        if (std::isfinite(px))
            w.update(QRect(int(std::floor(px)) - 2, 0, 5, w.height()));
    }
}

void TimelineRuler::playheadMoved(double from, double to) { repaintPlayheadStrip(*this, model_.duration(), from, to); }

void TimelineRuler::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRectF exposed = event->rect();
    const double w = width();
    const double d = model_.duration();
    p.fillRect(rect(), withAlpha(secondary(), 0.08));
    const double step = EditorTimeline::tickStep(d, w);
    if (step > 0) {
        QFont font = TextStyles::font(TextStyle::caption2);
        font.setPixelSize(9);
        p.setFont(font);
        const QFontMetricsF fm(font);
        const double labelRoom = fm.horizontalAdvance(QStringLiteral("0:00:00")) + 4;
        for (long i = 0;; ++i) {
            const double t = i * step;
            if (t > d)
                break;
            const double px = std::floor(EditorTimeline::x(t, w, d));
            if (px + labelRoom < exposed.left() || px > exposed.right())
                continue;
            p.fillRect(QRectF(px, 0, 1, 6), withAlpha(secondary(), 0.5));
            p.setPen(secondary());
            p.drawText(QRectF(px, 7, labelRoom, height() - 7), Qt::AlignLeft | Qt::AlignTop, formatDuration(t));
        }
    }
    p.fillRect(aligned(EditorTimeline::playhead(EditorTimeline::x(model_.currentTime(), w, d), height())), Theme::red());
}

void TimelineRuler::seekTo(double x)
{
    const double w = width();
    model_.seek(w > 0 ? std::clamp(x, 0.0, w) / w * model_.duration() : 0);
}

void TimelineRuler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        seekTo(event->position().x());
}

void TimelineRuler::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        seekTo(event->position().x());
}

// ---- Lanes ----

TimelineLane::TimelineLane(EditorModel& model, EditorTimeline::Lane lane, double height, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , lane_(lane)
    , height_(height)
{
    mouse_ = new LaneMouseView(this);
    mouse_->setHelp([this](double x) { return helpAt(x); });
    static const char* names[] = {"clipLane", "soundLane", "speedLane", "zoomLane", "blurLane", "cursorLane"};
    setObjectName(QString::fromLatin1(names[int(lane)]));
}

void TimelineLane::resizeEvent(QResizeEvent*)
{
    mouse_->setGeometry(0, 0, width(), int(height_));
}

double TimelineLane::tileWidth(double width, int count)
{
    return count > 0 ? std::max(width / count, 1.0) : 0;
}

std::vector<QRectF> TimelineLane::waveformBars(const std::vector<float>& levels, double width, double height,
                                               double from, double to)
{
    std::vector<QRectF> bars;
    const long n = long(levels.size());
    if (n == 0 || !(width > 0))
        return bars;
    if (to < 0)
        to = width;
    const double first = std::max(0.0, std::floor(from / 2) * 2);
    for (double x = first; x < width && x <= to; x += 2) {
        long i0 = long(x / width * n);
        long i1 = long((x + 2) / width * n);
        i1 = std::min(std::max(i1, i0 + 1), n);
        i0 = std::min(i0, n - 1);
        float peak = 0;
        for (long i = i0; i < i1; ++i)
            peak = std::max(peak, levels[std::size_t(i)]);
        const double h = std::max(double(peak) * (height - 4), 1.0);
        bars.emplace_back(x, height / 2 - h / 2, 1.5, h);
    }
    return bars;
}

QString TimelineLane::hint(EditorTimeline::Lane lane)
{
    switch (lane) {
    case EditorTimeline::Lane::speed:
        return QStringLiteral("Speed up a slow part: Ctrl+J at the playhead, or split (S) and pick a speed for the part.");
    case EditorTimeline::Lane::zoom:
        return QStringLiteral("No zooms yet. Move the playhead, then Add zoom (Ctrl+Alt+Z).");
    case EditorTimeline::Lane::blur:
        return QStringLiteral("Hide passwords or emails: Add blur (Ctrl+Alt+B), or Find sensitive text in the Blur tab.");
    case EditorTimeline::Lane::cursor:
        return QStringLiteral("Hide the cursor for a part: \u201cHide the cursor here\u201d in the Edit tab or Ctrl+K.");
    default:
        return {};
    }
}

QString TimelineLane::blockHelp(EditorTimeline::Lane lane, const QString& label, double start, double end)
{
    const QString s = formatDuration(start);
    const QString e = formatDuration(end);
    switch (lane) {
    case EditorTimeline::Lane::clip:
        return QStringLiteral("Left out: ") + s + enDash + e + dragHelp;
    case EditorTimeline::Lane::speed:
        return label + QStringLiteral(" from ") + s + QStringLiteral(" to ") + e + dragHelp;
    case EditorTimeline::Lane::zoom:
        return label + QStringLiteral(" zoom, ") + s + enDash + e + dragHelp;
    case EditorTimeline::Lane::blur:
        return label + QStringLiteral(" ") + s + enDash + e + dragHelp;
    case EditorTimeline::Lane::cursor:
        return QStringLiteral("Cursor hidden ") + s + enDash + e;
    case EditorTimeline::Lane::sound:
        break;
    }
    return {};
}

void TimelineLane::rebuild()
{
    switch (lane_) {
    case EditorTimeline::Lane::clip:
        mouse_->setConfig(clipMouse());
        break;
    case EditorTimeline::Lane::sound:
        mouse_->setConfig(soundMouse());
        break;
    default:
        mouse_->setConfig(partMouse());
        break;
    }
    update();
}

void TimelineLane::playheadMoved(double from, double to) { repaintPlayheadStrip(*this, model_.duration(), from, to); }

namespace {

void zoomTimeline(EditorModel& m, double factor)
{
    m.setTimelineScale(std::max(1.0, std::min(m.timelineScale() * factor, 40.0)));
}

} // namespace

LaneMouse TimelineLane::clipMouse()
{
    EditorModel* m = &model_;
    LaneMouse c;
    for (const CutRange& cut : m->cuts())
        c.items.push_back({cut.id, cut.start, cut.end});
    c.duration = m->duration();
    c.trim = std::pair(m->trimStart(), m->trimEnd());
    c.minimumLength = EditorModel::shortestCut;
    c.select = [m](const QUuid& id) { m->setSelectedCutID(id); };
    c.seek = [m](double t) {
        EditorTimeline::clearSelection(*m);
        m->seek(t);
        m->selectPart(t);
    };
    c.change = [m](const QUuid& id, double s, double e) { m->updateCut(id, s, e); };
    c.changeTrim = [m](std::optional<double> s, std::optional<double> e) {
        m->setTrim(s, e);
        m->seek(s ? m->trimStart() : m->trimEnd());
    };
    c.snapPoints = [m](const std::optional<QUuid>& id) { return m->snapPoints(id); };
    c.zoomBy = [m](double f) { zoomTimeline(*m, f); };
    return c;
}

LaneMouse TimelineLane::soundMouse()
{
    EditorModel* m = &model_;
    LaneMouse c;
    c.duration = m->duration();
    c.minimumLength = EditorModel::shortestCut;
    c.select = [](const QUuid&) {};
    c.seek = [m](double t) {
        EditorTimeline::clearSelection(*m);
        m->seek(t);
    };
    c.change = [](const QUuid&, double, double) {};
    c.zoomBy = [m](double f) { zoomTimeline(*m, f); };
    return c;
}

LaneMouse TimelineLane::partMouse()
{
    EditorModel* m = &model_;
    LaneMouse c;
    c.duration = m->duration();
    switch (lane_) {
    case EditorTimeline::Lane::speed:
        for (const SpeedRange& r : m->speeds())
            c.items.push_back({r.id, r.start, r.end});
        c.minimumLength = EditorModel::shortestSpeed;
        c.select = [m](const QUuid& id) { m->setSelectedSpeedID(id); };
        c.change = [m](const QUuid& id, double s, double e) { m->updateSpeed(id, s, e, std::nullopt); };
        break;
    case EditorTimeline::Lane::zoom:
        for (const ZoomSegment& z : m->zooms())
            c.items.push_back({z.id, z.start, z.end});
        c.minimumLength = EditorModel::shortestSpeed;
        c.select = [m](const QUuid& id) {
            if (m->selectedZoomID() != id)
                m->select(id);
        };
        c.change = [m](const QUuid& id, double s, double e) {
            m->updateZoom(id, [s, e](ZoomSegment& z) {
                z.start = s;
                z.end = e;
            });
        };
        break;
    case EditorTimeline::Lane::blur:
        for (const BlurRegion& b : m->blurs())
            c.items.push_back({b.id, b.start, b.end});
        c.minimumLength = EditorModel::shortestCut;
        c.select = [m](const QUuid& id) { m->setSelectedBlurID(id); };
        c.change = [m](const QUuid& id, double s, double e) {
            m->updateBlur(id, [s, e](BlurRegion& b) {
                b.start = s;
                b.end = e;
            });
        };
        break;
    default:
        for (const TimeRange& r : m->hiddenCursor())
            c.items.push_back({r.id, r.start, r.end});
        c.minimumLength = EditorModel::shortestCut;
        c.select = [m](const QUuid& id) { m->setSelectedHiddenID(id); };
        c.change = [m](const QUuid& id, double s, double e) { m->updateHidden(id, s, e); };
        break;
    }
    c.seek = [m](double t) {
        EditorTimeline::clearSelection(*m);
        m->seek(t);
    };
    c.snapPoints = [m](const std::optional<QUuid>& id) { return m->snapPoints(id); };
    c.zoomBy = [m](double f) { zoomTimeline(*m, f); };
    return c;
}

QString TimelineLane::helpAt(double x) const
{
    const double W = width();
    const double d = model_.duration();
    if (lane_ == EditorTimeline::Lane::clip) {
        const double xs = EditorTimeline::x(model_.trimStart(), W, d);
        const double xe = EditorTimeline::x(model_.trimEnd(), W, d);
        if (x >= xs && x <= xs + 8)
            return QStringLiteral("Drag to trim the start");
        if (x >= xe - 8 && x <= xe)
            return QStringLiteral("Drag to trim the end");
    }
    const auto hit = [&](double s, double e) {
        const QRectF r = LaneBlock::geometry(s, e, d, W);
        return x >= r.left() && x <= r.right();
    };
    switch (lane_) {
    case EditorTimeline::Lane::clip:
        for (const CutRange& c : model_.cuts())
            if (hit(c.start, c.end))
                return blockHelp(lane_, {}, c.start, c.end);
        break;
    case EditorTimeline::Lane::speed:
        for (const SpeedRange& r : model_.speeds())
            if (hit(r.start, r.end))
                return blockHelp(lane_, ZoomArea::label(r.rate), r.start, r.end);
        break;
    case EditorTimeline::Lane::zoom:
        for (const ZoomSegment& z : model_.zooms())
            if (hit(z.start, z.end))
                return blockHelp(lane_, ZoomArea::label(z.level), z.start, z.end);
        break;
    case EditorTimeline::Lane::blur:
        for (const BlurRegion& b : model_.blurs())
            if (hit(b.start, b.end))
                return blockHelp(lane_, b.found.value_or(QStringLiteral("Blur")), b.start, b.end);
        break;
    case EditorTimeline::Lane::cursor:
        for (const TimeRange& r : model_.hiddenCursor())
            if (hit(r.start, r.end))
                return blockHelp(lane_, {}, r.start, r.end);
        break;
    case EditorTimeline::Lane::sound:
        break;
    }
    return {};
}

void TimelineLane::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRect(event->rect());
    const QRectF exposed = event->rect();
    switch (lane_) {
    case EditorTimeline::Lane::clip:
        paintClip(p, exposed);
        break;
    case EditorTimeline::Lane::sound:
        paintSound(p, exposed);
        break;
    default:
        paintPart(p, exposed);
        break;
    }
    paintPlayhead(p);
}

void TimelineLane::paintPlayhead(QPainter& p)
{
    const double px = EditorTimeline::x(model_.currentTime(), width(), model_.duration());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(aligned(EditorTimeline::playhead(px, height_)), Theme::red());
}

namespace {

void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& color)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(r, radius, radius);
}

} // namespace

void TimelineLane::paintClip(QPainter& p, const QRectF& exposed)
{
    const double W = width();
    const double H = height_;
    const double d = model_.duration();
    const auto X = [&](double t) { return EditorTimeline::x(t, W, d); };
    const QRectF lane(0, 0, W, H);

    // The film strip: tiles scaled to fill (cropped, centred) inside the lane's rounded shape,
    // tinted, made once per lane size into one picture that each repaint only copies from.
    const auto& frames = model_.thumbnails();
    if (frames.empty()) {
        fillRounded(p, lane, 6, withAlpha(Theme::blue(), 0.28));
    } else {
        const int n = int(frames.size());
        const QSize size{int(W), int(H)};
        if (size != stripSize_ || stripFor_ != frames.data() || stripCount_ != n) {
            const double tw = tileWidth(W, n);
            const QSize tile(std::max(1, int(std::ceil(tw))), int(H));
            strip_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
            strip_.fill(Qt::transparent);
            QPainter s(&strip_);
            fillRounded(s, lane, 6, withAlpha(Theme::blue(), 0.28));
            QPainterPath clip;
            clip.addRoundedRect(lane, 6, 6);
            s.setClipPath(clip);
            for (int i = 0; i < n; ++i) {
                const QImage source = frames[std::size_t(i)].toQImage();
                const QImage scaled = source.scaled(tile, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                s.drawImage(QPointF(std::round(i * tw), 0), scaled,
                            QRectF((scaled.width() - tile.width()) / 2, (scaled.height() - tile.height()) / 2,
                                   tile.width(), tile.height()));
            }
            s.fillRect(lane, withAlpha(Theme::blue(), 0.25));
            s.end();
            stripSize_ = size;
            stripFor_ = frames.data();
            stripCount_ = n;
        }
        const QRect part = exposed.toAlignedRect().intersected(strip_.rect());
        p.drawImage(part.topLeft(), strip_, part);
    }

    // Dimming outside the trim.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor dim(0, 0, 0, 140);
    p.fillRect(QRectF(0, 0, X(model_.trimStart()), H), dim);
    const double xe = X(model_.trimEnd());
    p.fillRect(QRectF(xe, 0, std::max(W - xe, 0.0), H), dim);

    // Cuts.
    for (const CutRange& cut : model_.cuts()) {
        LaneBlock::Look look;
        look.rect = LaneBlock::geometry(cut.start, cut.end, d, W);
        if (!look.rect.intersects(exposed))
            continue;
        look.tint = Theme::red();
        look.selected = model_.selectedCutID() == cut.id;
        look.label = QStringLiteral("Cut");
        look.icon = QStringLiteral("scissors");
        look.striped = true;
        LaneBlock::paint(p, look);
    }

    // Split marks with their shadow.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const double t : model_.splits()) {
        const double sx = std::round(X(t)) - 1;
        p.fillRect(QRectF(sx - 1, 0, 4, H), QColor(0, 0, 0, 60));
        p.fillRect(QRectF(sx, 0, 2, H), Qt::white);
    }

    // The selected part's outline.
    if (const auto part = model_.selectedPart()) {
        const double a = X(part->lower);
        const QRectF r(a, 0, std::max(X(part->upper) - a, 4.0), H);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(Qt::white, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1.25, 1.25, -1.25, -1.25), 5, 5);
    }

    // The trim handles, inside the kept range.
    for (const bool start : {true, false}) {
        const double hx = start ? X(model_.trimStart()) : X(model_.trimEnd()) - 8;
        const QRectF handle(hx, 0, 8, 46);
        if (!handle.intersects(exposed))
            continue;
        fillRounded(p, handle, 3, Theme::yellow());
        fillRounded(p, QRectF(hx + 3, 23 - 7, 2, 14), 1, QColor(0, 0, 0, 128));
    }
}

QString TimelineLane::soundText(const EditorModel& model)
{
    if (!model.waveform().empty())
        return {};
    return model.waveformKnown() ? QStringLiteral("No sound") : QStringLiteral("Reading the sound…");
}

void TimelineLane::paintSound(QPainter& p, const QRectF& exposed)
{
    const double W = width();
    const double H = height_;
    const double d = model_.duration();
    const auto X = [&](double t) { return EditorTimeline::x(t, W, d); };
    fillRounded(p, QRectF(0, 0, W, H), 6, withAlpha(Theme::green(), 0.08));
    const auto& levels = model_.waveform();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!levels.empty()) {
        const QColor bar = withAlpha(Theme::green(), 0.75);
        for (const QRectF& r : waveformBars(levels, W, H, exposed.left() - 2, exposed.right() + 2))
            p.fillRect(QRectF(r.left(), std::round(r.top()), 2, std::max(1.0, std::round(r.height()))), bar);
    } else {
        // A long take's sound takes seconds to read: until then the lane says so, and "No
        // sound" only for a movie that has none.
        p.setFont(TextStyles::font(TextStyle::caption));
        p.setPen(secondary());
        p.drawText(QRectF(0, 0, W, H), Qt::AlignCenter, soundText(model_));
    }
    const QColor dark(0, 0, 0, 140);
    for (const CutRange& cut : model_.cuts())
        p.fillRect(aligned(QRectF(X(cut.start), 0, std::max(X(cut.end) - X(cut.start), 1.0), H)), dark);
    p.fillRect(QRectF(0, 0, X(model_.trimStart()), H), dark);
    const double xe = X(model_.trimEnd());
    p.fillRect(QRectF(xe, 0, std::max(W - xe, 0.0), H), dark);
}

void TimelineLane::paintPart(QPainter& p, const QRectF& exposed)
{
    const double W = width();
    const double H = height_;
    const double d = model_.duration();
    fillRounded(p, QRectF(0, 0, W, H), 6, withAlpha(secondary(), 0.08));

    std::vector<LaneBlock::Look> looks;
    switch (lane_) {
    case EditorTimeline::Lane::speed:
        for (const SpeedRange& r : model_.speeds())
            looks.push_back({LaneBlock::geometry(r.start, r.end, d, W), Theme::teal(), model_.selectedSpeedID() == r.id,
                             ZoomArea::label(r.rate), QStringLiteral("hare"), false, true, {}});
        break;
    case EditorTimeline::Lane::zoom:
        for (const ZoomSegment& z : model_.zooms())
            looks.push_back(LaneBlock::zoomLook(z, d, W, model_.selectedZoomID() == z.id));
        break;
    case EditorTimeline::Lane::blur:
        for (const BlurRegion& b : model_.blurs())
            looks.push_back({LaneBlock::geometry(b.start, b.end, d, W), Theme::orange(), model_.selectedBlurID() == b.id,
                             b.found.value_or(QStringLiteral("Blur")), QStringLiteral("eye.slash"), false, true, {}});
        break;
    default:
        for (const TimeRange& r : model_.hiddenCursor())
            looks.push_back({LaneBlock::geometry(r.start, r.end, d, W), Theme::indigo(),
                             model_.selectedHiddenID() == r.id, QStringLiteral("Hidden"),
                             QStringLiteral("cursorarrow.slash"), true, true, {}});
        break;
    }
    if (looks.empty()) {
        p.setFont(TextStyles::font(TextStyle::caption));
        p.setPen(secondary());
        p.drawText(QRectF(0, 0, W, H), Qt::AlignCenter, hint(lane_));
    }
    for (const auto& look : looks)
        if (look.rect.intersects(exposed))
            LaneBlock::paint(p, look);
}

} // namespace kestrine
