/*
 * Checks the text, kind and reason of each editor error made here, and that the error survives
 * being thrown and caught through its standard base class.
 */
#include "core/render/EditorError.h"

#include <gtest/gtest.h>

using kestrine::EditorError;

TEST(EditorError, MessagesOfEveryCase)
{
    const struct {
        EditorError error;
        EditorError::Kind kind;
        const char* message;
    } cases[] = {
        {EditorError::cannotExport("can't build the edit"), EditorError::Kind::cannotExport, "Export failed: can't build the edit"},
        {EditorError::cannotExport(""), EditorError::Kind::cannotExport, "Export failed: "},
        {EditorError::cannotExport("can’t write “Demo.mp4” → é"), EditorError::Kind::cannotExport, "Export failed: can’t write “Demo.mp4” → é"},
        {EditorError::noVideoTrack(), EditorError::Kind::noVideoTrack, "This file has no video."},
        {EditorError::emptyRange(), EditorError::Kind::emptyRange, "The trimmed part is empty. Move the trim handles further apart."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        // The table holds UTF-8 bytes, so they are decoded for message() but compared unchanged
        // with what(). The row with curly quotes, an arrow and an accent would expose a lossy
        // conversion.
        EXPECT_EQ(c.error.message(), QString::fromUtf8(c.message));
        EXPECT_STREQ(c.error.what(), c.message);
    }
    // The reason is the bare text, without the prefix that the message puts before it.
    EXPECT_EQ(EditorError::cannotExport("frame could not be drawn").reason(), "frame could not be drawn");
    EXPECT_TRUE(EditorError::noVideoTrack().reason().isEmpty());
}

TEST(EditorError, TravelsAsAStandardException)
{
    try {
        throw EditorError::cannotExport("can't make the click sound");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Export failed: can't make the click sound");
        const auto* editorError = dynamic_cast<const EditorError*>(&e);
        ASSERT_NE(editorError, nullptr);
        EXPECT_EQ(*editorError, EditorError::cannotExport("can't make the click sound"));
        EXPECT_FALSE(*editorError == EditorError::cannotExport("other"));
    }
}
