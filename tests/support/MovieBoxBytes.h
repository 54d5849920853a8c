#pragma once
// The boxes of QuickTime and MPEG-4 files as bytes, for tests that craft a damaged file or
// damage one our writer made: big-endian fields, boxes built from their payloads, and the
// boxes found inside a range of a file's bytes.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kestrine::test {

QByteArray be32(std::uint32_t v);
QByteArray be64(std::uint64_t v);
// A box of `type` (four characters) holding `payload`.
QByteArray box(const char* type, const QByteArray& payload);
// A full box: version and flags, then `payload`.
QByteArray fullBox(const char* type, int version, std::uint32_t flags, const QByteArray& payload);

struct FoundBox {
    QByteArray type;
    qsizetype payload = 0; // where the payload starts in the bytes
    qsizetype end = 0;     // where the box ends
};
// The boxes one after another in [from, to) of `bytes`, up to the first that does not fit.
std::vector<FoundBox> boxesIn(const QByteArray& bytes, qsizetype from, qsizetype to);
// A big-endian field of `width` bytes at `at`.
std::uint64_t readField(const QByteArray& bytes, qsizetype at, int width);

// Moves the base decode time (tfdt) of the last fragment of track `trackID` `ticks` later, in
// the movie file at `path`. Returns that fragment's base time before the move, or -1 when the
// file has no such fragment or can't be rewritten.
std::int64_t moveLastFragment(const QString& path, std::uint32_t trackID, std::uint64_t ticks);

} // namespace kestrine::test
