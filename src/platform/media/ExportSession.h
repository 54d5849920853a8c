#pragma once
// Writes an asset (a file or a Composition) to a new movie or sound file with one of three
// presets:
// - highestQuality: H.264 video drawn through the video composition (or the asset's first
//   video track as it is) and AAC sound mixed from every enabled sound track at the audio
//   mix's volumes; MPEG-4 (index at the front) or QuickTime movie;
// - passthrough: every video and sound track copied without re-encoding, with its title,
//   enabled flag and transform, into a QuickTime movie or MPEG-4; a time range that starts
//   between key frames keeps the frames it needs from the key frame before and hides them
//   with an edit list; stretches played at another speed can't be copied;
// - m4a: the mixed sound alone as AAC in an M4A file.
//
// Life: set the output and options → exportAsynchronously() → progress() while it runs →
// the completion → status() and error(). The file is written beside the output under a hidden
// temporary name and renamed into place only when complete: a failed or cancelled export leaves
// no file behind and never touches a file already at the output path.
#include "platform/media/Asset.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/AudioMix.h"
#include "platform/media/VideoComposition.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrine::platform::media {

enum class ExportPreset { highestQuality, passthrough, m4a };

class ExportSession {
public:
    // The numbers are the statuses' codes in error texts ("status 4").
    enum class Status { unknown = 0, waiting = 1, exporting = 2, completed = 3, failed = 4, cancelled = 5 };

    ExportSession(std::shared_ptr<const Asset> asset, ExportPreset preset);
    // Cancels an export still running and waits for it to stop.
    ~ExportSession();
    ExportSession(const ExportSession&) = delete;
    ExportSession& operator=(const ExportSession&) = delete;

    const std::shared_ptr<const Asset>& asset() const { return asset_; }
    ExportPreset preset() const { return preset_; }

    // Before exportAsynchronously():
    void setOutputPath(const QString& path) { outputPath_ = path; }
    // highestQuality and passthrough: mpeg4 (the default) or quickTimeMovie; m4a: m4a.
    void setOutputFileType(FileType type) { fileType_ = type; }
    // The part of the asset to export, clipped to it; the whole asset by default.
    void setTimeRange(const MediaTimeRange& range) { timeRange_ = range; }
    void setVideoComposition(std::shared_ptr<const VideoComposition> composition) { videoComposition_ = std::move(composition); }
    void setAudioMix(std::optional<AudioMix> mix) { audioMix_ = std::move(mix); }

    // Starts the export on a thread of its own; `completion` runs on that thread when the
    // export ends, whatever its status. A second call does nothing.
    void exportAsynchronously(std::function<void()> completion = {});
    // Waits until a started export has ended; its status.
    Status waitUntilFinished();
    // Stops the export; it ends cancelled unless it had already ended.
    void cancelExport();

    // 0…1: how much of the time range is written. Readable from any thread at any time.
    float progress() const { return progress_.load(); }
    Status status() const;
    // The reason of a failed export.
    std::optional<MediaError> error() const;

    struct Job; // the running export; internal

private:
    void run();
    void end(Status status, std::optional<MediaError> error);

    std::shared_ptr<const Asset> asset_;
    ExportPreset preset_;
    QString outputPath_;
    FileType fileType_;
    MediaTimeRange timeRange_;
    std::shared_ptr<const VideoComposition> videoComposition_;
    std::optional<AudioMix> audioMix_;

    std::atomic<float> progress_ { 0.0f };
    std::atomic<bool> cancelled_ { false };
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    Status status_ = Status::unknown;
    bool finished_ = false; // the status is final and the completion has run
    std::optional<MediaError> error_;
    std::function<void()> completion_;
    std::thread thread_;
};

} // namespace kestrine::platform::media
