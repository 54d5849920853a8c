/*
 * Describes the one US English model by its paths and decides from the files on disk whether it
 * can be used. The lookups by locale all build that model in the default folder and rest on
 * missingPart(). Nothing is cached, so each call looks at the disk again and its answer can change
 * while the program runs.
 */
#include "platform/speech/SpeechModel.h"

#include <QDir>
#include <QFileInfo>

namespace kestrine::platform::speech {

SpeechModel SpeechModel::usEnglish(const QString& folder)
{
    const QDir dir(folder);
    return SpeechModel{
        QStringLiteral("en-US"),
        dir.filePath(QStringLiteral("en-us")),
        dir.filePath(QStringLiteral("en-us.lm.bin")),
        dir.filePath(QStringLiteral("cmudict-en-us.dict")),
    };
}

QString SpeechModel::defaultUsEnglishFolder()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

QStringList SpeechModel::supportedLocales()
{
    QStringList locales;
    const SpeechModel english = usEnglish();
    if (english.isInstalled())
        locales << english.locale;
    return locales;
}

std::optional<QString> SpeechModel::supportedLocale(const QLocale& locale)
{
    for (const QString& identifier : supportedLocales()) {
        const QLocale candidate(identifier);
        // QLocale gives a bare language its default territory, so "en" matches "en-US" while
        // "en-GB" does not.
        if (candidate.language() == locale.language() && candidate.territory() == locale.territory())
            return identifier;
    }
    return std::nullopt;
}

std::optional<SpeechModel> SpeechModel::installed(const QString& locale)
{
    const SpeechModel english = usEnglish();
    // The text must match exactly: "en_US" or "en" finds nothing here, so pass an identifier that
    // supportedLocale() returned.
    if (locale == english.locale && english.isInstalled())
        return english;
    return std::nullopt;
}

bool SpeechModel::isInstalled() const
{
    return !missingPart();
}

std::optional<QString> SpeechModel::missingPart() const
{
    const auto absent = [](const QString& path) { return path.isEmpty() || !QFileInfo(path).isFile(); };
    // The recogniser ends the whole process, rather than failing, when some of the acoustic
    // model's files are absent: look for every file it needs before it starts.
    const QDir acoustic(acousticModel);
    for (const char* name : {"mdef", "feat.params", "means", "variances", "transition_matrices"}) {
        const QString path = acoustic.filePath(QString::fromLatin1(name));
        // With an empty folder the names would resolve against the working directory, so that case
        // reports "mdef" missing at once.
        if (acousticModel.isEmpty() || absent(path))
            return path;
    }
    // Mixture weights come either compressed or plain.
    if (absent(acoustic.filePath(QStringLiteral("sendump"))) && absent(acoustic.filePath(QStringLiteral("mixture_weights"))))
        return acoustic.filePath(QStringLiteral("sendump"));
    // An unset path is returned as an empty string inside the optional: test the optional, not the
    // text.
    if (absent(languageModel))
        return languageModel;
    if (absent(dictionary))
        return dictionary;
    return std::nullopt;
}

} // namespace kestrine::platform::speech
