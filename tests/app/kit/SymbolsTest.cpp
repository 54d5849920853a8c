#include "app/kit/Symbols.h"
#include "support/PrivatePulse.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace kestrine::test {
namespace {

// Every name the table sends to the icon theme finds its file and gives a picture: a wrong folder
// in the table draws nothing where the interface shows that symbol.
TEST(Symbols, EveryThemeNameHasItsFileAndAPicture)
{
    if (!QDir(QStringLiteral("/usr/share/icons/Adwaita/scalable")).exists()) {
        if (missingComponentFails())
            FAIL() << "the Adwaita icon theme is not installed";
        GTEST_SKIP() << "the Adwaita icon theme is not installed";
    }
    const QStringList names = Symbols::themeNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QFile::exists(Symbols::fileFor(name))) << Symbols::fileFor(name).toStdString();
        EXPECT_FALSE(Symbols::pixmap(name, 16, Qt::white, 1).isNull());
    }
}

} // namespace
} // namespace kestrine::test
