// The full-width search below the root and the capture search under it: a
// principal-variation search with null move, internal deepening on the
// principal line, extensions in sixtieths of a ply, table and tablebase
// cut-offs, draw detection, and a poll for input and the clock every so many
// nodes.
#include "core/core.h"
#include "tablebase/tablebase.h"

int incheck = 45;
int onerep = 45;
int recapture = 45;
int pushpp = 45;
int threat = 45;
int null_depth_min = 180;
int null_depth_max = 240;

int iteration_depth = 0;
int root_alpha = 0, root_beta = 0, root_value = 0;
int search_tablebase_pieces = 0;
OwnLine<SharedWord<int>> next_time_check = {10000};
int nodes_between_time_checks = 10000;
SharedWord<int> abort_search = 0;
SharedWord<uint8_t> time_abort = 0;

namespace {

// An extension counts in full up to twice the iteration depth, half beyond.
inline int Amount(int extension, int full) { return full ? extension : extension / 2; }

// A node that ends without searching moves: the line of the move that led
// here is that move alone.
inline void SetOneMovePath(SearchTree* tree, int ply, int path_hash) {
  PrincipalVariation* line = &tree->best_line[ply - 1];
  line->path_moves[ply - 1] = tree->current_move[ply - 1];
  line->pathl = static_cast<uint8_t>(ply - 1);
  line->path_hash = static_cast<uint8_t>(path_hash);
  line->path_depth = static_cast<uint8_t>(iteration_depth);
}

// The line below this node, headed by the move that led here.
inline void BackUpLine(SearchTree* tree, int ply) {
  const PrincipalVariation* from = &tree->best_line[ply];
  PrincipalVariation* to = &tree->best_line[ply - 1];
  for (int i = ply; i <= from->pathl; i++) to->path_moves[i] = from->path_moves[i];
  to->path_hash = from->path_hash;
  to->pathl = from->pathl;
  to->path_depth = from->path_depth;
  to->path_moves[ply - 1] = tree->current_move[ply - 1];
}

// Repetition: the key goes into the list of the side to move behind the game
// positions; earlier keys of that list since the last irreversible move are
// compared, nearest first. Near the root a single earlier occurrence is not
// yet a draw.
inline int IsDrawnByRepetition(SearchTree* tree, int side, int ply) {
  uint64_t* list = side ? tree->rep_list_w : tree->rep_list_b;
  uint64_t* fill = side ? tree->rep_fill_w : tree->rep_fill_b;
  const int at = (ply - 2) / 2;
  const uint64_t key = tree->pos.hash_key;
  uint64_t* slot = fill + at;
  *slot = key;
  int n = tree->ply_state[ply].rule_50_moves / 2;
  // Never look in front of the list, whatever the fifty-move counter says.
  const int held = static_cast<int>(slot - list);
  if (n > held) n = held;
  const int needed = ply >= 4 ? 1 : 2;
  int found = 0;
  for (int i = 1; i <= n; i++)
    if (slot[-i] == key && ++found >= needed) return 1;
  return 0;
}

}  // namespace

int SearchMove(SearchTree* tree, int alpha, int beta, int side, int depth, int ply,
               int mate_threat, int first, int* value) {
  const int full = ply <= 2 * iteration_depth;
  const Move m = tree->current_move[ply];
  const int in_check = tree->in_check[ply];
  tree->extension_flags[ply] &= 1;
  int e = -60;
  if (mate_threat) {
    e += Amount(threat, full);
    tree->mate_extensions_done++;
  }
  const Move previous = tree->current_move[ply - 1];
  if (Captured(m) && Captured(previous) && To(m) == To(previous) &&
      (PieceValue(Captured(m)) == PieceValue(Captured(previous)) || Promote(previous)) &&
      !(tree->extension_flags[ply - 1] & 2)) {
    tree->extension_flags[ply] |= 2;
    tree->recapture_extensions_done++;
    e += Amount(recapture, full);
  }
  if (IsPushToSeventh(m)) {
    tree->extension_flags[ply] |= 4;
    tree->passed_pawn_extensions_done++;
    e += Amount(pushpp, full);
  }
  MakeMove(tree, ply, m, side);
  // A full-width node follows: its table probe is the likeliest cache miss.
  if (depth >= 120) PrefetchHashEntries(tree, !side);
  if (!in_check && IsSquareAttacked(tree, KingSquare(tree, side), !side)) {
    tree->nodes_searched++;
    UnmakeMove(tree, ply, m, side);
    return 0;
  }
  if (IsSquareAttacked(tree, KingSquare(tree, !side), side)) {
    tree->in_check[ply + 1] = 1;
    tree->extension_flags[ply + 1] = 1;
    tree->check_extensions_done++;
    e += Amount(incheck, full);
  } else {
    tree->in_check[ply + 1] = 0;
    tree->extension_flags[ply + 1] = 0;
  }
  int v;
  if (first) {
    if (in_check && tree->last[ply + 1] - tree->last[ply] == 1) {
      tree->extension_flags[ply] |= 8;
      tree->one_reply_extensions_done++;
      e += Amount(onerep, full);
    }
    const int d = depth + (e < 0 ? e : 0);
    v = d >= 60 ? -Search(tree, -beta, -alpha, !side, d, ply + 1, 1)
                : -QuiescenceSearch(tree, -beta, -alpha, !side, ply + 1);
  } else {
    const int d = depth + (e < 0 ? e : 0);
    v = d >= 60 ? -Search(tree, -alpha - 1, -alpha, !side, d, ply + 1, 1)
                : -QuiescenceSearch(tree, -alpha - 1, -alpha, !side, ply + 1);
    if (v > alpha && v < beta && !time_abort && !tree->stop)
      v = d >= 60 ? -Search(tree, -beta, -alpha, !side, d, ply + 1, 1)
                  : -QuiescenceSearch(tree, -beta, -alpha, !side, ply + 1);
  }
  UnmakeMove(tree, ply, m, side);
  *value = v;
  return 1;
}

int Search(SearchTree* tree, int alpha, int beta, int side, int depth, int ply,
           int do_null) {
  tree->nodes_searched++;
  int mate_threat = 0;
  int moves_searched = 0;

  // Only the thread that runs the iterations counts down to the poll and the
  // clock; the others learn of a stop from time_abort and their own stop.
  if (tree->thread_id == 0 && --next_time_check <= 0) {
    next_time_check = nodes_between_time_checks;
    if (search_host.poll_input) search_host.poll_input(tree, ply);
    if (AskTimeCheck(0)) {
      abort_search++;
      time_abort = 1;
      return 0;
    }
  }
  if (ply >= kMaxPly) return beta;

  // Fifty-move rule and repetition.
  if (tree->ply_state[ply].rule_50_moves > 99 || IsDrawnByRepetition(tree, side, ply)) {
    const int v = draw_score[side];
    if (v >= beta) return v;
    SetOneMovePath(tree, ply, 0);
    return v;
  }

  switch (HashProbe(tree, ply, depth, side, &alpha, &beta, &mate_threat)) {
    case 1:
      return beta;
    case 2:
      return alpha;
    case 3:
      if (alpha >= beta) return alpha;
      SetOneMovePath(tree, ply, 1);
      return alpha;
    case 4:
      do_null = 0;
      break;
    default:
      break;
  }

  Position* pos = &tree->pos;
  if (ply <= iteration_depth && pos->TotalPieces <= search_tablebase_pieces &&
      (CaptureOrPromote(tree->current_move[ply - 1]) || ply < 3)) {
    tree->egtb_probes++;
    int v;
    if (ProbeTablebase(tree, ply, side, &v)) {
      tree->egtb_probes_successful++;
      if (v > kMateBound)
        v -= ply - 1;
      else if (v < -kMateBound)
        v += ply;
      if (v == 0) {
        const int material = side ? pos->material_evaluation : -pos->material_evaluation;
        v = draw_score[side] + (material > 0) - (material < 0);
      }
      if (v < beta) SetOneMovePath(tree, ply, 2);
      tree->best_line[ply].pathl = 0;
      HashStore(tree, ply, 32000, side, 3, v, mate_threat);
      return v;
    }
  }

  tree->in_check[ply + 1] = 0;
  tree->extension_flags[ply + 1] = 0;
  tree->last[ply + 1] = tree->last[ply];
  const int entry_alpha = alpha;

  // Null move.
  const int own_pieces = side ? pos->white_pieces : pos->black_pieces;
  if (do_null && !tree->in_check[ply] && own_pieces && (own_pieces > 5 || depth <= 420)) {
    tree->current_move[ply] = 0;
    PlyState* next_state = &tree->ply_state[ply + 1];
    *next_state = tree->ply_state[ply];
    next_state->rule_50_moves++;
    const uint64_t saved_key = pos->hash_key;
    if (next_state->enpassant) {
      pos->hash_key ^= enpassant_random[next_state->enpassant];
      next_state->enpassant = 0;
    }
    const int reduction = depth > 360 ? null_depth_max : null_depth_min;
    int v;
    if (depth - reduction >= 60)
      v = -Search(tree, -beta, -beta + 1, !side, depth - reduction, ply + 1, 0);
    else
      v = -QuiescenceSearch(tree, -beta, -beta + 1, !side, ply + 1);
    pos->hash_key = saved_key;
    if (time_abort || tree->stop) return 0;
    if (v >= beta) {
      HashStore(tree, ply, depth, side, 1, v, mate_threat);
      return v;
    }
    if (v == ply - 32766) mate_threat = 1;
  }

  tree->next_status[ply].phase = 1;

  // Internal deepening on the principal line, for a move to search first.
  if (tree->hash_move[ply] == 0 && do_null && depth >= 180 &&
      ((ply & 1) ? (alpha == root_alpha && beta == root_beta)
                 : (alpha == -root_beta && beta == -root_alpha))) {
    tree->current_move[ply] = 0;
    const int d2 = depth - 120;
    int v = d2 >= 60 ? Search(tree, alpha, beta, side, d2, ply, 1)
                     : QuiescenceSearch(tree, alpha, beta, side, ply);
    if (time_abort || tree->stop) return 0;
    int take_line = 0;
    if (v <= alpha) {
      v = d2 >= 60 ? Search(tree, -32768, beta, side, d2, ply, 1)
                   : QuiescenceSearch(tree, -32768, beta, side, ply);
      if (time_abort || tree->stop) return 0;
      take_line = v > -32768 && v < beta;
    } else if (v < beta) {
      take_line = 1;
    } else {
      tree->hash_move[ply] = tree->current_move[ply];
    }
    if (take_line && tree->best_line[ply - 1].pathl >= ply)
      tree->hash_move[ply] = tree->best_line[ply - 1].path_moves[ply];
    tree->last[ply + 1] = tree->last[ply];
    tree->next_status[ply].phase = 1;
  }

  // A cut-off by current_move[ply]: history, killers and a lower bound.
  auto cut_off = [&](int v) {
    UpdateHistoryKillers(tree, ply, depth, tree->current_move[ply], side);
    HashStore(tree, ply, depth, side, 1, v, mate_threat);
    tree->fail_high++;
    return v;
  };
  const int in_check = tree->in_check[ply];
  while (in_check ? NextEvasion(tree, ply, side) : NextMove(tree, ply, side)) {
    int v;
    if (!SearchMove(tree, alpha, beta, side, depth, ply, mate_threat, moves_searched == 0, &v))
      continue;
    if (time_abort || tree->stop) return 0;
    if (v > alpha) {
      if (v >= beta) {
        if (moves_searched == 0) tree->fail_high_first++;
        return cut_off(v);
      }
      alpha = v;
    }
    moves_searched++;
    // The parallel build offers the remaining moves to idle threads.
    if (depth >= 180 && search_host.split) {
      int split_value;
      if (!search_host.split(tree, alpha, beta, side, depth, ply, mate_threat, &split_value)) continue;
      if (time_abort || tree->stop) return 0;
      if (split_value >= beta) {
        tree->current_move[ply] = tree->best_line[ply].path_moves[ply];
        return cut_off(split_value);
      }
      if (split_value > alpha) alpha = split_value;
      break;
    }
  }

  if (moves_searched) {
    if (alpha != entry_alpha) {
      BackUpLine(tree, ply);
      UpdateHistoryKillers(tree, ply, depth, tree->best_line[ply - 1].path_moves[ply], side);
    }
    HashStore(tree, ply, depth, side, alpha != entry_alpha ? 3 : 2, alpha, mate_threat);
    return alpha;
  }

  // No legal move: mate or stalemate.
  const int v = IsSquareAttacked(tree, KingSquare(tree, side), !side) ? ply - 32768 : draw_score[side];
  if (v < alpha || v >= beta) return v;
  SetOneMovePath(tree, ply, 0);
  return v;
}

int QuiescenceSearch(SearchTree* tree, int alpha, int beta, int side, int ply) {
  if (ply >= kMaxPly) return beta;
  tree->nodes_searched++;
  if (tree->thread_id == 0) next_time_check--;
  tree->last[ply + 1] = tree->last[ply];

  int best = alpha;
  const int s = Evaluate(tree, ply, side, alpha, beta);
  if (s > alpha) {
    if (s >= beta) return s;
    best = s;
    PrincipalVariation* line = &tree->best_line[ply];
    line->pathl = static_cast<uint8_t>(ply - 1);
    line->path_hash = 0;
    line->path_depth = static_cast<uint8_t>(iteration_depth);
  }

  Move* const begin = tree->last[ply];
  Move* const end = GenerateCaptures(tree, ply, side, begin);
  tree->last[ply + 1] = end;

  const Position* pos = &tree->pos;
  const int threshold = best - (side ? pos->material_evaluation : -pos->material_evaluation) - 100;
  int* score = tree->sort_value;
  int kept = 0;
  for (Move* p = begin; p < end; p++) {
    const Move m = *p;
    const int captured = PieceValue(Captured(m));
    if (captured + PieceValue(Promote(m)) < threshold) continue;
    if (Captured(m) == king) return beta;
    const int moving = PieceValue(Piece(m));
    int value;
    if (moving < captured || (moving == captured && threshold <= 0)) {
      value = captured;
    } else {
      value = EvaluateExchange(tree, From(m), To(m), side);
      if (value < 0) continue;
    }
    // Insertion into the kept part, best first, ties in generation order.
    int j = kept - 1;
    while (j >= 0 && score[j] < value) {
      begin[j + 1] = begin[j];
      score[j + 1] = score[j];
      j--;
    }
    begin[j + 1] = m;
    score[j + 1] = value;
    kept++;
  }

  for (int i = 0; i < kept; i++) {
    const Move m = begin[i];
    tree->current_move[ply] = m;
    MakeMove(tree, ply, m, side);
    const int v = -QuiescenceSearch(tree, -beta, -best, !side, ply + 1);
    UnmakeMove(tree, ply, m, side);
    if (v > best) {
      if (v >= beta) return v;
      best = v;
    }
    if (tree->stop) return 0;
  }

  if (best == alpha) return best;
  BackUpLine(tree, ply);
  return best;
}
