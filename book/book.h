// Opening book: the move choice at the root of a search.
#pragma once

#include "core/core.h"

// Set while the book builder searches book positions.
extern int booking;

// Non-zero when a book move was chosen for the root position (its line is
// then in best_line[1]); 0 when the book has nothing to offer.
int ChooseBookMove(SearchTree* tree, int wtm, int root_list_ready);
