// The book files are not read yet: the probe of book.bin and books.bin, the
// weighted choice and its flags come with the book work. Until then the book
// offers no move and the search always runs.
#include "book/book.h"

float book_weight_freq = 0.5f;
float book_weight_eval = 0.1f;
float book_weight_learn = 1.0f;
float book_weight_CAP = 0.3f;

void PrintBookWeights() {
  PrintAndLog(128, "frequency (freq)..............%4.2f\n", book_weight_freq);
  PrintAndLog(128, "static evaluation (eval)......%4.2f\n", book_weight_eval);
  PrintAndLog(128, "learning (learn)..............%4.2f\n", book_weight_learn);
  PrintAndLog(128, "CAP (CAP score)...............%4.2f\n", book_weight_CAP);
}

int ChooseBookMove(SearchTree*, int, int) { return 0; }
