#pragma once
// Finds, in one line of text, the pieces a user would not want to show in a published video:
// e-mail addresses, payment-card numbers, phone numbers and secret keys or access tokens. A fixed
// cascade of regular expressions and numeric rules, without settings; pure and thread-safe.
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace kestrine {

enum class SensitiveKind { email, card, phone, key };

inline constexpr std::array<SensitiveKind, 4> allSensitiveKinds{
    SensitiveKind::email, SensitiveKind::card, SensitiveKind::phone, SensitiveKind::key};

// The kind's text value, which is also the label shown: "Email", "Card number", "Phone number",
// "Secret key".
QString rawValue(SensitiveKind kind);
// Exactly one of the four text values; anything else is none.
std::optional<SensitiveKind> sensitiveKindFromRawValue(QStringView raw);

namespace SensitiveText {

// One piece found: its kind and where it stands in the searched text, in UTF-16 code units
// (QString positions), always on character boundaries.
struct Match {
    SensitiveKind kind;
    qsizetype start = 0;
    qsizetype length = 0;

    qsizetype end() const { return start + length; }
    friend bool operator==(const Match&, const Match&) = default;
};

// Every sensitive piece of `text`, ordered by where it begins; empty when there is none.
std::vector<Match> matches(const QString& text);
// The Luhn mod-10 check over `digits`; a character without a digit value fails it, an empty
// text passes.
bool luhn(QStringView digits);

} // namespace SensitiveText
} // namespace kestrine
