#pragma once
// The project of a recorded take, for the benchmarks that open or redraw one: a pointer and
// bubble sample per frame, the pointer drawn apart with the system's arrow, a backdrop picture
// and the timeline file.
#include "core/look/SystemCursorBook.h"
#include "core/project/RecordingProject.h"
#include "core/project/RecordingTimeline.h"
#include "platform/image/Bitmap.h"
#include "platform/image/ImageFile.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <vector>

namespace kestrine::bench {

// One sample a frame: the pointer where `pointer` says (asked in time order), the bubble in
// the lower right.
inline void addSamples(RecordingTimeline& t, int frames, int fps, const std::function<QPointF(double)>& pointer)
{
    for (int i = 0; i < frames; ++i) {
        const double time = double(i) / fps;
        const QPointF p = pointer(time);
        t.sampleTimes.push_back(time);
        t.cursorX.push_back(p.x());
        t.cursorY.push_back(p.y());
        t.bubbleX.push_back(0.78);
        t.bubbleY.push_back(0.7);
        t.bubbleW.push_back(0.18);
        t.bubbleH.push_back(0.26);
    }
}

// Writes the pointer picture, the backdrop and the timeline of `movie`'s project, the pointer
// drawn apart in every sample at two pixels a point. False when the system's arrow cannot be had.
inline bool writeProject(const QString& movie, RecordingTimeline t, const platform::image::Bitmap& backdrop)
{
    const auto arrow = SystemCursorBook::arrow();
    if (!arrow)
        return false;
    platform::image::ImageFile::writePNG(arrow->second, RecordingProject::cursorURL(movie, 0));
    platform::image::ImageFile::writePNG(backdrop, RecordingProject::backdropURL(movie));
    t.cursorDrawn = true;
    t.cursorShapes = std::vector<CursorShape>{arrow->first};
    t.cursorShapeIDs = std::vector<int>(t.sampleTimes.size(), 0);
    t.pixelsPerPoint = 2;
    RecordingProject::save(t, movie);
    return true;
}

} // namespace kestrine::bench
