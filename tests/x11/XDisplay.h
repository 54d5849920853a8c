#pragma once
// Whether this test program runs its windows on a real X display.
namespace kestrine::test {
bool onXDisplay();
} // namespace kestrine::test
