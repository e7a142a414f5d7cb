// The console front end: output under the display mask with its copy to the
// log, move and position notation (SAN, coordinates, FEN), and the display
// formats. The engine core calls PrintAndLog, PrintBoard, PrintTwoBitBoards
// and ReadInitialPosition through core.h; everything else is here.
#pragma once

#include "core/core.h"

// Output selection mask (see the "display" command); 4095 marks output that
// is always shown and always logged.
extern int display_options;

// Notation.
extern int long_output;
extern int auto232;
extern Move ponder_move_list[kMaxMovesPerPly];
extern int ponder_move_count;

Move ParseMoveText(int ply, SearchTree* tree, const char* text, int wtm,
                   int silent, int use_ponder_list);
Move ParseCoordinateMove(SearchTree* tree, const char* text, int ply, int wtm,
                         int silent, int use_ponder_list);
const char* FormatMoveSAN(Move move, SearchTree* tree, int ply, int wtm);
const char* FormatCoordinateMove(Move move);
void ParseFEN(int nargs, char** args, int flag);

// Evaluation test: prints the board and the static score of each position
// of a file ("title", "setboard" and "end" lines).
void RunEvalTest(const char* file);
