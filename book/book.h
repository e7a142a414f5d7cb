// Opening book: the move choice at the root of a search.
#pragma once

#include "core/core.h"

// Weights of the book move choice.
extern float book_weight_freq, book_weight_eval, book_weight_learn, book_weight_CAP;
// The four weights, one line each (mask 128).
void PrintBookWeights();

// Set while the book builder searches book positions.
// Non-zero when a book move was chosen for the root position (its line is
// then in best_line[1]); 0 when the book has nothing to offer.
int ChooseBookMove(SearchTree* tree, int wtm, int root_list_ready);

// Learning. Until the learning files are written these do nothing.
// LearnBook: after the game has left the book, the values of the program's
// first searches out of book adjust the learned value of the book moves that
// led there (force: learn now, at a new game or at the end of the program;
// final: value is already the learned value).
void LearnBook(int force, SearchTree* tree, int side, int value, int depth, int final);
// LearnResult: marks the last book move with alternatives of the side that
// lost as bad.
void LearnResult(SearchTree* tree, int loser);
// RecordPositionLearning: remembers a position in which the score fell
// sharply soon after the book (previous and value from the program's side).
void RecordPositionLearning(int previous, SearchTree* tree, int wtm, int value);
