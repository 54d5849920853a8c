/*
 * Reads the box structure of a QuickTime or MP4 file and can switch its tracks on or off in place.
 * The top level is walked header by header with seeks, and only movie and fragment boxes are
 * loaded; their contents are then split into child boxes and read field by field with bounds
 * checks. For a fragmented file the walk also finds how far the data is complete: a fragment's
 * durations are held back until the media data after it proves whole. Switching tracks uses the
 * same walk and rewrites one flag byte for each track.
 */
#include "platform/media/QuickTimeBoxes.h"

#include "platform/foundation/FileNames.h"

#include <QFile>

#include <map>

namespace kestrine::platform::media::qt {
namespace {

// Packs four letters most significant first, the way the type field is read from the file: "moov"
// becomes 0x6d6f6f76. The array of five takes the letters and the terminator. Going through
// uint8_t keeps a char above 0x7f from being sign-extended over the others.
constexpr std::uint32_t fourcc(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16)
        | (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Reads big-endian fields out of a byte range; reading past the end yields zeros and marks
// the reader bad, so a damaged box cannot make the walker read outside its buffer.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size)
    {
    }
    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    std::size_t size() const { return size_; }
    std::size_t left() const { return size_ - pos_; }
    void skip(std::size_t n)
    {
        // Comparing with what is left, rather than adding to the position, can't overflow for a
        // huge count.
        if (n > left()) {
            ok_ = false;
            pos_ = size_;
        } else {
            pos_ += n;
        }
    }
    // Takes at most 8 bytes, the width of the result; the bytes 00 00 02 58 read as 600. A short
    // read uses up the rest, so later fields fail as well and one check of ok() after a run of
    // reads covers them all.
    std::uint64_t read(int bytes)
    {
        if (std::size_t(bytes) > left()) {
            ok_ = false;
            pos_ = size_;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | data_[pos_++];
        return v;
    }
    std::uint32_t u32() { return std::uint32_t(read(4)); }
    std::uint64_t u64() { return read(8); }
    const std::uint8_t* here() const { return data_ + pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Offsets count from the buffer given to children, so for a nested box the payload offsets of its
// parents must be added.
struct Box {
    std::uint32_t type = 0;
    std::size_t payload = 0; // offset of the payload within the parent buffer
    std::size_t size = 0;    // payload size
};

// The child boxes of a buffer, in order; stops at the first box that does not fit.
std::vector<Box> children(const std::uint8_t* data, std::size_t size)
{
    std::vector<Box> out;
    Bytes b(data, size);
    while (b.left() >= 8) {
        const std::size_t start = b.pos();
        std::uint64_t boxSize = b.u32();
        const std::uint32_t type = b.u32();
        std::size_t header = 8;
        // A size of 1 means that a 64-bit size follows the type, which makes the header 16 bytes;
        // 0 means that the box runs to the end of the buffer.
        if (boxSize == 1) {
            boxSize = b.u64();
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - start;
        }
        // This must come before the subtraction below: a size smaller than its header would wrap
        // round to a huge payload. A box of size 24 with a plain header has 16 payload bytes at
        // start + 8.
        if (!b.ok() || boxSize < header || boxSize > size - start)
            break;
        out.push_back({ type, start + header, std::size_t(boxSize - header) });
        b.skip(std::size_t(boxSize - header));
    }
    return out;
}

// The first box of the type, or null. The pointer goes into the vector, so the caller must keep
// the vector alive while using it.
const Box* child(const std::vector<Box>& boxes, std::uint32_t type)
{
    for (const Box& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Signed 16.16 fixed point: 0x00018000 is 1.5 and 0xffff0000 is -1.
double fixed16(std::uint32_t v) { return double(std::int32_t(v)) / 65536.0; }

// Fills in what the track's boxes give; a box that is absent leaves its fields as they were.
void readTrack(const std::uint8_t* data, std::size_t size, TrackBoxes& t)
{
    const auto boxes = children(data, size);
    if (const Box* tkhd = child(boxes, fourcc("tkhd"))) {
        Bytes b(data + tkhd->payload, tkhd->size);
        const std::uint32_t vf = b.u32();
        // The top byte is the version, the low three are flags. Version 1 has 64-bit times and
        // durations, version 0 has 32-bit ones, which moves every field after them.
        const int version = int(vf >> 24);
        t.headerFlags = vf & 0xffffff;
        b.skip(version == 1 ? 16 : 8); // creation and modification times
        t.trackID = b.u32();
        b.skip(4); // reserved
        t.headerDuration = version == 1 ? b.u64() : b.u32();
        b.skip(8 + 2 + 2 + 2 + 2); // reserved, layer, alternate group, volume, reserved
        std::uint32_t m[9];
        for (auto& v : m)
            v = b.u32();
        const double w = fixed16(b.u32());
        const double h = fixed16(b.u32());
        // Matrix and size are taken together, and only from a header that was read whole.
        if (b.ok()) {
            // The matrix holds a, b, u, c, d, v, tx, ty, w; a to d and tx, ty are 16.16.
            t.matrix = { fixed16(m[0]), fixed16(m[1]), fixed16(m[3]), fixed16(m[4]), fixed16(m[6]), fixed16(m[7]) };
            t.width = w;
            t.height = h;
        }
    }
    if (const Box* edts = child(boxes, fourcc("edts"))) {
        const auto e = children(data + edts->payload, edts->size);
        if (const Box* elst = child(e, fourcc("elst"))) {
            Bytes b(data + edts->payload + elst->payload, elst->size);
            const int version = int(b.u32() >> 24);
            const std::uint32_t count = b.u32();
            // The count comes from the file; the check of the reader ends the loop at the box's
            // end however large it claims to be.
            for (std::uint32_t i = 0; i < count && b.ok(); ++i) {
                const std::uint64_t duration = version == 1 ? b.u64() : b.u32();
                // The cast to a signed 32-bit value is needed for version 0: 0xffffffff has to
                // become -1, the mark of an empty edit, and not 4294967295.
                const std::int64_t mediaTime = version == 1 ? std::int64_t(b.u64()) : std::int32_t(b.u32());
                b.skip(4); // rate
                // Only empty edits ahead of the first real one delay the track. Entries of (1200,
                // -1) and (6000, 0) add 1200 and stop.
                if (!b.ok() || mediaTime != -1)
                    break;
                t.leadingEmptyEdit += duration;
            }
        }
    }
    if (const Box* mdia = child(boxes, fourcc("mdia"))) {
        const auto m = children(data + mdia->payload, mdia->size);
        if (const Box* mdhd = child(m, fourcc("mdhd"))) {
            Bytes b(data + mdia->payload + mdhd->payload, mdhd->size);
            const int version = int(b.u32() >> 24);
            b.skip(version == 1 ? 16 : 8);
            t.mediaTimescale = b.u32();
            t.mediaDuration = version == 1 ? b.u64() : b.u32();
            // A header cut short leaves the timescale at 0 rather than a half-read scale and
            // duration.
            if (!b.ok())
                t.mediaTimescale = 0;
        }
    }
    if (const Box* udta = child(boxes, fourcc("udta"))) {
        const auto u = children(data + udta->payload, udta->size);
        if (const Box* name = child(u, fourcc("name"))) {
            // The payload is taken as it is, without a length field; only zero bytes at the end
            // are trimmed.
            std::string text(reinterpret_cast<const char*>(data + udta->payload + name->payload), name->size);
            while (!text.empty() && text.back() == '\0')
                text.pop_back();
            t.name = text;
        }
    }
}

// Reads the movie header, then each track, then the fragment defaults. Tracks are kept in file
// order, the order by which setTrackEnabled counts them too.
void readMovie(const std::vector<std::uint8_t>& moov, MovieBoxes& movie)
{
    const auto boxes = children(moov.data(), moov.size());
    if (const Box* mvhd = child(boxes, fourcc("mvhd"))) {
        Bytes b(moov.data() + mvhd->payload, mvhd->size);
        const int version = int(b.u32() >> 24);
        b.skip(version == 1 ? 16 : 8);
        movie.timescale = b.u32();
        movie.duration = version == 1 ? b.u64() : b.u32();
        if (!b.ok())
            movie.timescale = 0;
    }
    // Collected first and handed to the tracks after the loop, since the box with the defaults may
    // stand before or after the track it names.
    std::map<std::uint32_t, std::uint32_t> trexDurations;
    for (const Box& box : boxes) {
        if (box.type == fourcc("trak")) {
            TrackBoxes t;
            readTrack(moov.data() + box.payload, box.size, t);
            movie.tracks.push_back(std::move(t));
        } else if (box.type == fourcc("mvex")) {
            movie.fragmented = true;
            for (const Box& e : children(moov.data() + box.payload, box.size)) {
                if (e.type != fourcc("trex"))
                    continue;
                Bytes b(moov.data() + box.payload + e.payload, e.size);
                b.skip(4);
                const std::uint32_t id = b.u32();
                b.skip(4); // default sample description index
                const std::uint32_t duration = b.u32();
                if (b.ok())
                    trexDurations[id] = duration;
            }
        }
    }
    for (TrackBoxes& t : movie.tracks)
        if (auto it = trexDurations.find(t.trackID); it != trexDurations.end())
            t.defaultSampleDuration = it->second;
}

// Durations of one movie fragment, per track: (base decode time if given, summed durations).
struct FragmentRun {
    std::uint32_t trackID = 0;
    // Empty when the fragment gives no start; it then follows on from the track's previous
    // fragment.
    std::optional<std::uint64_t> baseTime;
    std::uint64_t duration = 0;
    std::uint64_t samples = 0;
};

// Sums the sample durations of one fragment, one run for each track fragment, in the track's media
// time units. Damage clears ok but the loop goes on; the caller must then discard the runs.
std::vector<FragmentRun> readFragment(const std::vector<std::uint8_t>& moof, const MovieBoxes& movie, bool* ok)
{
    std::vector<FragmentRun> runs;
    *ok = true;
    for (const Box& traf : children(moof.data(), moof.size())) {
        if (traf.type != fourcc("traf"))
            continue;
        const std::uint8_t* base = moof.data() + traf.payload;
        const auto boxes = children(base, traf.size);
        const Box* tfhd = child(boxes, fourcc("tfhd"));
        // Without this header there is no track ID to count the samples for.
        if (!tfhd) {
            *ok = false;
            continue;
        }
        FragmentRun run;
        std::uint32_t defaultDuration = 0;
        {
            Bytes b(base + tfhd->payload, tfhd->size);
            const std::uint32_t flags = b.u32() & 0xffffff;
            run.trackID = b.u32();
            // These optional fields come in a fixed order, so the ones present have to be skipped
            // to reach the default duration: with flags 0x0a, 4 bytes are skipped and the next 4
            // are read.
            if (flags & 0x01)
                b.skip(8);
            if (flags & 0x02)
                b.skip(4);
            if (flags & 0x08)
                defaultDuration = b.u32();
            if (!b.ok())
                *ok = false;
        }
        // A default of zero, whether given or absent, falls back to the one the movie header holds
        // for the track.
        if (!(defaultDuration))
            for (const TrackBoxes& t : movie.tracks)
                if (t.trackID == run.trackID)
                    defaultDuration = t.defaultSampleDuration;
        if (const Box* tfdt = child(boxes, fourcc("tfdt"))) {
            Bytes b(base + tfdt->payload, tfdt->size);
            const int version = int(b.u32() >> 24);
            const std::uint64_t t = version == 1 ? b.u64() : b.u32();
            if (b.ok())
                run.baseTime = t;
        }
        for (const Box& trun : boxes) {
            if (trun.type != fourcc("trun"))
                continue;
            Bytes b(base + trun.payload, trun.size);
            const std::uint32_t flags = b.u32() & 0xffffff;
            const std::uint32_t count = b.u32();
            // Two optional fields of the run itself stand between the count and the samples.
            if (flags & 0x001)
                b.skip(4);
            if (flags & 0x004)
                b.skip(4);
            run.samples += count;
            // Each sample's fields (duration, size, flags, time offset), 4 bytes each when present.
            std::size_t perSample = 0;
            // Flags 0x301, for example, mean a duration and a size for each sample, 8 bytes in
            // all.
            for (std::uint32_t field : { 0x100u, 0x200u, 0x400u, 0x800u })
                perSample += (flags & field) ? 4 : 0;
            // Dividing the space left avoids a product that could overflow, and it bounds the loop
            // below by the size of the box.
            if (!b.ok() || (perSample > 0 && count > b.left() / perSample)) {
                // The count claims more samples than the box holds: it is damaged.
                *ok = false;
            } else if (!(flags & 0x100)) {
                // Every sample lasts the default: nothing to read per sample for the duration.
                run.duration += std::uint64_t(count) * defaultDuration;
            } else {
                // The duration is the first field of a sample, so it is read and the rest skipped.
                // Bit 0x100 is set here, so perSample is at least 4.
                for (std::uint32_t i = 0; i < count; ++i) {
                    run.duration += b.u32();
                    b.skip(perSample - 4);
                }
            }
        }
        runs.push_back(run);
    }
    return runs;
}

// Unlike Box, this holds offsets in the file itself, and the size includes the header.
struct TopBox {
    std::uint32_t type = 0;
    std::int64_t start = 0;
    std::int64_t header = 0;
    std::int64_t size = 0; // whole box; may reach past the end of a truncated file
};

// The next top-level box header at `pos`, or nothing at the end of the file or on junk.
std::optional<TopBox> topBox(QFile& file, std::int64_t pos, std::int64_t fileSize)
{
    if (pos + 8 > fileSize || !file.seek(pos))
        return std::nullopt;
    std::uint8_t h[16];
    if (file.read(reinterpret_cast<char*>(h), 8) != 8)
        return std::nullopt;
    Bytes b(h, 8);
    TopBox box;
    box.start = pos;
    std::uint64_t size = b.u32();
    box.type = b.u32();
    box.header = 8;
    if (size == 1) {
        if (file.read(reinterpret_cast<char*>(h + 8), 8) != 8)
            return std::nullopt;
        Bytes l(h + 8, 8);
        size = l.u64();
        box.header = 16;
    } else if (size == 0) {
        size = std::uint64_t(fileSize - pos);
    }
    // The lower bound makes each step of a walk move forward, so it can't loop on one spot. The
    // upper bound leaves room in 64 signed bits for adding the start to the size.
    if (size < std::uint64_t(box.header) || size > (std::uint64_t(1) << 62))
        return std::nullopt;
    box.size = std::int64_t(size);
    return box;
}

// False for a payload over the limit, a failed seek or a short read; the buffer may then be partly
// filled and must not be used.
bool readPayload(QFile& file, const TopBox& box, std::vector<std::uint8_t>& out)
{
    constexpr std::int64_t limit = std::int64_t(1) << 30; // a movie box beyond 1 GiB is not one we wrote or can use
    const std::int64_t n = box.size - box.header;
    if (n > limit || !file.seek(box.start + box.header))
        return false;
    out.resize(std::size_t(n));
    return file.read(reinterpret_cast<char*>(out.data()), n) == n;
}

} // namespace

// Walks the top level until the end or the first box that is cut off or damaged, and returns what
// was gathered up to there. A file that can't be opened gives an untouched MovieBoxes.
MovieBoxes readMovieBoxes(const QString& path)
{
    MovieBoxes movie;
    QFile file;
    if (!FileNames::open(file, path, QIODevice::ReadOnly))
        return movie;
    const std::int64_t fileSize = file.size();
    // Holds for a file without fragments; the end of this function replaces it for a fragmented
    // one.
    movie.completeEnd = fileSize;
    movie.fileSize = fileSize;

    std::map<std::uint32_t, std::uint64_t> fragmentEnd; // per track, media time
    std::map<std::uint32_t, std::uint64_t> fragmentSamples;
    std::vector<FragmentRun> pending;                   // a fragment whose data is not yet seen whole
    bool pendingFragment = false;
    std::int64_t lastComplete = 0;
    bool sawFragment = false;
    std::vector<std::uint8_t> buffer;

    std::int64_t pos = 0;
    while (auto box = topBox(file, pos, fileSize)) {
        const bool whole = box->start + box->size <= fileSize;
        if (box->type == fourcc("moov")) {
            if (!whole || !readPayload(file, *box, buffer))
                break;
            readMovie(buffer, movie);
            movie.hasMovie = true;
            lastComplete = box->start + box->size;
        } else if (box->type == fourcc("moof")) {
            if (!whole || !readPayload(file, *box, buffer))
                break;
            bool ok = false;
            pending = readFragment(buffer, movie, &ok);
            if (!ok)
                break;
            // lastComplete stays put here, since a fragment is of no use without its data. With
            // the movie box ending at 1000, a fragment at 1000 to 1200 and data claiming 1200 to
            // 5000 in a file of 4000 bytes, the complete end remains 1000.
            pendingFragment = true;
            sawFragment = true;
        } else if (box->type == fourcc("mdat")) {
            if (!whole)
                break;
            if (pendingFragment) {
                // The fragment's samples are all present: it counts.
                for (const FragmentRun& run : pending) {
                    // A track seen for the first time gets an entry of 0, so a first fragment
                    // without a start time begins at 0.
                    std::uint64_t& end = fragmentEnd[run.trackID];
                    const std::uint64_t start = run.baseTime ? *run.baseTime : end;
                    // A start of 48000 and a duration of 1024 give an end of 49024, from which a
                    // next fragment without a start goes on. The maximum keeps an overlapping or
                    // earlier fragment from moving the end back.
                    end = std::max(end, start + run.duration);
                    fragmentSamples[run.trackID] += run.samples;
                }
                pending.clear();
                pendingFragment = false;
            }
            lastComplete = box->start + box->size;
        } else {
            if (!whole)
                break;
            lastComplete = box->start + box->size;
        }
        pos = box->start + box->size;
    }

    // Needs both the movie box's mark and a fragment that was read; only then is lastComplete the
    // end that counts.
    if (movie.fragmented && sawFragment) {
        movie.completeEnd = lastComplete;
        for (TrackBoxes& t : movie.tracks) {
            if (auto it = fragmentEnd.find(t.trackID); it != fragmentEnd.end()) {
                t.hasFragments = true;
                t.fragmentedEnd = it->second;
                t.fragmentedSamples = fragmentSamples[t.trackID];
            }
        }
    }
    return movie;
}

// Sets or clears the enabled flag of each track directly in the file, so no box changes its size
// or place. The vector goes by track order, not track ID; tracks beyond its length stay as they
// are. A failure part way leaves earlier tracks already changed, and reason must point to a
// string.
bool setTrackEnabled(const QString& path, const std::vector<bool>& enabled, std::string* reason)
{
    QFile file;
    if (!FileNames::open(file, path, QIODevice::ReadWrite)) {
        *reason = file.errorString().toStdString();
        return false;
    }
    const std::int64_t fileSize = file.size();
    std::int64_t pos = 0;
    while (auto box = topBox(file, pos, fileSize)) {
        if (box->type != fourcc("moov")) {
            pos = box->start + box->size;
            continue;
        }
        std::vector<std::uint8_t> moov;
        // A movie box that is cut off or can't be loaded ends up at the message after the loop.
        if (box->start + box->size > fileSize || !readPayload(file, *box, moov))
            break;
        std::size_t index = 0;
        for (const Box& trak : children(moov.data(), moov.size())) {
            if (trak.type != fourcc("trak"))
                continue;
            if (index >= enabled.size())
                break;
            const auto inner = children(moov.data() + trak.payload, trak.size);
            const Box* tkhd = child(inner, fourcc("tkhd"));
            // The four bytes of version and flags must be there for the access at + 3 below.
            if (!tkhd || tkhd->size < 4) {
                *reason = "track header missing";
                return false;
            }
            const std::size_t at = trak.payload + tkhd->payload; // version byte, then 3 flag bytes
            std::uint8_t flags = moov[at + 3];
            // Only the lowest bit changes: 0x07 becomes 0x06 when switched off, and the other
            // flags survive.
            flags = enabled[index] ? (flags | 0x01) : (flags & ~0x01);
            // The offset within the payload has to be moved by the box's start and header: with
            // the movie box at 40, an 8-byte header and at = 124, the byte to write is at 175.
            const std::int64_t fileOffset = box->start + box->header + std::int64_t(at) + 3;
            if (!file.seek(fileOffset) || file.write(reinterpret_cast<const char*>(&flags), 1) != 1) {
                *reason = file.errorString().toStdString();
                return false;
            }
            ++index;
        }
        // QFile buffers writes, so an error may show only now; success is reported after this.
        if (!file.flush()) {
            *reason = file.errorString().toStdString();
            return false;
        }
        return true;
    }
    *reason = "movie box not found";
    return false;
}

} // namespace kestrine::platform::media::qt
