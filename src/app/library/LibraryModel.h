#pragma once
// The state behind the library page: the movies of the recordings folder and the PNG
// screenshots of the screenshots folder, kept current by watching both folders; the page's
// choices (which list, the search text, the order, the item open in a detail page); the facts
// and thumbnails of each file; and the file actions, move to the Trash and copy.
//
// Lives on the main thread. The folder scan and the reading of facts run on threads of their
// own and hand their results back to the main thread; nothing else leaves it. The demo library
// is filled once at construction and never reads the disk (the file actions excepted).
#include "app/library/ThumbnailCache.h"
#include "core/project/MediaLibrary.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringView>
#include <QThreadPool>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFileSystemWatcher;

namespace kestrine {

class LibraryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<kestrine::MediaItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(std::vector<kestrine::MediaItem> screenshots READ screenshots NOTIFY screenshotsChanged)
    Q_PROPERTY(kestrine::LibraryModel::Tab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(kestrine::LibraryModel::Sort sort READ sort WRITE setSort NOTIFY sortChanged)
    Q_PROPERTY(std::optional<kestrine::MediaItem> playing READ playing WRITE setPlaying NOTIFY playingChanged)

public:
    // Which list the page shows: "Videos", "Screenshots".
    enum class Tab { videos, screenshots };
    Q_ENUM(Tab)
    // The grid's order: "Newest First" (dated sections), "Oldest First", "Largest First".
    enum class Sort { newest, oldest, largest };
    Q_ENUM(Sort)
    static constexpr std::array<Tab, 2> allTabs { Tab::videos, Tab::screenshots };
    static constexpr std::array<Sort, 3> allSorts { Sort::newest, Sort::oldest, Sort::largest };

    // The facts of one file.
    struct Details {
        std::optional<double> duration; // seconds; none for pictures and unknown lengths
        std::optional<QSizeF> size;     // pixels, as shown (a quarter-turned movie reports its height as width)
        friend bool operator==(const Details&, const Details&) = default;
    };

    // One file of the demo library with what a load would have found.
    struct DemoVideo {
        MediaItem item;
        QImage thumbnail;
        double duration = 0;
        QSizeF size;
    };
    struct DemoScreenshot {
        MediaItem item;
        QImage image;
        QSizeF size;
    };

    // Both lists newest first: the movies, then the screenshots.
    using Lists = std::pair<std::vector<MediaItem>, std::vector<MediaItem>>;
    // Reads the two folders (recordings, screenshots); runs on the scan thread.
    using Scanner = std::function<Lists(const QString& directory, const QString& screenshotDirectory)>;

    // The budget of the live library's thumbnails, in bytes.
    static constexpr qint64 thumbnailBudget = 256LL * 1024 * 1024;

    // A live library over the two folders (their paths cleaned); it reads nothing until start().
    LibraryModel(QString directory, QString screenshotDirectory, QObject* parent = nullptr);
    // The demo library: the lists, thumbnails and facts as given (a URL given twice keeps the
    // video's entry). Its folders are the default ones.
    LibraryModel(std::vector<DemoVideo> demo, std::vector<DemoScreenshot> screenshots, QObject* parent = nullptr);
    ~LibraryModel() override;

    const QString& directory() const { return directory_; }
    const QString& screenshotDirectory() const { return screenshotDirectory_; }
    bool isDemo() const { return isDemo_; }

    const std::vector<MediaItem>& items() const { return items_; }
    const std::vector<MediaItem>& screenshots() const { return screenshots_; }
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    Sort sort() const { return sort_; }
    void setSort(Sort sort);
    const std::optional<MediaItem>& playing() const { return playing_; }
    void setPlaying(const std::optional<MediaItem>& item);

    // The thumbnail of the file, counted as asked for; a null image when none is held (not
    // made yet, not makeable, or left the bounded cache: loadDetails makes it again).
    QImage thumbnail(const QString& url) const;
    std::optional<Details> details(const QString& url) const;
    bool isLoading(const QString& url) const { return loading_.contains(url); }

    // `items` on the videos tab, `screenshots` on the other.
    const std::vector<MediaItem>& current() const;
    // What the grid shows: `current` filtered by `query`, then dated sections (newest) or one
    // section "All Videos" / "All Screenshots" (oldest, largest; stable, so ties stay newest first).
    std::vector<MediaLibrary::Section> visibleSections() const;
    // "214 GB free" for the recordings folder's volume; none when unknown.
    std::optional<QString> freeSpace() const;

    // A first reload, then the folders watched (made first when missing). Nothing in the demo.
    void start();
    // Rescans both folders off the main thread and applies the lists. One scan runs at a
    // time: reloads asked meanwhile make one more scan after it. Nothing in the demo.
    void reload();
    // Opens the current tab's folder in the file manager.
    void openFolder();

    // Reads the file's facts and thumbnail off the main thread, unless both are held or a load
    // is under way; returns at once. The facts arrive first (detailsChanged), then the
    // thumbnail when one could be made (thumbnailChanged). The newest request is served first.
    void loadDetails(const MediaItem& item);
    // The card left the screen: a request not yet started is dropped.
    void withdrawDetails(const MediaItem& item);
    // While held, requests queue and none is started; let go, they are served newest first. For
    // a burst of requests that must be ordered as one, whatever the machine's speed.
    void holdDetails(bool held);

    // Moves the file to the Trash, with its project folder when no other movie beside it
    // shares that folder; logs either outcome and reloads after a success. A failure leaves
    // everything as it was and is announced by trashFailed.
    void moveToTrash(const MediaItem& item);
    // Puts the file on the clipboard: its picture when it loads as one, its URL as a URI list
    // and as a file to paste for file managers.
    void copy(const MediaItem& item);

    // Replaces the folder scan (tests slow it or count it); null restores MediaLibrary's.
    void setScanner(Scanner scanner);
    // The live library's thumbnail budget; the demo library holds everything.
    void setThumbnailBudget(qint64 bytes);

signals:
    void itemsChanged();
    void screenshotsChanged();
    void tabChanged();
    void queryChanged();
    void sortChanged();
    void playingChanged();
    // A new entry for the file; a view repaints that card alone.
    void thumbnailChanged(const QString& url);
    void detailsChanged(const QString& url);
    // The move to the Trash failed (and nothing was deleted); `reason` is the system's.
    void trashFailed(const kestrine::MediaItem& item, const QString& reason);

private:
    struct FactsQueue;
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    void watch();
    void arm(const QString& folder);
    void folderChanged(const QString& folder);
    static std::optional<Identity> identity(const QString& folder);
    void startScan();
    void startFactsWorkers(int wanted);
    void applyScan(Lists lists);
    void storeDetails(const QString& url, const Details& details);
    void finishLoad(const QString& url, const QImage& thumbnail);
    bool sharesProject(const QString& movie) const;

    QString directory_;
    QString screenshotDirectory_;
    bool isDemo_ = false;

    std::vector<MediaItem> items_;
    std::vector<MediaItem> screenshots_;
    Tab tab_ = Tab::videos;
    QString query_;
    Sort sort_ = Sort::newest;
    std::optional<MediaItem> playing_;

    mutable ThumbnailCache thumbnails_;
    QHash<QString, Details> details_;
    QSet<QString> loading_;

    QFileSystemWatcher* watcher_ = nullptr;
    QHash<QString, Identity> watched_; // each watched folder as it was when armed

    Scanner scanner_;
    bool scanning_ = false;
    bool scanAgain_ = false;

    std::shared_ptr<FactsQueue> facts_;
    bool detailsHeld_ = false;
    QThreadPool scanPool_;
    QThreadPool factsPool_;
};

// "Videos", "Screenshots"; "Newest First", "Oldest First", "Largest First".
QString rawValue(LibraryModel::Tab tab);
QString rawValue(LibraryModel::Sort sort);

// The primary template lives with the other raw-text enumerations (core/look/Look.h).
template <class E>
std::optional<E> fromRaw(QStringView raw);
template <>
std::optional<LibraryModel::Tab> fromRaw<LibraryModel::Tab>(QStringView raw);
template <>
std::optional<LibraryModel::Sort> fromRaw<LibraryModel::Sort>(QStringView raw);

} // namespace kestrine
