// Helpers for the evaluation tests: square sets written as text, and a
// position prepared for Evaluate the way a search prepares its root.
#pragma once

#include <string>
#include <vector>

#include "core/core.h"

// "a3 c5 h8" -> that set of squares.
Bitboard SquaresOf(const std::string& names);
// Files first..last and ranks low..high (1-8), inclusive.
Bitboard Area(char first_file, char last_file, int low_rank, int high_rank);
int SquareOf(const char* name);

// Sets up the position for an evaluation as a search does at its root: the
// game position goes to ply 0 and 1, the phase flags are those of a newly
// set-up position (middle game, as the FEN reader leaves them), root_wtm is
// the program's side (the side to move unless given), the scaled tables are
// rebuilt in test mode, and no pawn entry is cached (table emptied). Returns the side to move.
int PrepareEvalPosition(const std::string& fen, int program_side = -1);
// Full-window evaluation of the prepared position for its side to move.
int EvaluatePrepared();
// PrepareEvalPosition and EvaluatePrepared in one.
int EvaluateFen(const std::string& fen, int program_side = -1);

// The position turned top to bottom with the colours exchanged (side to
// move, castling and en passant too).
std::string MirrorFen(const std::string& fen);

// A pawn hash table for the tests (allocated once, when none exists yet).
void EnsurePawnHashTable();

// FEN of root_tree's position with the given side to move and castling state
// (no en-passant square).
std::string PositionFen(int side, const PlyState& state);
// The FEN of every position of tests/data/bk.epd and perft.epd.
std::vector<std::string> SuiteFens();
