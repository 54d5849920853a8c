/*
 * Turns a comma list of words into a set of flags by matching each word against a table of member
 * pointers, and keeps the process's own result in a function-local static.
 */
#include "platform/capture/SyntheticChoice.h"

#include "platform/log/SystemLog.h"

#include <cstdlib>

namespace kestrine::platform::capture {

SyntheticChoice SyntheticChoice::parse(const QString& value, QStringList* unknownWords)
{
    const QString trimmed = value.trimmed();
    // The switch must be the whole value: in "1,camera" the "1" is an unknown word and just the
    // camera flag is set.
    if (trimmed == QLatin1String("1"))
        return all();
    SyntheticChoice choice;
    const struct {
        const char* word;
        bool SyntheticChoice::*kind;
    } words[] = {
        {"camera", &SyntheticChoice::camera}, {"microphone", &SyntheticChoice::microphone},
        {"screen", &SyntheticChoice::screen}, {"audio", &SyntheticChoice::audio},
        {"device", &SyntheticChoice::device},
    };
    for (const QString& item : trimmed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString word = item.trimmed();
        if (word.isEmpty())
            continue;
        bool known = false;
        for (const auto& w : words)
            if (word == QLatin1String(w.word)) {
                choice.*w.kind = true;
                known = true;
            }
        if (!known && unknownWords)
            unknownWords->append(word);
    }
    return choice;
}

const SyntheticChoice& SyntheticChoice::current()
{
    // An unset variable makes getenv return null, which becomes an empty string here, so no flag
    // is set and nothing is logged.
    static const SyntheticChoice choice = [] {
        QStringList unknown;
        const SyntheticChoice parsed = parse(QString::fromLocal8Bit(std::getenv("KESTRINE_SYNTHETIC_DEVICES")), &unknown);
        for (const QString& word : unknown)
            log::system(QStringLiteral("capture: unknown word \"%1\" in KESTRINE_SYNTHETIC_DEVICES ignored").arg(word));
        return parsed;
    }();
    return choice;
}

} // namespace kestrine::platform::capture
