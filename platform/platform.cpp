#include "platform/platform.h"

#include <cstdlib>
#include <ctime>

uint32_t ReadClock() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 100u +
                               static_cast<uint64_t>(ts.tv_nsec) / 10000000u);
}

uint32_t ReadCpuTime() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 100u +
                               static_cast<uint64_t>(ts.tv_nsec) / 10000000u);
}

void* AlignedAlloc16(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, 16, bytes) != 0) return nullptr;
  return p;
}

void AlignedFree(void* p) { free(p); }
