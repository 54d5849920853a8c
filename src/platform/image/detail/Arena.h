#pragma once
// Scratch memory for rendering one tile: a bump allocator whose chunks are kept from tile to
// tile, so rendering allocates nothing once a thread has warmed up. Marks and scopes let a
// node give back what its inputs used before its caller allocates more.
#include <cstddef>
#include <memory>
#include <vector>

namespace kestrine::platform::image::detail {

class Arena {
public:
    struct Mark {
        std::size_t chunk = 0;
        std::size_t used = 0;
    };

    // n floats, 64-byte aligned, contents undefined; valid until the enclosing mark is released.
    float* floats(std::size_t n) { return static_cast<float*>(bytes(n * sizeof(float))); }
    void* bytes(std::size_t n);
    Mark mark() const { return {current_, chunks_.empty() ? 0 : chunks_[current_].used}; }
    void release(Mark m);
    // Frees all but the first chunks beyond `keepBytes` of capacity (after an unusually big tile).
    void trim(std::size_t keepBytes);
    std::size_t capacity() const;
    // How many chunks were ever allocated: constant in steady state.
    std::size_t allocations() const { return allocations_; }

    // The calling thread's arena.
    static Arena& forThisThread();

private:
    struct Chunk {
        std::unique_ptr<std::byte[]> memory;
        std::byte* base = nullptr; // aligned start inside memory
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::vector<Chunk> chunks_;
    std::size_t current_ = 0;
    std::size_t allocations_ = 0;
};

class ArenaScope {
public:
    explicit ArenaScope(Arena& a) : arena_(a), mark_(a.mark()) {}
    ~ArenaScope() { arena_.release(mark_); }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

private:
    Arena& arena_;
    Arena::Mark mark_;
};

} // namespace kestrine::platform::image::detail
