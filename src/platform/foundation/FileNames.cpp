/*
 * Converts between QString paths and the raw bytes of file names, and builds URLs, opens files and
 * reads status by those bytes. decode() maps each byte outside valid UTF-8 to a lone low
 * surrogate, and encode() maps it back: byte 0xE9 becomes U+DCE9 and then 0xE9 again. url(),
 * open() and status() all pass their path through encode() first, so a decoded name reaches the
 * item it came from. No state is shared between calls.
 */
#include "platform/foundation/FileNames.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::platform::FileNames {

namespace {

// Where decode() keeps a byte that is no part of a valid UTF-8 sequence (always 0x80 or more).
constexpr char16_t keptByteBase = 0xDC00;
constexpr char16_t firstKeptByte = 0xDC80;
constexpr char16_t lastKeptByte = 0xDCFF;

bool isKeptByte(char16_t u)
{
    return u >= firstKeptByte && u <= lastKeptByte;
}

void appendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// The code point of the valid UTF-8 sequence at `s` (at most `left` bytes) and its length; a
// length of 0 when the sequence is not valid (truncated, overlong, a surrogate, past U+10FFFF).
std::pair<char32_t, int> utf8At(const unsigned char* s, qsizetype left)
{
    const unsigned char c = s[0];
    int length = 0;
    char32_t cp = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and nothing above 0xF4 begins a valid code
    // point. For C3 A9 the lead gives 3, and the loop below makes (3 << 6) | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return {0, 0};
    }
    // Must precede the loop, which reads up to `length` bytes from `s`.
    if (left < length)
        return {0, 0};
    for (int k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return {0, 0};
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    // Two-byte forms need no overlong test because their leads start at 0xC2. E0 80 80 fails as
    // overlong, ED A0 80 as the surrogate U+D800, F4 90 80 80 as 0x110000.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0, 0};
    return {cp, length};
}

QDateTime dateOf(qint64 seconds, qint64 nanoseconds)
{
    // Whole milliseconds only; the rest of the nanoseconds is dropped.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1'000'000);
}

Status::Type typeOf(unsigned mode)
{
    if (S_ISREG(mode))
        return Status::Type::file;
    if (S_ISDIR(mode))
        return Status::Type::folder;
    if (S_ISLNK(mode))
        return Status::Type::link;
    return Status::Type::other;
}

} // namespace

QByteArray encode(const QString& path)
{
    QByteArray out;
    out.reserve(path.size());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = path[i].unicode();
        // Pairs must be tested before kept bytes, since a pair's low half can lie in the same
        // range: U+1F480 is D83D DC80, and its second unit is not a kept byte.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, path[i + 1].unicode()));
            ++i;
        } else if (isKeptByte(u)) {
            out.append(char(u - keptByteBase));
        } else if (QChar::isSurrogate(u)) {
            appendUtf8(out, QChar::ReplacementCharacter); // as Qt writes a stray surrogate
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

QString decode(const QByteArray& name)
{
    QString out;
    out.reserve(name.size());
    const auto* s = reinterpret_cast<const unsigned char*>(name.constData());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n;) {
        if (s[i] < 0x80) {
            out.append(QChar(s[i]));
            ++i;
            continue;
        }
        const auto [cp, length] = utf8At(s + i, n - i);
        if (length == 0) {
            out.append(QChar(char16_t(keptByteBase + s[i])));
            // Steps over one byte only, so decoding resumes right after it: E2 82 41 gives U+DCE2,
            // U+DC82 and "A".
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(cp)) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += length;
    }
    return out;
}

QString display(const QString& name)
{
    QString out = name;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = out[i].unicode();
        // Skips the low half of a real pair, which would otherwise be replaced as a stray.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(out[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(u))
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

QUrl url(const QString& path)
{
    // Encoding the bytes rather than the text turns a kept 0xE9 into %E9. "#" and "?" are escaped
    // too, so they cannot start a fragment or query; "/" stays as the separator.
    return QUrl::fromEncoded("file://" + encode(path).toPercentEncoding("/"), QUrl::StrictMode);
}

bool open(QFile& file, const QString& path, QIODevice::OpenMode mode)
{
    const QByteArray native = encode(path);
    // Equal bytes mean Qt would reach the same item, so QFile opens it by name and keeps that
    // name. A kept byte makes them differ, as Qt writes U+FFFD for it.
    if (native == QFile::encodeName(path)) {
        file.setFileName(path);
        return file.open(mode);
    }
    // ReadWrite includes the WriteOnly bit, so it is compared whole and first.
    const int access = (mode & QIODevice::ReadWrite) == QIODevice::ReadWrite ? O_RDWR
        : (mode & QIODevice::WriteOnly)                                     ? O_WRONLY
                                                                            : O_RDONLY;
    const int fd = ::open(native.constData(), access | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success QFile owns the descriptor and closes it; on failure it is still ours to close.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

std::optional<Status> status(const QString& path)
{
    const QByteArray native = encode(path);
    struct statx sx;
    if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) == 0) {
        Status s;
        s.type = typeOf(sx.stx_mode);
        s.bytes = qint64(sx.stx_size);
        s.modified = dateOf(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
        // The kernel sets this bit only when it supplied a birth time; otherwise `created` stays
        // invalid.
        if (sx.stx_mask & STATX_BTIME)
            s.created = dateOf(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        return s;
    }
    // Only a missing system call leads to lstat; other errors, such as ENOENT, give none.
    if (errno != ENOSYS)
        return std::nullopt;
    // Kernels without statx: no birth time.
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return std::nullopt;
    Status s;
    s.type = typeOf(st.st_mode);
    s.bytes = qint64(st.st_size);
    s.modified = dateOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return s;
}

} // namespace kestrine::platform::FileNames
