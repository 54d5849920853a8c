#pragma once
// Reads the samples of an Asset's tracks over a time range: decoded pictures as BGRA pixel
// buffers, the sound of one track or the sum of several as interleaved float PCM at a chosen
// rate and channel count, or the compressed samples themselves for copying a track unchanged.
// The asset may be a file or a Composition: a composition's sound plays its sped-up and
// slowed-down pieces with their pitch kept, and its pictures come at its tracks' frame rates.
// The pictures of a VideoComposition and the sound of an AudioMix are read from any asset.
//
// Life: add outputs → startReading() → copyNext() on each output until it has no more →
// status() tells whether the reading completed or failed (error()). Each output reads the file
// on its own, so different outputs may be drained from different threads at once; one output
// is used from one thread at a time.
#include "platform/image/PixelBuffer.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioMix.h"
#include "platform/media/CompressedSample.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Track.h"
#include "platform/media/VideoComposition.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine::platform::media {

class AssetReader;

struct VideoFrame {
    std::shared_ptr<const image::PixelBuffer> buffer; // BGRA, the track's natural size (a composition's render size)
    MediaTime time;                             // presentation time on the movie's time line
    MediaTime duration;
};

class AssetReaderOutput {
public:
    virtual ~AssetReaderOutput();
    AssetReaderOutput(const AssetReaderOutput&) = delete;
    AssetReaderOutput& operator=(const AssetReaderOutput&) = delete;

protected:
    explicit AssetReaderOutput(AssetReader& reader);
    AssetReader& reader_;
    friend class AssetReader;
    virtual void start() = 0;
    // Runs `step`; a MediaError thrown by it fails the reader. Returns false then.
    template <typename Step>
    bool guarded(Step step);
    void finished();
    bool active() const;
    bool done_ = false;
};

// Decoded pictures of one video track, in presentation order. A file's track gives its own
// frames; a composition's track gives a picture every frame of the frame rate of the first media
// it holds, from the range's start on.
class AssetReaderVideoOutput : public AssetReaderOutput {
public:
    ~AssetReaderVideoOutput() override;
    // The next picture, or nothing at the end of the range, after a failure or a cancel.
    std::optional<VideoFrame> copyNext();

private:
    friend class AssetReader;
    AssetReaderVideoOutput(AssetReader& reader, Track track);
    void start() override;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Sound of one track, or the sum of several (a mix), converted to `format` (float32 samples).
// A single file track's buffers start where its sound starts; a mix, a composition's track and
// anything read with an AudioMix start at the range's start and run to its end (or the asset's),
// silent where no track sounds.
class AssetReaderAudioOutput : public AssetReaderOutput {
public:
    ~AssetReaderAudioOutput() override;
    // Fills `buffer` (reusing its storage) with the next stretch; false at the end.
    bool copyNext(AudioBuffer& buffer);

private:
    friend class AssetReader;
    AssetReaderAudioOutput(AssetReader& reader, std::vector<Track> tracks, AudioFormat format, bool mix,
        std::optional<AudioMix> audioMix);
    void start() override;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The compressed samples of one track, unchanged, in decode order.
class AssetReaderPassthroughOutput : public AssetReaderOutput {
public:
    ~AssetReaderPassthroughOutput() override;
    std::optional<CompressedSample> copyNext();

private:
    friend class AssetReader;
    AssetReaderPassthroughOutput(AssetReader& reader, Track track);
    void start() override;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The pictures of a video composition over the asset: one every frame duration from the range's
// start, at the composition's render size, made on several threads and handed out in order.
class AssetReaderVideoCompositionOutput : public AssetReaderOutput {
public:
    ~AssetReaderVideoCompositionOutput() override;
    std::optional<VideoFrame> copyNext();

private:
    friend class AssetReader;
    AssetReaderVideoCompositionOutput(AssetReader& reader, std::shared_ptr<const VideoComposition> composition);
    void start() override;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class AssetReader {
public:
    enum class Status { unknown, reading, completed, failed, cancelled };

    // Throws MediaError when the asset cannot be read.
    explicit AssetReader(std::shared_ptr<const Asset> asset);
    ~AssetReader();
    AssetReader(const AssetReader&) = delete;
    AssetReader& operator=(const AssetReader&) = delete;

    const std::shared_ptr<const Asset>& asset() const { return asset_; }

    // The part of the movie to read; the whole movie by default. Set before startReading().
    void setTimeRange(const MediaTimeRange& range);
    MediaTimeRange timeRange() const { return range_; }

    // Outputs are added before startReading(); each throws MediaError (noSuchTrack) for a
    // track of another kind or not of this asset, (invalidOperation) once reading started.
    AssetReaderVideoOutput& addVideoOutput(const Track& track);
    AssetReaderAudioOutput& addAudioOutput(const Track& track, AudioFormat format);
    AssetReaderAudioOutput& addAudioMixOutput(const std::vector<Track>& tracks, AudioFormat format);
    // The tracks summed at the mix's volumes.
    AssetReaderAudioOutput& addAudioMixOutput(const std::vector<Track>& tracks, AudioFormat format, const AudioMix& mix);
    // File tracks only: a composition's samples can't be read unchanged (invalidOperation).
    AssetReaderPassthroughOutput& addPassthroughOutput(const Track& track);
    // Throws MediaError (invalidOperation) for a composition without a valid frame duration or
    // render size.
    AssetReaderVideoCompositionOutput& addVideoCompositionOutput(std::shared_ptr<const VideoComposition> composition);

    // Opens every output; false on failure (see error()).
    bool startReading();
    void cancelReading();

    Status status() const;
    std::optional<MediaError> error() const;

private:
    friend class AssetReaderOutput;
    void fail(const MediaError& e);
    void outputFinished();
    void checkAddable(const Track& track, MediaType type) const;
    void checkNotStarted() const;

    std::shared_ptr<const Asset> asset_;
    MediaTimeRange range_;
    std::vector<std::unique_ptr<AssetReaderOutput>> outputs_;
    mutable std::mutex mutex_;
    Status status_ = Status::unknown;
    std::optional<MediaError> error_;
    int outputsDone_ = 0;
};

template <typename Step>
bool AssetReaderOutput::guarded(Step step)
{
    try {
        step();
        return true;
    } catch (const MediaError& e) {
        reader_.fail(e);
    } catch (const std::bad_alloc&) {
        reader_.fail(MediaError(MediaError::Code::decodeFailed, QStringLiteral("Out of memory while reading.")));
    }
    return false;
}

} // namespace kestrine::platform::media
