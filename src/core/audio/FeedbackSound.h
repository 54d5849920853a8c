#pragma once
// The short sounds that confirm a take's start, stop, pause and resume, a screenshot, or a
// problem: for each, the system sound files to try in order and the loudness to play it at.
// The files are the freedesktop sound theme's (Debian's sound-theme-freedesktop); the program
// ships none.
#include "core/look/Look.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace kestrine {

enum class FeedbackSound { recordStart, recordStop, screenshot, pause, resume, problem };

inline constexpr std::array<FeedbackSound, 6> allFeedbackSounds { FeedbackSound::recordStart,
    FeedbackSound::recordStop, FeedbackSound::screenshot, FeedbackSound::pause, FeedbackSound::resume,
    FeedbackSound::problem };

// The folder the sound theme installs its files in.
inline const QString feedbackSoundFolder = QStringLiteral("/usr/share/sounds/freedesktop/stereo/");

// "recordStart", "recordStop", "screenshot", "pause", "resume", "problem"; also the case's identity.
QString rawValue(FeedbackSound sound);
template <>
std::optional<FeedbackSound> fromRaw<FeedbackSound>(QStringView raw);

// Absolute paths of the files to try, in order.
QStringList candidates(FeedbackSound sound);
// 0…1 of full loudness.
float volume(FeedbackSound sound);

// The first candidate for which `exists` answers yes; none when none does. By default the test
// is whether a file is there.
std::optional<QString> file(FeedbackSound sound, const std::function<bool(const QString&)>& exists = {});

} // namespace kestrine
