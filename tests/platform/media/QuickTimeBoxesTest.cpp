// The box walker over crafted fragmented movies: how far a track's fragments reach, and damaged
// sample runs that claim more samples than they hold.
#include "platform/media/QuickTimeBoxes.h"
#include "support/MovieBoxBytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

constexpr std::uint32_t trackID = 1;
constexpr std::uint32_t defaultDuration = 1024; // trex
constexpr std::uint64_t baseTime = 48000;

// A movie box for one sound track at 48 kHz whose samples live in fragments.
QByteArray fragmentedMovie()
{
    const QByteArray mvhd = fullBox("mvhd", 0, 0, be32(0) + be32(0) + be32(1000) + be32(0) + QByteArray(80, '\0'));
    const QByteArray tkhd = fullBox("tkhd", 0, 3,
        be32(0) + be32(0) + be32(trackID) + be32(0) + be32(0) + QByteArray(16, '\0') + be32(0x10000) + QByteArray(12, '\0')
            + be32(0x10000) + QByteArray(12, '\0') + be32(0x40000000) + be32(0) + be32(0));
    const QByteArray mdhd = fullBox("mdhd", 0, 0, be32(0) + be32(0) + be32(48000) + be32(0) + be32(0));
    const QByteArray trex = fullBox("trex", 0, 0, be32(trackID) + be32(1) + be32(defaultDuration) + be32(0) + be32(0));
    return box("moov", mvhd + box("trak", tkhd + box("mdia", mdhd)) + box("mvex", trex));
}

// One fragment of the track from `base` on: its runs, then a little sample data.
QByteArray fragment(std::uint64_t base, const QByteArray& runs)
{
    const QByteArray tfhd = fullBox("tfhd", 0, 0x020000, be32(trackID));
    const QByteArray tfdt = fullBox("tfdt", 1, 0, be64(base));
    return box("moof", fullBox("mfhd", 0, 0, be32(1)) + box("traf", tfhd + tfdt + runs)) + box("mdat", QByteArray(64, 'x'));
}

QByteArray run(std::uint32_t flags, std::uint32_t count, const std::vector<std::uint32_t>& fields = {})
{
    QByteArray payload = be32(count);
    for (std::uint32_t f : fields)
        payload += be32(f);
    return fullBox("trun", 0, flags, payload);
}

qt::MovieBoxes walk(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath("crafted.mov");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(bytes), bytes.size());
    file.close();
    return qt::readMovieBoxes(path);
}

} // namespace

TEST(QuickTimeBoxes, SampleRunsCountTheirDurationsAndHugeCountsAreNotWalkedSampleBySample)
{
    QTemporaryDir dir;
    constexpr std::uint32_t huge = 0xffffffffu;
    QByteArray hugeRuns;
    for (int i = 0; i < 4096; ++i)
        hugeRuns += run(0, huge);

    struct Case {
        const char* name;
        QByteArray runs;
        bool counts;          // the fragment is read and counts
        std::uint64_t samples, duration;
    };
    const Case cases[] = {
        { "default durations", run(0, 5), true, 5, 5 * defaultDuration },
        { "own durations", run(0x100, 3, { 1000, 1000, 500 }), true, 3, 2500 },
        { "own durations among other fields", run(0x001 | 0x100 | 0x200 | 0x800, 2, { 8, 700, 10, 0, 300, 12, 0 }), true, 2, 1000 },
        // Runs that say they hold every sample a count can name, with nothing to read per
        // sample: counted at once, however many there are.
        { "huge counts without per-sample fields", hugeRuns, true, 4096ull * huge, 4096ull * huge * defaultDuration },
        // A run that claims more samples than its bytes hold is damaged: the fragment does not count.
        { "huge count with per-sample fields", run(0x100, huge, { 1000, 1000, 1000 }), false, 0, 0 },
        { "count one past its bytes", run(0x100 | 0x200, 2, { 1000, 10, 1000 }), false, 0, 0 },
    };
    // A whole fragment of two samples, then the one under test.
    const QByteArray movie = fragmentedMovie() + fragment(0, run(0, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qt::MovieBoxes boxes = walk(dir, movie + fragment(baseTime, c.runs));
        ASSERT_TRUE(boxes.hasMovie);
        ASSERT_TRUE(boxes.fragmented);
        ASSERT_EQ(boxes.tracks.size(), 1u);
        const qt::TrackBoxes& t = boxes.tracks[0];
        ASSERT_TRUE(t.hasFragments);
        if (c.counts) {
            EXPECT_EQ(t.fragmentedSamples, 2 + c.samples);
            EXPECT_EQ(t.fragmentedEnd, baseTime + c.duration);
        } else {
            // The readable part ends where the damaged fragment begins.
            EXPECT_EQ(t.fragmentedSamples, 2u);
            EXPECT_EQ(t.fragmentedEnd, 2 * defaultDuration);
            EXPECT_EQ(boxes.completeEnd, movie.size());
        }
    }
}
