#pragma once
// The capture engine's error: a device that could not be used, a stop without a take, a camera
// take without a camera. message() is the text shown to the user as it is.
#include <QString>

#include <exception>
#include <string>

namespace kestrine {

class CaptureError : public std::exception {
public:
    enum class Kind {
        cannotUseDevice, // with the device's name
        notRecording,
        noCamera,
    };

    static CaptureError cannotUseDevice(QString deviceName);
    static CaptureError notRecording();
    static CaptureError noCamera();

    Kind kind() const noexcept { return kind_; }
    // The device of cannotUseDevice; empty for the other cases.
    const QString& deviceName() const noexcept { return deviceName_; }
    QString message() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const CaptureError& a, const CaptureError& b)
    {
        return a.kind_ == b.kind_ && a.deviceName_ == b.deviceName_;
    }

private:
    CaptureError(Kind kind, QString deviceName);

    Kind kind_;
    QString deviceName_;
    std::string what_;
};

} // namespace kestrine
