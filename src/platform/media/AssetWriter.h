#pragma once
// Writes a movie or sound file: H.264 video tracks fed with pixel buffers, AAC (or, in a CAF
// file, 32-bit float PCM) audio tracks fed with PCM buffers, and pass-through tracks fed with
// compressed samples copied from another file. Each input has a bounded queue drained by an
// encoder thread of its own, so appending never blocks: a full queue refuses the sample
// (isReadyForMoreMediaData is false) and the caller decides whether to drop or wait.
//
// Life: add inputs → startWriting() → startSession(t) → append … → endSession(t) (optional)
// → finishWriting(), or cancelWriting() (deletes the file). A fragmented QuickTime movie
// (setMovieFragmentInterval) keeps what it has written readable if the program dies; a writer
// dropped without finishing leaves the file as such a crash would.
//
// Times: a sample at time t lands at movie time t − session start; samples before the session
// start or after its end are cut off. Tracks appear in the file in the order the inputs were
// added; each carries its title (the user-data track name) and enabled flag as set.
#include "platform/image/PixelBuffer.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/CompressedSample.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Track.h"

#include <QString>
#include <QTransform>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrine::platform::media {

enum class FileType {
    quickTimeMovie,  // .mov
    mpeg4,           // .mp4
    m4a,        // .m4a, one AAC track
    coreAudioFormat, // .caf, one 32-bit float PCM track
};

// How much work the H.264 encoder spends per frame, fastest first (x264's presets of these names).
enum class EncoderPreset { ultrafast, superfast, veryfast, faster };

struct VideoSettings {
    int width = 1920;
    int height = 1080;
    int averageBitRate = 10'000'000; // bits per second
    int maxKeyFrameInterval = 60;    // frames
    double expectedFrameRate = 30;   // frames per second: rate control and the nominal frame length
    bool bt709 = false;              // tag primaries, transfer and matrix as ITU-R BT.709
    // None: veryfast for an input in real time, faster for finished material.
    std::optional<EncoderPreset> preset;
    // x264's own options over the preset's, as "key=value:key=value" (x264's names); empty: the
    // preset as it is. A track uses them to reach its bit rate's picture at less processor time.
    std::string encoderOptions;
    // The matrix of NV12 buffers the encoder takes without converting them: BT.709 when
    // tagged so, else by the frame height, as readers assume for untagged video.
    image::YCbCrMatrix nativeMatrix() const { return bt709 || height >= 720 ? image::YCbCrMatrix::Bt709 : image::YCbCrMatrix::Bt601; }
};

struct AudioSettings {
    enum class Codec { aac, linearPCMFloat32 };
    Codec codec = Codec::aac;
    int sampleRate = 48000;
    int channelCount = 2;
    int bitRate = 128'000; // AAC only
};

class AssetWriter;

class AssetWriterInput {
public:
    enum class Kind { video, audio, passthrough };
    Kind kind() const { return kind_; }
    MediaType mediaType() const;

    // Before startWriting():
    void setTitle(std::optional<QString> title);
    // Whether the track is enabled (shown or heard by default). On by default.
    void setMarksOutputTrackAsEnabled(bool enabled);
    void setTransform(const QTransform& transform); // video and pass-through video
    void setExpectsMediaDataInRealTime(bool realTime);

    // True while the writer is writing, the input is not finished and its queue has room.
    bool isReadyForMoreMediaData() const;
    // Waits until isReadyForMoreMediaData or the writer stops writing; true when ready.
    bool waitUntilReady(std::chrono::milliseconds timeout = std::chrono::milliseconds::max()) const;

    // Video: a BGRA or NV12 buffer (redrawn to the track's size when it differs) at its
    // presentation time. The buffer is kept, not copied: don't write into it afterwards.
    bool append(std::shared_ptr<const image::PixelBuffer> buffer, const MediaTime& time);
    // Audio: PCM in any rate, channel count and sample format; converted to the track's.
    bool append(const AudioBuffer& buffer);
    // Pass-through: a sample of the track whose format this input was made with.
    bool append(const CompressedSample& sample);

    // No more samples will come; the encoder drains what is queued.
    void markAsFinished();

    AssetWriterInput(const AssetWriterInput&) = delete;
    AssetWriterInput& operator=(const AssetWriterInput&) = delete;
    ~AssetWriterInput();

private:
    friend class AssetWriter;
    struct Impl;
    AssetWriterInput(Kind kind, std::unique_ptr<Impl> impl);
    Kind kind_;
    std::unique_ptr<Impl> impl_;
};

class AssetWriter {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // Creates the file's writer; the file itself is made by startWriting(). Throws MediaError
    // (cannotCreateFile) when the type does not fit the path's folder.
    AssetWriter(QString path, FileType type);
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    const QString& path() const { return path_; }
    FileType fileType() const { return type_; }

    // QuickTime movies only: write movie fragments every `interval` after a first one at
    // `initial` (zero: the same as interval). Zero interval (the default): not fragmented.
    void setMovieFragmentInterval(const MediaTime& interval, const MediaTime& initial = MediaTime::zero());
    // MPEG-4 and M4A: put the index at the front of the file.
    void setShouldOptimizeForNetworkUse(bool front);
    // On: startWriting() fails when a file already lies at the path, and leaves that file as it
    // is. Off (the default): an existing file is overwritten.
    void setCreatesNewFileOnly(bool newOnly);

    // Add inputs before startWriting(). Throw MediaError (invalidOperation) after it, or for a
    // kind the file type cannot hold.
    AssetWriterInput& addVideoInput(const VideoSettings& settings);
    AssetWriterInput& addAudioInput(const AudioSettings& settings);
    // `format` is the source track's (Track::format); `mediaType` video or audio.
    AssetWriterInput& addPassthroughInput(MediaType mediaType, std::shared_ptr<const FormatDescription> format);
    bool canAddInput() const;

    // Opens the encoders and the file and writes its header. False on failure (see error()).
    bool startWriting();
    void startSession(const MediaTime& sourceTime);
    // Samples from this time on are left out. Each track holds back about half a second of
    // encoded samples (a quarter second in a fragmented movie), so an end set after the last
    // appends still cuts what lies beyond it.
    void endSession(const MediaTime& sourceTime);

    // Marks every input finished, drains the encoders and closes the file. `completion` runs on
    // a thread of the writer once status() is completed or failed.
    void finishWriting(std::function<void()> completion);
    // The same, returning when the file is complete. True when completed.
    bool finishWriting();
    // Stops at once and deletes the file.
    void cancelWriting();

    Status status() const;
    std::optional<MediaError> error() const;

    struct Impl;

private:
    QString path_;
    FileType type_;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestrine::platform::media
