// The plug-in's host services on Linux: an ini reader, the processor count
// from the affinity mask, the path of a loaded shared object, a millisecond
// tick, parking a thread on a word, and the stand-ins for the dialog, the
// bitmap and a note to the user.
#include <dlfcn.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace {

// Copies text with the blanks at both ends removed, at most size - 1 bytes.
int CopyTrimmed(const char* begin, const char* end, char* buffer, int size) {
  while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) begin++;
  while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) end--;
  int n = static_cast<int>(end - begin);
  // One byte is kept for the closing zero: twelve characters into a buffer of 8 store 7. A blank
  // range stores "" and returns 0.
  if (n > size - 1) n = size - 1;
  if (n < 0) n = 0;
  std::memcpy(buffer, begin, static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

int EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return 0;
  // Equal only if both strings ended together, so "ab" does not match "abc".
  return *a == *b;
}

std::atomic<int> dialogs_shown{0};

}  // namespace

int ReadIniText(const char* file, const char* section, const char* key,
                const char* default_text, char* buffer, int size) {
  if (size <= 0) return 0;
  const char* fallback = default_text ? default_text : "";
  int length = CopyTrimmed(fallback, fallback + std::strlen(fallback), buffer, size);
  // Through the one opener: a FIFO of that name would hold the host.
  FILE* in = OpenFileToRead(file, "rb", 0, nullptr);
  if (!in) return length;
  char line[1024];
  char name[256];
  int in_section = 0;
  while (std::fgets(line, sizeof(line), in)) {
    char* end = line + std::strlen(line);
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == ';' || *p == '#') continue;
    if (*p == '[') {
      const char* close = std::strchr(p, ']');
      if (!close) continue;
      CopyTrimmed(p + 1, close, name, sizeof(name));
      in_section = EqualNoCase(name, section);
      continue;
    }
    if (!in_section) continue;
    const char* equals = std::strchr(p, '=');
    if (!equals) continue;
    CopyTrimmed(p, equals, name, sizeof(name));
    if (!EqualNoCase(name, key)) continue;
    length = CopyTrimmed(equals + 1, end, buffer, size);
    break;
  }
  std::fclose(in);
  return length;
}

int CountUsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process 0 means the caller, so a restricted affinity mask lowers the count; a failed call
  // counts as one processor.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

int FindOwnLibraryPath(const void* address, char* buffer, int size) {
  if (size <= 0) return 0;
  // Cleared first, so a failed lookup leaves an empty string.
  buffer[0] = 0;
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname) return 0;
  return CopyTrimmed(info.dli_fname, info.dli_fname + std::strlen(info.dli_fname), buffer, size);
}

uint32_t ReadTickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast wraps after about 49.7 days; unsigned subtraction of two ticks still gives the right
  // interval across one wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void ParkWhileEqual(int* word, int expected, int timeout_us) {
  timespec limit{timeout_us / 1000000, (timeout_us % 1000000) * 1000L};
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, timeout_us > 0 ? &limit : nullptr,
          nullptr, 0);
}

void WakeParked(int* word, int count) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void* ShowInitDialog(const char*, const char*) {
  dialogs_shown.fetch_add(1, std::memory_order_relaxed);
  // Its address serves as a non-null handle, the same for each call; nothing is allocated, so
  // DestroyInitDialog has nothing to free.
  static int dialog;
  return &dialog;
}

void DestroyInitDialog(void*) {}

int CountInitDialogsShown() { return dialogs_shown.load(std::memory_order_relaxed); }

void ShowHostNote(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

// 100 x 45 pixels, 24 bits, bottom row first: a light and dark board pattern
// under a dark band, the picture the host shows for the engine.
const BitmapResource* LoadEngineBitmap() {
  // A row takes 300 bytes, already a multiple of four, so the bitmap needs no row padding.
  constexpr int kWidth = 100, kHeight = 45, kRow = kWidth * 3;
  constexpr size_t kSize = 40 + static_cast<size_t>(kRow) * kHeight;
  static uint8_t bytes[kSize];
  static BitmapResource resource{bytes, kSize};
  static std::atomic<int> drawn{0};
  // Pairs with the release store below: a caller that reads 1 also sees the finished pixels.
  if (drawn.load(std::memory_order_acquire)) return &resource;
  auto put32 = [](uint8_t* p, uint32_t v) {
    // Writes the low byte first whatever the processor's byte order: 300 becomes 44, 1, 0, 0.
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(bytes + 0, 40);
  put32(bytes + 4, kWidth);
  put32(bytes + 8, kHeight);
  bytes[12] = 1;   // planes
  bytes[14] = 24;  // bits per pixel
  put32(bytes + 20, kRow * kHeight);
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      uint8_t* px = bytes + 40 + y * kRow + x * 3;
      const int light = ((x / 9) + (y / 9)) % 2 == 0;
      // Row 0 is the bottom, so y above 35 is the top nine rows. Squares are 9 pixels wide: x 10,
      // y 0 gives 1 + 0, odd, hence dark.
      const uint8_t shade = y > 35 ? 40 : light ? 220 : 120;
      px[0] = shade;
      px[1] = shade;
      // The third byte is red, which tints the band.
      px[2] = static_cast<uint8_t>(y > 35 ? 90 : shade);
    }
  }
  drawn.store(1, std::memory_order_release);
  return &resource;
}
