// The core's side of the search host: the installed hooks, the formatted
// output that goes through them with the board diagrams, and the mode
// flags the host sets.
#include <cstdarg>
#include <cstdlib>

#include "core/core.h"

// A hook that is not installed is null, so the users below test the pointer before each call.
SearchHost search_host = {};

int analyze_mode = 0;
uint8_t thinking = 0;
uint8_t pondering = 0;
uint8_t puzzling = 0;
int annotate_mode = 0;
int booking = 0;
int auto232 = 0;
int swindle_mode = 1;
int noise_level = 100000;

// An installed time_check replaces the core's TimeCheck completely; the two are not combined.
int AskTimeCheck(int may_stop) {
  return search_host.time_check ? search_host.time_check(may_stop) : TimeCheck(may_stop);
}

// Formats first into a stack buffer. vsnprintf returns the full length without the terminator, so
// 1023 characters still fit and 1024 take the heap path.
void PrintAndLog(int mask, const char* format, ...) {
  if (!search_host.print) return;
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  const int n = vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(text)) {
    search_host.print(mask, text);
    return;
  }
  // Long lines (a whole variation) get a buffer of their size.
  char* long_text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!long_text) return;
  // The first vsnprintf used up the argument list, so it has to be started again.
  va_start(arguments, format);
  vsnprintf(long_text, static_cast<size_t>(n) + 1, format, arguments);
  va_end(arguments);
  search_host.print(mask, long_text);
  // The text dies here, so a print hook has to copy what it wants to keep.
  free(long_text);
}

void PrintBoard(Position pos, FILE* out) {
  // Indexed by board value plus 7: a black queen (-7) gives entry 0, an empty square 7, a white
  // pawn (1) 8.
  static const char* const piece_text[15] = {"*Q", "*R", "*B", "  ", "*K",
                                             "*N", "*P", "  ", "P ", "N ",
                                             "K ", "  ", "B ", "R ", "Q "};
  static const char* const rule = "       +---+---+---+---+---+---+---+---+\n";
  fprintf(out, "\n%s", rule);
  for (int r = 7; r >= 0; r--) {
    fprintf(out, "   %2d  ", r + 1);
    for (int f = 0; f < 8; f++) fprintf(out, "| %s", piece_text[pos.board[Square(f, r)] + 7]);
    fprintf(out, "|\n%s", rule);
  }
  fprintf(out, "         a   b   c   d   e   f   g   h\n\n");
}

void PrintTwoBitBoards(Bitboard a, Bitboard b) {
  for (int r = 7; r >= 0; r--) {
    // The row label is the number of its first square, from 56 at the top down to 0.
    const int first = 8 * r;
    PrintAndLog(4095, "  %2d ", first);
    for (int f = 0; f < 8; f++) PrintAndLog(4095, "%s", (a & SquareBit(first + f)) ? "X " : "- ");
    PrintAndLog(4095, "     %2d ", first);
    for (int f = 0; f < 8; f++) PrintAndLog(4095, "%s", (b & SquareBit(first + f)) ? "X " : "- ");
    PrintAndLog(4095, "\n");
  }
}
