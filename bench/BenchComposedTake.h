#pragma once
// A composed take as the recorder makes it: a 2560 × 1600 screen at 30 Hz (the synthetic one, or
// another fed by the caller) composed into a 2560 × 1600 movie with the card, the camera bubble,
// the program's pointer, the click zoom at 1.5 and the microphone, beside the source movie.
#include "app/capture/CaptureEngine.h"
#include "platform/capture/synthetic/SyntheticPointer.h"
#include "platform/capture/synthetic/SyntheticScreen.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

namespace kestrine::bench {

inline constexpr int takeWidth = 2560, takeHeight = 1600, takeRate = 30;

// The engine's backend for the take: the scripted pointer moving over the take's screen.
inline CaptureEngine::Backend composedTakeBackend()
{
    CaptureEngine::Backend backend;
    backend.pointer = std::make_shared<platform::capture::SyntheticPointer>(QSizeF(takeWidth, takeHeight));
    backend.cursors = std::make_shared<platform::capture::SyntheticCursorSource>();
    return backend;
}

// Starts the take into `movie`, its source movie at `source`, with the camera and microphone the
// engine has; screen frames are for the caller to feed.
inline void beginComposedTake(const std::shared_ptr<CaptureEngine>& engine, const QString& movie, const QString& source)
{
    CaptureEngine::Composition composition;
    composition.zoomLevel = 1.5;
    composition.background = CaptureEngine::Composition::Background::gradient();
    composition.project = CaptureEngine::Composition::Project{source, QSizeF(takeWidth, takeHeight)};
    engine->startRecording(movie, true, false, QSizeF(takeWidth, takeHeight), composition);
    engine->setScreenRegion(QRectF(0, 0, takeWidth, takeHeight));
    engine->setBubbleFrame(QRectF(2100, 1150, 380, 380));
}

// Waits for the take's first written frame.
inline void waitForFirstFrame(const std::shared_ptr<CaptureEngine>& engine)
{
    while (!engine->progress() || engine->progress()->frames == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The take begun and fed by the synthetic screen, once its first frame is written. The returned
// screen feeds the take until it is destroyed.
inline std::unique_ptr<platform::capture::SyntheticScreen> startComposedTake(const std::shared_ptr<CaptureEngine>& engine,
                                                                            const QString& movie, const QString& source)
{
    beginComposedTake(engine, movie, source);
    const std::weak_ptr<CaptureEngine> weak = engine;
    auto screen = std::make_unique<platform::capture::SyntheticScreen>(
        takeWidth, takeHeight, takeRate, [weak](const auto& frame, const auto& time) {
            if (const auto e = weak.lock())
                e->appendScreenFrame(frame, time);
        });
    waitForFirstFrame(engine);
    return screen;
}

} // namespace kestrine::bench
