#include "support/BrowserPlayback.h"

#include "support/MediaFixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace kestrine::test {

namespace {

// The page: metadata → seek → draw the frame → read the frame-number band the way
// readFrameNumber() does → write everything into #out.
const char* page = R"(<!doctype html><html><body><div id="out">pending</div>
<video id="v" src="movie.mp4" preload="auto" muted></video><canvas id="c"></canvas>
<script>
const v = document.getElementById('v'), out = document.getElementById('out');
let duration = NaN;
v.addEventListener('loadedmetadata', () => { duration = v.duration; v.currentTime = SEEK; });
v.addEventListener('seeked', () => {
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
  out.textContent = 'duration=' + duration + ';width=' + w + ';height=' + h + ';frame=' + n;
});
v.addEventListener('error', () => { out.textContent = 'error=' + (v.error ? v.error.code + ' ' + v.error.message : 'unknown'); });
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

    const ToolRun run = runTool(program,
        { "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
          "--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--user-data-dir=" + profile.path(), "--allow-file-access-from-files",
          "--virtual-time-budget=10000", "--dump-dom", "file://" + dir.filePath("page.html") },
        90000);
    if (run.exitCode != 0)
        return std::nullopt;
    static const QRegularExpression out(R"(<div id="out">([^<]*)</div>)");
    const auto m = out.match(QString::fromUtf8(run.out));
    if (!m.hasMatch() || m.captured(1) == "pending")
        return std::nullopt;
    BrowserPlayback result;
    const QString text = m.captured(1);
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
