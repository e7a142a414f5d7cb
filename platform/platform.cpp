/*
 * Wraps Linux system calls for clocks, aligned memory, descriptor 0 and files. Opening a file to
 * read first gets a descriptor and then examines it, so the checks apply to the very file the
 * stream will read. That step consults a table of registered stream variables, which the register
 * and unregister calls keep up to date and the lookup by name shares. Replacing a file is a
 * sequence on one Replacement: begin, write to its stream, then commit or abandon.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <ctime>

// The sum is made in 64 bits and then cut to 32: 12 s and 345678901 ns give 1200 + 34 = 1234. The
// result wraps after about 497 days, so compare two readings by unsigned subtraction, not by size.
uint32_t ReadClock() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 100u +
                               static_cast<uint64_t>(ts.tv_nsec) / 10000000u);
}

// Time of all threads is added up, so with several busy threads this runs faster than ReadClock.
uint32_t ReadCpuTime() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 100u +
                               static_cast<uint64_t>(ts.tv_nsec) / 10000000u);
}

void* AlignedAlloc16(size_t bytes) {
  // posix_memalign may return either null or a unique pointer for zero bytes; this settles it as
  // null, which callers see just as they see a failure.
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
  // A poll that fails for a reason other than a signal counts as no events.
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
  // Moving by 0 only asks for the offset, which is the true read position as long as input
  // bypasses stdio. The size is fetched on each call, so a file that grows later stops being
  // exhausted.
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

void IgnoreInterruptSignal() { signal(SIGINT, SIG_IGN); }

uint32_t ReadCpuMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int SameFileByName(const char* a, const char* b) {
  struct stat sa, sb;
  // Inode numbers are unique only within one device, so both must match.
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int SameFileAsStream(const char* name, FILE* stream) {
  struct stat sa, sb;
  return stream && stat(name, &sa) == 0 && fstat(fileno(stream), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int NameIsFifo(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISFIFO(st.st_mode);
}

#include <fcntl.h>

#include <cstring>

namespace {

// The slot's address and the kind pointer are stored, not copies of what they point to, so both
// must stay valid while registered.
struct OwnStream {
  FILE* const* slot;
  const char* kind;
};
constexpr int kMaxOwnStreams = 32;
OwnStream own_streams[kMaxOwnStreams];
int own_stream_count = 0;

int SameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The kind of the registered stream that is the file st describes. Only a
// regular file counts: the input may be a terminal or /dev/null, which
// nothing empties.
const char* FindOwnIdentity(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return nullptr;
  for (int i = 0; i < own_stream_count; i++) {
    // The variable is read at each lookup; a null stream, such as one not open now, is skipped.
    FILE* stream = *own_streams[i].slot;
    struct stat own;
    if (stream && fstat(fileno(stream), &own) == 0 && SameIdentity(own, st))
      return own_streams[i].kind;
  }
  return nullptr;
}

void Refuse(ReadRefusal* refusal, int kind, const char* reason) {
  if (!refusal) return;
  refusal->kind = kind;
  std::snprintf(refusal->reason, sizeof refusal->reason, "%s", reason);
}

}  // namespace

void RegisterOwnStream(FILE* const* slot, const char* kind) {
  for (int i = 0; i < own_stream_count; i++) {
    if (own_streams[i].slot == slot) {
      own_streams[i].kind = kind;
      return;
    }
  }
  if (own_stream_count < kMaxOwnStreams) own_streams[own_stream_count++] = {slot, kind};
}

void UnregisterOwnStream(FILE* const* slot) {
  for (int i = 0; i < own_stream_count; i++) {
    if (own_streams[i].slot == slot) {
      // The last entry fills the gap: removing entry 0 of 3 moves entry 2 there and leaves 2.
      // Order is not kept.
      own_streams[i] = own_streams[--own_stream_count];
      return;
    }
  }
}

const char* FindOwnFile(const char* name) {
  struct stat st;
  if (!name || stat(name, &st) != 0) return nullptr;
  return FindOwnIdentity(st);
}

FILE* OpenFileToRead(const char* name, const char* mode, unsigned flags, ReadRefusal* refusal) {
  Refuse(refusal, kReadOpened, "");
  const int update = std::strchr(mode, '+') != nullptr;
  // O_NONBLOCK keeps open() of a FIFO without a writer from waiting for one.
  int fd;
  do {
    fd = open(name, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, since later library calls may change errno.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      Refuse(refusal, kReadMissing, "does not exist");
    } else if (error == EISDIR) {
      // Reached for modes with '+': a directory cannot be opened for writing. Opened read-only it
      // succeeds, and the S_ISDIR test below catches it.
      Refuse(refusal, kReadRefused, "is a directory");
    } else {
      char reason[sizeof refusal->reason];
      std::snprintf(reason, sizeof reason, "cannot be opened (%s)", std::strerror(error));
      Refuse(refusal, kReadRefused, reason);
    }
    return nullptr;
  }
  struct stat st;
  const char* reason = nullptr;
  // Declared out here because reason may point into it until Refuse copies the text.
  char own_reason[sizeof refusal->reason];
  if (fstat(fd, &st) != 0) {
    reason = "cannot be examined";
  } else if (S_ISDIR(st.st_mode)) {
    reason = "is a directory";
  } else if (!S_ISREG(st.st_mode) && !((flags & kReadAllowTerminal) && isatty(fd))) {
    // A device such as /dev/zero or a pipe may never end.
    reason = "is not a regular file";
  } else if (!(flags & kReadAllowOwn)) {
    if (const char* kind = FindOwnIdentity(st)) {
      std::snprintf(own_reason, sizeof own_reason, "is this program's own %s", kind);
      reason = own_reason;
    }
  }
  if (!reason) {
    // Non-blocking mode was needed only for open(); left on, a read from a terminal with nothing
    // typed would fail instead of waiting.
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) reason = "cannot be read";
  }
  FILE* stream = reason ? nullptr : fdopen(fd, mode);
  if (!stream) {
    if (!reason) reason = "cannot be read";
    // fdopen takes over the descriptor only when it succeeds, so on this path it must be closed
    // here.
    close(fd);
    Refuse(refusal, kReadRefused, reason);
  }
  return stream;
}

int BeginReplacement(const char* name, Replacement* r) {
  r->stream = nullptr;
  r->temporary[0] = 0;
  struct stat st;
  // A file replaced keeps its permissions; a new one gets the usual ones.
  mode_t mode = 0666;
  int keep_mode = 0;
  // lstat also finds a link that leads nowhere; realpath then fails and the call returns 0 instead
  // of replacing the link.
  if (lstat(name, &st) == 0) {
    char* resolved = realpath(name, nullptr);
    if (!resolved) return 0;
    std::snprintf(r->target, sizeof r->target, "%s", resolved);
    free(resolved);
    if (stat(r->target, &st) != 0 || !S_ISREG(st.st_mode) || access(r->target, W_OK) != 0)
      return 0;
    mode = st.st_mode & 07777;
    keep_mode = 1;
  } else {
    std::snprintf(r->target, sizeof r->target, "%s", name);
  }
  // O_EXCL: never someone else's file; the process id and a counter make
  // the name unique.
  for (int attempt = 0; attempt < 100; attempt++) {
    // For target "a.bin" and process 4321 the first try is "a.bin.4321.0.tmp". Staying in the
    // target's directory keeps both names on one file system, which rename() requires.
    std::snprintf(r->temporary, sizeof r->temporary, "%s.%ld.%d.tmp", r->target,
                  static_cast<long>(getpid()), attempt);
    int fd;
    do {
      fd = open(r->temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, keep_mode ? 0600 : mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // Past the umask: the old file's mode exactly (private until then).
    if (keep_mode) fchmod(fd, mode);
    r->stream = fdopen(fd, "wb+");
    if (r->stream) return 1;
    close(fd);
    remove(r->temporary);
    break;
  }
  // After failed attempts the last name may belong to another file; clearing it keeps
  // AbandonReplacement from removing that file.
  r->temporary[0] = 0;
  return 0;
}

int CommitReplacement(Replacement* r) {
  if (!r->stream) return 0;
  // The order matters: stdio's buffer goes to the kernel, earlier write errors are checked, the
  // data goes to disk, and only then does the name change. Renaming first could leave the target
  // incomplete after a crash.
  if (fflush(r->stream) == 0 && !ferror(r->stream) && fsync(fileno(r->stream)) == 0 &&
      rename(r->temporary, r->target) == 0) {
    // The temporary name no longer exists, so a later AbandonReplacement only closes the stream.
    r->temporary[0] = 0;
    return 1;
  }
  AbandonReplacement(r);
  return 0;
}

// Both fields are cleared as they are dealt with, so a second call does nothing.
void AbandonReplacement(Replacement* r) {
  if (r->stream) fclose(r->stream);
  r->stream = nullptr;
  if (r->temporary[0]) remove(r->temporary);
  r->temporary[0] = 0;
}
