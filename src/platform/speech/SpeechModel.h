#pragma once
// Where the recognition model of a language lies, and which languages can be recognised on
// this computer. Only the models installed from the distribution's packages count: nothing is
// ever downloaded, so a language without an installed model is simply not supported.
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrine::platform::speech {

struct SpeechModel {
    // The locale the model recognises, as a BCP 47 identifier ("en-US").
    QString locale;
    // The acoustic model's folder, the language model's file and the pronunciation dictionary.
    QString acousticModel;
    QString languageModel;
    QString dictionary;

    // The US English model of the pocketsphinx-en-us package, under `folder`.
    static SpeechModel usEnglish(const QString& folder = defaultUsEnglishFolder());
    static QString defaultUsEnglishFolder();

    // The locale every language falls back to when its own cannot be recognised.
    static QString fallbackLocale() { return QStringLiteral("en-US"); }

    // The identifiers of the locales whose models are installed.
    static QStringList supportedLocales();

    // The installed locale equivalent to `locale`: same language, and the same territory unless
    // `locale` names none. None when no installed model recognises that language and territory.
    static std::optional<QString> supportedLocale(const QLocale& locale);

    // The installed model of a locale from supportedLocales().
    static std::optional<SpeechModel> installed(const QString& locale);

    // Every file the recogniser reads is present on disk.
    bool isInstalled() const;
    // The path of the first file that is missing, or none when all are there.
    std::optional<QString> missingPart() const;

    friend bool operator==(const SpeechModel&, const SpeechModel&) = default;
};

} // namespace kestrine::platform::speech
