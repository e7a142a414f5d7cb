// Move and position notation (being written).
#include "frontend/frontend.h"

int long_output = 0;
int auto232 = 0;
Move ponder_move_list[kMaxMovesPerPly];
int ponder_move_count = 0;

void ReadInitialPosition() {}

void ParseFEN(int, char**, int) {}
