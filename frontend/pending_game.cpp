// Stand-ins for the game code that comes later (input during a search and
// the new-game routine); each goes when its real version lands.
#include <cstring>

#include "frontend/frontend.h"

// Lines typed during a search stay pending until the search ends.
void HandleSearchInput(int) {}

// A new game from the start position with empty tables.
void StartNewGame() {
  SetStartPosition(&root_tree->ply_state[0]);
  move_number = 1;
  ClearHashTables();
  ClearHistoryTables();
  std::memset(root_tree->killers, 0, sizeof(root_tree->killers));
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  display_position = root_tree->pos;
}
