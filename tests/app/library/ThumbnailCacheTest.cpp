// The bounded thumbnail cache: least recently asked first out, the newest always kept.
#include "app/library/ThumbnailCache.h"

#include <gtest/gtest.h>

namespace kestrine {
namespace {

// Checks which pictures the cache gives up and how it counts bytes, using plain pictures of known
// size. Each takes width × height × 4 bytes, so picture(10) is 400, and the budgets are chosen to
// fit a whole number of them.
QImage picture(int width, int height = 10)
{
    QImage image(width, height, QImage::Format_RGB32); // 4 bytes a pixel
    image.fill(Qt::gray);
    return image;
}

// Uses contains() and not get(), since get() counts as asking and would change the order under
// test.
QStringList held(ThumbnailCache& cache, const QStringList& urls)
{
    QStringList found;
    for (const QString& url : urls)
        if (cache.contains(url))
            found << url;
    return found;
}

TEST(ThumbnailCache, TheLeastRecentlyAskedLeaveFirst)
{
    ThumbnailCache cache(3 * 400); // three pictures of 10 × 10
    const QStringList urls { "a", "b", "c", "d", "e" };
    cache.insert("a", picture(10));
    cache.insert("b", picture(10));
    cache.insert("c", picture(10));
    EXPECT_EQ(cache.bytes(), 1200);
    EXPECT_FALSE(cache.get("a").isNull()); // asked: b is now the least recent
    cache.insert("d", picture(10));
    EXPECT_EQ(held(cache, urls), QStringList({ "a", "c", "d" }));
    EXPECT_TRUE(cache.get("b").isNull());

    // A larger picture makes room for itself.
    cache.insert("e", picture(20));
    // The new picture takes 800 bytes, making 2000 in all. The order is c, a, d from the least
    // recent, so c and then a leave, which brings it to 1200.
    EXPECT_EQ(held(cache, urls), QStringList({ "d", "e" }));
    EXPECT_EQ(cache.bytes(), 1200);

    // Replacing counts the new size only.
    cache.insert("e", picture(10));
    EXPECT_EQ(cache.bytes(), 800);
    EXPECT_EQ(cache.count(), 2);
}

TEST(ThumbnailCache, TheNewestStaysEvenPastTheBudgetAndATighterBudgetTrims)
{
    ThumbnailCache cache(1000);
    cache.insert("small", picture(10));
    cache.insert("huge", picture(100));
    // The huge picture is 4000 bytes against a budget of 1000, yet only the small one leaves.
    EXPECT_EQ(cache.count(), 1);
    EXPECT_TRUE(cache.contains("huge"));

    ThumbnailCache unbounded;
    for (int i = 0; i < 50; ++i)
        unbounded.insert(QString::number(i), picture(100));
    EXPECT_EQ(unbounded.count(), 50);
    unbounded.get("0");
    unbounded.setBudget(2 * 4000);
    // Room for two: 49 is the newest insert and 0 was just asked for, so 48 goes although it came
    // much later than 0.
    EXPECT_EQ(held(unbounded, { "0", "48", "49" }), QStringList({ "0", "49" }));
}

TEST(ThumbnailCache, RetainKeepsOnlyWhatIsAccepted)
{
    ThumbnailCache cache;
    for (const char* url : { "a", "b", "c" })
        cache.insert(url, picture(10));
    cache.retain([](const QString& url) { return url != "b"; });
    EXPECT_EQ(held(cache, { "a", "b", "c" }), QStringList({ "a", "c" }));
    EXPECT_EQ(cache.bytes(), 800);
    cache.remove("a");
    cache.remove("missing");
    // Only a took 400 bytes off the 800; removing an unknown name changes nothing.
    EXPECT_EQ(cache.bytes(), 400);
}

} // namespace
} // namespace kestrine
