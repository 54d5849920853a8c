#pragma once
// The error of the recording path: writers, the mixdown, attached devices and the free-space
// check. message() is the text shown to the user as it is.
#include <QString>

#include <exception>
#include <string>

namespace kestrine {

class RecorderError : public std::exception {
public:
    enum class Kind {
        cannotCreateWriter, // with a reason
        writerFailed,       // with a reason
        notEnoughDiskSpace, // with the free and the required bytes
        noVideoFrames,
    };

    static RecorderError cannotCreateWriter(QString reason);
    static RecorderError writerFailed(QString reason);
    static RecorderError notEnoughDiskSpace(qint64 availableBytes, qint64 requiredBytes);
    static RecorderError noVideoFrames();

    Kind kind() const noexcept { return kind_; }
    // The reason of cannotCreateWriter and writerFailed; empty for the other cases.
    const QString& reason() const noexcept { return reason_; }
    qint64 availableBytes() const noexcept { return availableBytes_; }
    qint64 requiredBytes() const noexcept { return requiredBytes_; }
    QString message() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const RecorderError& a, const RecorderError& b)
    {
        return a.kind_ == b.kind_ && a.reason_ == b.reason_ && a.availableBytes_ == b.availableBytes_
            && a.requiredBytes_ == b.requiredBytes_;
    }

private:
    RecorderError(Kind kind, QString reason, qint64 available = 0, qint64 required = 0);

    Kind kind_;
    QString reason_;
    qint64 availableBytes_;
    qint64 requiredBytes_;
    std::string what_;
};

} // namespace kestrine
