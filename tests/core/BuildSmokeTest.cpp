#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

// The test main must have moved HOME away from the real one before any test runs.
TEST(TestHome, HomeAndMoviesFolderAreTemporary)
{
    const QString home = QDir::homePath();
    EXPECT_TRUE(home.contains("kestrine-test-")) << home.toStdString();
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).startsWith(home));
}
