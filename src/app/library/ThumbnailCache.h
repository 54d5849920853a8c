#pragma once
// The library's thumbnails by file URL, held within a byte budget: when a new picture takes it
// past the budget, the pictures least recently asked for leave first (the newest always stays).
// A picture that left is made again by whoever asks for it next. Main thread only.
#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <limits>
#include <list>

namespace kestrine {

class ThumbnailCache {
public:
    static constexpr qint64 unbounded = std::numeric_limits<qint64>::max();

    explicit ThumbnailCache(qint64 budget = unbounded) : budget_(budget) {}

    // The picture of `url`, counted as asked for; a null image when there is none.
    QImage get(const QString& url);
    bool contains(const QString& url) const { return entries_.contains(url); }
    // Stores (or replaces) the picture of `url`, then makes room within the budget.
    void insert(const QString& url, const QImage& image);
    void remove(const QString& url);
    // Keeps only the pictures whose URL `keep` accepts.
    template <class Keep>
    void retain(Keep keep)
    {
        for (auto it = order_.begin(); it != order_.end();) {
            if (keep(*it)) {
                ++it;
                continue;
            }
            const QString url = *it++;
            remove(url);
        }
    }

    void setBudget(qint64 bytes);
    qint64 budget() const { return budget_; }
    qint64 bytes() const { return bytes_; }
    qsizetype count() const { return entries_.size(); }

private:
    struct Entry {
        QImage image;
        std::list<QString>::iterator place; // in order_
    };
    void trim();

    qint64 budget_;
    qint64 bytes_ = 0;
    QHash<QString, Entry> entries_;
    std::list<QString> order_; // least recently asked first
};

} // namespace kestrine
