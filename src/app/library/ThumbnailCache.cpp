/*
 * Pairs a hash, for lookup by URL, with a list of the same URLs in order of use; each entry keeps
 * its list position, so touching or removing a picture never searches the list.
 */
#include "app/library/ThumbnailCache.h"

namespace kestrine {

QImage ThumbnailCache::get(const QString& url)
{
    const auto it = entries_.find(url);
    if (it == entries_.end())
        return {};
    order_.splice(order_.end(), order_, it->place);
    return it->image;
}

void ThumbnailCache::insert(const QString& url, const QImage& image)
{
    remove(url);
    order_.push_back(url);
    entries_.insert(url, Entry { image, std::prev(order_.end()) });
    bytes_ += image.sizeInBytes();
    trim();
}

void ThumbnailCache::remove(const QString& url)
{
    const auto it = entries_.find(url);
    if (it == entries_.end())
        return;
    bytes_ -= it->image.sizeInBytes();
    order_.erase(it->place);
    entries_.erase(it);
}

void ThumbnailCache::setBudget(qint64 bytes)
{
    budget_ = bytes;
    trim();
}

void ThumbnailCache::trim()
{
    // The URL passed lives in the list node that remove erases, so remove must not read it after
    // that erase.
    while (bytes_ > budget_ && order_.size() > 1)
        remove(order_.front());
}

} // namespace kestrine
