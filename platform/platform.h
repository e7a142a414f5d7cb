// Our own thin layer over the operating system: the few services the engine
// needs from it (clocks, aligned memory), in place of the Windows calls the
// engine was first written against.
#pragma once
#include <cstddef>
#include <cstdint>

// Wall-clock time in centiseconds from a monotonic source (never steps back).
uint32_t ReadClock();
// Processor time used by this process, in centiseconds.
uint32_t ReadCpuTime();
// 16-byte aligned allocation for the hash tables; nullptr when it fails.
void* AlignedAlloc16(size_t bytes);
void AlignedFree(void* p);
