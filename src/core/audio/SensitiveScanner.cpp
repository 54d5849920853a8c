#include "core/audio/SensitiveScanner.h"

#include "platform/foundation/Processors.h"
#include "platform/log/AppLog.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/vision/TextRecognizer.h"

#include <QSizeF>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrine::SensitiveScanner {

using platform::image::Bitmap;
using platform::media::Asset;
using platform::media::ImageGenerator;
using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::VideoComposition;
using platform::vision::RecognizedTextLine;
using platform::vision::TextRecognitionError;
using platform::vision::TextRecognizer;

namespace {

// A picture may come from this far before or after the asked time (0.2 s at time scale 600).
const MediaTime pictureTolerance{120, 600};

// Tesseract reads one picture on one core, so several pictures are read at once, each worker
// with its own recogniser and picture generator. A worker takes a few consecutive samples at a
// time, so its generator mostly decodes forward rather than seeking.
constexpr unsigned maxWorkers = 4;
constexpr std::size_t maxSamplesPerTake = 8;

// start + k × interval for k = 0, 1, …, each as one product and sum, up to
// max(start, end − 0.05); always at least the sample at start.
std::vector<double> sampleTimes(double start, double end, double interval)
{
    std::vector<double> times{start};
    if (!(interval > 0))
        return times;
    const double limit = std::max(start, end - 0.05);
    for (std::int64_t k = 1;; ++k) {
        const double t = start + double(k) * interval;
        if (!(t <= limit))
            break;
        times.push_back(t);
    }
    return times;
}

double midX(const QRectF& r)
{
    return r.x() + r.width() / 2;
}

double midY(const QRectF& r)
{
    return r.y() + r.height() / 2;
}

// The smallest rectangle holding both; unlike QRectF::united it keeps boxes of no width or
// height.
QRectF unionOf(const QRectF& a, const QRectF& b)
{
    const double left = std::min(a.left(), b.left());
    const double top = std::min(a.top(), b.top());
    const double right = std::max(a.right(), b.right());
    const double bottom = std::max(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

// The part of `r` inside the unit square; an empty rectangle when none is.
QRectF clippedToUnit(const QRectF& r)
{
    const double left = std::max(r.left(), 0.0);
    const double top = std::max(r.top(), 0.0);
    const double right = std::min(r.right(), 1.0);
    const double bottom = std::min(r.bottom(), 1.0);
    if (right < left || bottom < top)
        return QRectF();
    return QRectF(left, top, right - left, bottom - top);
}

} // namespace

std::vector<Sighting> sightings(TextRecognizer& recognizer, const Bitmap& picture, double time)
{
    std::vector<Sighting> found;
    for (const RecognizedTextLine& line : recognizer.recognize(picture)) {
        const QString& text = line.text();
        for (const SensitiveText::Match& match : SensitiveText::matches(text)) {
            const std::optional<QRectF> box = line.boundingBox(match.start, match.length);
            if (!box)
                continue;
            // The recogniser's box has its origin at the bottom left; the sighting's at the top left.
            const QRectF rect(box->x(), 1.0 - (box->y() + box->height()), box->width(), box->height());
            found.push_back(Sighting{time, match.kind, text.mid(match.start, match.length), rect});
        }
    }
    return found;
}

std::vector<BlurRegion> regions(const std::vector<Sighting>& sightings, double interval, double duration)
{
    std::vector<Sighting> sorted = sightings;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sighting& a, const Sighting& b) { return a.time < b.time; });

    std::vector<Track> tracks;
    for (const Sighting& sighting : sorted) {
        // The most recently created track that shows the same text, was seen lately enough and
        // stands at nearly the same place takes the sighting.
        Track* joined = nullptr;
        for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
            if (it->text != sighting.text)
                continue;
            if (sighting.time - it->last > 1.6 * interval)
                continue;
            if (!(std::abs(midX(it->rect) - midX(sighting.rect)) < 0.05)
                || !(std::abs(midY(it->rect) - midY(sighting.rect)) < 0.05))
                continue;
            joined = &*it;
            break;
        }
        if (joined) {
            joined->rect = unionOf(joined->rect, sighting.rect);
            joined->last = sighting.time;
        } else {
            tracks.push_back(Track{sighting.kind, sighting.text, sighting.rect, sighting.time, sighting.time});
        }
    }

    std::vector<BlurRegion> out;
    out.reserve(tracks.size());
    for (const Track& track : tracks) {
        const double dx = std::max(0.06 * track.rect.width(), 0.006);
        const double dy = std::max(0.35 * track.rect.height(), 0.006);
        BlurRegion region;
        region.id = QUuid::createUuid();
        region.rect = clippedToUnit(QRectF(track.rect.x() - dx, track.rect.y() - dy, track.rect.width() + 2 * dx,
                                           track.rect.height() + 2 * dy));
        region.start = std::max(track.first - 0.5 * interval, 0.0);
        region.end = std::min(track.last + interval, duration);
        region.style = BlurRegion::Style::blur;
        region.found = rawValue(track.kind);
        out.push_back(std::move(region));
    }
    return out;
}

std::vector<BlurRegion> scan(const std::shared_ptr<const Asset>& asset,
                             const std::shared_ptr<const VideoComposition>& videoComposition, double start, double end,
                             double interval, int maxWidth, const Progress& progress, std::stop_token stop)
{
    const std::vector<double> times = sampleTimes(start, end, interval);
    const std::size_t n = times.size();
    // Each sample's sightings in its own slot, joined in sample order at the end: the same list
    // as reading the samples one after another.
    std::vector<std::vector<Sighting>> found(n);

    const unsigned hardware = platform::usableProcessors();
    const std::size_t workers = std::clamp<std::size_t>(std::min<std::size_t>(hardware / 2, maxWorkers), 1, n);
    const std::size_t take = std::clamp<std::size_t>(n / (workers * 4), 1, maxSamplesPerTake);

    std::atomic<std::size_t> nextSample{0};
    std::atomic<bool> cancelled{false};
    std::mutex mutex; // guards done, failure and the progress calls
    std::size_t done = 0;
    std::exception_ptr failure;
    std::once_flag noRecognizerLogged;

    const auto work = [&] {
        try {
            ImageGenerator generator(asset);
            generator.setVideoComposition(videoComposition);
            generator.setAppliesPreferredTrackTransform(true);
            generator.setMaximumSize(QSizeF(maxWidth, maxWidth));
            generator.setRequestedTimeToleranceBefore(pictureTolerance);
            generator.setRequestedTimeToleranceAfter(pictureTolerance);
            std::optional<TextRecognizer> recognizer;
            try {
                recognizer.emplace();
            } catch (const TextRecognitionError& e) {
                // Recognition that cannot start fails on every picture: none gives sightings.
                std::call_once(noRecognizerLogged, [&] { AppLog::write(QStringLiteral("scan: ") + e.message()); });
            }
            for (;;) {
                const std::size_t first = nextSample.fetch_add(take);
                if (first >= n)
                    return;
                for (std::size_t i = first; i < std::min(first + take, n); ++i) {
                    if (stop.stop_requested())
                        cancelled = true;
                    if (cancelled)
                        return;
                    try {
                        const Bitmap picture = generator.image(MediaTime::fromSeconds(times[i], 600));
                        if (recognizer)
                            found[i] = sightings(*recognizer, picture, times[i]);
                    } catch (const MediaError&) {
                        // No picture at this time: the sample gives nothing.
                    } catch (const TextRecognitionError&) {
                        // Recognition failed on this picture: it gives nothing.
                    }
                    const std::lock_guard lock(mutex);
                    ++done;
                    if (progress)
                        progress(double(done) / double(n));
                }
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            cancelled = true;
        }
    };

    {
        std::vector<std::jthread> threads;
        for (std::size_t w = 1; w < workers; ++w)
            threads.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (cancelled)
        throw MediaError(MediaError::Code::cancelled, QStringLiteral("The scan for sensitive text was cancelled."));

    std::vector<Sighting> all;
    for (std::vector<Sighting>& sample : found)
        all.insert(all.end(), std::make_move_iterator(sample.begin()), std::make_move_iterator(sample.end()));
    return regions(all, interval, end);
}

} // namespace kestrine::SensitiveScanner
