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

// ---------------------------------------------------------------------------
// Console input and output (Linux): standard input is tested with poll(), so
// pipes and terminals behave alike, and read without stdio buffering.
#include <cstdio>

// 1 when standard input has data or has reached its end (a read will not
// block), else 0. Never blocks.
int StandardInputIsReady();
// 1 when standard input is a terminal or other character device.
int StandardInputIsCharacterDevice();
// 1 when standard output is a terminal; terminal codes go only there.
int StandardOutputIsTerminal();
// One read() from a descriptor, repeated when a signal interrupts it. Returns
// the byte count, 0 at the end of the stream, -1 on an error.
long ReadDescriptor(int fd, char* buffer, size_t bytes);
// 1 when the open stream is a directory (fopen succeeds on one, read fails).
int StreamIsDirectory(FILE* stream);
// The interrupt signal (^C from the terminal) is ignored from now on.
void IgnoreInterruptSignal();
// Processor time used by this process, in milliseconds.
uint32_t ReadCpuMilliseconds();

// 1 when both names lead to one existing file (any spelling of its path).
int SameFileByName(const char* a, const char* b);
// 1 when the name leads to the file that the open stream reads or writes.
int SameFileAsStream(const char* name, FILE* stream);
