#pragma once
// Pictures of the program's own windows, made without showing anything on a display: a view is
// hosted in a frameless window far outside every screen, left to settle on the main event loop
// for a moment, drawn at twice its size, framed on a transparent canvas (rounded corners, a
// drop shadow, a faint outline) and written as a PNG. The demo material the pictures show (a
// stand-in camera picture and a filled media library) comes from here too. Main thread only.
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>

namespace kestrine {
class LibraryModel;
}

namespace kestrine::Screenshots {

// The top-level window that hosts a view for a picture or for synthesised input: frameless, at
// (−20000, −20000), exactly `size` points, the view centred in it, in the dark appearance. It
// takes the view over.
class KeyableWindow : public QWidget {
    Q_OBJECT
public:
    KeyableWindow(QWidget* view, QSize size);
    QWidget* view() const { return view_; }
    // Shows the window, raises it and makes it the active one.
    void keyAndFront();

private:
    QWidget* view_;
};

// How long a hosted view and its models get on the main event loop before the picture.
inline constexpr double settleSeconds = 0.8;
// Points to pixels in every picture.
inline constexpr double pixelScale = 2;

// Turns the main event loop for `seconds`.
void settle(double seconds);

// `picture` (w × h pixels) on a transparent canvas 40 × scale pixels larger on every side: a
// dark plate with corners rounded 12 × scale under the picture, which is clipped to it, a
// shadow falling 10 × scale below it blurred over about 30 × scale, and a one-scale outline.
// A null image when the canvas cannot be made.
QImage framed(const QImage& picture, double scale);

// Hosts `view` (taken over) at `size` points, lets it settle, and writes its framed picture at
// twice the size as a PNG at `path`, replacing a file there only by a whole picture. True when
// written; otherwise prints "not written: <path>: <reason>" and nothing is left at `path`
// that was not there before.
bool write(QWidget* view, QSizeF size, const QString& path);

// The stand-in camera picture: a warm gradient with a glow and soft disks behind the dark
// outline of a head and shoulders. Premultiplied ARGB32.
QImage demoScene(int width, int height);

// `picture` with its hue turned `halfTurns` × π radians about the grey axis; the picture itself
// when the turned copy cannot be drawn.
QImage hueTurned(const QImage& picture, double halfTurns);

// A demo media library of six videos (one an export) and five screenshots, created at fixed
// ages before now, their thumbnails hue-turned copies of `scene` (at most 1280 × 720 pixels,
// 640 × 360 points at the pictures' scale). It reads no folder.
std::unique_ptr<LibraryModel> demoLibrary(const QImage& scene);

// Writes the documentation pictures of the program's windows into `folder` (made when
// missing) and prints the closing line. True when every picture was written.
bool render(const QString& folder);

} // namespace kestrine::Screenshots
