/*
 * Runs ffprobe and turns its output into streams, a duration and a frame count for tests to
 * compare.
 */
#include "support/MovieProbe.h"

#include "support/MediaFixtures.h"

#include <QJsonArray>

namespace kestrine::test {

Probe probe(const QString& path)
{
    QJsonObject json;
    Probe result;
    if (ffprobe(path, &json).exitCode != 0)
        return result;
    result.read = true;
    result.duration = json["format"].toObject()["duration"].toString().toDouble();
    for (const auto& value : json["streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream["codec_type"] == "video")
            result.video.push_back(stream);
        else if (stream["codec_type"] == "audio")
            result.audio.push_back(stream);
    }
    return result;
}

QSize sizeOf(const QJsonObject& stream) { return {stream["width"].toInt(), stream["height"].toInt()}; }

int countFrames(const QString& path)
{
    const ToolRun counted = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                                "stream=nb_read_frames", "-of", "csv=p=0", path});
    bool ok = false;
    // The csv form prints the bare number; empty or other output fails the conversion and gives
    // -1, as a non-zero exit code does.
    const int frames = QString::fromUtf8(counted.out).trimmed().toInt(&ok);
    return counted.exitCode == 0 && ok ? frames : -1;
}

} // namespace kestrine::test
