// Reads arbitrary bytes as a saved-edits file. Whatever the bytes, reading either fails with a
// DecodingError (the editor then ignores the file whole) or gives a record that writes back to
// text reading as the same record, and whose trim (restored as the editor restores it), cuts
// and speed ranges make an edit plan that maps times without leaving its pieces.
#include "app/editor/EditDecisions.h"
#include "core/project/EditPlan.h"
#include "platform/foundation/Json.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace json = kestrine::platform::json;
using kestrine::EditDecisions;
using kestrine::EditPlan;

namespace {

[[noreturn]] void fail(const char* what, double value = 0)
{
    std::fprintf(stderr, "edits_reader: %s (%.17g)\n", what, value);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    EditDecisions record;
    try {
        record = EditDecisions::decode(bytes);
    } catch (const json::DecodingError&) {
        return 0;
    }

    // As the editor writes it; what it writes reads back the same.
    const QByteArray written = record.encoded();
    if (!(EditDecisions::decode(written) == record))
        fail("the written record reads back otherwise");

    // The trim as the editor restores it into an hour-long movie (setTrim's rule: the start
    // held to 0 … end − 0.3, then the end to start + 0.3 … the duration); the lists as they are.
    const double duration = 3600;
    const double trimStart = std::max(0.0, std::min(record.trimStart, duration - 0.3));
    const double trimEnd = std::min(duration, std::max(std::min(duration, record.trimEnd), trimStart + 0.3));
    const EditPlan plan(trimStart, trimEnd, record.cuts, record.speeds);
    const double output = plan.outputDuration();
    if (std::isnan(output) || output < 0)
        fail("output duration", output);
    // The mapping's own rounding, in proportion to the numbers it adds.
    const double slack = plan.pieces().empty()
        ? 0
        : 1e-9 * (1 + std::abs(plan.pieces().front().sourceStart) + std::abs(plan.pieces().back().sourceEnd));
    for (const double t : {-1.0, 0.0, trimStart, trimEnd, output / 2, output, 1e300}) {
        const double source = plan.sourceTime(t);
        if (!plan.pieces().empty()
            && !(source >= plan.pieces().front().sourceStart - slack && source <= plan.pieces().back().sourceEnd + slack))
            fail("a source time outside the kept material", source);
        if (const auto back = plan.outputTime(source); back && std::isnan(*back))
            fail("an output time that is no number", source);
        (void)plan.nextKeptSource(t);
    }
    return 0;
}
