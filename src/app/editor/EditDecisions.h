#pragma once
// The edit of one video as it is kept between openings: the file "edits.json" in the video's
// project folder (DIR/.kestrine/BASE/edits.json for DIR/BASE.EXT, only the last extension
// removed, so "Demo.mov" and "Demo.mp4" share one). Read all or nothing: a missing required key,
// a value of the wrong type, an item without one of its keys or text that is not JSON makes the
// whole file unreadable. Written compact, keys in the order of the fields below, absent optional
// fields left out, identifiers in upper case.
#include "core/look/Cursor.h"
#include "core/look/Look.h"
#include "core/project/EditRanges.h"
#include "core/project/RecordingProject.h"
#include "core/project/ZoomSegment.h"
#include "core/render/BlurRegion.h"

#include <QByteArray>
#include <QJsonValue>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace kestrine {

class EditorModel;

struct EditDecisions {
    double trimStart = 0;
    double trimEnd = 0;
    std::vector<CutRange> cuts;
    std::vector<SpeedRange> speeds;
    float micVolume = 1;
    float systemVolume = 1;
    std::optional<std::vector<BlurRegion>> blurs;
    std::optional<std::vector<ZoomSegment>> zooms;
    std::optional<CursorStyle> cursor;
    std::optional<LookStyle> look;
    std::optional<std::vector<double>> splits;
    std::optional<std::vector<TimeRange>> hiddenCursor;
    std::optional<QRectF> crop; // normalised, origin top left

    // A file larger than this is not read: no edit comes near it, and reading it would cost
    // the opening its time and memory.
    static constexpr qint64 largestFile = 16 * 1024 * 1024;

    EditDecisions() = default;
    // The decisions of the model as they are now: blurs, splits and hidden-pointer ranges
    // always; the pointer style, look and crop when set; the zooms only without a project.
    explicit EditDecisions(const EditorModel& model);

    // The saved-edits file of a movie.
    static QString url(const QString& movie);

    // The record in the file at `path`; none when the file is missing, cannot be read, is
    // larger than largestFile or is not a whole record.
    static std::optional<EditDecisions> read(const QString& path);

    // Throws json::DecodingError for anything but a whole record.
    static EditDecisions fromJson(const QJsonValue& json);
    static EditDecisions decode(const QByteArray& bytes);
    // The file's bytes. Throws json::EncodingError for a non-finite number.
    QByteArray encoded() const;

    // Creates the project folder and replaces the file for `movie` in one step through `write`
    // (FileOps::writeAtomically when none). Throws FileOps::FileError or json::EncodingError;
    // the previous file stays as it was.
    void save(const QString& movie, const RecordingProject::FileWriter& write = {}) const;

    // Puts the decisions into a model whose duration is known, while it restores saved edits:
    // the trim through setTrim, the end held to the duration; the zooms only without a project.
    void apply(EditorModel& model) const;

    friend bool operator==(const EditDecisions& a, const EditDecisions& b);
};

} // namespace kestrine
