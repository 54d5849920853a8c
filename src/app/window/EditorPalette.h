#pragma once
// The editor's named colours beside the fixed colours of Theme: the hues of the timeline's lanes
// and blocks (clip blue, speed teal, zoom purple, pointer indigo).
#include <QColor>

namespace kestrine::Theme {

const QColor& blue();
const QColor& teal();
const QColor& purple();
const QColor& indigo();

} // namespace kestrine::Theme
