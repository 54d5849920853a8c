#pragma once
// The mixdown of a finished recording's sound tracks, and the track titles of the system's
// movies. flatten() rewrites a movie so that one enabled AAC track titled "Mix" carries all its
// enabled sound tracks mixed together; the video and the source sound tracks are copied
// unchanged, the sources disabled. The movie is replaced only once the new one is complete, and
// the new one keeps the recording's permissions.
#include "platform/media/Track.h"

#include <QString>

#include <optional>

namespace kestrine::AudioMixdown {

inline const QString micTitle = QStringLiteral("Microphone");
inline const QString systemTitle = QStringLiteral("Computer audio");
inline const QString mixTitle = QStringLiteral("Mix");

// Mixes the movie at `path` and replaces it: true when it did, false when the movie has fewer
// than two enabled sound tracks (it is then not touched). Blocking; run it off the main thread.
// Throws the platform's MediaError or FileError, or RecorderError::writerFailed; after any
// failure the movie is the one recorded, and only a failed final replacement leaves the
// temporary movie (".<name>.mixing.mov" beside it) behind.
bool flatten(const QString& path);

// The temporary movie of a mixdown of `path`: ".take.mixing.mov" for "take.mov", same folder.
QString temporaryPath(const QString& path);

// The track's title: its user-data track name, else its common title; nothing without either.
std::optional<QString> title(const platform::media::Track& track);

} // namespace kestrine::AudioMixdown
