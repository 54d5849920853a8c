/*
 * Checks that each capture error gives the same user text through message() and what(), and that
 * equality depends on the kind and the device name.
 */
#include "core/capture/CaptureError.h"

#include <gtest/gtest.h>

using kestrine::CaptureError;

TEST(CaptureError, MessagesShownToTheUser)
{
    // The umlaut and the percent sign in the first name must come through unchanged, both as a
    // QString and as UTF-8 bytes.
    struct Case {
        CaptureError error;
        const char* text;
    } cases[] = {
        {CaptureError::cannotUseDevice(QString::fromUtf8("Büro-Kamera 100%")),
         "Büro-Kamera 100% could not be used. Another app may be using it."},
        {CaptureError::notRecording(), "Not recording."},
        {CaptureError::noCamera(), "No camera is available."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), QString::fromUtf8(c.text));
        EXPECT_STREQ(c.error.what(), c.text);
    }
    EXPECT_EQ(CaptureError::cannotUseDevice("A").deviceName(), "A");
    EXPECT_EQ(CaptureError::cannotUseDevice("A"), CaptureError::cannotUseDevice("A"));
    EXPECT_FALSE(CaptureError::cannotUseDevice("A") == CaptureError::cannotUseDevice("B"));
    EXPECT_FALSE(CaptureError::notRecording() == CaptureError::noCamera());
}
