/*
 * Checks that a file name, which on Linux is any run of bytes, survives the way into a QString and
 * back. The bytes go in through decode and come out unchanged through encode, while display gives
 * a form fit to show, with replacement characters for what is not valid UTF-8. The later tests
 * carry such a name through listing, opening, status and file URLs against real files in a scratch
 * folder.
 */
#include "platform/foundation/FileNames.h"

#include "platform/foundation/FileOps.h"
#include "support/ScratchDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace FileNames = kestrine::platform::FileNames;
namespace FileOps = kestrine::platform::FileOps;

namespace {

// Walks the UTF-16 units and steps over a high surrogate with its low half as one character, so a
// surrogate met by itself is stray: a low one without a high before it, or a high one at the very
// end.
bool hasStraySurrogate(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

TEST(FileNames, EveryNameComesBackAsTheSameBytes)
{
    // The split literal in the second case is needed: a hex escape takes every hex digit that
    // follows, so the b of "bung" would otherwise join \x9c.
    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"Kestrine 2026-03-05 at 14.07.09.mov", true},
        {"Aufnahme f\xc3\xbcr \xc3\x9c" "bung.mov", true},      // two-byte sequences
        {"\xe9\x8c\xb2\xe7\x94\xbb \xe2\x82\xac.mov", true},     // three-byte sequences
        {"clip \xf0\x9f\x92\x80.mov", true},                     // four bytes: a surrogate pair
        {"take-\xff\xfe.mov", false},                            // bytes that start nothing
        {"caf\xe9.mov", false},                                  // a Latin-1 name
        {"cut-\xe2\x82.mov", false},                             // a sequence cut short
        {"over-\xc0\xaf.mov", false},                            // an overlong '/'
        {"sur-\xed\xa0\x80.mov", false},                         // an encoded surrogate
        {"big-\xf4\x90\x80\x80.mov", false},                     // past U+10FFFF
        // A pair whose low half lies where kept bytes do, then a stray continuation byte.
        {"pair-\xf0\x9f\x92\x80\x80.mov", false},
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.bytes);
        // Hex, since the invalid names would not print legibly in a failure message.
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString name = FileNames::decode(bytes);
        EXPECT_EQ(FileNames::encode(name), bytes);
        // Encoding must also work when the decoded name is only the last part of a longer path.
        EXPECT_EQ(FileNames::encode(QStringLiteral("/videos/") + name), "/videos/" + bytes);
        const QString shown = FileNames::display(name);
        EXPECT_FALSE(hasStraySurrogate(shown));
        if (c.valid) {
            EXPECT_EQ(name, QFile::decodeName(bytes)) << "a valid name decodes as Qt decodes it";
            EXPECT_EQ(shown, name);
        } else {
            // Shows that the kept bytes really need encode: Qt's own conversion of the same string
            // gives other bytes.
            EXPECT_NE(FileNames::encode(name), QFile::encodeName(name)) << "Qt cannot spell it";
            EXPECT_TRUE(shown.contains(QChar(QChar::ReplacementCharacter)));
            EXPECT_TRUE(shown.endsWith(QStringLiteral(".mov")));
        }
    }
    // Each undecodable byte gets a replacement character of its own: two bad bytes, two marks.
    EXPECT_EQ(FileNames::display(FileNames::decode("take-\xff\xfe.mov")), QString::fromUtf8("take-\xef\xbf\xbd\xef\xbf\xbd.mov"));
}

TEST(FileNames, ANameQtCannotSpellIsListedOpenedAndStatted)
{
    kestrine::test::ScratchDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    kestrine::test::makeFile(folder + "/take-\xff.mov", "movie bytes");

    const QStringList names = FileOps::list(dir.path(), true);
    // Stops here when the listing is empty, as names[0] is read next.
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(FileNames::display(names[0]), QString::fromUtf8("take-\xef\xbf\xbd.mov"));
    const QString path = dir.path() + QLatin1Char('/') + names[0];
    EXPECT_EQ(FileNames::encode(path), folder + "/take-\xff.mov");
    // QFileInfo turns the path into bytes by Qt's rules and so looks for a name that is not there.
    EXPECT_FALSE(QFileInfo::exists(path)) << "Qt's own classes miss it";

    QFile file;
    ASSERT_TRUE(FileNames::open(file, path, QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "movie bytes");
    file.close();
    kestrine::test::makeFile(folder + "/plain.mov", "plain");
    QFile plain;
    ASSERT_TRUE(FileNames::open(plain, dir.filePath("plain.mov"), QIODevice::ReadOnly));
    EXPECT_EQ(plain.fileName(), dir.filePath("plain.mov")) << "a name Qt spells opens the usual way";
    QFile missing;
    // An undecodable name that does not exist has to fail like any other, not open or create
    // something.
    EXPECT_FALSE(FileNames::open(missing, dir.path() + QStringLiteral("/gone-") + FileNames::decode("\xff"), QIODevice::ReadOnly));

    const auto status = FileNames::status(path);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->type, FileNames::Status::Type::file);
    // "movie bytes" is 11 bytes long.
    EXPECT_EQ(status->bytes, 11);
    EXPECT_TRUE(status->modified.isValid());
    // The difference is taken without its sign, so a file time slightly ahead of the clock passes
    // as well.
    EXPECT_LE(std::abs(status->modified.secsTo(QDateTime::currentDateTime())), 60);
}

TEST(FileNames, StatusTellsWhatLiesAtAPathWithoutFollowingLinks)
{
    kestrine::test::ScratchDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    kestrine::test::makeFile(folder + "/file.mov", "x");
    ASSERT_EQ(::mkdir((folder + "/folder.mov").constData(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder + "/pipe.mov").constData(), 0644), 0);
    ASSERT_EQ(::symlink("file.mov", (folder + "/link.mov").constData()), 0);
    // The target does not exist, so a status that followed links would find nothing here; the link
    // itself must be reported.
    ASSERT_EQ(::symlink("nowhere.mov", (folder + "/dangling.mov").constData()), 0);

    using Type = FileNames::Status::Type;
    const struct {
        const char* name;
        Type type;
    } cases[] = {
        {"file.mov", Type::file}, {"folder.mov", Type::folder}, {"pipe.mov", Type::other},
        {"link.mov", Type::link}, {"dangling.mov", Type::link},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = FileNames::status(dir.filePath(QString::fromUtf8(c.name)));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->type, c.type);
    }
    // Nothing at the path gives an empty result, which sets it apart from Type::other.
    EXPECT_FALSE(FileNames::status(dir.filePath("missing.mov")).has_value());
}

TEST(FileNames, AFileUrlKeepsEveryByteOfTheName)
{
    // Another program reads the URL back to the same bytes, whatever the name holds.
    const struct {
        QByteArray path;
        QByteArray url;
    } cases[] = {
        { "/tmp/one.mov", "file:///tmp/one.mov" },
        { "/tmp/a b\n\"c\" & d.mov", "file:///tmp/a%20b%0A%22c%22%20%26%20d.mov" },
        { "/tmp/caf\xc3\xa9 \xff.png", "file:///tmp/caf%C3%A9%20%FF.png" },
    };
    for (const auto& c : cases) {
        const QUrl url = FileNames::url(FileNames::decode(c.path));
        EXPECT_TRUE(url.isValid()) << c.path.constData();
        EXPECT_EQ(url.toEncoded(), c.url);
        EXPECT_EQ(QByteArray::fromPercentEncoding(url.toEncoded().mid(7)), c.path);
    }
}
