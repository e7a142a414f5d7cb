// The book files are not read yet: the probe of book.bin and books.bin, the
// weighted choice and its flags come with the book work. Until then the book
// offers no move and the search always runs.
#include "book/book.h"

int ChooseBookMove(SearchTree*, int, int) { return 0; }
