#pragma once
// A full disk, as far as one test's writes can tell.
#include <cstdint>
#include <functional>

namespace kestrine::test {

// Runs `work` while files may grow to `bytes` at the most: a write past that fails with EFBIG
// (the signal the system would send is ignored meanwhile). The limit is lifted again on every way
// out of `work`.
void withFileSizeLimit(std::uint64_t bytes, const std::function<void()>& work);

} // namespace kestrine::test
