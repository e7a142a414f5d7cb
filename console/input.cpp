// Console input: the pending-input buffer over the current input stream, the
// line reader, the word splitter and the non-blocking input test.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "platform/platform.h"

char input_line[kInputLineSize];
namespace {
char word_text[kMaxWords][kWordSize];
}
char* args[kMaxWords] = {
    word_text[0],  word_text[1],  word_text[2],  word_text[3],  word_text[4],
    word_text[5],  word_text[6],  word_text[7],  word_text[8],  word_text[9],
    word_text[10], word_text[11], word_text[12], word_text[13], word_text[14],
    word_text[15], word_text[16], word_text[17], word_text[18], word_text[19],
    word_text[20], word_text[21], word_text[22], word_text[23], word_text[24],
    word_text[25], word_text[26], word_text[27], word_text[28], word_text[29],
    word_text[30], word_text[31]};
int nargs = 0;

FILE* input_stream = stdin;
int batch_mode = 0;

namespace {

// Text read from input_stream and not yet handed out, always terminated;
// room for a whole line of kInputLineSize - 1 characters and its line feed.
constexpr int kPendingSize = kInputLineSize + 1;
char pending[kPendingSize];
int pending_length = 0;

// After a line was cut for length, the rest of it up to its line feed is
// dropped as it arrives.
int discarding_overlong = 0;

// The last line of an input file that had no line feed: it is delivered on
// its own when the file ends, not joined to what comes next.
char unterminated_last_line[kInputLineSize];
int have_unterminated_last_line = 0;

// Streams interrupted by "input" (or the rc file), with their pending text.
constexpr int kMaxNestedInputs = 8;
struct SavedInput {
  FILE* stream;
  char text[kPendingSize];
  int length;
  int discarding;
  int untrusted;
};

// The current input file was opened by a line of a test or evaluation-test
// file (or of a file such a line opened): its lines are data, never shell
// commands.
int input_untrusted = 0;
SavedInput saved_inputs[kMaxNestedInputs];
int saved_input_count = 0;

const char* PendingLineFeed() {
  return static_cast<const char*>(std::memchr(pending, '\n', pending_length));
}

// Copies a line into the caller's buffer with its first carriage return
// turned into a blank.
void CopyLine(char* buffer, const char* text, int length) {
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
  char* cr = std::strchr(buffer, '\r');
  if (cr) *cr = ' ';
}

int DeliverPendingLine(char* buffer) {
  const char* lf = PendingLineFeed();
  const int length = static_cast<int>(lf - pending);
  CopyLine(buffer, pending, length);
  const int rest = pending_length - length - 1;
  std::memmove(pending, lf + 1, rest);
  pending_length = rest;
  pending[pending_length] = 0;
  return 1;
}

// A full buffer without a line feed: a read of 0 bytes would look like the
// end of the input, so the line is cut here and the rest of it dropped.
int CutOverlongLine(char* buffer) {
  CopyLine(buffer, pending, kInputLineSize - 1);
  pending_length = 0;
  pending[0] = 0;
  discarding_overlong = 1;
  PrintAndLog(4095, "ERROR!  input line longer than %d characters, cut.\n",
              kInputLineSize - 1);
  return 1;
}

// Full without a line feed: the line is longer than kInputLineSize - 1.
int PendingIsFull() { return pending_length >= kPendingSize - 1; }

int DeliverUnterminatedLastLine(char* buffer) {
  std::strcpy(buffer, unterminated_last_line);
  have_unterminated_last_line = 0;
  return 1;
}

}  // namespace

void EmptyPendingInput() {
  pending_length = 0;
  pending[0] = 0;
  discarding_overlong = 0;
}

int PushInputStream(FILE* stream) {
  if (saved_input_count == kMaxNestedInputs) return 0;
  SavedInput* s = &saved_inputs[saved_input_count++];
  s->stream = input_stream;
  static_assert(sizeof(s->text) == sizeof(pending));
  std::memcpy(s->text, pending, sizeof(pending));
  s->length = pending_length;
  s->discarding = discarding_overlong;
  s->untrusted = input_untrusted;
  input_untrusted = input_untrusted || test_mode;
  input_stream = stream;
  EmptyPendingInput();
  return 1;
}

void RegisterInputStreams() {
  RegisterOwnStream(&input_stream, "input file");
  for (SavedInput& s : saved_inputs) RegisterOwnStream(&s.stream, "input file");
}

void PopInputStream() {
  if (input_stream != stdin) fclose(input_stream);
  if (saved_input_count == 0) {
    input_stream = stdin;
    input_untrusted = 0;
    EmptyPendingInput();
    return;
  }
  SavedInput* s = &saved_inputs[--saved_input_count];
  input_stream = s->stream;
  // The slot no longer holds an input being read.
  s->stream = nullptr;
  input_untrusted = s->untrusted;
  std::memcpy(pending, s->text, sizeof(pending));
  pending_length = s->length;
  discarding_overlong = s->discarding;
}

int FillInputBuffer() {
  char* room = pending + pending_length;
  const long n = ReadDescriptor(fileno(input_stream), room,
                                kPendingSize - 1 - pending_length);
  if (n < 0) {
    PrintAndLog(4095, "ERROR!  input I/O stream is unreadable, exiting.\n");
    exit(1);
  }
  if (n == 0) {
    // A last line without a line feed still runs, on its own.
    if (pending_length > 0 && !discarding_overlong) {
      CopyLine(unterminated_last_line, pending, pending_length);
      have_unterminated_last_line = 1;
    }
    if (input_stream != stdin)
      PopInputStream();
    else
      EmptyPendingInput();
    return 0;
  }
  // A zero byte would end the text early; binary input reads as blanks.
  for (long i = 0; i < n; i++)
    if (room[i] == 0) room[i] = ' ';
  pending_length += static_cast<int>(n);
  pending[pending_length] = 0;
  if (discarding_overlong) {
    const char* lf = PendingLineFeed();
    if (!lf) {
      pending_length = 0;
    } else {
      const int rest = pending_length - static_cast<int>(lf - pending) - 1;
      std::memmove(pending, lf + 1, rest);
      pending_length = rest;
      discarding_overlong = 0;
    }
    pending[pending_length] = 0;
  }
  return 1;
}

int StandardInputHasEnded() {
  return input_stream == stdin && pending_length == 0 && !have_unterminated_last_line &&
         StandardInputIsExhausted();
}

int ReadInputLine(char* buffer, int wait) {
  buffer[0] = 0;
  if (PendingLineFeed()) return DeliverPendingLine(buffer);
  if (wait) {
    while (!PendingLineFeed()) {
      if (PendingIsFull()) return CutOverlongLine(buffer);
      const int from_stdin = input_stream == stdin;
      if (FillInputBuffer() == 0) {
        if (have_unterminated_last_line) return DeliverUnterminatedLastLine(buffer);
        // Only standard input really ends; an input file hands back to the
        // stream it interrupted.
        return from_stdin ? -1 : 0;
      }
    }
    return DeliverPendingLine(buffer);
  }
  if (!PollInput()) return 0;
  if (PendingIsFull()) return CutOverlongLine(buffer);
  const int from_stdin = input_stream == stdin;
  const int filled = FillInputBuffer();
  if (have_unterminated_last_line) return DeliverUnterminatedLastLine(buffer);
  // The end of standard input is reported at once, also with nothing
  // pending, so that a search polling for input learns of it.
  if (filled == 0 && from_stdin) return -1;
  if (!PendingLineFeed()) return 0;
  return DeliverPendingLine(buffer);
}

int ReadClampedNumber(const char* word) {
  const long value = std::strtol(word, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

int ReadIntInRange(const char* word, int low, int high, int* value) {
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(word, &end, 10);
  // strtoll takes leading blanks; a word never has them, a number neither.
  if (end == word || *end || errno == ERANGE || std::isspace(static_cast<unsigned char>(word[0])))
    return 0;
  if (n < low || n > high) return 0;
  *value = static_cast<int>(n);
  return 1;
}

int ReadDecimalInRange(const char* word, double low, double high, double* value) {
  char* end = nullptr;
  const double n = std::strtod(word, &end);
  // "inf", "nan" and hexadecimal forms are no numbers a user types.
  if (end == word || *end || std::isspace(static_cast<unsigned char>(word[0])) ||
      std::strpbrk(word, "xXiInN") || !(n >= low && n <= high))
    return 0;
  *value = n;
  return 1;
}

int SplitWords(const char* line, const char* delimiters, char** words) {
  char copy[kInputLineSize];
  std::strncpy(copy, line, sizeof(copy) - 1);
  copy[sizeof(copy) - 1] = 0;
  for (int i = 0; i < kMaxWords; i++) words[i][0] = 0;
  int count = 0;
  char* p = copy;
  while (count < kMaxWords) {
    p += std::strspn(p, delimiters);
    if (!*p) break;
    const size_t length = std::strcspn(p, delimiters);
    // Words are cut to the room of their buffers.
    const size_t kept = length < kWordSize - 1 ? length : kWordSize - 1;
    std::memcpy(words[count], p, kept);
    words[count][kept] = 0;
    count++;
    p += length;
  }
  return count;
}

int PollInput() {
  // A script's pipe or file is read only between searches, so that its next
  // line (a move) does not cut the search of the last one short. An analysis
  // has no end of its own: there the input is polled as a terminal is.
  if (!xboard_mode && !ics_mode && !analyze_mode && !StandardInputIsCharacterDevice()) return 0;
  if (batch_mode) return 0;
  if (PendingLineFeed()) return 1;
  // A command file is read without waiting.
  if (analyze_mode && input_stream != stdin) return 1;
  return StandardInputIsReady();
}

FILE* OpenCommandFile(const char* name, const char* missing, int* refused) {
  int refused_here = 0;
  if (!refused) refused = &refused_here;
  ReadRefusal refusal;
  FILE* file = OpenFileToRead(name, "rb", kReadAllowTerminal, &refusal);
  *refused = refusal.kind == kReadRefused;
  if (refusal.kind == kReadMissing && missing) printf(missing, name);
  if (refusal.kind == kReadRefused) printf("%s %s, not read.\n", name, refusal.reason);
  return file;
}

int WordFitsWhole(const char* line, const char* delimiters, int index) {
  const char* p = line;
  for (int i = 0;; i++) {
    p += std::strspn(p, delimiters);
    const size_t length = std::strcspn(p, delimiters);
    if (i == index) return length < static_cast<size_t>(kWordSize);
    if (!*p) return 1;
    p += length;
  }
}

FILE* OpenOutputFile() {
  // A cut name would be another file, perhaps one that exists.
  if (!WordFitsWhole(input_line, " \t;=", 1)) {
    printf("file name longer than %d characters, nothing written.\n", kWordSize - 1);
    return nullptr;
  }
  // Opening it for writing would empty the moves that undo, history and
  // learning read back, or the log being written.
  if (const char* kind = FindOwnFile(args[1])) {
    printf("%s is this program's own %s, nothing written.\n", args[1], kind);
    return nullptr;
  }
  FILE* out = fopen(args[1], "w");
  if (!out) printf("unable to open %s for write.\n", args[1]);
  return out;
}

int CloseOutputFile(FILE* file, const char* name) {
  int failed = ferror(file);
  if (fclose(file) != 0) failed = 1;
  if (failed) printf("unable to write %s.\n", name);
  return !failed;
}

int ShellEscapeAllowed() {
  // An interface or a chess server sends its lines for the program, not for
  // a shell; a test file and the files it opens are data.
  return !xboard_mode && !ics_mode && !test_mode && !input_untrusted;
}

