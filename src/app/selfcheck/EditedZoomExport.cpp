/*
 * Exports a recording with a fixed set of edits picked by words in the output's file name. The
 * movie is read first, an output that would land on the recording is refused, and then the project
 * is loaded and its timeline helps to build the settings for the export. A standard exception at
 * any of these steps becomes one printed line and the result 1. The words are tested one after
 * another and may be combined; where two of them set the zooms, the later test wins.
 */
#include "app/selfcheck/EditedZoomExport.h"

#include "app/selfcheck/SmokeTest.h"
#include "core/project/RecordingProject.h"
#include "core/render/EditorError.h"
#include "core/render/StudioSetup.h"
#include "core/render/VideoEditorExport.h"
#include "platform/media/Asset.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <exception>

namespace kestrine::Entry {

namespace {

// Gives each segment a new identifier, so segments built from equal values still differ.
ZoomSegment zoom(double start, double end, double level, QPointF center)
{
    return {QUuid::createUuid(), start, end, level, center};
}

// The region runs from 0 to 30 on the timeline, whatever the length of the recording.
BlurRegion blur(QRectF rect, BlurRegion::Style style)
{
    BlurRegion region;
    region.id = QUuid::createUuid();
    region.start = 0;
    region.end = 30;
    region.rect = rect;
    region.style = style;
    return region;
}

// The same file, whichever way the two paths name it.
bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    // canonicalFilePath follows links but is empty for a file that does not exist, so two missing
    // files would compare equal. It is used only when both exist; otherwise, as for an output not
    // yet written, the absolute paths are compared.
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return first.absoluteFilePath() == second.absoluteFilePath();
}

} // namespace

// Words match anywhere in the file name, in lower case only, and the folder does not count. The
// order of the tests matters: "blur-look.mp4" gets both blur regions, and the zoom that "look"
// sets after "blur" has emptied the list.
EditSettings editedZoomSettings(const QString& output, const RecordingTimeline& timeline)
{
    const QFileInfo info(output);
    const QString name = info.fileName();
    EditSettings settings(0, std::nullopt, OutputFormat::original, ReframeStyle::crop, 0.5, false);
    // The default zoom, which stays unless "blur", "cursor" or "look" replaces it.
    settings.zooms = std::vector<ZoomSegment>{zoom(4.8, 6.5, 3.0, {0.75, 0.75})};
    if (info.suffix() == QLatin1String("gif")) {
        settings.kind = ExportKind::gif;
        settings.gif.width = 640;
        settings.gif.frameRate = 10;
        settings.gif.loops = true;
    }
    if (name.contains(QLatin1String("720")))
        settings.quality = ExportQuality::p720;
    if (name.contains(QLatin1String("blur"))) {
        // The two rectangles do not overlap: the first ends at 0.05 + 0.45 = 0.5 across, the
        // second begins at 0.55.
        settings.blurs = {blur({0.05, 0.05, 0.45, 0.3}, BlurRegion::Style::blur),
                          blur({0.55, 0.55, 0.4, 0.3}, BlurRegion::Style::pixelate)};
        settings.zooms = std::vector<ZoomSegment>{};
    }
    if (name.contains(QLatin1String("cursor")) && !timeline.clicks.empty()) {
        const RecordingTimeline::Click& click = timeline.clicks.front();
        // Zooms around the first click in the list. A click at 3.0 gives 2.4 to 4.5; one at 0.2
        // would begin before the movie, so the start is held at 0 and the zoom ends at 1.7.
        // Without clicks the word changes nothing.
        settings.zooms = std::vector<ZoomSegment>{
            zoom(std::max(0.0, click.time - 0.6), click.time + 1.5, 2.0, {click.x, click.y})};
        settings.cursor = CursorStyle{.size = 3.0, .smoothing = 0.65, .click = CursorStyle::ClickEffect::ring,
                                      .clickSound = true, .hideWhenIdle = false};
    }
    if (name.contains(QLatin1String("look"))) {
        LookStyle look;
        look.background = BackgroundKind::gradient(1);
        look.card.padding = 0.08;
        look.card.radius = 0.03;
        look.card.shadow = 0.6;
        look.card.device = false;
        look.zoomSpeed = ZoomSpeed::medium;
        look.motionBlur = MotionBlur::high;
        settings.look = look;
        settings.zooms = std::vector<ZoomSegment>{zoom(1.0, 3.0, 2.0, {0.35, 0.4})};
    }
    if (name.contains(QLatin1String("edits"))) {
        settings.cuts = {CutRange{QUuid::createUuid(), 1.0, 2.0}};
        // Reaches into the default zoom, which runs from 4.8 to 6.5, so the speed changes in the
        // middle of a zoom. At 3 × the 1.5 s of this range play in 0.5 s.
        settings.speeds = {SpeedRange{QUuid::createUuid(), 5.5, 7.0, 3.0}};
    }
    return settings;
}

// Every failure derived from std::exception takes the same way out, so the caller sees one line
// and a number, never an exception of that kind.
int exportEditedZooms(const QString& movie, const QString& output)
{
    try {
        // Reading the movie first names what is wrong with a missing or damaged file; only a
        // readable movie without a project is "no video" to the editor.
        platform::media::Asset::make(movie)->tracks();
        // Has to stand before the export, which writes to the output. The project's source movie
        // is protected as well as the movie itself.
        if (sameFile(output, movie) || sameFile(output, RecordingProject::sourceURL(movie)))
            throw EditorError::cannotExport(QStringLiteral("the output would replace the recording"));
        const auto studio = StudioSetup::load(movie);
        if (!studio)
            throw EditorError::noVideoTrack();
        VideoEditor::exportEdit(movie, output, editedZoomSettings(output, studio->timeline()), studio);
        SmokeTest::printLine(QStringLiteral("EXPORT OK ") + output);
        return 0;
    } catch (const std::exception& e) {
        SmokeTest::printLine(QStringLiteral("EXPORT FAIL ") + QString::fromUtf8(e.what()));
        return 1;
    }
}

} // namespace kestrine::Entry
