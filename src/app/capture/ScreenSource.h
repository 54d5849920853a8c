#pragma once
// What a screen take records (a display, a window, or the screen of an attached phone or
// tablet), an entry of the source menus, and the screen capture's error with its user texts.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <variant>

namespace kestrine {

struct ScreenSource {
    struct Display {
        std::uint32_t id = 0;
        friend bool operator==(const Display&, const Display&) = default;
    };
    struct Window {
        std::uint32_t id = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };
    struct Device {
        QString id; // the capture device's unique identifier
        friend bool operator==(const Device&, const Device&) = default;
    };

    std::variant<Display, Window, Device> value;

    static ScreenSource display(std::uint32_t id) { return {Display{id}}; }
    static ScreenSource window(std::uint32_t id) { return {Window{id}}; }
    static ScreenSource device(QString id) { return {Device{std::move(id)}}; }

    const Display* asDisplay() const { return std::get_if<Display>(&value); }
    const Window* asWindow() const { return std::get_if<Window>(&value); }
    const Device* asDevice() const { return std::get_if<Device>(&value); }

    friend bool operator==(const ScreenSource&, const ScreenSource&) = default;
};
// The case's position (display 0, window 1, device 2), then the payload.
std::size_t qHash(const ScreenSource& source, std::size_t seed = 0) noexcept;

// One entry of the source menu; its identity is its source.
struct ScreenSourceOption {
    ScreenSource source;
    QString title;

    const ScreenSource& id() const { return source; }
    friend bool operator==(const ScreenSourceOption&, const ScreenSourceOption&) = default;
};
std::size_t qHash(const ScreenSourceOption& option, std::size_t seed = 0) noexcept;

class ScreenCaptureError : public std::exception {
public:
    enum class Kind { notAllowed, noDisplay, sourceGone };

    explicit ScreenCaptureError(Kind kind);
    Kind kind() const noexcept { return kind_; }
    // The text shown to the user.
    QString message() const;
    const char* what() const noexcept override { return what_.c_str(); }
    friend bool operator==(const ScreenCaptureError& a, const ScreenCaptureError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
    std::string what_;
};

} // namespace kestrine
