// Book, result and position learning. The book.lrn, position.bin and
// position.lrn records come with the learning work; until then a game
// teaches nothing and these calls leave every file as it is.
#include "book/book.h"

void LearnBook(int, SearchTree*, int, int, int, int) {}

void LearnResult(SearchTree*, int) {}

void RecordPositionLearning(int, SearchTree*, int, int) {}
