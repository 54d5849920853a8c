/*
 * Answers what was on screen at a given moment of a take, turns its clicks and zoom boxes into
 * zoom segments, and converts the whole record to and from JSON. cursor() and bubble() go through
 * sampleIndex() and read the parallel per-sample lists with the one index it returns, so equal
 * lengths are a rule that fromJson() enforces and cut() keeps. The sample times and the switch
 * lists must be in ascending time order, because the lookups search them by position; clicks need
 * no order, as derivedZooms() sorts a copy. The lookups are const and keep no cache, while cut()
 * edits the timeline in place.
 */
#include "core/project/RecordingTimeline.h"

#include "platform/foundation/Json.h"

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace json = platform::json;

namespace {

// QRectF's and QSizeF's own == are fuzzy; a stored value must read back exactly.
bool exactlyEqual(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

bool exactlyEqual(const QSizeF& a, const QSizeF& b)
{
    return a.width() == b.width() && a.height() == b.height();
}

} // namespace

bool operator==(const RecordingTimeline::ManualZoom& a, const RecordingTimeline::ManualZoom& b)
{
    return a.start == b.start && a.end == b.end && exactlyEqual(a.box, b.box);
}

// Written out by hand because the QSizeF members need the exact comparison. A field added to the
// struct must be added here too, and to fromJson() and toJson(), or two differing timelines
// compare equal.
bool operator==(const RecordingTimeline& a, const RecordingTimeline& b)
{
    return a.version == b.version && a.duration == b.duration
        && exactlyEqual(a.outputSize, b.outputSize) && exactlyEqual(a.screenSize, b.screenSize)
        && exactlyEqual(a.cameraSize, b.cameraSize) && a.clickZoomLevel == b.clickZoomLevel
        && a.scenes == b.scenes && a.backgrounds == b.backgrounds && a.clicks == b.clicks
        && a.manualZooms == b.manualZooms && a.sampleTimes == b.sampleTimes
        && a.cursorX == b.cursorX && a.cursorY == b.cursorY && a.bubbleX == b.bubbleX
        && a.bubbleY == b.bubbleY && a.bubbleW == b.bubbleW && a.bubbleH == b.bubbleH
        && a.zooms == b.zooms && a.cursorDrawn == b.cursorDrawn
        && a.cursorShapes == b.cursorShapes && a.cursorShapeIDs == b.cursorShapeIDs
        && a.pixelsPerPoint == b.pixelsPerPoint && a.cursorStyle == b.cursorStyle
        && a.deviceFrame == b.deviceFrame;
}

RecordingTimeline::RecordingTimeline(QSizeF outputSize, QSizeF screenSize, QSizeF cameraSize,
                                     std::optional<double> clickZoomLevel)
    : outputSize(outputSize)
    , screenSize(screenSize)
    , cameraSize(cameraSize)
    , clickZoomLevel(clickZoomLevel)
{
}

std::optional<std::size_t> RecordingTimeline::sampleIndex(double t) const
{
    // `!(t >= first)` also turns a NaN time away.
    if (sampleTimes.empty() || !(t >= sampleTimes.front()))
        return std::nullopt;
    // Binary search for the last time that is not after t. The guard above has made sure that
    // index 0 qualifies, so lo is a valid answer from the start and remains one at each step.
    std::size_t lo = 0;
    std::size_t hi = sampleTimes.size() - 1;
    while (lo < hi) {
        // Rounding up is what ends the loop: with lo = 2 and hi = 3, rounding down would give mid
        // = 2 and lo = mid would change nothing. For times 0, 1, 2, 3 and t = 2.5, mid is 2 (lo
        // becomes 2), then 3 (hi becomes 2), and the result is 2. Of equal times the last one is
        // found.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (sampleTimes[mid] <= t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

bool RecordingTimeline::showsScreen(double t) const
{
    // Scanning from the back makes the latest switch at or before t win; of two switches at the
    // same time, the one stored later counts.
    for (auto it = scenes.rbegin(); it != scenes.rend(); ++it) {
        if (it->time <= t)
            return it->screen;
    }
    // Before the first recorded switch the first recorded state holds.
    return scenes.empty() ? true : scenes.front().screen;
}

bool RecordingTimeline::backgroundOn(double t) const
{
    for (auto it = backgrounds.rbegin(); it != backgrounds.rend(); ++it) {
        if (it->time <= t)
            return it->on;
    }
    // Before the first switch the backdrop is off, whatever that switch says; showsScreen()
    // instead extends its first state backwards.
    return false;
}

std::optional<QPointF> RecordingTimeline::cursor(double t, double smoothing) const
{
    const auto found = sampleIndex(t);
    if (!found)
        return std::nullopt;
    const std::size_t i = *found;
    const double from = t - smoothing;
    double sumX = 0;
    double sumY = 0;
    int count = 0;
    // Walks back from sample i to the start of the window. The index is unsigned, so it is tested
    // before it is decremented, and the loop ends after index 0 without wrapping round. With times
    // 0, 0.1, 0.2, t = 0.25 and smoothing 0.1, only the sample at 0.2 is averaged.
    for (std::size_t j = i + 1; j-- > 0 && sampleTimes[j] >= from;) {
        // Only x says whether a sample had a pointer.
        if (cursorX[j] >= 0) {
            sumX += cursorX[j];
            sumY += cursorY[j];
            ++count;
        }
    }
    if (count > 0)
        return QPointF(sumX / count, sumY / count);
    // Reached with a pointer only when sample i is itself older than the window, for example with
    // smoothing 0 and t between two samples. The pointer then stays at its last sampled place
    // instead of vanishing between samples.
    if (cursorX[i] >= 0)
        return QPointF(cursorX[i], cursorY[i]);
    return std::nullopt;
}

std::optional<QRectF> RecordingTimeline::bubble(double t) const
{
    if (sampleTimes.empty())
        return std::nullopt;
    // A time before the first sample uses the first sample.
    const std::size_t i = sampleIndex(t).value_or(0);
    if (bubbleW[i] > 0)
        return QRectF(bubbleX[i], bubbleY[i], bubbleW[i], bubbleH[i]);
    return std::nullopt;
}

std::vector<ZoomSegment> RecordingTimeline::derivedZooms() const
{
    std::vector<ZoomSegment> result;

    // Zoom boxes: the largest zoom (1 to 4) at which the whole box stays in view, centred on it.
    for (const ManualZoom& m : manualZooms) {
        // A box may have a negative width or height, so its size is taken without the sign; the
        // centre formula below holds for either sign. A box 0.5 wide and 0.25 high allows 2 and 4,
        // so the level is 2; one of 0.1 by 0.1 would allow 10 and is held to 4. A box without area
        // keeps level 1.
        const double w = std::abs(m.box.width());
        const double h = std::abs(m.box.height());
        double level = 1;
        if (w > 0 && h > 0)
            level = std::min(std::max(std::min(1 / w, 1 / h), 1.0), 4.0);
        const QPointF center(m.box.x() + m.box.width() / 2, m.box.y() + m.box.height() / 2);
        result.push_back({QUuid::createUuid(), m.start, m.end.value_or(duration), level, center});
    }

    // Click zooms: clicks at most clickHold apart feed one zoom that follows the pointer.
    if (clickZoomLevel && *clickZoomLevel > 1) {
        // Sorted as a copy, since the method is const and the merging below compares each click
        // only with the zoom opened last.
        std::vector<Click> sorted = clicks;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Click& a, const Click& b) { return a.time < b.time; });
        // The end of a box is exclusive: a click at that very moment feeds a click zoom again. A
        // box still open counts up to the duration.
        const auto insideBox = [this](double t) {
            return std::any_of(manualZooms.begin(), manualZooms.end(), [&](const ManualZoom& m) {
                return m.start <= t && t < m.end.value_or(duration);
            });
        };
        std::optional<ZoomSegment> open;
        for (const Click& click : sorted) {
            const double t = click.time;
            // A click inside a box neither opens nor extends a click zoom. One opened before the
            // box still runs its full time, so the two segments can overlap.
            if (insideBox(t))
                continue;
            // With a duration of 7, clicks at 1, 2.5 and 6 give two zooms: the first opens 1 to 3,
            // the second click stretches it to 4.5, and the third opens 6 to 7, its end held to
            // the duration.
            if (open && open->end >= t) {
                open->end = std::min(duration, t + clickHold);
                continue;
            }
            if (open)
                result.push_back(*open);
            open = ZoomSegment{QUuid::createUuid(), t, std::min(duration, t + clickHold),
                               *clickZoomLevel, std::nullopt};
        }
        if (open)
            result.push_back(*open);
    }

    // Stable, so segments with the same start keep the order they were added in, boxes ahead of
    // click zooms.
    std::stable_sort(result.begin(), result.end(),
                     [](const ZoomSegment& a, const ZoomSegment& b) { return a.start < b.start; });
    return result;
}

std::vector<ZoomSegment> RecordingTimeline::activeZooms() const
{
    return zooms ? *zooms : derivedZooms();
}

// ---- The timeline file ----

RecordingTimeline::SceneChange RecordingTimeline::SceneChange::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    return {d.required<double>("time"), d.required<bool>("screen")};
}

QJsonValue RecordingTimeline::SceneChange::toJson() const
{
    return json::Encoder().set("time", time).set("screen", screen).value();
}

RecordingTimeline::BackgroundChange RecordingTimeline::BackgroundChange::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    return {d.required<double>("time"), d.required<bool>("on")};
}

QJsonValue RecordingTimeline::BackgroundChange::toJson() const
{
    return json::Encoder().set("time", time).set("on", on).value();
}

RecordingTimeline::Click RecordingTimeline::Click::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    // The values are placed by position, in the order the members are declared. Swapping x and y
    // in either place would still compile.
    return {d.required<double>("time"), d.required<double>("x"), d.required<double>("y")};
}

QJsonValue RecordingTimeline::Click::toJson() const
{
    return json::Encoder().set("time", time).set("x", x).set("y", y).value();
}

RecordingTimeline::ManualZoom RecordingTimeline::ManualZoom::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    return {d.required<double>("start"), d.optional<double>("end"), d.required<QRectF>("box")};
}

QJsonValue RecordingTimeline::ManualZoom::toJson() const
{
    return json::Encoder().set("start", start).setOptional("end", end).set("box", box).value();
}

RecordingTimeline RecordingTimeline::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    RecordingTimeline t;
    t.version = d.required<std::int64_t>("version");
    t.duration = d.required<double>("duration");
    t.outputSize = d.required<QSizeF>("outputSize");
    t.screenSize = d.required<QSizeF>("screenSize");
    t.cameraSize = d.required<QSizeF>("cameraSize");
    t.clickZoomLevel = d.optional<double>("clickZoomLevel");
    t.scenes = d.array<SceneChange>("scenes");
    t.backgrounds = d.array<BackgroundChange>("backgrounds");
    t.clicks = d.array<Click>("clicks");
    t.manualZooms = d.array<ManualZoom>("manualZooms");
    t.sampleTimes = d.array<double>("sampleTimes");
    t.cursorX = d.array<double>("cursorX");
    t.cursorY = d.array<double>("cursorY");
    t.bubbleX = d.array<double>("bubbleX");
    t.bubbleY = d.array<double>("bubbleY");
    t.bubbleW = d.array<double>("bubbleW");
    t.bubbleH = d.array<double>("bubbleH");
    t.zooms = d.optional<std::vector<ZoomSegment>>("zooms");
    t.cursorDrawn = d.optional<bool>("cursorDrawn");
    t.cursorShapes = d.optional<std::vector<CursorShape>>("cursorShapes");
    t.cursorShapeIDs = d.optional<std::vector<int>>("cursorShapeIDs");
    t.pixelsPerPoint = d.optional<double>("pixelsPerPoint");
    t.cursorStyle = d.optional<CursorStyle>("cursorStyle");
    t.deviceFrame = d.optional<bool>("deviceFrame");

    // Entry i of every per-sample list belongs to sample i, and the lookups index them all
    // with one sample index: lists of other lengths (a hand-edited or foreign file) are
    // refused rather than read past.
    const std::size_t samples = t.sampleTimes.size();
    const std::pair<const char*, const std::vector<double>*> perSample[] = {
        {"cursorX", &t.cursorX}, {"cursorY", &t.cursorY}, {"bubbleX", &t.bubbleX},
        {"bubbleY", &t.bubbleY}, {"bubbleW", &t.bubbleW}, {"bubbleH", &t.bubbleH},
    };
    // Always throws, so a timeline with mismatched lists is never returned.
    const auto refuse = [&](const char* key, std::size_t count, const char* expectation) {
        throw json::DecodingError(json::DecodingError::Kind::dataCorrupted, QString::fromLatin1(key),
                                  QStringLiteral("expected %1 %2 entries, one per sample time, found %3")
                                      .arg(QLatin1String(expectation))
                                      .arg(samples)
                                      .arg(count));
    };
    for (const auto& [key, list] : perSample) {
        if (list->size() != samples)
            refuse(key, list->size(), "exactly");
    }
    // Shape numbers start when the pointer recording starts, so there may be fewer of them.
    if (t.cursorShapeIDs && t.cursorShapeIDs->size() > samples)
        refuse("cursorShapeIDs", t.cursorShapeIDs->size(), "at most");
    return t;
}

QJsonValue RecordingTimeline::toJson() const
{
    return json::Encoder()
        .set("version", version)
        .set("duration", duration)
        .set("outputSize", outputSize)
        .set("screenSize", screenSize)
        .set("cameraSize", cameraSize)
        .setOptional("clickZoomLevel", clickZoomLevel)
        .set("scenes", scenes)
        .set("backgrounds", backgrounds)
        .set("clicks", clicks)
        .set("manualZooms", manualZooms)
        .set("sampleTimes", sampleTimes)
        .set("cursorX", cursorX)
        .set("cursorY", cursorY)
        .set("bubbleX", bubbleX)
        .set("bubbleY", bubbleY)
        .set("bubbleW", bubbleW)
        .set("bubbleH", bubbleH)
        .setOptional("zooms", zooms)
        .setOptional("cursorDrawn", cursorDrawn)
        .setOptional("cursorShapes", cursorShapes)
        .setOptional("cursorShapeIDs", cursorShapeIDs)
        .setOptional("pixelsPerPoint", pixelsPerPoint)
        .setOptional("cursorStyle", cursorStyle)
        .setOptional("deviceFrame", deviceFrame)
        .value();
}

void RecordingTimeline::cut(double end)
{
    // Written as a negation so that NaN, like a negative end, becomes 0.
    if (!(end >= 0))
        end = 0;
    duration = std::min(duration, end);
    const auto after = [end](double t) { return t > end; };
    // A switch exactly at the end stays, so even a cut to 0 keeps the state recorded at time 0.
    std::erase_if(scenes, [&](const SceneChange& c) { return c.time > 0 && after(c.time); });
    std::erase_if(backgrounds, [&](const BackgroundChange& c) { return c.time > 0 && after(c.time); });
    std::erase_if(clicks, [&](const Click& c) { return after(c.time); });
    // A box that starts exactly at the end goes too, as it would have no length left. With an end
    // of 10, a box from 10 is dropped, one from 9 to 14 ends at 10, and an open one from 8 gets 10
    // as its explicit end.
    std::erase_if(manualZooms, [&](const ManualZoom& z) { return z.start >= end; });
    for (ManualZoom& z : manualZooms)
        if (!z.end || *z.end > end)
            z.end = end;
    if (zooms) {
        std::erase_if(*zooms, [&](const ZoomSegment& z) { return z.start >= end; });
        for (ZoomSegment& z : *zooms)
            z.end = std::min(z.end, end);
    }
    // Counts the leading samples up to and including the end, before any list shrinks, so that all
    // seven are cut to the same length. Times 0, 1, 2, 3 with an end of 2 keep three samples.
    std::size_t kept = 0;
    while (kept < sampleTimes.size() && !after(sampleTimes[kept]))
        ++kept;
    for (std::vector<double>* list : {&sampleTimes, &cursorX, &cursorY, &bubbleX, &bubbleY, &bubbleW, &bubbleH})
        if (list->size() > kept)
            list->resize(kept);
    // The list may rightly be shorter than the samples. Without the size check, resize() would
    // lengthen it with zeros and give shape numbers to samples that had none.
    if (cursorShapeIDs && cursorShapeIDs->size() > kept)
        cursorShapeIDs->resize(kept);
}

} // namespace kestrine
