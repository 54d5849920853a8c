#pragma once
// The error of editing and export. Each case carries what its message needs; message() is
// the text shown to the user as it is.
#include <QString>

#include <exception>
#include <string>

namespace kestrine {

class EditorError : public std::exception {
public:
    enum class Kind {
        cannotExport, // with a short reason: a lower-case phrase or the system's error text
        noVideoTrack,
        emptyRange,
    };

    static EditorError cannotExport(QString reason);
    static EditorError noVideoTrack();
    static EditorError emptyRange();

    Kind kind() const noexcept { return kind_; }
    // The reason of cannotExport; empty for the other cases.
    const QString& reason() const noexcept { return reason_; }
    // "Export failed: " and the reason; the fixed texts of the other cases.
    QString message() const;
    // message() in UTF-8.
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const EditorError& a, const EditorError& b)
    {
        return a.kind_ == b.kind_ && a.reason_ == b.reason_;
    }

private:
    EditorError(Kind kind, QString reason);

    Kind kind_;
    QString reason_;
    std::string what_;
};

} // namespace kestrine
