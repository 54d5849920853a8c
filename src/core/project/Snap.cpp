#include "core/project/Snap.h"

#include <cmath>
#include <limits>

namespace kestrine::Snap {

double snap(double value, std::span<const double> points, double tolerance)
{
    // Starting from "nothing found" rather than from the first point keeps a point that is
    // not a number from hiding all the others.
    const double* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const double& point : points) {
        const double distance = std::abs(point - value);
        if (best == nullptr ? distance <= bestDistance : distance < bestDistance) {
            best = &point;
            bestDistance = distance;
        }
    }
    if (best != nullptr && bestDistance <= tolerance)
        return *best;
    return value;
}

} // namespace kestrine::Snap
