// Move selection: the hash move, the captures that do not lose material, two
// killers, up to four quiet moves by history, then the rest. Quiet moves are
// generated only when the earlier phases did not cut off. Handed-out moves are
// overwritten with 0 so that no later phase offers them again.
#include <climits>
#include <cstring>

#include "core/core.h"

int history_w[4096], history_b[4096];

namespace {

// Stable insertion sort of a list with its scores, best first.
inline void SortByFallingScore(Move* list, int* score, int n) {
  for (int i = 1; i < n; i++) {
    const Move m = list[i];
    const int s = score[i];
    int j = i - 1;
    while (j >= 0 && score[j] < s) {
      list[j + 1] = list[j];
      score[j + 1] = score[j];
      j--;
    }
    list[j + 1] = m;
    score[j + 1] = s;
  }
}

// First non-zero entry with the largest history score above 0, or nullptr.
inline Move* BestHistoryMove(Move* begin, Move* end, const int* history) {
  Move* best = nullptr;
  int best_score = 0;
  for (Move* m = begin; m < end; m++) {
    if (*m == 0) continue;
    const int h = __atomic_load_n(&history[*m & 0xFFF], __ATOMIC_RELAXED);
    if (h > best_score) {
      best_score = h;
      best = m;
    }
  }
  return best;
}

inline int OrderScore(const SearchTree* tree, Move m, int side) {
  const int moving = PieceValue(Piece(m));
  const int captured = PieceValue(Captured(m));
  if (moving < captured) return captured - moving;
  return EvaluateExchange(tree, From(m), To(m), side);
}

}  // namespace

void ClearHistoryTables() {
  std::memset(history_w, 0, sizeof(history_w));
  std::memset(history_b, 0, sizeof(history_b));
}

// Hands out killer k of the ply when it is not the hash move and can be
// played here.
static bool TryKiller(SearchTree* tree, int ply, int side, int k) {
  const Move killer = tree->killers[ply][k];
  if (killer == tree->hash_move[ply] || !IsPseudoLegalMove(tree, ply, side, killer))
    return false;
  tree->current_move[ply] = killer;
  return true;
}

int NextMove(SearchTree* tree, int ply, int side) {
  NextStatus* status = &tree->next_status[ply];
  Move* const begin = tree->last[ply];
  switch (status->phase) {
    case 1:
      status->phase = 2;
      if (tree->hash_move[ply]) {
        tree->current_move[ply] = tree->hash_move[ply];
        if (IsPseudoLegalMove(tree, ply, side, tree->hash_move[ply])) return 1;
        PrintAndLog(0x80, "bad move from hash table, ply=%d\n", ply);
      }
      [[fallthrough]];
    case 2: {
      status->phase = 3;
      Move* end = GenerateCaptures(tree, ply, side, begin);
      tree->last[ply + 1] = end;
      status->remaining = 0;
      const int n = static_cast<int>(end - begin);
      int* score = tree->sort_value;
      for (int i = 0; i < n; i++) {
        const Move m = begin[i];
        if (m == tree->hash_move[ply]) {
          score[i] = -999999;
          begin[i] = 0;
          tree->hash_move[ply] = 0;
        } else if (PieceValue(Piece(m)) < PieceValue(Captured(m))) {
          score[i] = PieceValue(Captured(m)) - PieceValue(Piece(m));
          status->remaining++;
        } else {
          score[i] = EvaluateExchange(tree, From(m), To(m), side);
          if (score[i] >= 0) status->remaining++;
        }
      }
      SortByFallingScore(begin, score, n);
      status->next = begin;
    }
      [[fallthrough]];
    case 3:
      if (status->remaining > 0) {
        tree->current_move[ply] = *status->next;
        *status->next++ = 0;
        if (--status->remaining == 0) status->phase = 4;
        return 3;
      }
      status->phase = 4;
      [[fallthrough]];
    case 4:
      if (TryKiller(tree, ply, side, 0)) {
        status->phase = 5;
        return 4;
      }
      [[fallthrough]];
    case 5:
      if (TryKiller(tree, ply, side, 1)) {
        status->phase = 6;
        return 5;
      }
      [[fallthrough]];
    case 6: {
      Move* end = GenerateNonCaptures(tree, ply, side, tree->last[ply + 1]);
      tree->last[ply + 1] = end;
      status->remaining = 1;
      status->phase = 9;
      const Move hash = tree->hash_move[ply];
      const Move killer1 = tree->killers[ply][0];
      const Move killer2 = tree->killers[ply][1];
      // One pass: the moves already tried leave the list, and the best
      // history score of the others is found.
      const int* history = side ? history_w : history_b;
      Move* best = nullptr;
      int best_score = 0;
      for (Move* m = begin; m < end; m++) {
        const Move move = *m;
        if (move == hash || move == killer1 || move == killer2) {
          *m = 0;
          continue;
        }
        if (!move) continue;
        const int h = __atomic_load_n(&history[move & 0xFFF], __ATOMIC_RELAXED);
        if (h > best_score) {
          best_score = h;
          best = m;
        }
      }
      if (best) {
        tree->current_move[ply] = *best;
        *best = 0;
        return 8;
      }
      status->phase = 10;
      status->next = begin;
      break;
    }
    case 9: {
      Move* best = BestHistoryMove(begin, tree->last[ply + 1], side ? history_w : history_b);
      if (best) {
        tree->current_move[ply] = *best;
        *best = 0;
        if (++status->remaining > 3) {
          status->phase = 10;
          status->next = begin;
        }
        return 9;
      }
      status->phase = 10;
      status->next = begin;
      break;
    }
    case 10:
      break;
    default:
      PrintAndLog(0xfff, "oops!  next_status.phase is bad! [normal %d]\n", status->phase);
      return 0;
  }
  // State 10: what is left, in list order.
  Move* const end = tree->last[ply + 1];
  Move* next = status->next;
  while (next < end && *next == 0) next++;
  if (next >= end) {
    status->next = next;
    return 0;
  }
  tree->current_move[ply] = *next;
  *next++ = 0;
  status->next = next;
  return 10;
}

int NextEvasion(SearchTree* tree, int ply, int side) {
  NextStatus* status = &tree->next_status[ply];
  Move* const begin = tree->last[ply];
  switch (status->phase) {
    case 1:
      tree->last[ply + 1] = GenerateCheckEvasions(tree, ply, side, begin);
      if (tree->hash_move[ply]) {
        status->phase = 7;
        tree->current_move[ply] = tree->hash_move[ply];
        if (IsPseudoLegalMove(tree, ply, side, tree->hash_move[ply])) return 1;
        PrintAndLog(0x80, "bad move from hash table, ply=%d\n", ply);
      }
      [[fallthrough]];
    case 7: {
      status->phase = 10;
      const int n = static_cast<int>(tree->last[ply + 1] - begin);
      int* score = tree->sort_value;
      for (int i = 0; i < n; i++) {
        if (begin[i] == tree->hash_move[ply]) {
          score[i] = -999999;
          begin[i] = 0;
        } else {
          score[i] = OrderScore(tree, begin[i], side);
        }
      }
      SortByFallingScore(begin, score, n);
      status->next = begin;
    }
      [[fallthrough]];
    case 10: {
      Move* const end = tree->last[ply + 1];
      Move* next = status->next;
      while (next < end && *next == 0) next++;
      if (next >= end) {
        status->next = next;
        return 0;
      }
      tree->current_move[ply] = *next++;
      status->next = next;
      return 10;
    }
    default:
      printf("oops!  next_status.phase is bad! [evasion %d]\n", status->phase);
      return 0;
  }
}

void UpdateHistoryKillers(SearchTree* tree, int ply, int depth, Move move, int side) {
  if (CaptureOrPromote(move)) return;
  // Shared by the search threads without locks: relaxed loads and stores.
  int* h = &(side ? history_w : history_b)[move & 0xFFF];
  // Long searches would carry a score past the largest int; it stays there.
  const int add = depth * depth;
  const int old = __atomic_load_n(h, __ATOMIC_RELAXED);
  __atomic_store_n(h, old > INT_MAX - add ? INT_MAX : old + add, __ATOMIC_RELAXED);
  if (tree->killers[ply][0] != move) {
    tree->killers[ply][1] = tree->killers[ply][0];
    tree->killers[ply][0] = move;
  }
}
