/*
 * Checks the wording of each recorder error as the user sees it, through message() and through
 * what(), and that two errors compare equal when both their kind and their details match.
 */
#include "core/capture/RecorderError.h"

#include <gtest/gtest.h>

using kestrine::RecorderError;

TEST(RecorderError, MessagesShownToTheUser)
{
    struct Case {
        RecorderError error;
        // Byte counts are shown in decimal gigabytes without a trailing zero: 1'200'000'000 reads
        // 1.2 GB, 2'000'000'000 reads 2 GB.
        const char* text;
    } cases[] = {
        {RecorderError::cannotCreateWriter("disk full"), "Could not create the recording file: disk full"},
        {RecorderError::writerFailed("mix failed"), "Writing the recording failed: mix failed"},
        {RecorderError::notEnoughDiskSpace(1'200'000'000, 2'000'000'000),
         "Not enough disk space: 1.2 GB free, need at least 2 GB."},
        {RecorderError::noVideoFrames(),
         "No camera frames arrived, so nothing was recorded. Check that the camera is connected and not in use by "
         "another app."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), QString::fromUtf8(c.text));
        EXPECT_STREQ(c.error.what(), c.text);
    }
    EXPECT_EQ(RecorderError::writerFailed("a"), RecorderError::writerFailed("a"));
    EXPECT_FALSE(RecorderError::writerFailed("a") == RecorderError::cannotCreateWriter("a"));
    // The free space is the same, so the needed space alone must tell them apart.
    EXPECT_FALSE(RecorderError::notEnoughDiskSpace(1, 2) == RecorderError::notEnoughDiskSpace(1, 3));
}
