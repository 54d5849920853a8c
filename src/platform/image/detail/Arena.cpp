/*
 * Gives out scratch memory by moving an offset through a list of chunks. bytes() advances,
 * release() winds back to an earlier mark without freeing, and trim() frees chunks past the
 * current one. Those later chunks hold nothing in use, so marks are to be released newest first.
 */
#include "platform/image/detail/Arena.h"

#include <algorithm>
#include <cstdint>

namespace kestrine::platform::image::detail {

namespace {
constexpr std::size_t kAlign = 64;
constexpr std::size_t kChunk = std::size_t(8) << 20;
std::size_t alignUp(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
} // namespace

void* Arena::bytes(std::size_t n)
{
    n = alignUp(std::max<std::size_t>(n, 1));
    if (!chunks_.empty()) {
        Chunk& c = chunks_[current_];
        if (c.size - c.used >= n) {
            void* p = c.base + c.used;
            c.used += n;
            return p;
        }
        // Move on to the next kept chunk when it is big enough.
        if (current_ + 1 < chunks_.size() && chunks_[current_ + 1].size >= n) {
            // The tail left in the old chunk stays unused until a release winds back to it.
            ++current_;
            chunks_[current_].used = n;
            return chunks_[current_].base;
        }
    }
    Chunk c;
    c.size = std::max(n, kChunk);
    // Not cleared: a page becomes resident only when a tile first writes it.
    c.memory = std::make_unique_for_overwrite<std::byte[]>(c.size + kAlign);
    const auto addr = reinterpret_cast<std::uintptr_t>(c.memory.get());
    c.base = c.memory.get() + (alignUp(addr) - addr);
    c.used = n;
    ++allocations_;
    const std::size_t at = chunks_.empty() ? 0 : current_ + 1;
    // Goes right after the current chunk, ahead of kept ones, so release() still meets chunks in
    // order of use. Moving a Chunk leaves its bytes in place, so earlier blocks stay valid.
    chunks_.insert(chunks_.begin() + std::ptrdiff_t(at), std::move(c));
    current_ = at;
    return chunks_[current_].base;
}

void Arena::release(Mark m)
{
    if (chunks_.empty())
        return;
    for (std::size_t i = m.chunk + 1; i <= current_ && i < chunks_.size(); ++i)
        chunks_[i].used = 0;
    current_ = m.chunk;
    chunks_[current_].used = m.used;
}

void Arena::trim(std::size_t keepBytes)
{
    std::size_t kept = 0;
    std::size_t i = 0;
    for (; i < chunks_.size(); ++i) {
        // Chunks up to the current one stay whatever their size. Keeping 32 MiB of 8, 8 and 40
        // with the first current drops the third.
        if (i > current_ && kept + chunks_[i].size > keepBytes)
            break;
        kept += chunks_[i].size;
    }
    chunks_.resize(std::max(i, current_ + 1));
}

std::size_t Arena::capacity() const
{
    std::size_t n = 0;
    for (const auto& c : chunks_)
        n += c.size;
    return n;
}

Arena& Arena::forThisThread()
{
    thread_local Arena arena;
    return arena;
}

} // namespace kestrine::platform::image::detail
