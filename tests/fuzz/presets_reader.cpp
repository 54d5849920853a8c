// Reads arbitrary bytes as a presets file. Whatever the bytes, reading either fails with a
// DecodingError (which load() turns into the empty library) or gives a library whose every
// look and pointer style lies within what the look controls offer, and which writes back to
// text that reads as the same library.
#include "core/look/Presets.h"
#include "platform/foundation/Json.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace json = kestrine::platform::json;
using namespace kestrine;

namespace {

bool withinControls(const RGB& c)
{
    return RGB::components.contains(c.r) && RGB::components.contains(c.g) && RGB::components.contains(c.b);
}

bool withinControls(const LookPreset& preset)
{
    const CardStyle& card = preset.look.card;
    const BackgroundKind& background = preset.look.background;
    bool colours = true;
    if (const auto* g = background.as<BackgroundKind::Gradient>())
        colours = g->index >= 0 && g->index < std::int64_t(GradientPreset::all().size());
    else if (const auto* g = background.as<BackgroundKind::CustomGradient>())
        colours = withinControls(g->from) && withinControls(g->to);
    else if (const auto* c = background.as<BackgroundKind::Color>())
        colours = withinControls(c->color);
    return colours && CardStyle::paddings.contains(card.padding) && CardStyle::radii.contains(card.radius)
        && CardStyle::shadows.contains(card.shadow) && CursorStyle::sizes.contains(preset.cursor.size)
        && CursorStyle::smoothings.contains(preset.cursor.smoothing);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    PresetLibrary library;
    try {
        library = json::fromBytes<PresetLibrary>(bytes);
    } catch (const json::DecodingError&) {
        return 0;
    }

    for (const LookPreset& preset : library.presets)
        if (!withinControls(preset))
            std::abort();
    if (library.start && !withinControls(*library.start))
        std::abort();
    (void)library.defaultPreset();
    (void)library.newRecordings();

    // As save() writes it; what it writes reads back the same.
    const QByteArray written = json::toBytes(library.toJson(), json::Format::pretty);
    if (!(json::fromBytes<PresetLibrary>(written) == library))
        std::abort();
    return 0;
}
