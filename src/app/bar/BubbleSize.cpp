/*
 * Maps each bubble size to its stored text, side and caption, and finds a size again by comparing
 * against those same texts, so both directions agree.
 */
#include "app/bar/BubbleSize.h"

namespace kestrine {

QString rawValue(BubbleSize size)
{
    switch (size) {
    case BubbleSize::small: return QStringLiteral("small");
    case BubbleSize::medium: return QStringLiteral("medium");
    case BubbleSize::large: return QStringLiteral("large");
    }
    // Reached only by a value outside the enumeration, which counts as medium here and in the
    // other two switches.
    return QStringLiteral("medium");
}

std::optional<BubbleSize> bubbleSizeFromRawValue(const QString& raw)
{
    // The comparison is case-sensitive: "Small" finds nothing.
    for (BubbleSize size : allBubbleSizes)
        if (rawValue(size) == raw)
            return size;
    return std::nullopt;
}

double points(BubbleSize size)
{
    switch (size) {
    case BubbleSize::small: return 160;
    case BubbleSize::medium: return 240;
    case BubbleSize::large: return 340;
    }
    return 240;
}

QString label(BubbleSize size)
{
    switch (size) {
    case BubbleSize::small: return QStringLiteral("S");
    case BubbleSize::medium: return QStringLiteral("M");
    case BubbleSize::large: return QStringLiteral("L");
    }
    return QStringLiteral("M");
}

} // namespace kestrine
