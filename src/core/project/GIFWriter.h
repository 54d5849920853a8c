#pragma once
// Turns a stretch of a movie into an animated GIF: one picture every 1 / frameRate seconds,
// each shown for that long (to the nearest hundredth, carried forward), looping forever or playing once. Pictures are requested one after
// another on the caller's thread. The file appears at the output path only when it is
// complete: a failed or cancelled writing leaves whatever was there before untouched.
#include "core/project/ExportOptions.h"
#include "platform/image/Bitmap.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace kestrine::GIFWriter {

// Called after each frame with the fraction done, (i + 1) / frame count.
using Progress = std::function<void(double)>;
// The picture at a time. Every picture must have the size of the first; a MediaError or
// EditorError it throws ends the writing unchanged, anything else as "the GIF couldn't be saved".
using FrameSource = std::function<platform::image::Bitmap(const platform::media::MediaTime&)>;

// The times of the frames of `range` at `frameRate` (seconds): start + i / frameRate for
// i < ⌊length × frameRate⌋, or the start alone when that gives fewer than two.
std::vector<double> frameTimes(const platform::media::MediaTimeRange& range, int frameRate);

// How long frame `index` shows, in the GIF's hundredths of a second at `frameRate`: the
// rounding is carried forward, so frame n starts at round(n × 100 / frameRate) hundredths and
// the GIF lasts as long as its frames' stretch of the movie (15 fps gives 7, 7, 6, 7, 7, 6, …,
// where each 1/15 s rounded alone would make every frame 7 and the GIF 5 % slow).
int frameDelayHundredths(std::size_t index, int frameRate);

// The largest picture a frame may be: `width` wide and four times as high, so a portrait
// picture is limited by its width too.
QSizeF maximumSize(const GIFOptions& options);

// Writes the frames of `range` from `frames` to `path`. Throws EditorError::cannotExport with
// "can't create the GIF file" (the file could not be started) or "the GIF couldn't be saved"
// (writing or completing it failed, or anything unforeseen went wrong, memory running out
// included), a MediaError (cancelled) when `stop` is requested between frames, the MediaError
// or EditorError `frames` throws, and std::invalid_argument for a frame rate or width below 1.
void write(const FrameSource& frames, const platform::media::MediaTimeRange& range, const GIFOptions& options,
           const QString& path, const Progress& progress = {}, std::stop_token stop = {});

// The same with the pictures of `asset`, drawn by `videoComposition` when one is given,
// turned upright, fitted into maximumSize() and taken within 1/120 s of each time.
void write(const std::shared_ptr<const platform::media::Asset>& asset,
           const std::shared_ptr<const platform::media::VideoComposition>& videoComposition,
           const platform::media::MediaTimeRange& range, const GIFOptions& options, const QString& path,
           const Progress& progress = {}, std::stop_token stop = {});

} // namespace kestrine::GIFWriter
