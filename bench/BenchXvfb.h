#pragma once
// A private Xvfb for a benchmark, and a painter that keeps its whole screen changing, so that a
// capture of it has a new picture for every frame.
#include "platform/capture/x11/XcbConnection.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace kestrine::bench {

// An Xvfb of its own, for the length of one benchmark.
class Server {
public:
    explicit Server(const QString& geometry)
    {
        for (int attempt = 0; attempt < 20 && display_.isEmpty(); ++attempt) {
            const int number = 6000 + QRandomGenerator::global()->bounded(2000);
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            process_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), "-displayfd", "1", "-screen", "0",
                                                    geometry, "-nolisten", "tcp", "-noreset"});
            // It writes its number once it takes connections.
            if (process_.waitForReadyRead(10000) && process_.readLine().trimmed() == QByteArray::number(number))
                display_ = QStringLiteral(":%1").arg(number);
            else
                stop();
        }
    }
    ~Server() { stop(); }
    const QString& display() const { return display_; }

private:
    void stop()
    {
        process_.terminate();
        process_.waitForFinished(5000);
        // The server leaves its socket behind; the number was ours.
        if (!display_.isEmpty()) {
            QFile::remove(QStringLiteral("/tmp/.X11-unix/X") + display_.mid(1));
            QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(display_.mid(1)));
        }
    }
    QProcess process_;
    QString display_;
};

// Keeps the whole screen changing: a band of colour moves down it, its colour changing.
class Painter {
public:
    Painter(const QString& display, int width, int height)
        : thread_([this, display = display.toStdString(), width, height] {
              auto connection = platform::capture::XcbConnection::open(display.c_str());
              if (!connection)
                  return;
              xcb_connection_t* c = connection->get();
              const xcb_window_t root = connection->screen()->root;
              const xcb_gcontext_t gc = xcb_generate_id(c);
              xcb_create_gc(c, gc, root, 0, nullptr);
              for (int i = 0; running_; ++i) {
                  const std::uint32_t colour = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
                  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
                  const xcb_rectangle_t band{0, std::int16_t((i * 37) % height), std::uint16_t(width), 200};
                  xcb_poly_fill_rectangle(c, root, gc, 1, &band);
                  xcb_flush(c);
                  std::this_thread::sleep_for(std::chrono::milliseconds(8));
              }
          })
    {
    }
    ~Painter()
    {
        running_ = false;
        thread_.join();
    }

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace kestrine::bench
