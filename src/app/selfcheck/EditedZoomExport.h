#pragma once
// The edited-zoom export tool: a recording with an editor project exported through the real
// export pipeline with a fixed set of edits chosen by words in the output file's name (zoom,
// GIF, 720p, blur regions, pointer restyle with a click zoom, look, cuts and a speed-up).
#include "core/project/RecordingTimeline.h"
#include "core/render/EditSettings.h"

#include <QString>

namespace kestrine::Entry {

// The settings the output's file name asks for; `timeline` gives the first click for "cursor".
EditSettings editedZoomSettings(const QString& output, const RecordingTimeline& timeline);

// Exports `movie` to `output`; prints "EXPORT OK <output>" and gives 0, or prints
// "EXPORT FAIL <error>" and gives 1. The movie is opened first, so a missing or unreadable one
// fails with the reader's error; the movie and its source movie are never written over.
int exportEditedZooms(const QString& movie, const QString& output);

} // namespace kestrine::Entry
