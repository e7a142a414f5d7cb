// The root of a search: the list of legal root moves with their static
// scores, the root search over that list with a null window after the first
// move, the hand-out of root moves between which the clock is consulted, and
// the bookkeeping of every new best line.
#include <cstdlib>

#include "core/core.h"
#include "tablebase/tablebase.h"

RootMove root_moves[kMaxMovesPerPly];
int root_move_count = 0;
int easy_move = 0;
int root_drawn = 0;
int tablebase_root_blocked = 0;
int search_move = 0;
int output_started = 0;
int best_line_value = 0;
int best_line_depth = 0;
Move last_root_move = 0;

namespace {

constexpr int kIllegal = -4000000;

inline int MaterialFor(const Position* pos, int side) {
  return side ? pos->material_evaluation : -pos->material_evaluation;
}

}  // namespace

int CountHandedOutRootMoves() {
  int n = 0;
  for (int i = 0; i < root_move_count; i++) n += (root_moves[i].status & 0x80) != 0;
  return n;
}

void BuildRootMoveList(int side) {
  SearchTree* tree = root_tree;
  Position* pos = &tree->pos;
  root_drawn = 0;
  int win = 0;
  if (tablebase_pieces && pos->TotalPieces <= tablebase_pieces) {
    int v;
    if (ProbeTablebase(tree, 1, side, &v)) {
      if (swindle_mode && v == draw_score[side] && MaterialFor(pos, side) > 0) root_drawn = 1;
      if (v > kMateBound) win = -(v + 1);
    }
  }

  easy_move = 0;
  Move list[kMaxMovesPerPly];
  Move* end = GenerateCaptures(tree, 1, side, list);
  end = GenerateNonCaptures(tree, 1, side, end);
  int n = static_cast<int>(end - list);
  int* score = tree->sort_value;

  for (int i = 0; i < n; i++) {
    const Move m = list[i];
    int s = kIllegal;
    MakeMove(tree, 1, m, side);
    if (!IsSquareAttacked(tree, KingSquare(tree, side), !side)) {
      tree->current_move[1] = m;
      int rejected = 0;
      int v;
      if (pos->TotalPieces <= tablebase_pieces && root_drawn) {
        // A move that gives up the draw is not played.
        rejected = ProbeTablebase(tree, 2, !side, &v) && v != draw_score[!side];
      } else if (win && pos->TotalPieces <= tablebase_pieces) {
        // Only the moves that keep the fastest win stay.
        rejected = ProbeTablebase(tree, 2, !side, &v) && v > win;
      }
      if (!rejected) {
        s = -Evaluate(tree, 2, !side, -99999, 99999);
        // What the opponent wins by taking on each square of the mover.
        Bitboard men = side ? pos->w_occupied : pos->b_occupied;
        while (men) {
          const int sq = FirstOne(men);
          men &= ~SquareBit(sq);
          const int g = EvaluateSquareExchange(sq, !side);
          if (g > 0) s -= g;
        }
        if (m == last_pv.path_moves[1]) s += 2000000;
        if (Promote(m) && Promote(m) != queen) s -= 50;
      }
    }
    score[i] = s;
    UnmakeMove(tree, 1, m, side);
  }

  // Bubble sort, best first; equal scores keep generation order.
  for (int swapped = 1; swapped;) {
    swapped = 0;
    for (int i = 0; i + 1 < n; i++) {
      if (score[i] < score[i + 1]) {
        const int t = score[i];
        score[i] = score[i + 1];
        score[i + 1] = t;
        const Move m = list[i];
        list[i] = list[i + 1];
        list[i + 1] = m;
        swapped = 1;
      }
    }
  }
  while (n > 0 && score[n - 1] <= -3000000) n--;
  root_move_count = n;
  // The previous best move sorts first but keeps its real score.
  if (n > 0 && score[0] > 1000000) score[0] -= 2000000;

  // A move that stands out. With one move there is nothing to compare.
  if (n > 1 && score[0] > score[1] + 200) {
    const Move first = list[0];
    const int recaptures = last_root_move && Captured(first) &&
                           To(first) == To(last_root_move) &&
                           Captured(first) == Piece(last_root_move);
    if (recaptures || score[0] < 100) easy_move = 1;
  }

  if (search_host.show_root_list) search_host.show_root_list(tree, list, score, n, side);

  // With a tablebase win, the scan stops at the first move that leads to a
  // position found in the tables (with the default draw score of 0).
  tablebase_root_blocked = 0;
  if (win) {
    tablebase_root_blocked = 1;
    for (int i = 0; i < n; i++) {
      MakeMove(tree, 1, list[i], side);
      int v;
      const int stop = pos->TotalPieces <= tablebase_pieces &&
                       ProbeTablebase(tree, 2, !side, &v) != draw_score[!side];
      UnmakeMove(tree, 1, list[i], side);
      if (stop) {
        tablebase_root_blocked = 0;
        break;
      }
    }
  }

  for (int i = 0; i < n; i++) root_moves[i] = RootMove{0, list[i], 0};
}

int SearchRoot(SearchTree* tree, int alpha, int beta, int side, int depth) {
  tree->in_check[2] = 0;
  tree->extension_flags[2] = 0;
  tree->in_check[1] = static_cast<uint8_t>(IsSquareAttacked(tree, KingSquare(tree, side), !side));
  tree->next_status[1].phase = 11;
  int first = 1;

  while (NextRootMove(tree, side)) {
    const Move m = tree->current_move[1];
    const int d = MakeRootMove(tree, m, side, depth);
    const uint64_t nodes_before = tree->nodes_searched;
    int v;
    if (first) {
      v = d >= 60 ? -Search(tree, -beta, -alpha, !side, d, 2, 1)
                  : -QuiescenceSearch(tree, -beta, -alpha, !side, 2);
      first = 0;
    } else {
      v = d >= 60 ? -Search(tree, -alpha - 1, -alpha, !side, d, 2, 1)
                  : -QuiescenceSearch(tree, -alpha - 1, -alpha, !side, 2);
      if (v > alpha && v < beta && !time_abort)
        v = d >= 60 ? -Search(tree, -beta, -alpha, !side, d, 2, 1)
                    : -QuiescenceSearch(tree, -beta, -alpha, !side, 2);
    }
    if (time_abort) {
      UnmakeMove(tree, 1, m, side);
      return alpha;
    }
    root_moves[tree->root_move_index].move_nodes = tree->nodes_searched - nodes_before;
    if (v > alpha) {
      NewBestLine(tree, v, beta);
      root_value = alpha;
      if (v >= beta) {
        UpdateHistoryKillers(tree, 1, depth, m, side);
        UnmakeMove(tree, 1, m, side);
        return v;
      }
      // Later moves must beat the new best by 40 to count as a fail high.
      alpha = v;
      beta = v + 40;
      root_beta = beta;
    }
    root_value = alpha;
    UnmakeMove(tree, 1, m, side);
    // The parallel build may share the remaining root moves.
    int split_value;
    if (search_host.split && search_host.split(tree, alpha, beta, side, depth, 1, 0, &split_value)) {
      if (time_abort || tree->stop) return 0;
      if (split_value >= beta) {
        UpdateHistoryKillers(tree, 1, depth, tree->best_line[1].path_moves[1], side);
        tree->fail_high++;
        return split_value;
      }
      if (split_value > alpha) alpha = split_value;
      break;
    }
  }
  if (time_abort || abort_search) return 0;

  if (first) {
    const int v = tree->in_check[1] ? -32767 : draw_score[side];
    if (alpha <= v && v < beta) {
      PrincipalVariation* line = &tree->best_line[1];
      line->pathl = 0;
      line->path_hash = 0;
      line->path_depth = static_cast<uint8_t>(iteration_depth);
      NewBestLine(tree, v, beta);
    }
    return v;
  }
  UpdateHistoryKillers(tree, 1, depth, tree->best_line[1].path_moves[1], side);
  return alpha;
}

int MakeRootMove(SearchTree* tree, Move m, int side, int depth) {
  tree->extension_flags[1] = 0;
  int e = -60;
  if (IsPushToSeventh(m)) {
    tree->extension_flags[1] = 4;
    tree->passed_pawn_extensions_done++;
    e += pushpp;
  }
  MakeMove(tree, 1, m, side);
  if (IsSquareAttacked(tree, KingSquare(tree, !side), side)) {
    tree->in_check[2] = 1;
    tree->extension_flags[2] = 1;
    tree->check_extensions_done++;
    e += incheck;
  } else {
    tree->in_check[2] = 0;
    tree->extension_flags[2] = 0;
  }
  return depth + (e < 0 ? e : 0);
}

int NextRootMove(SearchTree* tree, int side) {
  abort_search += AskTimeCheck(1);
  if (abort_search) return 0;

  // The first move failed low: the driver searches it again first.
  if (root_move_count > 0 && CountHandedOutRootMoves() == 1 && (root_moves[0].status & 0x80) &&
      root_value == root_alpha && !(root_moves[0].status & 2))
    return 0;

  int index = -1;
  for (int i = 0; i < root_move_count; i++) {
    RootMove* r = &root_moves[i];
    if (r->status & 0x80) continue;
    if ((search_move > 0 && r->move != static_cast<Move>(search_move)) ||
        (search_move < 0 && r->move == static_cast<Move>(-search_move))) {
      r->status |= 0x80;
      continue;
    }
    index = i;
    break;
  }
  if (index < 0) return 0;

  RootMove* r = &root_moves[index];
  r->status |= 0x80;
  tree->current_move[1] = r->move;
  tree->root_move_index = index;

  if (tree->nodes_searched > static_cast<uint64_t>(noise_level) && search_host.show_root_move)
    search_host.show_root_move(tree, side, index);
  return 11;
}

void NewBestLine(SearchTree* tree, int value, int beta) {
  output_started = output_started || tree->nodes_searched > static_cast<uint64_t>(noise_level) ||
                   std::abs(value) > kMateBound;
  if (time_abort) return;
  best_line_value = (analyze_mode && !root_wtm) ? -value : value;
  best_line_depth = iteration_depth;

  // The new best move goes to the front; a change of best move ends any
  // easy move.
  for (int i = 1; i < root_move_count; i++) {
    if (root_moves[i].move != tree->current_move[1]) continue;
    const RootMove best = root_moves[i];
    for (int j = i; j > 0; j--) root_moves[j] = root_moves[j - 1];
    root_moves[0] = best;
    easy_move = 0;
    break;
  }

  end_time = ReadClock(time_type);
  PrincipalVariation* line = &tree->best_line[1];
  if (value < beta) {
    // The line is shown from the root position. A line without a move (no
    // root move was searched) has nothing to take back.
    const Move root_move = line->pathl >= 1 ? line->path_moves[1] : 0;
    if (root_move) UnmakeMove(tree, 1, root_move, root_wtm);
    if (search_host.show_line)
      search_host.show_line(tree, 6, root_wtm, end_time - start_time, value, line);
    if (root_move) MakeMove(tree, 1, root_move, root_wtm);
  } else if (tree->current_move[1] != line->path_moves[1]) {
    line->path_moves[1] = tree->current_move[1];
    line->pathl = 1;
    line->path_hash = 0;
    line->path_depth = static_cast<uint8_t>(iteration_depth);
  }
  tree->best_line[0] = *line;
  if (root_tree != tree) root_tree->best_line[0] = *line;
  if (search_host.new_best_line) search_host.new_best_line(tree, value);
}
