// Arbitrary bytes as a movie file for the box walker: reading its boxes and setting its tracks'
// enabled flags must never read outside a box, loop without reading, or crash.
#include "platform/media/QuickTimeBoxes.h"

#include "ScratchFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qt = kestrine::platform::media::qt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = kestrine::fuzz::writeScratchFile("movie_boxes", data, size);
    if (path.isEmpty())
        return 0;
    const qt::MovieBoxes boxes = qt::readMovieBoxes(path);
    if (boxes.completeEnd < 0 || boxes.completeEnd > std::int64_t(size))
        std::abort();
    std::vector<bool> enabled;
    for (std::size_t i = 0; i < boxes.tracks.size() + 1; ++i)
        enabled.push_back(i % 2 == 0);
    std::string reason;
    (void)qt::setTrackEnabled(path, enabled, &reason);
    return 0;
}
