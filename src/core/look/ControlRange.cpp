#include "core/look/ControlRange.h"

#include "platform/foundation/Json.h"

#include <algorithm>
#include <cmath>

namespace kestrine {

double ControlRange::held(double v, double fallback) const
{
    if (!std::isfinite(v))
        return fallback;
    return std::clamp(v, lowerBound, upperBound);
}

double ControlRange::read(const platform::json::Value& v, double fallback) const
{
    if (v.isNull())
        return fallback;
    // The JSON reader refuses non-finite numbers outright; here they only cost the member.
    if (v.raw().isDouble() && !std::isfinite(v.raw().toDouble()))
        return fallback;
    return held(v.toDouble(), fallback);
}

} // namespace kestrine
