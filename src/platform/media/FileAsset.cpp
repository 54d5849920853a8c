/*
 * Reads a movie or sound file through FFmpeg and turns it into tracks, time ranges and a duration.
 * Each question to the asset goes through load(), which runs loadAsset() once and then hands out
 * the stored result or throws the stored MediaError. loadAsset() opens the file with openInput()
 * and takes FFmpeg's figures first; for the QuickTime family it then refines them from the file's
 * own boxes. If a fragmented movie is refused because of its tail, it is opened again through
 * FilePrefix, which shows the demuxer only the complete part.
 */
#include "platform/media/FileAsset.h"

#include "platform/foundation/FileNames.h"
#include "platform/media/MediaInternal.h"
#include "platform/media/QuickTimeBoxes.h"

#include <QFileInfo>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::platform::media {

FormatDescription::FormatDescription(std::shared_ptr<const Data> data)
    : data_(std::move(data))
{
}

// Needs data_ and its codec parameters to be set, as loadAsset() does before it makes a
// description. FFmpeg gives a name even for an id it doesn't know, so there is no null to handle.
QString FormatDescription::codecName() const
{
    return QString::fromLatin1(avcodec_get_name(data_->parameters->codec_id));
}

namespace detail {

void quietLogging()
{
    // The log level belongs to the whole process, so it is set once, however many inputs are
    // opened and from whichever thread.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

namespace {

// The first `length` bytes of an open file, for a demuxer that must not see the rest.
class FilePrefix final : public ff::InputSource {
public:
    // Takes over the descriptor: the destructor closes it.
    FilePrefix(int fd, std::int64_t length)
        : fd_(fd)
        , length_(length)
    {
    }
    ~FilePrefix() override { ::close(fd_); }

    // FFmpeg's read callback. pread() leaves the descriptor's own offset alone, so pos_ is the one
    // position that counts. The end must be reported as AVERROR_EOF, not as a count of 0.
    static int read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<FilePrefix*>(opaque);
        // With a length of 1000 and pos_ at 900, a request for 65536 bytes is cut to 100; the next
        // one finds 0 left and reports the end.
        const std::int64_t wanted = std::min<std::int64_t>(size, self->length_ - self->pos_);
        if (wanted <= 0)
            return AVERROR_EOF;
        ssize_t n;
        do
            n = ::pread(self->fd_, buffer, std::size_t(wanted), self->pos_);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return AVERROR(errno);
        // The file has become shorter than the prefix since it was measured.
        if (n == 0)
            return AVERROR_EOF;
        self->pos_ += n;
        return int(n);
    }

    // FFmpeg's seek callback; it moves pos_ without touching the file.
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<FilePrefix*>(opaque);
        std::int64_t to;
        switch (whence & ~AVSEEK_FORCE) {
        // The size given is the prefix's, so the demuxer takes the cut as the end of the file.
        case AVSEEK_SIZE:
            return self->length_;
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = self->pos_ + offset;
            break;
        case SEEK_END:
            to = self->length_ + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        // A position past the end is accepted: the next read() then finds nothing left and reports
        // the end.
        if (to < 0)
            return AVERROR(EINVAL);
        self->pos_ = to;
        return to;
    }

private:
    int fd_;
    std::int64_t length_;
    std::int64_t pos_ = 0;
};

} // namespace

// Opens `path` for demuxing, whole or only its first `length` bytes. Throws MediaError with
// fileNotFound when stat() fails, and with unreadable for anything that isn't a readable regular
// file or that the demuxer refuses; loadAsset() relies on that second code to decide whether to
// try again.
ff::InputFormat openInput(const QString& path, std::optional<std::int64_t> length)
{
    quietLogging();
    // By the name's own bytes: Qt's file classes cannot reach a name that is not valid UTF-8.
    const QString name = FileNames::display(QFileInfo(path).fileName());
    const QByteArray file = FileNames::encode(path);
    struct stat st;
    if (::stat(file.constData(), &st) != 0)
        throw MediaError(MediaError::Code::fileNotFound, QStringLiteral("The file “%1” doesn't exist.").arg(name));
    if (!S_ISREG(st.st_mode) || ::access(file.constData(), R_OK) != 0)
        throw MediaError(MediaError::Code::unreadable, QStringLiteral("The file “%1” can't be read.").arg(name));
    const MediaError notAMovie(MediaError::Code::unreadable,
        QStringLiteral("The file “%1” isn't a movie or sound file that can be read.").arg(name));

    ff::Dictionary options;
    // The containers of movies and sound files; anything else (a text file named .mov) is
    // refused rather than probed as some raw stream.
    options.set("format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,wav,caf,aiff,mp3,ogg");
    AVFormatContext* raw = nullptr;
    if (!length) {
        if (avformat_open_input(&raw, file.constData(), nullptr, options.get()) < 0)
            throw notAMovie;
        return ff::InputFormat(raw);
    }

    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw MediaError(MediaError::Code::unreadable, QStringLiteral("The file “%1” can't be read.").arg(name));
    // From here the descriptor has an owner, so the throws below close it. A negative length
    // counts as an empty file.
    auto source = std::make_unique<FilePrefix>(fd, std::max<std::int64_t>(*length, 0));
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (!buffer)
        throw std::bad_alloc();
    ff::IOContext io(avio_alloc_context(buffer, bufferSize, 0, source.get(), &FilePrefix::read, nullptr, &FilePrefix::seek));
    // Without a context nobody owns the buffer yet, so it is freed by hand; `source` still frees
    // itself.
    if (!io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    source.release(); // the context owns it now
    raw = avformat_alloc_context();
    if (!raw)
        throw std::bad_alloc();
    // The flag set next to pb is also what InputFormatDeleter looks at to know that it must free
    // this context after closing the input.
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure the format context is freed, and the custom context left to its owner.
    if (avformat_open_input(&raw, file.constData(), nullptr, options.get()) < 0)
        throw notAMovie;
    io.release(); // the input owns it now
    return ff::InputFormat(raw);
}

} // namespace detail

// Either `error` is set and the other members mean nothing, or they describe the file. load()
// checks `error` before it gives out a reference.
struct FileAsset::Loaded {
    std::optional<MediaError> error;
    MediaTime duration;
    std::vector<Track> tracks;
    std::int64_t readableBytes = 0;
    // Set when the file must be read only this far: its tail is a box cut off mid-header.
    std::optional<std::int64_t> inputLength;
};

namespace {

// Takes the 2 × 2 part and then the offset, in QTransform's order m11, m12, m21, m22, dx, dy.
QTransform transformFrom(const qt::TrackBoxes& t)
{
    const auto& m = t.matrix;
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

MediaType mediaTypeOf(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return MediaType::video;
    case AVMEDIA_TYPE_AUDIO:
        return MediaType::audio;
    default:
        return MediaType::other;
    }
}

// Prefers the average rate and falls back to FFmpeg's base rate; 0 means that neither is known.
float frameRateOf(const AVStream* st)
{
    AVRational r = st->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        r = st->r_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        return 0;
    return float(av_q2d(r));
}

// A duration in `timescale` units, or invalid for a zero time scale.
MediaTime scaled(std::uint64_t value, std::uint32_t timescale)
{
    // MediaTime's time scale is a signed 32-bit number, so a larger one would turn negative in the
    // cast. Otherwise 3000 units at a scale of 600 make 5 s.
    if (timescale == 0 || timescale > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return MediaTime::invalid();
    return MediaTime(std::int64_t(value), std::int32_t(timescale));
}

// Keeps a MediaError in the result instead of throwing it, so that the failure is remembered like
// a success. Other exceptions, such as std::bad_alloc, pass through.
std::shared_ptr<const FileAsset::Loaded> loadAsset(const QString& path)
{
    auto out = std::make_shared<FileAsset::Loaded>();
    try {
        ff::InputFormat input;
        try {
            input = detail::openInput(path);
        } catch (const MediaError& e) {
            // A fragmented movie whose writer stopped mid-box (a full disk, a crash) can end in
            // a fragment whose header is cut off, and the demuxer then refuses the whole file:
            // read it only as far as its last complete fragment.
            const qt::MovieBoxes boxes = e.code() == MediaError::Code::unreadable ? qt::readMovieBoxes(path) : qt::MovieBoxes();
            // A second try makes sense only if it would read fewer bytes than the first; otherwise
            // the first error goes on to the outer handler.
            if (!boxes.hasMovie || !boxes.fragmented || boxes.completeEnd <= 0 || boxes.completeEnd >= boxes.fileSize)
                throw;
            input = detail::openInput(path, boxes.completeEnd);
            out->inputLength = boxes.completeEnd;
        }
        AVFormatContext* fc = input.get();
        const int rc = avformat_find_stream_info(fc, nullptr);
        if (rc < 0)
            throw detail::error(MediaError::Code::unreadable,
                QStringLiteral("The file “%1” is damaged.").arg(FileNames::display(QFileInfo(path).fileName())), rc);

        // FFmpeg names this demuxer with a list, "mov,mp4,m4a,…", so the search matches MPEG-4 and
        // M4A files as well as QuickTime movies.
        const bool quickTime = std::string_view(fc->iformat->name).find("mov") != std::string_view::npos;
        qt::MovieBoxes boxes;
        if (quickTime)
            boxes = qt::readMovieBoxes(path);
        // avio_size() gives a negative error code when the size is unknown; that becomes 0.
        out->readableBytes = quickTime && boxes.hasMovie ? boxes.completeEnd : std::max<std::int64_t>(avio_size(fc->pb), 0);

        MediaTime longest = MediaTime::zero();
        for (unsigned i = 0; i < fc->nb_streams; ++i) {
            const AVStream* st = fc->streams[i];
            Track t;
            t.streamIndex = int(i);
            t.mediaType = mediaTypeOf(st->codecpar->codec_type);
            // A stream without a positive id is numbered by its place: the one at index 0 becomes
            // track 1. For QuickTime files this number must equal the box's track ID, which is how
            // the two are matched below.
            t.trackID = st->id > 0 ? std::int32_t(st->id) : std::int32_t(i + 1);

            auto data = std::make_shared<FormatDescription::Data>();
            data->parameters.reset(avcodec_parameters_alloc());
            if (!data->parameters || avcodec_parameters_copy(data->parameters.get(), st->codecpar) < 0)
                throw std::bad_alloc();
            data->timeBase = st->time_base;
            t.format = std::make_shared<FormatDescription>(std::move(data));

            if (t.mediaType == MediaType::video) {
                t.naturalSize = QSizeF(st->codecpar->width, st->codecpar->height);
                t.nominalFrameRate = frameRateOf(st);
            } else if (t.mediaType == MediaType::audio) {
                t.sampleRate = st->codecpar->sample_rate;
                t.channelCount = st->codecpar->ch_layout.nb_channels;
            }
            // Outside the QuickTime family every track counts as enabled. For a QuickTime track
            // this is provisional, until the header's flag replaces it.
            t.isEnabled = (st->disposition & AV_DISPOSITION_DEFAULT) || !quickTime;
            if (const AVDictionaryEntry* title = av_dict_get(st->metadata, "title", nullptr, 0))
                t.title = QString::fromUtf8(title->value);

            // Time range from FFmpeg's view of the stream; the boxes below refine it.
            MediaTime start = detail::toMediaTime(st->start_time, st->time_base);
            MediaTime length = detail::toMediaTime(st->duration, st->time_base);
            if (!start.isNumeric() || start < MediaTime::zero())
                start = MediaTime::zero();

            const qt::TrackBoxes* box = nullptr;
            for (const auto& b : boxes.tracks)
                if (std::int32_t(b.trackID) == t.trackID)
                    box = &b;
            if (box) {
                t.isEnabled = box->headerFlags & 0x1;
                t.preferredTransform = transformFrom(*box);
                if (box->name)
                    t.title = QString::fromUtf8(box->name->data(), int(box->name->size()));
                // The empty edit is counted in the movie's time scale, not the track's. It is the
                // gap before the track's first picture or sound, and so its start.
                const MediaTime empty = scaled(box->leadingEmptyEdit, boxes.timescale);
                if (boxes.fragmented) {
                    // Only complete fragments count: a movie cut off mid-write ends at its last one.
                    start = empty.isNumeric() ? empty : MediaTime::zero();
                    // Fragment times use the track's own media scale: an end of 90000 at 30000
                    // gives 3 s, and 90 samples in it a rate of 30. A track with no fragment gets
                    // no length.
                    length = box->hasFragments ? scaled(box->fragmentedEnd, box->mediaTimescale) : MediaTime::zero();
                    // The demuxer's estimate from a few fragments is rough: count the samples.
                    if (t.mediaType == MediaType::video && box->fragmentedSamples > 0 && length > MediaTime::zero())
                        t.nominalFrameRate = float(double(box->fragmentedSamples) / length.seconds());
                } else if (box->headerDuration > 0 || box->mediaDuration == 0) {
                    // The header's duration includes the leading gap, so the gap is taken off. At
                    // a scale of 600, a duration of 3000 with an empty edit of 600 gives a start
                    // of 1 s and a length of 4 s.
                    const MediaTime whole = scaled(box->headerDuration, boxes.timescale);
                    if (whole.isNumeric() && empty.isNumeric()) {
                        start = empty;
                        length = whole - empty;
                    }
                }
            }
            // Catches an unknown length from either source, and a gap longer than the track's
            // whole duration.
            if (!length.isNumeric() || length < MediaTime::zero())
                length = MediaTime::zero();
            t.timeRange = MediaTimeRange(start, length);
            // Tracks that are neither picture nor sound are listed but don't lengthen the movie.
            if (t.mediaType != MediaType::other && t.timeRange.end() > longest)
                longest = t.timeRange.end();
            out->tracks.push_back(std::move(t));
        }

        // An unfragmented movie takes its header's duration, a fragmented one the end of its
        // longest track. Other containers take the later of that end and FFmpeg's own duration, if
        // it has one.
        MediaTime duration;
        if (boxes.hasMovie && !boxes.fragmented) {
            // The movie header rounds to its time scale; a track whose own exact length
            // rounds to the same value gives the exact duration.
            duration = scaled(boxes.duration, boxes.timescale);
            for (const auto& b : boxes.tracks) {
                // For example, 100000 samples at 44100 last 2.26757 s, or 1360.54 units of 600. A
                // header saying 1361 is 0.46 units away, under half a unit, so the exact length
                // replaces it. A track that differs by more leaves the header's value standing.
                const MediaTime exact = scaled(b.leadingEmptyEdit, boxes.timescale) + scaled(b.mediaDuration, b.mediaTimescale);
                if (exact.isNumeric() && duration.isNumeric()
                    && std::fabs((exact - duration).seconds()) * boxes.timescale < 0.5 + 1e-9) {
                    duration = exact;
                    break;
                }
            }
        }
        else if (boxes.hasMovie)
            duration = longest;
        else if (fc->duration != AV_NOPTS_VALUE && fc->duration > 0)
            duration = std::max(longest, detail::toMediaTime(fc->duration, AVRational { 1, AV_TIME_BASE }));
        else
            duration = longest;
        // A movie header whose time scale can't be used ends up here.
        if (!duration.isNumeric())
            duration = longest;
        out->duration = duration;
    } catch (const MediaError& e) {
        out->error = e;
    }
    return out;
}

} // namespace

// The constructor is private, which rules out std::make_shared. The shared_ptr made here is also
// what lets segments() call shared_from_this().
std::shared_ptr<FileAsset> Asset::make(const QString& path)
{
    return std::shared_ptr<FileAsset>(new FileAsset(path));
}

FileAsset::FileAsset(QString path)
    : path_(std::move(path))
{
}

const FileAsset::Loaded& FileAsset::load() const
{
    // Threads that ask at the same moment wait for the first one's reading; afterwards loaded_ no
    // longer changes and is read without a lock. If loadAsset() throws, the flag stays unset and
    // the next question reads the file again.
    std::call_once(once_, [this] { loaded_ = loadAsset(path_); });
    if (loaded_->error)
        throw *loaded_->error;
    return *loaded_;
}

MediaTime FileAsset::duration() const { return load().duration; }

std::vector<Track> FileAsset::tracks() const { return load().tracks; }

// Target and source are the same range, so the track shows at its own times and speed. An unknown
// ID throws noSuchTrack.
std::vector<TrackSegment> FileAsset::segments(std::int32_t trackID) const
{
    for (const Track& t : load().tracks)
        if (t.trackID == trackID) {
            TrackSegment s;
            s.target = t.timeRange;
            s.file = shared_from_this();
            s.track = t;
            s.source = t.timeRange;
            return { s };
        }
    throw MediaError(MediaError::Code::noSuchTrack, QStringLiteral("The file has no track %1.").arg(trackID));
}

std::int64_t FileAsset::readableBytes() const { return load().readableBytes; }

// Code that opens the file itself must pass this on to openInput(); without it the demuxer refuses
// the file, as it did on the first try in loadAsset().
std::optional<std::int64_t> FileAsset::inputLength() const { return load().inputLength; }

} // namespace kestrine::platform::media
