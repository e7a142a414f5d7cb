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
// 1 when standard input is a pipe whose writers are gone and which is empty,
// or a regular file read to its end: nothing more will come. Never blocks.
int StandardInputIsExhausted();
// 1 when standard output is a terminal; terminal codes go only there.
int StandardOutputIsTerminal();
// One read() from a descriptor, repeated when a signal interrupts it. Returns
// the byte count, 0 at the end of the stream, -1 on an error.
long ReadDescriptor(int fd, char* buffer, size_t bytes);
// The interrupt signal (^C from the terminal) is ignored from now on.
void IgnoreInterruptSignal();
// Processor time used by this process, in milliseconds.
uint32_t ReadCpuMilliseconds();

// 1 when both names lead to one existing file (any spelling of its path).
int SameFileByName(const char* a, const char* b);
// 1 when the name leads to the file that the open stream reads or writes.
int SameFileAsStream(const char* name, FILE* stream);
// 1 when the name leads to a FIFO: opening it to write waits for a reader.
int NameIsFifo(const char* name);

// The files the program keeps open as its own (log, game file, book and
// learning files, the scripts it is reading commands from). A reader must
// not take one (its own log would feed it its own lines for ever), a writer
// must not open one for writing (that would empty it). Each is registered
// once by the address of the variable that holds its stream, so that a file
// reopened later is still known; kind names it in messages ("log or game
// file").
void RegisterOwnStream(FILE* const* slot, const char* kind);
void UnregisterOwnStream(FILE* const* slot);
// The kind of the registered stream whose file name leads to, else nullptr.
const char* FindOwnFile(const char* name);

// Why OpenFileToRead refused a file.
enum ReadRefusalKind { kReadOpened = 0, kReadMissing = 1, kReadRefused = 2 };
struct ReadRefusal {
  int kind;
  // A phrase to follow the file's name: "does not exist", "is a directory",
  // "is not a regular file", "is this program's own log or game file", ...
  char reason[112];
};
// Flags of OpenFileToRead.
enum : unsigned {
  kReadAllowTerminal = 1,  // a terminal is taken too (commands typed there)
  kReadAllowOwn = 2,       // the program reopening one of its own files
};
// The one way the program opens a file it reads: open() never blocks (a
// FIFO with no writer), only a regular file (or a terminal where allowed)
// that is not one of the program's own open files is taken, and the stream
// then reads normally. mode is "r", "rb", "r+" or "rb+". On refusal returns
// nullptr and fills refusal (which may be nullptr).
FILE* OpenFileToRead(const char* name, const char* mode, unsigned flags, ReadRefusal* refusal);

// A file replaced whole is written beside it under a temporary name, which
// takes the file's name only once everything was written: a failure leaves
// the old file as it was. The file replaced is the one a link leads to.
struct Replacement {
  char target[4096];
  char temporary[4096 + 32];
  FILE* stream;  // "wb+" on the temporary file
};
// 0 when name is there but is no regular file that may be written, or when
// no file can be made beside it.
int BeginReplacement(const char* name, Replacement* r);
// Writes out, syncs and renames; the stream stays open on the file, now
// under its name. 0 when any of it failed: the temporary file is gone and
// the stream closed.
int CommitReplacement(Replacement* r);
// Closes and removes the temporary file.
void AbandonReplacement(Replacement* r);

// ---------------------------------------------------------------------------
// Host services for the plug-in builds: the settings file, the processors,
// the plug-in's own path, a millisecond tick, and stand-ins for the host
// platform's dialog and bitmap resources.

// Reads key of [section] from an ini file into buffer (at most size - 1
// characters, always terminated); the default text when the file, the
// section or the key is missing. Section and key names match without regard
// to case; blanks around names and values are dropped. Returns the length.
int ReadIniText(const char* file, const char* section, const char* key,
                const char* default_text, char* buffer, int size);
// Processors this process may run on (its affinity mask); at least 1.
int CountUsableProcessors();
// Path of the shared object that contains address (empty when unknown).
int FindOwnLibraryPath(const void* address, char* buffer, int size);
// Milliseconds from a monotonic source.
uint32_t ReadTickCount();

// Parking for the threads of the parallel search, which share their
// processors with the host's other work: the calling thread sleeps while the
// word holds expected, at most timeout_us microseconds (0: until woken). It
// may also return early for no reason; the caller looks again.
void ParkWhileEqual(int* word, int expected, int timeout_us);
// Wakes up to count threads parked on the word.
void WakeParked(int* word, int count);

// Spin locks of the parallel plug-in; the word is 0 free, 1 held, 2 held with
// threads parked on it. A thread that finds it held spins a little (locks are
// held for short steps), then parks until the holder lets it go: on a
// processor shared with other work the holder may have been preempted, and
// a spinner would only take time from it.
constexpr int kLockSpins = 1000;
inline bool TryTakeFreeLock(int* word) {
  int free = 0;
  return __atomic_compare_exchange_n(word, &free, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}
inline void AcquireSpinLock(int* word) {
  if (TryTakeFreeLock(word)) return;
  for (int n = 0; n < kLockSpins; n++) {
    __builtin_ia32_pause();
    if (__atomic_load_n(word, __ATOMIC_RELAXED) == 0 && TryTakeFreeLock(word)) return;
  }
  while (__atomic_exchange_n(word, 2, __ATOMIC_ACQUIRE) != 0) ParkWhileEqual(word, 2, 0);
}
inline void ReleaseSpinLock(int* word) {
  if (__atomic_exchange_n(word, 0, __ATOMIC_RELEASE) == 2) WakeParked(word, 1);
}

// Stand-ins for the resources the host platform would show: a modeless
// "initializing" dialog (a handle, or nullptr), and a 24-bit bitmap picture
// drawn by the program itself (a handle to its bytes).
void* ShowInitDialog(const char* caption, const char* text);
void DestroyInitDialog(void* dialog);
// Dialogs shown so far (the tests look at it).
int CountInitDialogsShown();
// A line for the person running the host, about a setting or a resource
// that the plug-in could not have as asked (on standard error here).
void ShowHostNote(const char* text);
struct BitmapResource {
  const uint8_t* bytes;
  size_t size;
};
// The engine picture: a device-independent bitmap (header and pixels).
const BitmapResource* LoadEngineBitmap();
