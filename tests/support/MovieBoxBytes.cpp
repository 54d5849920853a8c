/*
 * Builds and takes apart size-prefixed movie boxes in memory, with big-endian numbers. The
 * builders nest, since a finished box can be the payload of another; boxesIn walks one level, and
 * moveLastFragment calls it on each payload range to get from moof through traf to tfdt. That
 * field is then replaced by one of the same width, so no size or offset in the file shifts.
 */
#include "support/MovieBoxBytes.h"

#include <QFile>

namespace kestrine::test {

namespace {

QByteArray bigEndian(std::uint64_t v, int width)
{
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xff);
    return out;
}

} // namespace

QByteArray be32(std::uint32_t v) { return bigEndian(v, 4); }
QByteArray be64(std::uint64_t v) { return bigEndian(v, 8); }

QByteArray box(const char* type, const QByteArray& payload)
{
    return be32(std::uint32_t(8 + payload.size())) + QByteArray(type, 4) + payload;
}

QByteArray fullBox(const char* type, int version, std::uint32_t flags, const QByteArray& payload)
{
    return box(type, be32((std::uint32_t(version) << 24) | (flags & 0xffffff)) + payload);
}

std::uint64_t readField(const QByteArray& bytes, qsizetype at, int width)
{
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | std::uint8_t(bytes[at + i]);
    return v;
}

std::vector<FoundBox> boxesIn(const QByteArray& bytes, qsizetype from, qsizetype to)
{
    std::vector<FoundBox> out;
    while (from + 8 <= to) {
        const auto size = qsizetype(readField(bytes, from, 4));
        // A size under 8 can't cover the box's own header, and 0 would stall the walk; the
        // format's special sizes 0 and 1 therefore end the list too.
        if (size < 8 || size > to - from)
            break;
        out.push_back({ bytes.mid(from + 4, 4), from + 8, from + size });
        from += size;
    }
    return out;
}

std::int64_t moveLastFragment(const QString& path, std::uint32_t trackID, std::uint64_t ticks)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return -1;
    QByteArray bytes = file.readAll();
    qsizetype tfdt = -1;
    for (const FoundBox& moof : boxesIn(bytes, 0, bytes.size())) {
        if (moof.type != "moof")
            continue;
        for (const FoundBox& traf : boxesIn(bytes, moof.payload, moof.end)) {
            if (traf.type != "traf")
                continue;
            const auto inner = boxesIn(bytes, traf.payload, traf.end);
            bool ours = false;
            // The track ID follows 4 bytes of version and flags. It is read in a pass of its own,
            // so the tfdt match doesn't depend on box order; later matches overwrite tfdt, which
            // leaves the last fragment's.
            for (const FoundBox& b : inner)
                if (b.type == "tfhd")
                    ours = readField(bytes, b.payload + 4, 4) == trackID;
            for (const FoundBox& b : inner)
                if (ours && b.type == "tfdt")
                    tfdt = b.payload;
        }
    }
    if (tfdt < 0)
        return -1;
    // Version 1 of this box holds a 64-bit time, version 0 a 32-bit one.
    const int width = bytes[tfdt] == 1 ? 8 : 4;
    const std::uint64_t base = readField(bytes, tfdt + 4, width);
    bytes.replace(tfdt + 4, width, bigEndian(base + ticks, width));
    if (!file.seek(0) || file.write(bytes) != bytes.size())
        return -1;
    return std::int64_t(base);
}

} // namespace kestrine::test
