/*
 * Keeps the names, file choices and volumes of the feedback sounds in one table, which the lookups
 * read through entry(). file() walks the paths built by candidates() and stops at the first one
 * present, so a missing first choice falls back to the next name.
 */
#include "core/audio/FeedbackSound.h"

#include <QFileInfo>

#include <iterator>

namespace kestrine {

namespace {

struct Entry {
    const char* raw;
    std::array<const char*, 3> files; // names in the theme folder without ".oga", in order; unused ones null
    float volume;
};

const Entry& entry(FeedbackSound sound)
{
    // The enumerator's value is the row index, so rows must follow the enum's declaration order;
    // the assertion below compares only the counts.
    static const Entry table[] = {
        { "recordStart", { "device-added", "bell" }, 0.7f },
        { "recordStop", { "device-removed", "dialog-information" }, 0.7f },
        { "screenshot", { "screen-capture", "camera-shutter", "complete" }, 0.35f },
        { "pause", { "audio-volume-change", "dialog-information" }, 0.5f },
        { "resume", { "bell" }, 0.5f },
        { "problem", { "dialog-error" }, 0.7f },
    };
    static_assert(std::size(table) == allFeedbackSounds.size());
    return table[std::size_t(sound)];
}

} // namespace

QString rawValue(FeedbackSound sound) { return QString::fromLatin1(entry(sound).raw); }

template <>
std::optional<FeedbackSound> fromRaw<FeedbackSound>(QStringView raw)
{
    for (const FeedbackSound sound : allFeedbackSounds)
        if (rawValue(sound) == raw)
            return sound;
    return std::nullopt;
}

QStringList candidates(FeedbackSound sound)
{
    QStringList paths;
    // Null slots add no path: resume yields one, screenshot three.
    for (const char* name : entry(sound).files)
        if (name)
            paths << feedbackSoundFolder + QString::fromLatin1(name) + QStringLiteral(".oga");
    return paths;
}

float volume(FeedbackSound sound) { return entry(sound).volume; }

std::optional<QString> file(FeedbackSound sound, const std::function<bool(const QString&)>& exists)
{
    // An empty `exists` tests as false, which selects the check on disk.
    for (const QString& path : candidates(sound))
        if (exists ? exists(path) : QFileInfo(path).isFile())
            return path;
    return std::nullopt;
}

} // namespace kestrine
