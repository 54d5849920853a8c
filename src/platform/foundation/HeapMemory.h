#pragma once
// The C heap's habits that decide whether memory a window freed goes back to the system.
// glibc raises its threshold for mapping a block apart each time such a block is freed, so
// after the first few pictures every picture-sized buffer comes from the heap's arenas, one
// per thread that allocated it, where freed blocks stay resident between smaller live ones.
namespace kestrine::platform::heap {

// Blocks of 2 MiB and more (pictures, decoded frames) are mapped apart and unmapped when
// freed, whatever was freed before. Call once, early in the program.
void keepLargeBlocksApart();

// Hands the free parts of every arena back to the system: for after a window and its players,
// decoders and caches are gone.
void returnFreedMemory();

} // namespace kestrine::platform::heap
