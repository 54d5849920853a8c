#pragma once
// The error of reading and writing movies and sound files. Its message is the sentence a
// caller may show or pass on as "the platform's error text".
#include <QString>

#include <exception>
#include <string>

namespace kestrine::platform::media {

class MediaError : public std::exception {
public:
    enum class Code {
        fileNotFound,     // nothing at the path
        unreadable,       // not a movie or sound file we can read, or damaged beyond its header
        noSuchTrack,      // the asked track is missing or of the wrong kind
        decodeFailed,     // the samples could not be decoded
        noPicture,        // no picture at the asked time (image generator)
        cannotCreateFile, // the output file or its encoder could not be made
        writeFailed,      // encoding or writing failed while writing
        invalidOperation, // a call out of order (an input added after writing started, ...)
        cancelled,        // the work was cancelled
    };

    MediaError(Code code, QString message);

    Code code() const { return code_; }
    QString message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

    friend bool operator==(const MediaError& a, const MediaError& b)
    {
        return a.code_ == b.code_ && a.message_ == b.message_;
    }

private:
    Code code_;
    QString message_;
    std::string utf8_;
};

} // namespace kestrine::platform::media
