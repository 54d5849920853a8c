#include "core/audio/SensitiveText.h"

#include <gtest/gtest.h>

namespace kestrine {
namespace {

using SensitiveText::Match;

struct Found {
    SensitiveKind kind;
    QString text;
    friend bool operator==(const Found&, const Found&) = default;
    friend void PrintTo(const Found& f, std::ostream* os) { *os << rawValue(f.kind).toStdString() << " \"" << f.text.toStdString() << "\""; }
};

std::vector<Found> found(const QString& text)
{
    std::vector<Found> out;
    for (const Match& m : SensitiveText::matches(text))
        out.push_back({m.kind, text.mid(m.start, m.length)});
    return out;
}

struct Case {
    const char* name;
    QString text;
    std::vector<Found> expected;
};

void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(c.text), c.expected) << c.text.toStdString();
    }
}

const auto email = SensitiveKind::email;
const auto card = SensitiveKind::card;
const auto phone = SensitiveKind::phone;
const auto key = SensitiveKind::key;

TEST(SensitiveText, NothingSensitive)
{
    check({
        {"empty", QString(), {}},
        {"plain words", QStringLiteral("Meeting notes for the third quarter, version 2.1"), {}},
        {"short numbers", QStringLiteral("Room 1204, floor 12, call ext. 5566"), {}},
    });
}

TEST(SensitiveText, CardNumbersPassTheLuhnCheck)
{
    check({
        {"16 digits in groups", QStringLiteral("Card: 4111 1111 1111 1111 exp 12/29"), {{card, QStringLiteral("4111 1111 1111 1111")}}},
        {"one digit changed: dropped, too long for a phone", QStringLiteral("Card: 4111 1111 1111 1112"), {}},
        {"15 digits with hyphens", QStringLiteral("378282-246310-005"), {{card, QStringLiteral("378282-246310-005")}}},
        {"13 digits", QStringLiteral("4222222222222"), {{card, QStringLiteral("4222222222222")}}},
        {"19 digits", QStringLiteral("6011000990139424124"), {{card, QStringLiteral("6011000990139424124")}}},
        {"20 digits are neither", QStringLiteral("60110009901394241230"), {}},
        {"14 digits failing the check are a phone", QStringLiteral("12345678901234"), {{phone, QStringLiteral("12345678901234")}}},
    });
}

TEST(SensitiveText, PhoneNumbersAndOtherDigitRuns)
{
    check({
        {"leading plus belongs to the number", QStringLiteral("Call +1 (555) 123-4567 now"), {{phone, QStringLiteral("+1 (555) 123-4567")}}},
        {"dots", QStringLiteral("tel 030.1234.5678"), {{phone, QStringLiteral("030.1234.5678")}}},
        {"8 digits are dropped", QStringLiteral("1234 5678"), {}},
        {"7 digits are too short a run", QStringLiteral("555-1234"), {}},
        {"two numbers joined by spaces are one run", QStringLiteral("12345 67890"), {{phone, QStringLiteral("12345 67890")}}},
        {"a time stamp is a run of 10 digits", QStringLiteral("Saved 2024-01-15 10:30"), {{phone, QStringLiteral("2024-01-15 10")}}},
        {"any decimal digits", QStringLiteral("رقم ٠١٢٣٤٥٦٧٨٩"), {{phone, QStringLiteral("٠١٢٣٤٥٦٧٨٩")}}},
        {"digits beyond the basic plane", QStringLiteral("𝟎𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖𝟗"), {{phone, QStringLiteral("𝟎𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖𝟗")}}},
    });
}

TEST(SensitiveText, EmailAddresses)
{
    check({
        {"inside a sentence", QStringLiteral("Write to jane.doe+news@mail.example.com today."),
            {{email, QStringLiteral("jane.doe+news@mail.example.com")}}},
        {"a long local part stays one address", QStringLiteral("averyveryverylonglocalpart1234@example.org"),
            {{email, QStringLiteral("averyveryverylonglocalpart1234@example.org")}}},
        {"one-letter top-level domain", QStringLiteral("me@example.c"), {}},
        {"no at sign", QStringLiteral("jane.doe.example.com"), {}},
        {"digits in an address are not a phone", QStringLiteral("5551234567@example.com"), {{email, QStringLiteral("5551234567@example.com")}}},
        {"two addresses", QStringLiteral("a@b.io, c@d.org"), {{email, QStringLiteral("a@b.io")}, {email, QStringLiteral("c@d.org")}}},
    });
}

TEST(SensitiveText, KnownKeyFormats)
{
    const QString twentyFour = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWx");
    check({
        {"payment secret, live", QStringLiteral("sk_live_") + twentyFour, {{key, QStringLiteral("sk_live_") + twentyFour}}},
        {"payment publishable, test, hyphens", QStringLiteral("pk-test-abcd1234"), {{key, QStringLiteral("pk-test-abcd1234")}}},
        {"payment restricted", QStringLiteral("rk_live_abcdefgh"), {{key, QStringLiteral("rk_live_abcdefgh")}}},
        {"payment key too short", QStringLiteral("sk_live_abcdefg"), {}},
        {"payment key of another mode", QStringLiteral("sk_prod_abcdefgh"), {}},
        {"model service key", QStringLiteral("key=sk-abc_DEF-1234567890"), {{key, QStringLiteral("sk-abc_DEF-1234567890")}}},
        {"model service key too short", QStringLiteral("sk-abcdefghijklmno"), {}},
        {"code-hosting token", QStringLiteral("ghp_abcdefghij0123456789"), {{key, QStringLiteral("ghp_abcdefghij0123456789")}}},
        {"code-hosting refresh token", QStringLiteral("ghr_ABCDEFGHIJ0123456789"), {{key, QStringLiteral("ghr_ABCDEFGHIJ0123456789")}}},
        {"code-hosting unknown kind", QStringLiteral("ghx_abcdefghijABCDEFGHIJ"), {}},
        {"code-hosting token too short", QStringLiteral("ghp_abcdefghijABCDEFGHI"), {}},
        {"fine-grained token", QStringLiteral("github_pat_11ABCDEFG0_abcdefghijklmnop"),
            {{key, QStringLiteral("github_pat_11ABCDEFG0_abcdefghijklmnop")}}},
        {"access-key identifier", QStringLiteral("id AKIAIOSFODNN7EXAMPLE"), {{key, QStringLiteral("AKIAIOSFODNN7EXAMPLE")}}},
        {"access-key identifier takes exactly 16", QStringLiteral("AKIAIOSFODNN7EXAMPLEXYZ"), {{key, QStringLiteral("AKIAIOSFODNN7EXAMPLE")}}},
        {"access-key identifier in lower case", QStringLiteral("akiaiosfodnn7example"), {}},
        {"chat bot token", QStringLiteral("xoxb-123456789012-abcdef"), {{key, QStringLiteral("xoxb-123456789012-abcdef")}}},
        {"chat token of an unknown kind", QStringLiteral("xoxz-abcdefghijkl"), {}},
        {"cloud API key", QStringLiteral("AIzaSyA-1234567890abcdefghijklmnopq"), {{key, QStringLiteral("AIzaSyA-1234567890abcdefghijklmnopq")}}},
        {"cloud API key too short", QStringLiteral("AIzaSyA-abcdefghijklmnopqrstuvw"), {}},
        {"web token without its signature", QStringLiteral("Bearer eyJhbGciOiJI.eyJzdWIiOiIx.c2ln"),
            {{key, QStringLiteral("eyJhbGciOiJI.eyJzdWIiOiIx")}}},
        {"web token segment too short", QStringLiteral("eyJhbGciOi.eyJzdWIi"), {}},
        {"inside a longer word only the key is marked", QStringLiteral("zzzzzzzzzzzzzzzzzzzzzzzzzzzzAKIAIOSFODNN7EXAMPLEzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"),
            {{key, QStringLiteral("AKIAIOSFODNN7EXAMPLE")}}},
    });
}

TEST(SensitiveText, OtherTokens)
{
    check({
        {"40 hexadecimal digits", QStringLiteral("commit da39a3ee5e6b4b0d3255bfef95601890afd80709"),
            {{key, QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709")}}},
        {"31 hexadecimal digits and nothing else", QStringLiteral("da39a3ee5e6b4b0d3255bfef9560189"), {}},
        {"24 lower-case letters", QStringLiteral("abcdefghijklmnopqrstuvwx"), {}},
        {"mixed case with digits", QStringLiteral("token Ab3dEf5hIj7lMn9pQrStUvWxYz01AB"), {{key, QStringLiteral("Ab3dEf5hIj7lMn9pQrStUvWxYz01AB")}}},
        {"two hyphens allowed", QStringLiteral("Ab3dEf5hIj-7lMn9pQrStU-vWxYz01"), {{key, QStringLiteral("Ab3dEf5hIj-7lMn9pQrStU-vWxYz01")}}},
        {"three hyphens are too many", QStringLiteral("Ab3dEf5hIj-7lMn9-pQrStU-vWxYz01"), {}},
        {"three digits are too few", QStringLiteral("AbcdEfghIjklMnopQrstUvwx123"), {}},
        {"one upper-case letter is too few", QStringLiteral("abcdefghijklmnopqrstuvwX1234"), {}},
        {"23 characters are too short", QStringLiteral("Ab3dEf5hIj7lMn9pQrStUvW"), {}},
    });
}

TEST(SensitiveText, OrderedByPositionAndDroppedInsideCharacters)
{
    check({
        {"a later phase's piece stands earlier",
            QStringLiteral("Ab3dEf5hIj7lMn9pQrStUvWxYz01AB then mail me@site.org or +44 20 7946 0958"),
            {{key, QStringLiteral("Ab3dEf5hIj7lMn9pQrStUvWxYz01AB")}, {email, QStringLiteral("me@site.org")},
                {phone, QStringLiteral("+44 20 7946 0958")}}},
        {"a lone surrogate hides nothing else", QStringLiteral("me@site.org ") + QChar(0xD800) + QStringLiteral(" 4111 1111 1111 1111"),
            {{email, QStringLiteral("me@site.org")}, {card, QStringLiteral("4111 1111 1111 1111")}}},
        {"a digit run ending before a combining mark", QStringLiteral("0123456789\u0301 and 4111 1111 1111 1111"),
            {{card, QStringLiteral("4111 1111 1111 1111")}}},
    });
}

TEST(SensitiveText, VeryLongLinesAreSafe)
{
    QString digits;
    for (int i = 0; i < 200000; ++i)
        digits += QStringLiteral("1 ");
    EXPECT_TRUE(SensitiveText::matches(digits).empty()); // one run with far too many digits
    const QString letters(500000, QLatin1Char('z'));
    EXPECT_TRUE(SensitiveText::matches(letters).empty());
    const QString mail = QString(300000, QLatin1Char('b')) + QStringLiteral("@example.com");
    EXPECT_EQ(SensitiveText::matches(mail), (std::vector<Match>{{email, 0, mail.size()}}));
}

TEST(SensitiveText, Luhn)
{
    struct LuhnCase {
        QString digits;
        bool passes;
    };
    for (const LuhnCase& c : {LuhnCase{QStringLiteral("79927398713"), true}, LuhnCase{QStringLiteral("79927398710"), false},
             LuhnCase{QStringLiteral("4111111111111111"), true}, LuhnCase{QStringLiteral("0"), true},
             LuhnCase{QString(), true}, LuhnCase{QStringLiteral("59"), true}, LuhnCase{QStringLiteral("5"), false},
             LuhnCase{QStringLiteral("7992739871a"), false}, LuhnCase{QStringLiteral("7992 7398 713"), false},
             LuhnCase{QStringLiteral("٧٩٩٢٧٣٩٨٧١٣"), true}}) {
        SCOPED_TRACE(c.digits.toStdString());
        EXPECT_EQ(SensitiveText::luhn(c.digits), c.passes);
    }
}

TEST(SensitiveText, KindLabels)
{
    const QString labels[] = {QStringLiteral("Email"), QStringLiteral("Card number"), QStringLiteral("Phone number"),
        QStringLiteral("Secret key")};
    for (std::size_t i = 0; i < allSensitiveKinds.size(); ++i) {
        EXPECT_EQ(rawValue(allSensitiveKinds[i]), labels[i]);
        EXPECT_EQ(sensitiveKindFromRawValue(labels[i]), allSensitiveKinds[i]);
    }
    EXPECT_FALSE(sensitiveKindFromRawValue(u"email"));
    EXPECT_FALSE(sensitiveKindFromRawValue(u""));
}

} // namespace
} // namespace kestrine
