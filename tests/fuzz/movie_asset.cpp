// Arbitrary bytes as a movie file opened as an Asset: its tracks, a few of its pictures, some of
// its sound and some of its compressed samples. Whatever the bytes, every failure is an exception
// the caller can catch, and nothing reads outside its memory or runs without end.
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"

#include "ScratchFile.h"

#include <cstddef>
#include <cstdint>

using namespace kestrine::platform::media;

namespace {

void readSome(const std::shared_ptr<FileAsset>& asset)
{
    (void)asset->duration();
    const auto video = asset->tracks(MediaType::video);
    const auto audio = asset->tracks(MediaType::audio);
    AssetReader reader(asset);
    AssetReaderVideoOutput* frames = video.empty() ? nullptr : &reader.addVideoOutput(video.front());
    AssetReaderAudioOutput* sound = audio.empty() ? nullptr : &reader.addAudioOutput(audio.front(), AudioFormat {});
    AssetReaderAudioOutput* mix = audio.size() < 2 ? nullptr : &reader.addAudioMixOutput(audio, AudioFormat { 16000, 1 });
    AssetReaderPassthroughOutput* samples = asset->tracks().empty() ? nullptr : &reader.addPassthroughOutput(asset->tracks().front());
    if (!reader.startReading())
        return;
    for (int i = 0; frames && i < 3 && frames->copyNext(); ++i) {
    }
    AudioBuffer buffer;
    for (int i = 0; sound && i < 16 && sound->copyNext(buffer); ++i) {
    }
    for (int i = 0; mix && i < 16 && mix->copyNext(buffer); ++i) {
    }
    for (int i = 0; samples && i < 16 && samples->copyNext(); ++i) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = kestrine::fuzz::writeScratchFile("movie_asset", data, size);
    if (path.isEmpty())
        return 0;
    try {
        readSome(Asset::make(path));
    } catch (...) {
        // A damaged file fails with an error: that is the expected outcome.
    }
    return 0;
}
