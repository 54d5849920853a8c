#pragma once
// Writes the recorded movie of a take: one H.264 video track (the composed or the plain camera
// picture) and up to two AAC sound tracks, "Microphone" and "Computer audio", into a fragmented
// QuickTime movie that stays readable if the program dies. It owns the pause arithmetic (a
// pause leaves no gap in the movie), counts what it wrote and dropped, and maps capture times
// to movie times for the source movie and the timeline.
//
// Not safe for concurrent use: every call comes from one serial queue. Appends never block: a
// busy track refuses the sample. One writer per take; it refuses to take over an existing file.
#include "core/capture/WriterFinish.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestrine {

class FrameRenderer;

class MovieWriter {
public:
    struct Settings {
        int width = 1920;
        int height = 1080;
        int frameRate = 30;            // expected source rate, key-frame spacing, frame length
        int videoBitRate = 10'000'000; // bits per second
        bool includeAudio = true;      // the microphone track
        bool includeSystemAudio = false;
        double audioSampleRate = 48000;
        int audioChannels = 2;
        int audioBitRate = 128'000;          // each sound track
        double fragmentInterval = 5;         // seconds between movie fragments
        double initialFragmentInterval = 1;  // seconds to the first fragment
        bool realTime = true;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    struct Stats {
        int videoFrames = 0;
        int droppedVideoFrames = 0;
        int audioBuffers = 0;
        int droppedAudioBuffers = 0;
        int systemAudioBuffers = 0;
        int droppedSystemAudioBuffers = 0;
        friend bool operator==(const Stats&, const Stats&) = default;
    };

    // Creates the movie at `url` and starts writing. Throws RecorderError (cannotCreateWriter),
    // also when a file is already there, which stays untouched. `renderer` redraws frames of
    // another size or format; shared with the caller.
    MovieWriter(QString url, Settings settings, std::shared_ptr<const FrameRenderer> renderer);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    const QString& url() const { return url_; }
    const Settings& settings() const { return settings_; }
    const Stats& stats() const { return stats_; }

    // A frame at capture time `time`; true when appended. Frames closer than 0.8 frame to the
    // last one, or earlier, are skipped without being counted. A BGRA or NV12 frame of the
    // track's size is written as it is; others are first fitted into the track.
    bool appendVideo(const std::shared_ptr<const platform::image::PixelBuffer>& buffer,
                     const platform::media::MediaTime& time);
    // Sound at the buffer's own time; refused before the first frame and while paused.
    bool appendAudio(const platform::media::AudioBuffer& buffer);
    bool appendSystemAudio(const platform::media::AudioBuffer& buffer);

    // Seconds of movie time for capture time `time`; none before the first frame, while paused
    // and until the first sample after a resume has fixed the new offset.
    std::optional<double> fileTime(const platform::media::MediaTime& time) const;
    // Seconds from the first frame to the last frame's start; 0 before the first frame.
    double duration() const;
    // The platform writer's error once it has failed.
    std::optional<platform::media::MediaError> failure() const;
    bool isReadyForVideo() const;
    // True as well when there is no such track.
    bool isReadyForAudio() const;
    bool isReadyForSystemAudio() const;

    bool isPaused() const { return isPaused_; }
    void pause();
    // After a pause: the next sample, video or sound, lands where the last frame ended; one
    // captured before that end (delivered late) keeps its place and leaves the offset open.
    void resume();

    // Closes the movie, one frame past its last frame's start. `completion` gets the URL, or
    // noVideoFrames (the file deleted) or writerFailed, on a writer thread: see WriterFinish.h.
    // Call once, and append nothing after.
    void finish(FinishCompletion completion);
    // The same, waiting: the URL, or the RecorderError thrown.
    QString finish();
    // Stops writing and deletes the file.
    void cancel();

    // A copy of `buffer` moved `offset` earlier; none when the time would not be a number.
    static std::optional<platform::media::AudioBuffer> retimed(const platform::media::AudioBuffer& buffer,
                                                               const platform::media::MediaTime& offset);

private:
    enum class SoundTrack { microphone, computer };
    bool appendSound(SoundTrack track, const platform::media::AudioBuffer& buffer);
    // Sets the offset on the first sample after a resume, so that it lands where the last
    // frame ended.
    void settleOffset(const platform::media::MediaTime& time);

    QString url_;
    Settings settings_;
    Stats stats_;
    std::unique_ptr<platform::media::AssetWriter> writer_;
    platform::media::AssetWriterInput* videoInput_ = nullptr;
    std::unique_ptr<platform::image::PixelBufferPool> pool_;
    platform::media::AssetWriterInput* audioInput_ = nullptr;
    platform::media::AssetWriterInput* systemAudioInput_ = nullptr;
    platform::media::MediaTime lastSystemAudioEnd_;
    std::shared_ptr<const FrameRenderer> renderer_;
    std::optional<platform::media::MediaTime> sessionStart_;
    platform::media::MediaTime lastVideoTime_;
    bool isPaused_ = false;
    platform::media::MediaTime timeOffset_ = platform::media::MediaTime::zero();
    bool needsOffsetUpdate_ = false;
    platform::media::MediaTime lastEndTime_;
    platform::media::MediaTime lastAudioEnd_;
};

} // namespace kestrine
