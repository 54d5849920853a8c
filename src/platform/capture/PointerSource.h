#pragma once
// Where the system pointer is and whether its left button is down, as the frame timer of a
// composed take reads them: global points with the origin at the top left of the screen.
#include <QPointF>

#include <memory>
#include <optional>

namespace kestrine::platform::capture {

class PointerSource {
public:
    virtual ~PointerSource() = default;
    // None when the position cannot be read.
    virtual std::optional<QPointF> location() const = 0;
    virtual bool isLeftButtonDown() const = 0;

    // The pointer of this system: the scripted one when the screen is synthetic
    // (SyntheticChoice), else X11's when a display can be reached, otherwise one never found.
    static std::shared_ptr<PointerSource> system();
};

} // namespace kestrine::platform::capture
