// Reads arbitrary bytes as a timeline file. Whatever the bytes, reading either fails with a
// DecodingError or gives a timeline whose lookups stay inside its lists and which writes
// back to text that reads as the same timeline.
#include "core/project/RecordingTimeline.h"
#include "core/project/ZoomPlan.h"
#include "platform/foundation/Json.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace json = kestrine::platform::json;
using kestrine::RecordingTimeline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    RecordingTimeline timeline;
    try {
        timeline = json::fromBytes<RecordingTimeline>(bytes);
    } catch (const json::DecodingError&) {
        return 0;
    }

    // Times around every recorded one and outside the take.
    const double times[] = {-1, 0, 0.5, timeline.duration, timeline.duration + 1,
                            timeline.sampleTimes.empty() ? 0 : timeline.sampleTimes.back(), 1e300};
    const auto zooms = timeline.activeZooms();
    const auto derived = timeline.derivedZooms();
    for (double t : times) {
        (void)timeline.sampleIndex(t);
        (void)timeline.showsScreen(t);
        (void)timeline.backgroundOn(t);
        (void)timeline.cursor(t, 0.25);
        (void)timeline.bubble(t);
        (void)kestrine::ZoomPlan::crop(t, zooms, timeline);
        (void)kestrine::ZoomPlan::crop(t, derived, timeline);
    }

    // Everything read is finite, so it writes, and what it writes reads back the same.
    const QByteArray written = json::toBytes(timeline.toJson());
    if (!(json::fromBytes<RecordingTimeline>(written) == timeline))
        std::abort();
    return 0;
}
