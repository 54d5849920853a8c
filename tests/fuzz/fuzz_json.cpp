// Arbitrary bytes read as the program's JSON records: reading may fail only with a
// DecodingError, and whatever reads must write and read back equal.
#include "core/look/Cursor.h"
#include "platform/foundation/Json.h"

#include <cstdint>
#include <cstdlib>

namespace json = kestrine::platform::json;

namespace {

// The version and the lists fall back to a default when their key is absent, while the optional
// fields stay unset, so {} reads as version 0 with empty lists and no box.
struct Sample {
    qint64 version = 0;
    std::vector<double> times;
    std::optional<QRectF> box;
    std::optional<QUuid> id;
    std::vector<kestrine::CursorShape> shapes;
    std::optional<kestrine::CursorStyle> style;
    std::optional<float> volume;

    // A "case" object is put through singleCase for its check alone: the result is dropped and
    // toJson() does not write it, so it can make reading fail but takes no part in the comparison.
    static Sample fromJson(const QJsonValue& value)
    {
        const json::Decoder d(value);
        Sample s;
        s.version = d.optional<qint64>("version").value_or(0);
        s.times = d.optional<std::vector<double>>("times").value_or(std::vector<double>{});
        s.box = d.optional<QRectF>("box");
        s.id = d.optional<QUuid>("id");
        s.shapes = d.optional<std::vector<kestrine::CursorShape>>("shapes").value_or(std::vector<kestrine::CursorShape>{});
        s.style = d.optional<kestrine::CursorStyle>("style");
        s.volume = d.optional<float>("volume");
        if (d.has("case"))
            d.object("case").singleCase({u"a", u"b"});
        return s;
    }
    QJsonValue toJson() const
    {
        return json::Encoder()
            .set("version", version)
            .set("times", times)
            .setOptional("box", box)
            .setOptional("id", id)
            .set("shapes", shapes)
            .setOptional("style", style)
            .setOptional("volume", volume)
            .value();
    }
    // Compares the boxes number by number because QRectF's own == tolerates small differences,
    // which would hide a value that changed slightly on its way through the text.
    bool operator==(const Sample& o) const
    {
        const auto sameBox = [](const std::optional<QRectF>& a, const std::optional<QRectF>& b) {
            return a.has_value() == b.has_value() &&
                   (!a || (a->x() == b->x() && a->y() == b->y() && a->width() == b->width() && a->height() == b->height()));
        };
        return version == o.version && times == o.times && sameBox(box, o.box) && id == o.id && shapes == o.shapes &&
               style == o.style && volume == o.volume;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Sample sample;
    try {
        sample = json::fromBytes<Sample>(bytes);
    } catch (const json::DecodingError&) {
        return 0;
    }
    // This second read stands outside the try, so a DecodingError on the program's own output ends
    // the run as a failure, just as the abort below does.
    const Sample back = json::fromBytes<Sample>(json::toBytes(sample.toJson()));
    if (!(back == sample))
        std::abort();
    return 0;
}
