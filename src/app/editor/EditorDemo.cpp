// A fixed, typical edit for pictures of the editor window: a video in the middle of editing and
// exporting. Nothing of it is saved, recorded for undo or worked on.
#include "app/editor/EditorModel.h"

namespace kestrine {

void EditorModel::loadDemo(double duration, double trimStart, double trimEnd, OutputFormat format, double position)
{
    // While restoring, no change saves, rebuilds or records anything; the shape and crop
    // position still ask for one preview.
    restoringEdits_ = true;
    setDuration(duration);
    setTrimStart(trimStart);
    setTrimEnd(trimEnd);
    setFormat(format);
    setCropPosition(position);
    setExportState(ExportState::exporting(0.64));
    setCaptions({
        {12, 14, QStringLiteral("Here's how I record with my iPhone")},
        {14, 16, QStringLiteral("and switch cameras mid-take.")},
        {16, 18, QStringLiteral("Captions are made on this computer.")},
    });
    setCaptionedRange(ClosedRange{trimStart, trimEnd});
    setCaptionState(CaptionState::ready());
    setCuts({CutRange{QUuid::createUuid(), 150, 190}});
    setSpeeds({SpeedRange{QUuid::createUuid(), 250, 330, 4}});
    loadingZooms_ = true;
    setZooms({
        ZoomSegment{QUuid::createUuid(), 40, 75, 2, QPointF(0.3, 0.4)},
        ZoomSegment{QUuid::createUuid(), 360, 400, 1.5, std::nullopt},
    });
    loadingZooms_ = false;
    setBlurs({BlurRegion{QUuid::createUuid(), 90, 140, QRectF(0.1, 0.1, 0.3, 0.08), BlurRegion::Style::blur,
                         QStringLiteral("Email")}});
    setSelectedSpeedID(speeds_.front().id);
    setCurrentTime(280);
    restoringEdits_ = false;
    // A window in the middle of editing, not one still opening.
    waveformWontCome();
    if (!opened_) {
        opened_ = true;
        emit openedChanged();
    }
}

} // namespace kestrine
