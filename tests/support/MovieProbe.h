#pragma once
// What ffprobe (a client no one here wrote) reads in a movie: its length and its video and sound
// streams, and the number of frames it decodes.
#include <QJsonObject>
#include <QSize>
#include <QString>

#include <vector>

namespace kestrine::test {

struct Probe {
    bool read = false; // ffprobe opened the file
    double duration = 0;
    std::vector<QJsonObject> video;
    std::vector<QJsonObject> audio;
};

Probe probe(const QString& path);

// A stream's width and height.
QSize sizeOf(const QJsonObject& stream);

// The frames of the first video stream, decoded and counted; -1 when it cannot be read.
int countFrames(const QString& path);

} // namespace kestrine::test
