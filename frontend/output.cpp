// PrintAndLog and the board and bitboard diagrams.
#include <cstdarg>

#include "frontend/frontend.h"
#include "platform/platform.h"

// Sends messages to the screen and the log file, and draws boards as text. The bits set here
// choose which message masks reach the screen. PrintTwoBitBoards prints through PrintAndLog and so
// obeys them, while PrintBoard writes straight to its stream.
int display_options = 0xCFF;

void PrintAndLog(int mask, const char* format, ...) {
  va_list arguments;
  if (display_options & mask) {
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
  }
  fflush(stdout);
  // This test ignores display_options, so a message hidden on screen can still be logged; mask
  // 4095 skips the time conditions.
  if ((time_limit > 99 || time_remaining > 6000 || mask == 4095) && log_file) {
    // vprintf used up the argument list, so it must be started again.
    va_start(arguments, format);
    vfprintf(log_file, format, arguments);
    va_end(arguments);
    fflush(log_file);
  }
}

void PrintBoard(Position pos, FILE* out) {
  static const char* const piece_text[15] = {"*Q", "*R", "*B", "  ", "*K",
                                             "*N", "*P", "  ", "P ", "N ",
                                             "K ", "  ", "B ", "R ", "Q "};
  static const char* const rule = "       +---+---+---+---+---+---+---+---+\n";
  fprintf(out, "\n%s", rule);
  for (int r = 7; r >= 0; r--) {
    fprintf(out, "   %2d  ", r + 1);
    // Adding 7 turns a signed piece code into an index: -1 gives 6, "*P", and an empty 0 gives 7.
    for (int f = 0; f < 8; f++) fprintf(out, "| %s", piece_text[pos.board[Square(f, r)] + 7]);
    fprintf(out, "|\n%s", rule);
  }
  fprintf(out, "         a   b   c   d   e   f   g   h\n\n");
}

void PrintTwoBitBoards(Bitboard a, Bitboard b) {
  for (int r = 7; r >= 0; r--) {
    // Row 7 starts at square 56 and runs to 63.
    const int first = 8 * r;
    PrintAndLog(4095, "  %2d ", first);
    for (int f = 0; f < 8; f++) PrintAndLog(4095, "%s", (a & SquareBit(first + f)) ? "X " : "- ");
    PrintAndLog(4095, "     %2d ", first);
    for (int f = 0; f < 8; f++) PrintAndLog(4095, "%s", (b & SquareBit(first + f)) ? "X " : "- ");
    PrintAndLog(4095, "\n");
  }
}

// Reverse video for announcements. Escape codes never go into a pipe or a
// file, where an interface or a script would read them as text.
void SetReverseVideo() {
  if (ansi_on && StandardOutputIsTerminal()) {
    fputs("\033[7m", stdout);
    fflush(stdout);
  }
}

void SetNormalVideo() {
  if (ansi_on && StandardOutputIsTerminal()) {
    // Code 0 resets every text attribute, not only reverse video.
    fputs("\033[0m", stdout);
    fflush(stdout);
  }
}
