#pragma once
// The size of the floating camera bubble: stored by its text value, drawn at its side in points,
// offered with its one-letter caption.
#include <QString>

#include <array>
#include <optional>

namespace kestrine {

enum class BubbleSize { small, medium, large };

inline constexpr std::array<BubbleSize, 3> allBubbleSizes{BubbleSize::small, BubbleSize::medium, BubbleSize::large};

// "small", "medium", "large"; also the size's identity.
QString rawValue(BubbleSize size);
// Exactly the three text values; none for any other text.
std::optional<BubbleSize> bubbleSizeFromRawValue(const QString& raw);
// The bubble's side: 160, 240 or 340 points.
double points(BubbleSize size);
// "S", "M", "L".
QString label(BubbleSize size);

} // namespace kestrine
