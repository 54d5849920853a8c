#pragma once
// One whole export of an edit: the output's name beside the source, the subtitle file, and the
// road to the file: an animated GIF, an MPEG-4 movie straight from the export, or one whose
// picture and cleaned sound are made in hidden temporary files and then joined. The user's
// files are never lost on the way: an output that is one of the export's own inputs is
// refused, and a file already at the output is replaced only by a complete new export.
#include "core/render/EditSettings.h"
#include "core/render/StudioSetup.h"
#include "core/render/VideoEditorPrepare.h"

#include <QString>

#include <memory>
#include <stop_token>

namespace kestrine::VideoEditor {

// "BASE (TAG[ QUALITY][ N]).EXT" in the source's folder: the tag from the output shape
// ("trimmed", "portrait", "square"), the quality (" 1080p", " 720p") for MP4 only, and the
// first counter from 2 on that makes a name neither a file nor its subtitle file has yet.
QString suggestedOutputURL(const QString& source, const EditSettings& settings);

// The subtitle file of an output: its path with the extension replaced by "srt".
QString subtitlesURL(const QString& output);

// An output name held for one export from the moment it is chosen until the export is over, so
// that two exports running at once never pick the same free name (and overwrite each other's
// movie or subtitles) before either has written its file. Process-wide; safe from any thread.
class OutputReservation {
public:
    // The first name by suggestedOutputURL()'s rule whose movie and subtitle names are neither
    // files nor held by another reservation; both are held until this is destroyed.
    OutputReservation(const QString& source, const EditSettings& settings);
    ~OutputReservation();
    OutputReservation(const OutputReservation&) = delete;
    OutputReservation& operator=(const OutputReservation&) = delete;

    const QString& path() const { return path_; }

private:
    QString path_;
};

// Exports the edit of `source` to `output` and returns `output`. When the edit has captions its
// subtitle file is written beside the output first and takes its place right after the movie
// (a failure to write it is logged, not thrown). Progress runs from 0 to 1 across the steps; a
// stop request cancels the export (MediaError cancelled). Throws EditorError and passes on the
// platform's and the clean-up's errors. Every way out removes the hidden temporaries, and old
// ones that a crash left in the output's folder are swept; a failure leaves no new output, and
// earlier files at `output` and at its subtitles' place stay as they were.
QString exportEdit(const QString& source, const QString& output, const EditSettings& settings,
                   const std::shared_ptr<const StudioSetup>& studio, const Progress& progress = {},
                   std::stop_token stop = {});

// Joins the picture of the movie `video` with the sound of the file `audio` (cut at the
// picture's end) into an MPEG-4 file at `output`, without re-encoding. Throws
// EditorError::cannotExport.
QString mux(const QString& video, const QString& audio, const QString& output, std::stop_token stop = {});

} // namespace kestrine::VideoEditor
