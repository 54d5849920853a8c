#include "core/audio/SensitiveText.h"

#include <QRegularExpression>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kestrine {

QString rawValue(SensitiveKind kind)
{
    switch (kind) {
    case SensitiveKind::email: return QStringLiteral("Email");
    case SensitiveKind::card: return QStringLiteral("Card number");
    case SensitiveKind::phone: return QStringLiteral("Phone number");
    case SensitiveKind::key: return QStringLiteral("Secret key");
    }
    return {};
}

std::optional<SensitiveKind> sensitiveKindFromRawValue(QStringView raw)
{
    for (SensitiveKind kind : allSensitiveKinds) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

namespace SensitiveText {

namespace {

// Case-sensitive; with Unicode properties \d is any decimal digit, while the explicit classes
// below stay ASCII. PCRE2 matches without recursion on the machine stack, so long lines are safe.
QRegularExpression compiled(const QString& pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

struct Patterns {
    QRegularExpression email = compiled(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"));
    QRegularExpression digitRun = compiled(QStringLiteral(R"(\+?\d[\d \-().]{7,}\d)"));
    // Keys whose services print a fixed prefix; each may sit inside a longer word.
    QRegularExpression knownKey = compiled(QStringLiteral(
        // payment keys: secret, publishable and restricted, live and test
        R"((?:sk|pk|rk)[_\-](?:live|test)[_\-][A-Za-z0-9]{8,})"
        // secret keys of a language-model service
        R"(|sk-[A-Za-z0-9_\-]{16,})"
        // code-hosting tokens: personal, OAuth, user-to-server, server-to-server, refresh
        R"(|gh[pousr]_[A-Za-z0-9]{20,})"
        // code-hosting fine-grained personal access tokens
        R"(|github_pat_[A-Za-z0-9_]{20,})"
        // cloud access-key identifiers
        R"(|AKIA[A-Z0-9]{16})"
        // chat-workspace tokens: bot, user, app and refresh
        R"(|xox[bpar]-[A-Za-z0-9\-]{10,})"
        // cloud API keys
        R"(|AIza[A-Za-z0-9_\-]{30,})"
        // JSON Web Tokens: header and payload, each a Base64URL JSON object ({"<letter>…)
        R"(|eyJ[A-Za-z0-9_\-]{8,}\.eyJ[A-Za-z0-9_\-]{8,})"));
    QRegularExpression token = compiled(QStringLiteral(R"([A-Za-z0-9_\-+=]{24,})"));
};

const Patterns& patterns()
{
    static const Patterns shared; // compiled once, on first use, thread-safely
    return shared;
}

bool overlapsAny(const std::vector<Match>& found, qsizetype start, qsizetype end)
{
    return std::any_of(found.begin(), found.end(), [&](const Match& m) { return m.start < end && start < m.end(); });
}

template <class Each>
void forEachMatch(const QRegularExpression& expression, const QString& text, Each&& each)
{
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        each(m.capturedStart(), m.capturedEnd());
    }
}

// The Luhn check over digit values given from the last to the first.
class LuhnSum {
public:
    void addFromRight(int digit)
    {
        if (++place % 2 == 0) {
            digit *= 2;
            if (digit > 9)
                digit -= 9;
        }
        sum += digit;
    }
    bool passes() const { return sum % 10 == 0; }

private:
    int place = 0;
    int sum = 0;
};

// Code points of `text` from the last to the first.
template <class Each>
bool forEachCodePointBackwards(QStringView text, Each&& each)
{
    qsizetype i = text.size();
    while (i > 0) {
        char32_t c = text[i - 1].unicode();
        --i;
        if (QChar::isLowSurrogate(c) && i > 0 && text[i - 1].isHighSurrogate()) {
            c = QChar::surrogateToUcs4(text[i - 1], text[i]);
            --i;
        }
        if (!each(c))
            return false;
    }
    return true;
}

std::optional<SensitiveKind> classifyDigitRun(QStringView run)
{
    LuhnSum luhnSum;
    int digits = 0;
    forEachCodePointBackwards(run, [&](char32_t c) {
        const int value = QChar::digitValue(c);
        if (value >= 0) {
            ++digits;
            luhnSum.addFromRight(value);
        }
        return true;
    });
    if (digits >= 13 && digits <= 19 && luhnSum.passes())
        return SensitiveKind::card;
    if (digits >= 9 && digits <= 15)
        return SensitiveKind::phone;
    return std::nullopt;
}

// A token is a key when it is 32 or more hexadecimal digits and nothing else, or when it mixes
// at least 4 digits, 2 upper-case and 2 lower-case letters with at most 2 hyphens.
bool looksLikeKey(QStringView token)
{
    int digits = 0, upper = 0, lower = 0, hyphens = 0, hex = 0;
    for (QChar c : token) {
        const char16_t u = c.unicode();
        const bool digit = u >= '0' && u <= '9';
        digits += digit;
        upper += u >= 'A' && u <= 'Z';
        lower += u >= 'a' && u <= 'z';
        hyphens += u == '-';
        hex += digit || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    }
    if (hex == token.size() && token.size() >= 32)
        return true;
    return digits >= 4 && upper >= 2 && lower >= 2 && hyphens <= 2;
}

// PCRE2 refuses a whole subject that holds a lone surrogate: search a copy in which each one is
// a replacement character instead, which keeps every position.
QString searchable(const QString& text)
{
    if (text.isValidUtf16())
        return text;
    QString copy = text;
    for (qsizetype i = 0; i < copy.size(); ++i) {
        const QChar c = copy.at(i);
        if (c.isHighSurrogate() && i + 1 < copy.size() && copy.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            copy[i] = QChar::ReplacementCharacter;
    }
    return copy;
}

} // namespace

std::vector<Match> matches(const QString& original)
{
    const Patterns& p = patterns();
    const QString text = searchable(original);
    std::vector<Match> found;

    forEachMatch(p.email, text, [&](qsizetype start, qsizetype end) {
        found.push_back(Match{SensitiveKind::email, start, end - start});
    });
    forEachMatch(p.knownKey, text, [&](qsizetype start, qsizetype end) {
        if (!overlapsAny(found, start, end))
            found.push_back(Match{SensitiveKind::key, start, end - start});
    });
    forEachMatch(p.digitRun, text, [&](qsizetype start, qsizetype end) {
        if (overlapsAny(found, start, end))
            return;
        if (const auto kind = classifyDigitRun(QStringView(text).sliced(start, end - start)))
            found.push_back(Match{*kind, start, end - start});
    });
    forEachMatch(p.token, text, [&](qsizetype start, qsizetype end) {
        if (!overlapsAny(found, start, end) && looksLikeKey(QStringView(text).sliced(start, end - start)))
            found.push_back(Match{SensitiveKind::key, start, end - start});
    });

    std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) { return a.start < b.start; });

    // A piece must begin and end between characters as the user sees them (not inside a
    // surrogate pair or before a combining mark).
    if (!found.empty()) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        auto atBoundary = [&](qsizetype position) {
            graphemes.setPosition(position);
            return graphemes.isAtBoundary();
        };
        std::erase_if(found, [&](const Match& m) { return !atBoundary(m.start) || !atBoundary(m.end()); });
    }
    return found;
}

bool luhn(QStringView digits)
{
    LuhnSum sum;
    const bool allDigits = forEachCodePointBackwards(digits, [&](char32_t c) {
        const int value = QChar::digitValue(c);
        if (value < 0)
            return false;
        sum.addFromRight(value);
        return true;
    });
    return allDigits && sum.passes();
}

} // namespace SensitiveText
} // namespace kestrine
