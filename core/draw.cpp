// Game-level draw tests: repetition, fifty-move rule, insufficient material.
#include "core/core.h"

namespace {

// Keys a repetition list holds before its fill pointer; never more than the
// list has room for, so a bad count or pointer cannot send a scan outside it.
int KeysHeld(const uint64_t* list, const uint64_t* fill) {
  if (fill == nullptr || fill < list || fill > list + kRepListSize) return 0;
  return static_cast<int>(fill - list);
}

}  // namespace

int IsRepeatedPosition(const SearchTree* tree, int ply, int side) {
  const int r = tree->ply_state[ply].rule_50_moves;
  if (r > 99) return 1;
  const uint64_t* list = side ? tree->rep_list_w : tree->rep_list_b;
  const uint64_t* fill = side ? tree->rep_fill_w : tree->rep_fill_b;
  int n = r / 2;
  const int held = KeysHeld(list, fill);
  if (n > held) n = held;
  for (int i = 1; i <= n; i++)
    if (fill[-i] == tree->pos.hash_key) return 1;
  return 0;
}

int CheckRepetitionDraw(const SearchTree* tree, int side) {
  if (tree->ply_state[0].rule_50_moves > 99) return 2;
  const uint64_t* list = side ? tree->rep_list_w : tree->rep_list_b;
  const int held = KeysHeld(list, side ? tree->rep_fill_w : tree->rep_fill_b);
  int count = 0;
  for (int i = 0; i < held; i++) count += list[i] == tree->pos.hash_key;
  // A fourth occurrence was already answered at the third.
  return count == 3 ? 1 : 0;
}

int CheckMaterialDraw(const SearchTree* tree, int value) {
  const Position* pos = &tree->pos;
  if ((pos->w_pawn | pos->b_pawn) != 0 || value != draw_score[wtm]) return 0;
  const int w = pos->white_pieces;
  const int b = pos->black_pieces;
  if (w < 5 && b < 5) return 2;
  if (w == 5 || w > 6 || b == 5 || b > 6) return 0;
  // Two knights cannot force mate, so the side ahead with them still draws.
  if (w == 6 && pos->w_bishop == 0 && pos->material_evaluation > 0) return 2;
  if (b == 6 && pos->b_bishop == 0 && pos->material_evaluation < 0) return 2;
  return w == b ? 1 : 0;
}
