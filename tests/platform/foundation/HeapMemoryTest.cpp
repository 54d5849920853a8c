#include "platform/foundation/HeapMemory.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace kestrine::platform;

namespace {

std::size_t mappedBlocks() { return mallinfo2().hblks; }

// Written to, so that no allocation is left out by the compiler.
void* touched(std::size_t size)
{
    auto* block = static_cast<volatile char*>(std::malloc(size));
    if (block)
        for (std::size_t i = 0; i < size; i += 4096)
            block[i] = 1;
    return const_cast<char*>(block);
}

double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

} // namespace

// glibc's own rule would take every block below the largest one freed so far from the heap;
// picture-sized blocks stay mapped apart, and go back to the system the moment they are freed.
TEST(HeapMemory, PictureSizedBlocksStayMappedApartAfterLargerOnesWereFreed)
{
    heap::keepLargeBlocksApart();
    for (int i = 0; i < 3; ++i)
        std::free(touched(std::size_t(24) << 20)); // a 2560 × 1600 picture and more

    for (const std::size_t size : {std::size_t(2) << 20, std::size_t(3) << 20, std::size_t(16) << 20}) {
        SCOPED_TRACE(size);
        const std::size_t before = mappedBlocks();
        void* block = touched(size);
        ASSERT_TRUE(block);
        EXPECT_EQ(mappedBlocks(), before + 1);
        std::free(block);
        EXPECT_EQ(mappedBlocks(), before);
    }
    // Small blocks stay in the heap.
    const std::size_t before = mappedBlocks();
    void* small = touched(std::size_t(64) << 10);
    EXPECT_EQ(mappedBlocks(), before);
    std::free(small);
}

// Memory a worker thread freed below a block still in use stays resident in its arena until
// it is handed back.
TEST(HeapMemory, FreedMemoryOfAnotherThreadGoesBackWhenAsked)
{
    const double before = residentMB();
    std::vector<void*> blocks;
    void* pin = nullptr;
    std::thread worker([&] {
        for (int i = 0; i < 16 * 1024; ++i)
            blocks.push_back(touched(4000));
        pin = touched(100); // keeps the arena's top in use
        for (void* block : blocks)
            std::free(block);
    });
    worker.join();
    const double held = residentMB();
    heap::returnFreedMemory();
    const double after = residentMB();
    std::free(pin);
    // 64 MB were freed: once asked, at most a quarter of them is still held. (Where the blocks
    // lay decides whether the free alone gave some back; the question gives back the rest.)
    EXPECT_LT(after, before + 16) << "resident " << before << " MB at first, " << held << " MB when freed, " << after
                                  << " MB after";
}
