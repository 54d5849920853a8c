#include "app/library/LibraryModel.h"

#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "core/render/VideoEditorExport.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Workspace.h"
#include "platform/log/AppLog.h"
#include "platform/media/Asset.h"
#include "platform/media/ImageGenerator.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <sys/stat.h>

namespace kestrine {

namespace {

namespace FileNames = platform::FileNames;
namespace FileOps = platform::FileOps;
namespace media = platform::media;

// Screenshot thumbnails: the longer side at most this many pixels, never enlarged.
constexpr int screenshotThumbnailSide = 720;
// Video thumbnails fit this box, keeping their shape.
const QSizeF videoThumbnailBox(640, 360);

// Runs `apply` on the main thread, if the model still exists by then.
template <class Apply>
void postTo(const QPointer<LibraryModel>& model, Apply apply)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, apply = std::move(apply)] {
            if (model)
                apply(*model);
        },
        Qt::QueuedConnection);
}

// The facts of a picture file: its size as stored, and a thumbnail turned upright.
void readScreenshot(const QString& path, const std::function<void(const LibraryModel::Details&)>& details, QImage& thumbnail)
{
    QFile file;
    if (!FileNames::open(file, path, QIODevice::ReadOnly)) {
        details({});
        return;
    }
    QImageReader reader(&file);
    const QSize stored = reader.size();
    LibraryModel::Details facts;
    if (stored.isValid() && !stored.isEmpty())
        facts.size = QSizeF(stored);
    details(facts);

    reader.setAutoTransform(true);
    // The scale applies to the picture as stored, before it is turned: the longer side is the
    // same either way.
    const bool large = std::max(stored.width(), stored.height()) > screenshotThumbnailSide;
    if (facts.size && large)
        reader.setScaledSize(stored.scaled(screenshotThumbnailSide, screenshotThumbnailSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && std::max(image.width(), image.height()) > screenshotThumbnailSide)
        image = image.scaled(screenshotThumbnailSide, screenshotThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    thumbnail = image;
}

// The facts of a movie: its length when finite, the first video track's size as shown, and a
// picture near the start (half the length, at most 1 s in; 0 when the length is unknown).
// `alone`: no other job runs or waits.
void readVideo(const QString& path, bool alone, const std::function<void(const LibraryModel::Details&)>& details,
               QImage& thumbnail)
{
    const std::shared_ptr<media::FileAsset> asset = media::Asset::make(path);
    LibraryModel::Details facts;
    try {
        const media::MediaTime length = asset->duration();
        if (length.isNumeric() && std::isfinite(length.seconds()))
            facts.duration = length.seconds();
    } catch (const media::MediaError&) {
    }
    try {
        const std::vector<media::Track> tracks = asset->tracks(media::MediaType::video);
        if (!tracks.empty() && !tracks.front().naturalSize.isEmpty()) {
            const media::Track& track = tracks.front();
            const QRectF shown = track.preferredTransform.mapRect(QRectF(QPointF(0, 0), track.naturalSize));
            facts.size = QSizeF(std::abs(shown.width()), std::abs(shown.height()));
        }
    } catch (const media::MediaError&) {
    }
    details(facts);

    try {
        media::ImageGenerator generator(asset);
        generator.setAppliesPreferredTrackTransform(true);
        // Alone, the job's decoder takes every core; beside other jobs, one core each serves a
        // screen of cards sooner than decoders that contend for all of them.
        generator.setDecoderThreadCount(alone ? 0 : 1);
        generator.setMaximumSize(videoThumbnailBox);
        // The frame showing at the time (the first after it when none covers it), not the key
        // frame before it.
        generator.setRequestedTimeToleranceBefore(media::MediaTime::zero());
        const double seconds = facts.duration ? std::clamp(*facts.duration * 0.5, 0.0, 1.0) : 0.0;
        thumbnail = generator.image(media::MediaTime::fromSeconds(seconds, media::secondsTimescale)).toQImage();
    } catch (const media::MediaError&) {
    }
}

LibraryModel::Lists scanFolders(const QString& directory, const QString& screenshotDirectory)
{
    return { MediaLibrary::scan(directory, MediaLibrary::videoExtensions()), MediaLibrary::scanScreenshots(screenshotDirectory) };
}

QString parentOf(const QString& folder)
{
    return QFileInfo(folder).path();
}

} // namespace

// Requests for facts not yet started, served newest first by up to one worker per core.
struct LibraryModel::FactsQueue {
    struct Request {
        QString url;
        bool screenshot = false;
    };
    std::mutex mutex;
    std::vector<Request> pending; // the newest last
    int workers = 0;
};

// ---------------------------------------------------------------------------------------------
// Construction

LibraryModel::LibraryModel(QString directory, QString screenshotDirectory, QObject* parent)
    : QObject(parent),
      directory_(QDir::cleanPath(directory)),
      screenshotDirectory_(QDir::cleanPath(screenshotDirectory)),
      thumbnails_(thumbnailBudget),
      watcher_(new QFileSystemWatcher(this)),
      facts_(std::make_shared<FactsQueue>())
{
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &LibraryModel::folderChanged);
    scanPool_.setMaxThreadCount(1);
    factsPool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

LibraryModel::LibraryModel(std::vector<DemoVideo> demo, std::vector<DemoScreenshot> screenshots, QObject* parent)
    : QObject(parent),
      directory_(RecordingLibrary::defaultDirectory()),
      screenshotDirectory_(Snapshot::defaultDirectory()),
      isDemo_(true),
      facts_(std::make_shared<FactsQueue>())
{
    for (const DemoVideo& v : demo)
        items_.push_back(v.item);
    for (const DemoScreenshot& s : screenshots)
        screenshots_.push_back(s.item);
    // Screenshots first, so a URL given as both keeps the video's entry.
    for (const DemoScreenshot& s : screenshots) {
        if (!s.image.isNull())
            thumbnails_.insert(s.item.url, s.image);
        details_.insert(s.item.url, Details { std::nullopt, s.size });
    }
    for (const DemoVideo& v : demo) {
        if (!v.thumbnail.isNull())
            thumbnails_.insert(v.item.url, v.thumbnail);
        details_.insert(v.item.url, Details { v.duration, v.size });
    }
}

LibraryModel::~LibraryModel()
{
    {
        std::lock_guard lock(facts_->mutex);
        facts_->pending.clear();
    }
    factsPool_.waitForDone();
    scanPool_.waitForDone();
}

// ---------------------------------------------------------------------------------------------
// The page's choices

void LibraryModel::setTab(Tab tab)
{
    if (tab_ == tab)
        return;
    tab_ = tab;
    emit tabChanged();
}

void LibraryModel::setQuery(const QString& query)
{
    if (query_ == query)
        return;
    query_ = query;
    emit queryChanged();
}

void LibraryModel::setSort(Sort sort)
{
    if (sort_ == sort)
        return;
    sort_ = sort;
    emit sortChanged();
}

void LibraryModel::setPlaying(const std::optional<MediaItem>& item)
{
    if (playing_ == item)
        return;
    playing_ = item;
    emit playingChanged();
}

QImage LibraryModel::thumbnail(const QString& url) const
{
    return thumbnails_.get(url);
}

std::optional<LibraryModel::Details> LibraryModel::details(const QString& url) const
{
    const auto it = details_.find(url);
    if (it == details_.end())
        return std::nullopt;
    return *it;
}

const std::vector<MediaItem>& LibraryModel::current() const
{
    return tab_ == Tab::videos ? items_ : screenshots_;
}

std::vector<MediaLibrary::Section> LibraryModel::visibleSections() const
{
    const MediaLibrary::Calendar calendar = MediaLibrary::Calendar::current();
    std::vector<MediaItem> filtered = MediaLibrary::filter(current(), query_, calendar.timeZone);
    const QString title = tab_ == Tab::videos ? QStringLiteral("All Videos") : QStringLiteral("All Screenshots");
    switch (sort_) {
    case Sort::newest:
        return MediaLibrary::sections(filtered, QDateTime::currentDateTime(), calendar);
    case Sort::oldest:
        std::stable_sort(filtered.begin(), filtered.end(),
                         [](const MediaItem& a, const MediaItem& b) { return a.created < b.created; });
        break;
    case Sort::largest:
        std::stable_sort(filtered.begin(), filtered.end(),
                         [](const MediaItem& a, const MediaItem& b) { return a.bytes > b.bytes; });
        break;
    }
    return { MediaLibrary::Section { title, std::move(filtered) } };
}

std::optional<QString> LibraryModel::freeSpace() const
{
    if (isDemo_)
        return QStringLiteral("214 GB free");
    const std::optional<qint64> bytes = RecordingLibrary::availableBytes(directory_);
    if (!bytes)
        return std::nullopt;
    return MediaLibrary::size(*bytes) + QStringLiteral(" free");
}

void LibraryModel::openFolder()
{
    const QUrl folder = FileNames::url(tab_ == Tab::videos ? directory_ : screenshotDirectory_);
    if (!platform::workspace()->open(folder))
        platform::reportFolderFailure(folder);
}

// ---------------------------------------------------------------------------------------------
// Scanning and watching

void LibraryModel::start()
{
    if (isDemo_)
        return;
    reload();
    watch();
}

void LibraryModel::reload()
{
    if (isDemo_)
        return;
    // A scan that started before this request may have missed what prompted it: one more
    // follows it, however many requests come meanwhile.
    if (scanning_) {
        scanAgain_ = true;
        return;
    }
    startScan();
}

void LibraryModel::startScan()
{
    scanning_ = true;
    const Scanner scanner = scanner_ ? scanner_ : Scanner(scanFolders);
    scanPool_.start([scanner, directory = directory_, screenshots = screenshotDirectory_, model = QPointer(this)] {
        Lists lists;
        try {
            lists = scanner(directory, screenshots);
        } catch (...) {
            // A scan that fails lists nothing, as an unreadable folder does.
        }
        postTo(model, [lists = std::move(lists)](LibraryModel& m) { m.applyScan(lists); });
    });
}

void LibraryModel::applyScan(Lists lists)
{
    scanning_ = false;
    const bool again = std::exchange(scanAgain_, false);

    const bool itemsDiffer = lists.first != items_;
    const bool screenshotsDiffer = lists.second != screenshots_;
    items_ = std::move(lists.first);
    screenshots_ = std::move(lists.second);

    QSet<QString> live;
    for (const MediaItem& item : items_)
        live.insert(item.url);
    for (const MediaItem& item : screenshots_)
        live.insert(item.url);
    // Entries of files still there stay, even if the file changed.
    thumbnails_.retain([&](const QString& url) { return live.contains(url); });
    details_.removeIf([&](const QHash<QString, Details>::iterator& it) { return !live.contains(it.key()); });
    const bool playingGone = playing_ && !live.contains(playing_->url);
    if (playingGone)
        playing_.reset();

    if (itemsDiffer)
        emit itemsChanged();
    if (screenshotsDiffer)
        emit screenshotsChanged();
    if (playingGone)
        emit playingChanged();
    if (again)
        reload();
}

void LibraryModel::watch()
{
    for (const QString& folder : { directory_, screenshotDirectory_ }) {
        std::error_code error; // a folder that cannot be made is not watched
        std::filesystem::create_directories(FileNames::encode(folder).toStdString(), error);
        arm(folder);
    }
    // Qt's watch follows the recordings folder when it is renamed and misses that: its parent
    // tells when it went or was replaced.
    if (watched_.contains(directory_))
        arm(parentOf(directory_));
}

void LibraryModel::arm(const QString& folder)
{
    if (watcher_->directories().contains(folder))
        return;
    const std::optional<Identity> id = identity(folder);
    if (!id) // missing, not a folder, a dangling link or a loop of links
        return;
    if (watcher_->addPath(folder))
        watched_.insert(folder, *id);
}

std::optional<LibraryModel::Identity> LibraryModel::identity(const QString& folder)
{
    struct stat st;
    if (::stat(FileNames::encode(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return Identity { quint64(st.st_dev), quint64(st.st_ino) };
}

void LibraryModel::folderChanged(const QString& folder)
{
    Q_ASSERT(QThread::currentThread() == thread());
    bool changed = folder == directory_ || folder == screenshotDirectory_;
    const QString parent = parentOf(directory_);
    const QStringList armed = watcher_->directories();
    // A watch Qt dropped (its folder was deleted) or one that follows a folder no longer at its
    // path is stale: gone until the next start() arms the folder found there then.
    for (auto it = watched_.begin(); it != watched_.end();) {
        const bool held = armed.contains(it.key());
        if (held && identity(it.key()) == it.value()) {
            ++it;
            continue;
        }
        if (held)
            watcher_->removePath(it.key());
        if (it.key() != parent)
            changed = true;
        it = watched_.erase(it);
    }
    if (changed)
        reload();
}

void LibraryModel::setScanner(Scanner scanner)
{
    scanner_ = std::move(scanner);
}

void LibraryModel::setThumbnailBudget(qint64 bytes)
{
    if (!isDemo_)
        thumbnails_.setBudget(bytes);
}

// ---------------------------------------------------------------------------------------------
// Facts and thumbnails

void LibraryModel::loadDetails(const MediaItem& item)
{
    if (isDemo_)
        return;
    const QString& url = item.url;
    if (thumbnails_.contains(url) && details_.contains(url))
        return;
    if (loading_.contains(url))
        return;
    loading_.insert(url);

    {
        std::lock_guard lock(facts_->mutex);
        facts_->pending.push_back({ url, item.kind() == MediaItem::Kind::screenshot });
    }
    if (!detailsHeld_)
        startFactsWorkers(1);
}

void LibraryModel::holdDetails(bool held)
{
    detailsHeld_ = held;
    if (!held)
        startFactsWorkers(factsPool_.maxThreadCount());
}

// Up to `wanted` more workers, as many as the pool allows; each serves the newest request until
// none is left.
void LibraryModel::startFactsWorkers(int wanted)
{
    for (int started = 0; started < wanted; ++started) {
        {
            std::lock_guard lock(facts_->mutex);
            if (facts_->workers >= factsPool_.maxThreadCount() || facts_->pending.empty())
                return;
            ++facts_->workers;
        }
        factsPool_.start([queue = facts_, model = QPointer(this)] {
            for (;;) {
                FactsQueue::Request request;
                bool alone = false;
                {
                    std::lock_guard lock(queue->mutex);
                    if (queue->pending.empty()) {
                        --queue->workers;
                        return;
                    }
                    request = std::move(queue->pending.back());
                    queue->pending.pop_back();
                    alone = queue->pending.empty() && queue->workers == 1;
                }
                const QString url = request.url;
                const auto details = [&](const Details& facts) {
                    postTo(model, [url, facts](LibraryModel& m) { m.storeDetails(url, facts); });
                };
                QImage thumbnail;
                bool told = false;
                try {
                    const auto tell = [&](const Details& facts) {
                        told = true;
                        details(facts);
                    };
                    if (request.screenshot)
                        readScreenshot(url, tell, thumbnail);
                    else
                        readVideo(url, alone, tell, thumbnail);
                } catch (...) {
                    // Whatever the file holds, the job ends with what it found.
                    thumbnail = QImage();
                    if (!told)
                        details({});
                }
                postTo(model, [url, thumbnail](LibraryModel& m) { m.finishLoad(url, thumbnail); });
            }
        });
    }
}

void LibraryModel::withdrawDetails(const MediaItem& item)
{
    bool dropped = false;
    {
        std::lock_guard lock(facts_->mutex);
        auto& pending = facts_->pending;
        const auto it = std::find_if(pending.begin(), pending.end(),
                                     [&](const FactsQueue::Request& r) { return r.url == item.url; });
        if (it != pending.end()) {
            pending.erase(it);
            dropped = true;
        }
    }
    if (dropped)
        loading_.remove(item.url);
}

void LibraryModel::storeDetails(const QString& url, const Details& details)
{
    details_.insert(url, details);
    emit detailsChanged(url);
}

void LibraryModel::finishLoad(const QString& url, const QImage& thumbnail)
{
    loading_.remove(url);
    if (thumbnail.isNull())
        return;
    thumbnails_.insert(url, thumbnail);
    emit thumbnailChanged(url);
}

// ---------------------------------------------------------------------------------------------
// File actions

bool LibraryModel::sharesProject(const QString& movie) const
{
    const QString project = RecordingProject::folder(movie);
    const QString folder = QFileInfo(movie).path();
    QStringList names;
    try {
        names = FileOps::list(folder, /*includeHidden=*/true);
    } catch (const FileOps::FileError&) {
        return true; // unknown: the project stays where it is
    }
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (path == movie || !MediaLibrary::videoExtensions().contains(QFileInfo(name).suffix().toLower()))
            continue;
        if (RecordingProject::folder(path) == project)
            return true;
    }
    return false;
}

void LibraryModel::moveToTrash(const MediaItem& item)
{
    try {
        FileOps::moveToTrash(item.url);
    } catch (const FileOps::FileError& error) {
        // Nothing was moved, and nothing is deleted in its place.
        AppLog::write(QStringLiteral("library: trash failed ") + error.message());
        emit trashFailed(item, error.reason());
        return;
    }
    // "x.mov" and "x.mp4" beside it would share ".kestrine/x": the project goes only with the
    // last movie of its name.
    if (!sharesProject(item.url)) {
        RecordingProject::trash(item.url);
        // The captions an export wrote beside the movie go with it, so that both can be put
        // back from the Trash to where they were. Like the project, a caption file that stays
        // behind is not worth a failure: the movie is gone already.
        const QString captions = VideoEditor::subtitlesURL(item.url);
        if (captions != item.url && QFileInfo(captions).isFile()) {
            try {
                FileOps::moveToTrash(captions);
            } catch (const FileOps::FileError&) {
            }
        }
    }
    AppLog::write(QStringLiteral("library: moved to Trash ") + FileNames::display(QFileInfo(item.url).fileName()));
    if (playing_ == item)
        setPlaying(std::nullopt);
    reload();
}

void LibraryModel::copy(const MediaItem& item)
{
    auto* data = new QMimeData;
    QFile file;
    if (FileNames::open(file, item.url, QIODevice::ReadOnly)) {
        QImageReader reader(&file);
        reader.setAutoTransform(true);
        const QImage picture = reader.read();
        if (!picture.isNull())
            data->setImageData(picture);
    }
    const QUrl url = FileNames::url(item.url);
    data->setUrls({ url });
    // What file managers read to paste the file itself.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    QGuiApplication::clipboard()->setMimeData(data);
}

// ---------------------------------------------------------------------------------------------
// Raw values

QString rawValue(LibraryModel::Tab tab)
{
    switch (tab) {
    case LibraryModel::Tab::videos:
        return QStringLiteral("Videos");
    case LibraryModel::Tab::screenshots:
        return QStringLiteral("Screenshots");
    }
    return {};
}

QString rawValue(LibraryModel::Sort sort)
{
    switch (sort) {
    case LibraryModel::Sort::newest:
        return QStringLiteral("Newest First");
    case LibraryModel::Sort::oldest:
        return QStringLiteral("Oldest First");
    case LibraryModel::Sort::largest:
        return QStringLiteral("Largest First");
    }
    return {};
}

template <>
std::optional<LibraryModel::Tab> fromRaw<LibraryModel::Tab>(QStringView raw)
{
    for (LibraryModel::Tab tab : LibraryModel::allTabs)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

template <>
std::optional<LibraryModel::Sort> fromRaw<LibraryModel::Sort>(QStringView raw)
{
    for (LibraryModel::Sort sort : LibraryModel::allSorts)
        if (rawValue(sort) == raw)
            return sort;
    return std::nullopt;
}

} // namespace kestrine
