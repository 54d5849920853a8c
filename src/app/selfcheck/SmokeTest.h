#pragma once
// The recording self-checks behind the developer options: a camera take, the composed screen
// pipeline, a take with its editor project, an attached device's take and a take that changes
// scene. Each body runs on the thread the entry waits for, prints its report lines and ends with
// a verdict line; it gives the exit status, 0 only after the pass verdict. Work that belongs to
// the main thread (the marker panels) is handed to it and waited for.
#include "core/project/RecordingTimeline.h"
#include "platform/image/Bitmap.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace kestrine::SmokeTest {

// Writes one line of a report.
using Note = std::function<void(const QString& line)>;

// The report of one run: each noted line is printed (and flushed) and kept, in order.
class Report {
public:
    // `print` takes each line without its line feed; standard output by default.
    explicit Report(std::function<void(const QString&)> print = {});

    void note(const QString& line);
    Note writer();
    const QStringList& lines() const { return lines_; }
    // The lines joined by line feeds (none after the last), written atomically in UTF-8 to
    // "<output>.txt"; a failure to write is ignored.
    void writeFile(const QString& output) const;

private:
    std::function<void(const QString&)> print_;
    QStringList lines_;
};

// Prints `line` and a line feed on standard output and flushes it.
void printLine(const QString& line);

// Runs a check that keeps a report: its body notes the pass verdict itself; a throw notes
// "<name> FAIL: <error>". The report goes beside the output on both paths; 0 for a pass.
int withReport(const QString& output, const char* name, void (*body)(const QString& output, Report& report));

// Sleeps trunc(seconds × 1000) milliseconds on the steady clock.
void wait(double seconds);
// What wait sleeps for `seconds`: whole milliseconds, none for a span under one.
std::chrono::milliseconds waitSpan(double seconds);

// The camera take: 2 s of warm-up, then `seconds` of recording with a switch to a second
// camera half-way.
int run(double seconds, const std::optional<QString>& output);
// The composed pipeline fed one synthetic 2560 × 1662 screen picture for 5 s.
int screenPipeline(const QString& output);
// A composed take of the main display with its editor project, checked and exported.
int project(const QString& output);
// A composed take going camera → screen → camera.
int sceneSwitch(const QString& output);

// ---- The drawn-pointer check ----

// The brightness difference between a source and an export frame in a 14 × 20 point patch at
// the pointer (`difference`) and in one as large elsewhere (`elsewhere`), 0 to 255.
struct PatchMeasure {
    double difference = 0;
    double elsewhere = 0;
};
// `at`: the pointer, normalised with the origin at the top left. Throws
// RecorderError::writerFailed("frame too large") for a frame whose bytes cannot be counted.
PatchMeasure measurePatches(const platform::image::Bitmap& source, const platform::image::Bitmap& exported,
                            QPointF at, double pixelsPerPoint);
// The pointer stands out: the difference is more than 3 × elsewhere + 8.
bool pointerStandsOut(const PatchMeasure& measure);
// Exports `movie` with a large drawn pointer to "<base>.cursor.mp4" and compares its frame at
// 1 s with the raw screen's; notes one line and leaves two close-ups beside the movie. Returns
// for a pass or a skip (no pointer on the display at 1 s); throws for a failure.
void checkDrawnCursor(const QString& movie, const RecordingTimeline& timeline, const Note& note);

} // namespace kestrine::SmokeTest
