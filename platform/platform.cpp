/*
 * Turns POSIX clock, allocation, descriptor and file calls into plain integers and pointers. The
 * clock readers scale a timespec to a 32-bit count that wraps, so work with differences between
 * readings. StandardInputIsReady and StandardInputIsExhausted share one zero-timeout poll and
 * weigh its event bits differently. The file queries answer 0 when their stat call fails, so a
 * failed query looks like a plain no.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <ctime>

uint32_t ReadClock() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened to 64 bits before the multiplication, then cut to 32: 2 s and 345,000,000 ns give 200
  // + 34 = 234. The count wraps after about 497 days.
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
  // A request for no bytes gives the same nullptr as a failed one.
  if (bytes == 0) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, 16, bytes) != 0) return nullptr;
  return p;
}

void AlignedFree(void* p) { free(p); }

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// The events standard input reports now, without waiting; 0 for none.
short PollStandardInput() {
  pollfd p;
  p.fd = 0;
  p.events = POLLIN;
  p.revents = 0;
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? p.revents : 0;
}

}  // namespace

int StandardInputIsReady() {
  // A hang-up or error also counts: the reader then finds the end or fails.
  return PollStandardInput() & (POLLIN | POLLHUP | POLLERR | POLLNVAL) ? 1 : 0;
}

int StandardInputIsCharacterDevice() {
  struct stat st;
  if (fstat(0, &st) != 0) return 0;
  return S_ISCHR(st.st_mode) ? 1 : 0;
}

int StandardInputIsExhausted() {
  struct stat st;
  if (fstat(0, &st) != 0) return 0;
  // The descriptor's own offset is compared, so an empty file counts as exhausted at once; a
  // failed lseek gives -1, which is below the size and answers 0.
  if (S_ISREG(st.st_mode)) return lseek(0, 0, SEEK_CUR) >= st.st_size ? 1 : 0;
  if (!S_ISFIFO(st.st_mode)) return 0;
  // An empty pipe without writers reports a hang-up alone; data still in it
  // comes with POLLIN.
  const short events = PollStandardInput();
  return (events & POLLHUP) && !(events & POLLIN) ? 1 : 0;
}

int StandardOutputIsTerminal() { return isatty(1) ? 1 : 0; }

long ReadDescriptor(int fd, char* buffer, size_t bytes) {
  for (;;) {
    const ssize_t n = read(fd, buffer, bytes);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

int StreamIsDirectory(FILE* stream) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

int StreamIsFileOrTerminal(FILE* stream) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return 0;
  return S_ISREG(st.st_mode) || isatty(fileno(stream)) ? 1 : 0;
}

void IgnoreInterruptSignal() { signal(SIGINT, SIG_IGN); }

uint32_t ReadCpuMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int SameFileByName(const char* a, const char* b) {
  struct stat sa, sb;
  // Inode numbers repeat across file systems, so the device must match as well.
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int SameFileAsStream(const char* name, FILE* stream) {
  struct stat sa, sb;
  return stream && stat(name, &sa) == 0 && fstat(fileno(stream), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
