#include "core/render/Caption.h"

#include <cmath>
#include <limits>

namespace kestrine {

std::int64_t Caption::id() const
{
    const double ms = std::trunc(start * 1000);
    // Out-of-range starts (never produced by the builder) pin to the ends instead of overflowing.
    if (!(ms == ms))
        return 0;
    if (ms >= double(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    if (ms <= double(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(ms);
}

} // namespace kestrine
