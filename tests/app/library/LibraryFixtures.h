#pragma once
// What the library model's tests share: a fresh recordings folder in the test home, a counter
// of the model's scans that can hold one back, waiting on the event loop, and small movies.
#include "app/library/LibraryModel.h"
#include "platform/foundation/Workspace.h"
#include "support/ScratchDir.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace kestrine::test {

// A workspace that notes what it was asked to reveal and open, and opens nothing.
class RecordingWorkspace final : public platform::Workspace {
public:
    void reveal(const QList<QUrl>& urls) override { revealed.append(urls); }
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return false;
    }
    QList<QUrl> revealed;
    QList<QUrl> opened;
};

// A recordings folder "Kestrine" with its "Screenshots" inside (both made), and a folder
// "outside" beside it on the same volume, in a scratch folder of the test home.
class LibraryFolders {
public:
    LibraryFolders();
    QString root() const { return root_.path(); }
    QString recordings() const { return root_.path() + QStringLiteral("/Kestrine"); }
    QString screenshots() const { return recordings() + QStringLiteral("/Screenshots"); }
    QString outside() const { return root_.path() + QStringLiteral("/outside"); }
    QString movie(const QString& name) const { return recordings() + QLatin1Char('/') + name; }

private:
    ScratchDir root_;
};

// Installed as the model's scanner: counts the scans and, when asked, holds the next one after
// it has read the folders until release().
class ScanCounter {
public:
    explicit ScanCounter(LibraryModel& model);
    ~ScanCounter();
    int started() const;
    int finished() const;
    void holdNext();
    // True once the held scan has read the folders and waits.
    bool holding() const;
    void release();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Turns the event loop until `done` holds; false after `ms` without.
bool waitFor(const std::function<bool()>& done, int ms = 30000);
// Turns the event loop until no scan has started or ended for a while and none runs.
void waitForQuiet(const ScanCounter& scans);
// A model started over the folders, its first scan applied.
void startAndSettle(LibraryModel& model, const ScanCounter& scans);

// "a.mov | b.mov": the file names of the items, in order.
QString namesOf(const std::vector<MediaItem>& items);
// The item listed at `path`, or a default item when none is.
MediaItem itemAt(const std::vector<MediaItem>& items, const QString& path);

// A PNG file's bytes: a picture of one colour.
QByteArray pngBytes(int width, int height);

// Writes a mid-grey RGB PNG of `width` × `height` pixels row by row, never holding the picture, so
// a picture far past what may be decoded whole is cheap to make. False when it could not.
bool writeLargePng(const QString& path, int width, int height);

// Answers the modal message boxes that open while it lives, each with the next of `answers`
// (a button's text), noting each box's text and informative text as "text | informative".
class DialogAnswerer {
public:
    explicit DialogAnswerer(QStringList answers);
    ~DialogAnswerer();
    const QStringList& seen() const { return seen_; }
    // Each answered box's window title.
    const QStringList& titles() const { return titles_; }
    // True once every answer was given (turning the event loop meanwhile).
    bool done(int ms = 5000);

private:
    QStringList answers_;
    QStringList seen_;
    QStringList titles_;
    int given_ = 0;
    std::unique_ptr<QTimer> poll_;
};

// A test-pattern movie of `frames` frames at 30 fps.
void writeMovie(const QString& path, int frames = 30, int width = 320, int height = 240);

} // namespace kestrine::test
