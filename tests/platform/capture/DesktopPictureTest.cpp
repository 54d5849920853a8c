// The desktop picture from GNOME's setting (in GIO's memory backend): the picture named, its
// dark twin, desktop-base's XML backgrounds of sized SVGs, and everything that gives none.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "platform/capture/DesktopPicture.h"

#include "support/EnvironmentGuard.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace kestrine::platform::capture {
namespace {

// GIO's settings live in memory for this process: nothing reaches a real setting.
class DesktopPictureTest : public ::testing::Test {
protected:
    // GIO chooses its settings backend on first use and keeps it, so the variable has to be set
    // before a test creates its first GSettings object.
    static void SetUpTestSuite() { setenv("GSETTINGS_BACKEND", "memory", 1); }

    void SetUp() override
    {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        // g_settings_new aborts the whole process when a schema is not installed, so the schema is
        // looked up first and its absence becomes a skip. TRUE extends the search to the parent
        // sources, which covers all the schema folders GIO knows.
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.background", TRUE) : nullptr;
        if (!schema)
            GTEST_SKIP() << "GNOME's settings schemas are not installed";
        // The lookup returns a reference of its own, needed here only to learn that the schema
        // exists.
        g_settings_schema_unref(schema);
        background = g_settings_new("org.gnome.desktop.background");
        interface = g_settings_new("org.gnome.desktop.interface");
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp has skipped, and then both pointers are still null.
        if (background) {
            // The memory backend lasts as long as the process, not the fixture. Without these
            // resets a picture or colour scheme set by one test would reach the next, and the test
            // that reads the schema's default would see a leftover.
            g_settings_reset(background, "picture-uri");
            g_settings_reset(background, "picture-uri-dark");
            g_settings_reset(interface, "color-scheme");
            g_object_unref(background);
            g_object_unref(interface);
        }
    }

    void name(const QString& uri, const char* key = "picture-uri")
    {
        g_settings_set_string(background, key, uri.toUtf8().constData());
    }
    // Takes the same two steps for every test: the setting gives a URL, then the URL gives a
    // bitmap whose longer side is at most maxSide. An empty result can come from either step, so a
    // test that cares which one refused has to call desktopImageURL itself.
    std::optional<image::Bitmap> wallpaper(int maxSide = 2560)
    {
        const auto url = DesktopPicture::desktopImageURL({1, "Screen", 1});
        if (!url)
            return std::nullopt;
        return DesktopPicture::thumbnail(*url, maxSide);
    }
    // A picture of `size` in one colour, written as `format`.
    QString picture(const QString& file, QSize size, QColor colour, const char* format = "png")
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.path() + "/" + file;
        QImageWriter writer(path, format);
        // ASSERT_TRUE needs a function returning void, so a failed write is recorded here and the
        // path is returned all the same.
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return path;
    }
    QString url(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

    // Both are owned references, released in TearDown; they stay null when the schema is missing.
    GSettings* background = nullptr;
    GSettings* interface = nullptr;
    test::ScratchDir dir;
};

// The CRC of PNG chunks.
quint32 crc32(const char* data, int size)
{
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        // The cast matters where char is signed: a byte such as 0xC3 would otherwise be
        // sign-extended and flip the upper 24 bits as well. In the loop below, 0 - (crc & 1) is
        // all ones when the low bit is set and zero otherwise, so the polynomial is applied only
        // for a set bit, without a branch.
        crc ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Samples the middle pixel, far from edges that scaling could blend, and reads its first three
// bytes as red, green and blue. The test pictures are one flat colour, so a single pixel stands
// for the whole.
QColor colourOf(const image::Bitmap& bitmap)
{
    const std::uint8_t* p = bitmap.pixel(bitmap.width() / 2, bitmap.height() / 2);
    return QColor(p[0], p[1], p[2]);
}

TEST_F(DesktopPictureTest, ThePictureNamedIsReadAtTheSizeAsked)
{
    name(url(picture("big.png", {4000, 3000}, QColor(200, 40, 60))));
    const auto big = wallpaper(2560);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width(), 2560);
    // The longer side is brought to 2560 and the other follows: 3000 × 2560 / 4000 = 1920.
    EXPECT_EQ(big->height(), 1920);
    EXPECT_EQ(colourOf(*big), QColor(200, 40, 60));

    // Never enlarged; JPEG and WebP too; a plain path serves as well as a URL.
    name(url(picture("small.jpg", {800, 600}, QColor(30, 160, 90), "jpeg")));
    const auto small = wallpaper(2560);
    ASSERT_TRUE(small);
    // Only the size is compared, as JPEG is lossy and may shift a colour slightly.
    EXPECT_EQ(small->width(), 800);
    name(picture("tall.webp", {1000, 3000}, QColor(20, 20, 220), "webp"));
    const auto tall = wallpaper(1500);
    ASSERT_TRUE(tall);
    // Here the height is the longer side, so it is what the limit applies to: 1000 × 1500 / 3000 =
    // 500.
    EXPECT_EQ(tall->width(), 500);
    EXPECT_EQ(tall->height(), 1500);
}

TEST_F(DesktopPictureTest, ADarkDesktopShowsItsDarkPicture)
{
    name(url(picture("light.png", {400, 300}, QColor(250, 250, 240))));
    name(url(picture("dark.png", {400, 300}, QColor(10, 10, 30))), "picture-uri-dark");
    // The dark picture is already set, but color-scheme still has its default, so the light one
    // must win.
    EXPECT_EQ(colourOf(*wallpaper()), QColor(250, 250, 240));
    g_settings_set_string(interface, "color-scheme", "prefer-dark");
    EXPECT_EQ(colourOf(*wallpaper()), QColor(10, 10, 30));
    // Without a dark picture the one picture serves.
    name("", "picture-uri-dark");
    EXPECT_EQ(colourOf(*wallpaper()), QColor(250, 250, 240));
}

TEST_F(DesktopPictureTest, TheSchemasOwnPictureIsAWebP)
{
    // This test sets nothing, so the URL comes from the installed schema's default. The picture is
    // not loaded; only its name is checked.
    const auto url = DesktopPicture::desktopImageURL({1, "Screen", 1});
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->path().endsWith(".webp")) << url->toString().toStdString();
}

TEST_F(DesktopPictureTest, ABackgroundOfSizedPicturesGivesTheFirstStaticPictureNearestTheSize)
{
    // Each file gets its own fill, so the colour sampled later tells which file was chosen. Every
    // arg call replaces all occurrences of the lowest-numbered marker, which is how one width
    // fills both the svg and the rect.
    const auto svg = [&](const QString& file, int w, int h, const char* fill) {
        const QString path = dir.path() + "/" + file;
        test::writeFile(path, QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>"
                                             "<rect width='%1' height='%2' fill='%3'/></svg>")
                                  .arg(w)
                                  .arg(h)
                                  .arg(fill)
                                  .toUtf8());
        return path;
    };
    const QString small = svg("1024x768.svg", 1024, 768, "#ff0000");
    const QString hd = svg("1920x1080.svg", 1920, 1080, "#00ff00");
    const QString uhd = svg("3840x2160.svg", 3840, 2160, "#0000ff");
    const QString other = svg("other.svg", 1920, 1080, "#ffffff");
    const QString xml = dir.path() + "/gnome-background.xml";
    // The second static element names a white picture that must never appear, since only the first
    // counts. Passing the four paths in one arg call substitutes them in a single pass, so a
    // percent sign within a path is not taken for a marker.
    test::writeFile(xml, QStringLiteral("<?xml version='1.0'?>\n<background>\n"
                                        "  <starttime><year>2024</year></starttime>\n"
                                        "  <static><duration>8640000.0</duration><file>\n"
                                        "    <size width='1024' height='768'>%1</size>\n"
                                        "    <size width='1920' height='1080'>%2</size>\n"
                                        "    <size width='3840' height='2160'>%3</size>\n"
                                        "  </file></static>\n"
                                        "  <static><duration>10</duration><file>%4</file></static>\n"
                                        "</background>\n")
                             .arg(small, hd, uhd, other)
                             .toUtf8());
    name(url(xml));
    // The nearest width wins, whether below or above the limit. For 2000, 1920 is 80 away; for
    // 1100, 1024 is 76 away and is not enlarged. For 3000, 1920 is 1080 away but 3840 only 840, so
    // the blue one is scaled down: 2160 × 3000 / 3840 = 1687.5, rounded to 1688.
    const struct {
        int maxSide;
        QColor colour;
        QSize size;
    } cases[] = {
        {1100, QColor(255, 0, 0), {1024, 768}},
        {2000, QColor(0, 255, 0), {1920, 1080}},
        {3000, QColor(0, 0, 255), {3000, 1688}},
    };
    for (const auto& c : cases) {
        const auto picture = wallpaper(c.maxSide);
        ASSERT_TRUE(picture) << c.maxSide;
        EXPECT_EQ(colourOf(*picture), c.colour) << c.maxSide;
        EXPECT_EQ(QSize(picture->width(), picture->height()), c.size) << c.maxSide;
    }

    // A background whose first static picture is a plain file.
    const QString plain = dir.path() + "/plain.xml";
    // The white picture passed over above now stands first, with its path directly inside file
    // instead of in size elements.
    test::writeFile(plain, QStringLiteral("<background><static><file>%1</file></static></background>").arg(other).toUtf8());
    name(url(plain));
    EXPECT_EQ(colourOf(*wallpaper(1000)), QColor(255, 255, 255));
}

TEST_F(DesktopPictureTest, WhatIsDamagedHugeRemoteOrNoPictureGivesNone)
{
    const QString good = picture("good.png", {64, 64}, QColor(1, 2, 3));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray png = goodFile.readAll();

    // A PNG that says it is 50000 × 50000: its header alone, with a valid checksum.
    QByteArray huge = png.left(33);
    // Width is at bytes 16 to 19 and height at 20 to 23, after the 8-byte signature, the chunk
    // length and the chunk type. Both are big-endian, and 0xC350 is 50000.
    huge[16] = 0, huge[17] = 0, huge[18] = char(0xC3), huge[19] = char(0x50);
    huge[20] = 0, huge[21] = 0, huge[22] = char(0xC3), huge[23] = char(0x50);
    // A PNG checksum covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12. With a stale checksum the file would be refused as damaged, and its size would
    // never be put to the test.
    const quint32 crc = crc32(huge.constData() + 12, 17);
    huge[29] = char(crc >> 24), huge[30] = char(crc >> 16), huge[31] = char(crc >> 8), huge[32] = char(crc);
    huge += png.mid(33);

    const auto file = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + "/" + name;
        test::writeFile(path, bytes);
        return path;
    };
    const QString fifo = dir.path() + "/fifo.png";
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a reader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The background it names is itself sound and leads to a good picture, so a refusal can only
    // come from the nesting. That second file is written just below, before anything reads either
    // one.
    const QString nested = file("nested.xml", QStringLiteral("<background><static><file>%1</file></static></background>")
                                                  .arg(dir.path() + "/plain-again.xml")
                                                  .toUtf8());
    file("plain-again.xml", QStringLiteral("<background><static><file>%1</file></static></background>").arg(good).toUtf8());

    const struct {
        const char* what;
        QString uri;
    } cases[] = {
        {"damaged", url(file("damaged.png", png.left(png.size() / 2)))},
        {"huge", url(file("huge.png", huge))},
        {"text", url(file("notes.png", "these are no pixels\n"))},
        {"empty", url(file("empty.png", ""))},
        {"remote", "https://pictures.example/desktop.png"},
        {"remote file", "file://pictures.example/desktop.png"},
        {"missing", url(dir.path() + "/missing.png")},
        {"folder", url(dir.path())},
        {"pipe", url(fifo)},
        {"damaged background", url(file("damaged.xml", "<background><static><file><size width='1'"))},
        {"background naming nothing", url(file("missing.xml", QStringLiteral("<background><static><file>%1</file></static></background>")
                                                               .arg(dir.path() + "/gone.png")
                                                               .toUtf8()))},
        {"background naming a background", url(nested)},
        {"remote in a background", url(file("remote.xml", "<background><static><file>https://pictures.example/a.png</file></static></background>"))},
        {"not a URL", "::::"},
    };
    // Every row is tried even after a failure, and the message names the row.
    for (const auto& c : cases) {
        name(c.uri);
        EXPECT_FALSE(wallpaper()) << c.what;
    }
    // The URL itself is asked for here, so the refusal has to come before any file is read.
    name("");
    EXPECT_FALSE(DesktopPicture::desktopImageURL({1, "Screen", 1}));
}

TEST_F(DesktopPictureTest, WithoutTheSchemaThereIsNone)
{
    // GIO reads its schema folders once: a fresh process without any.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The environment is changed before EXPECT_EXIT because the child process inherits it when it
    // starts.
    test::EnvironmentGuard folders("XDG_DATA_DIRS", QStringLiteral("/nonexistent"));
    test::EnvironmentGuard schemas("GSETTINGS_SCHEMA_DIR", std::nullopt);
    EXPECT_EXIT(
        {
            const bool none = !DesktopPicture::desktopImageURL({1, "Screen", 1});
            std::_Exit(none ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kestrine::platform::capture
