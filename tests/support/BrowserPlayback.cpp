#include "support/BrowserPlayback.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

namespace kestrine::test {

namespace {

// The page: metadata → seek → draw the frame → read the frame-number band the way
// readFrameNumber() does → say everything on the console, which the browser writes to its
// standard error. The page answers when it is done: a dumped page would be read when a budget
// of the browser's own virtual time runs out, which on a busy machine can come before the seek.
// On a busy machine 'seeked' can also come before the sought frame is shown, and the picture
// drawn then is the one shown before the seek; so where the browser reports the frames it shows,
// the frame is drawn once one nearer the sought time than the start has been shown (or 5 s
// after 'seeked', as before), else at 'seeked'.
const char* page = R"(<!doctype html><html><body>
<video id="v" src="movie.mp4" preload="auto" muted></video><canvas id="c"></canvas>
<script>
const v = document.getElementById('v');
const answer = (text) => console.log('kestrine-playback ' + text);
const shownFrames = 'requestVideoFrameCallback' in HTMLVideoElement.prototype;
let duration = NaN, sought = false, soughtShown = false, answered = false;
const read = () => {
  if (answered)
    return;
  answered = true;
  const w = v.videoWidth, h = v.videoHeight, c = document.getElementById('c');
  c.width = w; c.height = h;
  const g = c.getContext('2d');
  g.drawImage(v, 0, 0, w, h);
  const y = Math.floor(Math.floor(h / 4) / 2);
  let n = 0;
  for (let bit = 0; bit < 10 && n >= 0; ++bit) {
    const x = Math.floor((2 * bit + 1) * w / 20);
    const p = g.getImageData(x, y, 1, 1).data;
    const level = (p[0] + p[1] + p[2]) / 3;
    n = (level > 80 && level < 175) ? -1 : (n * 2 + (level >= 175 ? 1 : 0));
  }
  answer('duration=' + duration + ';width=' + w + ';height=' + h + ';frame=' + n);
};
const shown = (now, frame) => {
  if (Math.abs(frame.mediaTime - SEEK) < Math.abs(frame.mediaTime)) {
    soughtShown = true;
    if (sought)
      read();
  }
  if (!answered)
    v.requestVideoFrameCallback(shown);
};
v.addEventListener('loadedmetadata', () => {
  duration = v.duration;
  if (shownFrames)
    v.requestVideoFrameCallback(shown);
  v.currentTime = SEEK;
});
v.addEventListener('seeked', () => {
  sought = true;
  if (!shownFrames || soughtShown)
    read();
  else
    setTimeout(read, 5000);
});
v.addEventListener('error', () => answer('error=' + (v.error ? v.error.code + ' ' + v.error.message : 'unknown')));
</script></body></html>
)";

} // namespace

QString chromiumProgram()
{
    for (const char* name : { "chromium", "chromium-browser" }) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

std::optional<BrowserPlayback> playInBrowser(const QString& movie, double seekSeconds)
{
    const QString program = chromiumProgram();
    if (program.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    QTemporaryDir profile;
    if (!dir.isValid() || !profile.isValid() || !QFile::copy(movie, dir.filePath("movie.mp4")))
        return std::nullopt;
    QFile html(dir.filePath("page.html"));
    if (!html.open(QIODevice::WriteOnly))
        return std::nullopt;
    html.write(QByteArray(page).replace("SEEK", QByteArray::number(seekSeconds, 'f', 4)));
    html.close();

    // The browser stays open after the page is shown; it is read until the page answers (a
    // console line on standard error) and then closed.
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(program,
        { "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
          "--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--user-data-dir=" + profile.path(), "--allow-file-access-from-files",
          "--enable-logging=stderr", "--v=0", "file://" + dir.filePath("page.html") });
    if (!browser.waitForStarted(10000))
        return std::nullopt;
    static const QRegularExpression said(R"(kestrine-playback ([^"\n]*))");
    QString text;
    QByteArray log;
    QDeadlineTimer deadline(std::chrono::seconds(120));
    for (bool running = true; text.isEmpty() && running && !deadline.hasExpired();) {
        running = browser.state() == QProcess::Running;
        if (running)
            browser.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
        // What a browser that ended wrote last is read too.
        log += browser.readAll();
        const auto m = said.match(QString::fromUtf8(log));
        if (m.hasMatch())
            text = m.captured(1);
    }
    browser.terminate();
    if (!browser.waitForFinished(10000)) {
        browser.kill();
        browser.waitForFinished();
    }
    if (text.isEmpty())
        return std::nullopt;
    BrowserPlayback result;
    if (text.startsWith("error=")) {
        result.error = text.mid(6);
        return result;
    }
    for (const QString& field : text.split(';')) {
        const QString key = field.section('=', 0, 0), value = field.section('=', 1);
        if (key == "duration")
            result.duration = value.toDouble();
        else if (key == "width")
            result.width = value.toInt();
        else if (key == "height")
            result.height = value.toInt();
        else if (key == "frame")
            result.frameNumber = value.toInt();
    }
    return result;
}

} // namespace kestrine::test
