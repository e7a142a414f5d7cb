// The iteration driver: one search of the game position in root_tree,
// deepened one ply per iteration inside an aspiration window around the last
// value, with re-searches on a fail high or low, until a stop rule fires.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>

#include "core/core.h"
#include "platform/platform.h"
#include "tablebase/tablebase.h"

// Seen from the side that starts the search; StartSearchState negates it for the opponent.
int drawscore = 0;
// The last root value that fell strictly inside its window. Iterate returns it, so a search
// stopped after a failed window still reports the earlier value.
int iteration_value = 0;
int last_value = 0;
int start_time = 0, end_time = 0, think_start_time = 0, think_end_time = 0;
int64_t nodes_per_second = 10000;
int cpu_percent = 0;
int book_move = 0;
int trace_level = 0;
Move solution_moves[kMaxSolutionMoves];
int solution_count = 0;
int solution_avoid = 0;
// The number of consecutive iterations with a correct solution that ends the search. The default
// of 99 is above kMaxIteration, so it cannot be reached.
int early_exit = 99;
// Zero means no limit, both here and for search_nodes_limit.
int search_depth_limit = 0;
int64_t search_nodes_limit = 0;
int predicted = 0;

namespace {

constexpr int kMaxIteration = 60;

inline int WallClock() { return static_cast<int>(ReadClock()); }

}  // namespace

// nodes_searched is left alone here; StartSearchState resets it, so it adds up over the iterations
// of one search.
void ClearSearchStatistics(SearchTree* tree) {
  tree->evaluations = tree->transposition_probes = tree->transposition_hits = 0;
  tree->pawn_probes = tree->pawn_hits = 0;
  tree->egtb_probes = tree->egtb_probes_successful = 0;
  tree->check_extensions_done = tree->recapture_extensions_done = 0;
  tree->passed_pawn_extensions_done = tree->one_reply_extensions_done = 0;
  tree->mate_extensions_done = 0;
}

void StartSearchState(SearchTree* tree, int side) {
  // The margin is halved for each new search but kept at 100 or more: 500 becomes 250, then 125,
  // then 100.
  lazy_eval_margin = lazy_eval_margin / 2 > 100 ? lazy_eval_margin / 2 : 100;
  draw_score[side] = drawscore;
  draw_score[1 - side] = -drawscore;
  abort_search = 0;
  time_abort = 0;
  root_wtm = side;
  PrepareEvaluation(tree, side);
  tree->nodes_searched = tree->fail_high = tree->fail_high_first = 0;
}

void StartIterationState(SearchTree* tree) {
  // The age runs 1 to 7 and skips 0: after 7, the mask gives 0, which becomes 1.
  hash_age = static_cast<int8_t>((hash_age + 1) & 7);
  if (hash_age == 0) hash_age = 1;
  next_progress_time = 1500;
  next_time_check = nodes_between_time_checks;
  ClearSearchStatistics(tree);
}

// Returns 0 when an en passant capture is possible now or could follow a double step, judged from
// one pawn of each side on adjacent files. Iterate then does not stop on a tablebase hit. A white
// pawn on e2 with a black one on d4 has ranks 1 and 3 and gives 0.
int RootTablebaseTrust(const SearchTree* tree) {
  const Position* pos = &tree->pos;
  if (!pos->w_pawn || !pos->b_pawn) return 1;
  const int w = FirstOne(pos->w_pawn);
  const int b = FirstOne(pos->b_pawn);
  if (std::abs(File(w) - File(b)) != 1) return 1;
  if ((Rank(w) == 1 && Rank(b) >= 3) || (Rank(b) == 6 && Rank(w) <= 4) ||
      tree->ply_state[1].enpassant)
    return 0;
  return 1;
}

// Plays the line in best_line[0] on the board, stores each move in the hash table and takes the
// moves back. Each ply's best_line entry receives a copy of the line on the way, and the unmaking
// loop reads its moves from those copies.
void InstallPrincipalVariation(SearchTree* tree, int side) {
  const int length = tree->best_line[0].pathl;
  int to_move = side;
  int made = 0;
  for (int ply = 1; ply <= length; ply++) {
    tree->best_line[ply] = tree->best_line[ply - 1];
    const Move m = tree->best_line[ply].path_moves[ply];
    // An illegal move ends the walk. Only the moves counted in made are taken back, so the
    // position is restored in this case too.
    if (!IsLegalMove(tree, ply, to_move, m)) {
      PrintAndLog(0xfff, "ERROR, not installing bogus move at ply=%d\n", ply);
      PrintAndLog(0xfff, "not installing from=%d  to=%d  piece=%d\n", From(m), To(m), Piece(m));
      break;
    }
    // Stored before the move is made, while the position it belongs to is still on the board.
    HashStorePV(tree, to_move, m);
    MakeMove(tree, ply, m, to_move);
    made = ply;
    to_move = !to_move;
  }
  for (int ply = made; ply >= 1; ply--) {
    // After the first loop to_move is the side that would move next, so it is flipped before each
    // unmake.
    to_move = !to_move;
    UnmakeMove(tree, ply, tree->best_line[ply].path_moves[ply], to_move);
  }
}

namespace {

void SetTimeCheckInterval() {
  // Clock values are hundredths of a second, so a time_limit of 300 is three seconds. Longer
  // limits check about once a second within the clamp, shorter ones more often: 1000000 nodes per
  // second is clamped to 300000, and a limit of 80 divides that by 20 to 15000.
  int64_t n = nodes_per_second;
  if (n < 5000) n = 5000;
  if (n > 300000) n = 300000;
  if (analyze_mode) {
    n = 5000;
  } else if (!(time_limit > 300 && !auto232)) {
    if (time_limit > 100 || auto232)
      n /= 10;
    else if (time_limit > 50)
      n /= 20;
    else
      n /= 100;
  }
  nodes_between_time_checks = static_cast<int>(n);
}

}  // namespace

void SortRootMovesByNodes(SearchTree* tree, int side) {
  // A bubble sort by falling node count that starts at entry 1, so entry 0 keeps its place
  // whatever its count. Equal counts are not swapped.
  for (int swapped = 1; swapped;) {
    swapped = 0;
    for (int i = 1; i + 1 < root_move_count; i++) {
      if (root_moves[i].move_nodes < root_moves[i + 1].move_nodes) {
        const RootMove t = root_moves[i];
        root_moves[i] = root_moves[i + 1];
        root_moves[i + 1] = t;
        swapped = 1;
      }
    }
  }
  if (search_host.show_root_nodes) search_host.show_root_nodes(tree, side);
  // Clears the fail-high and fail-low bits, so the next iteration starts with neither recorded.
  // The host has seen the node counts by now, and they are zeroed last because the marking below
  // still needs them.
  for (int i = 0; i < root_move_count; i++) root_moves[i].status = 0;
  const uint64_t top = root_moves[0].move_nodes;
  // Among the first four entries, those with more than half the nodes of entry 0 are marked: with
  // 10000 nodes at the top, 5001 qualifies and 5000 does not.
  if (root_move_count > 0 && top > 1000)
    for (int i = 0; i < root_move_count && i < 4; i++)
      if (2 * root_moves[i].move_nodes > top) root_moves[i].status |= 0x40;
  for (int i = 0; i < root_move_count; i++) root_moves[i].move_nodes = 0;
}

// Searches one depth again and again until the value is accepted or the search is stopped. Status
// bits 2 and 1 of the first root move remember a fail high and a fail low, and
// SortRootMovesByNodes clears them between iterations.
int SearchIteration(SearchTree* tree, int side) {
  for (;;) {
    const int v = SearchRoot(tree, root_alpha, root_beta, side, iteration_depth * 60 + 45);
    output_started = tree->nodes_searched > static_cast<uint64_t>(noise_level);
    if (abort_search || time_abort) return v;
    if (v >= root_beta) {
      RootMove* r = &root_moves[0];
      r->status = static_cast<uint8_t>((r->status & ~0x80) | 2);
      // After a fail high the lower bound moves up to just below the old beta: a window of 60 to
      // 140 becomes 139 to 32769. If this iteration has already failed low, the lower bound is
      // opened fully instead.
      root_alpha = root_value = (r->status & 1) ? -32769 : root_beta - 1;
      root_beta = 32769;
      r->move_nodes = 0;
      if (output_started && search_host.show_fail_high)
        search_host.show_fail_high(tree, side, tree->best_line[1].path_moves[1]);
      continue;
    }
    // Once a fail high is recorded, a value at or below alpha is returned without another search,
    // so the two kinds of failure cannot alternate forever.
    if (v <= root_alpha && !(root_moves[0].status & 2)) {
      RootMove* r = &root_moves[0];
      r->status = static_cast<uint8_t>((r->status & ~0x80) | 1);
      r->move_nodes = 0;
      // Only the lower bound opens; beta stays, so the repeated search can still fail high.
      // Setting root_value to alpha keeps Iterate from taking it as a finished result.
      root_alpha = root_value = -32769;
      easy_move = 0;
      if (output_started && search_host.show_fail_low)
        search_host.show_fail_low(tree, side, r->move, ReadClock(time_type) - start_time);
      continue;
    }
    return v;
  }
}

// A restricted search ("search", the annotator) keeps the moves it may
// search in front of the others: the fail-low rules look at the first entry,
// which must be a move that was searched.
static void PutRestrictedMovesFirst() {
  // A positive search_move names the one move to search, a negative one the move to leave out. The
  // partition is stable, so the order within both groups is kept.
  if (!search_move) return;
  std::stable_partition(root_moves, root_moves + root_move_count, [](const RootMove& r) {
    return search_move > 0 ? r.move == static_cast<Move>(search_move)
                           : r.move != static_cast<Move>(-search_move);
  });
}

// Tries the book first, then deepens until a stop rule fires. If time_abort is set while the book
// is consulted, neither branch runs and the iteration_value from before is returned.
int Iterate(int side, int search_type, int root_list_ready) {
  SearchTree* tree = root_tree;
  Position* pos = &tree->pos;

  StartSearchState(tree, side);
  book_move = 0;
  think_start_time = start_time = ReadClock(time_type);
  int cpu_total = 0;
  int wall_start = WallClock();
  const int root_trust = RootTablebaseTrust(tree);
  int streak = 0;

  if (!booking && search_host.choose_book_move &&
      search_host.choose_book_move(tree, side, root_list_ready)) {
    tree->best_line[0] = tree->best_line[1];
    iteration_value = 0;
    root_value = 0;
    book_move = 1;
  } else if (!time_abort) {
    if (!root_list_ready) BuildRootMoveList(side);
    PutRestrictedMovesFirst();
    search_tablebase_pieces = tablebase_pieces;
    // Zero also switches off the tablebase stop rule at the end of the loop, which would otherwise
    // end the search for winning chances early.
    if (root_drawn && swindle_mode && !puzzling) {
      search_tablebase_pieces = 0;
      if (tablebase_pieces) PrintAndLog(0x80, "Drawn at root, trying for swindle.\n");
    }
    StartIterationState(tree);
    think_start_time = start_time = ReadClock(time_type);
    cpu_percent = 0;
    wall_start = WallClock();
    root_wtm = side;

    // Without legal moves the result is mate (-32767) if the king is attacked, else the draw
    // score. This path returns early, so it has to set think_end_time and clear search_move
    // itself.
    if (root_move_count == 0) {
      think_end_time = ReadClock(time_type);
      tree->best_line[0].pathl = 0;
      tree->best_line[0].path_depth = 10;
      root_value = IsSquareAttacked(tree, side ? pos->white_king : pos->black_king, !side)
                       ? -32767
                       : draw_score[side];
      PrintAndLog(6, "              depth   time  score   variation\n");
      PrintAndLog(6, "                                    (no moves)\n");
      tree->nodes_searched = 1;
      if (!puzzling) iteration_value = root_value;
      search_move = 0;
      return root_value;
    }

    AllocateTime(search_type);
    // Continues one ply beyond the saved variation: a path_depth of 8 starts at 9, while 0 or 1
    // starts at 1.
    iteration_depth = last_pv.path_depth > 1 ? last_pv.path_depth + 1 : 1;
    PrintAndLog(6, "         nss  depth   time  score   variation (%d)\n", iteration_depth);
    abort_search = 0;
    time_abort = 0;
    // The clock is restarted so that the book lookup and the preparation above do not count
    // against the time limit.
    think_start_time = start_time = ReadClock(time_type);
    wall_start = WallClock();

    if (search_host.install_learned_positions) search_host.install_learned_positions();

    tree->best_line[0] = last_pv;
    // A search from depth 1 has no earlier value to rely on and gets the full window; otherwise a
    // last_value of 25 gives -15 to 65.
    if (iteration_depth == 1) {
      root_alpha = root_value = -32769;
      root_beta = 32769;
    } else {
      root_alpha = root_value = last_value - 40;
      root_beta = last_value + 40;
    }
    output_started = 0;

    for (; iteration_depth <= kMaxIteration;) {
      InstallPrincipalVariation(tree, side);
      if (trace_level) {
        printf("==================================\n");
        printf("=      search iteration %2d       =\n", iteration_depth);
        printf("==================================\n");
      }
      // Before the first iteration no nodes are counted yet, so the existing interval stays.
      if (tree->nodes_searched) SetTimeCheckInterval();

      const int cpu_before = static_cast<int>(ReadCpuTime());
      const int v = SearchIteration(tree, side);
      cpu_total += static_cast<int>(ReadCpuTime()) - cpu_before;

      // Has to run before the window is moved for the next iteration, because it compares against
      // the bounds just used.
      if (root_alpha < root_value && root_value < root_beta) iteration_value = root_value;

      if (solution_count > 0) {
        int found = 0;
        for (int i = 0; i < solution_count; i++)
          found |= tree->best_line[0].path_moves[1] == solution_moves[i];
        const int correct = solution_avoid ? !found : found;
        // One wrong iteration resets the streak.
        streak = correct ? streak + 1 : 0;
      } else if (solution_avoid) {
        streak++;
      }

      end_time = ReadClock(time_type);
      SortRootMovesByNodes(tree, side);
      const int elapsed = end_time - start_time;
      // Ten ticks or fewer are too short to measure a speed, so a fixed 10000 is used.
      nodes_per_second = elapsed > 10 ? static_cast<int64_t>(tree->nodes_searched * 100 / elapsed) : 10000;

      if (!abort_search && !time_abort && v != -32767 &&
          (output_started || streak >= early_exit || v > kMateBound ||
           tree->best_line[0].path_hash == 2) &&
          search_host.show_line)
        search_host.show_line(tree, 5, side, elapsed, v, &tree->best_line[0]);

      root_alpha = root_value = v - 40;
      root_beta = v + 40;

      // A mate score ends the search only if it lies within the current depth and beats
      // last_mate_score: at depth 10 it must be at least 32757.
      if (iteration_depth > 3 && v > kMateBound && v >= 32767 - iteration_depth &&
          v > last_mate_score)
        break;
      if (search_depth_limit && iteration_depth >= search_depth_limit) break;
      if (abort_search || time_abort) break;
      if (thinking && ReadClock(time_type) - start_time >= time_limit) break;
      if (streak >= early_exit) break;
      // Only the success of the probe matters here; the probed value is not used.
      if (iteration_depth > 3 && pos->TotalPieces <= tablebase_pieces && root_trust &&
          search_tablebase_pieces && !tablebase_root_blocked) {
        int tb_value;
        if (ProbeTablebase(tree, 1, side, &tb_value)) break;
      }
      if (search_nodes_limit && static_cast<int64_t>(tree->nodes_searched) > search_nodes_limit)
        break;
      iteration_depth++;
    }

    // Statistics.
    end_time = ReadClock(time_type);
    const int wall = WallClock() - wall_start;
    // The product is widened to 64 bits before dividing, and a wall time of zero counts as 100
    // percent.
    cpu_percent = wall == 0 ? 100 : static_cast<int>(static_cast<int64_t>(cpu_total) * 100 / wall);
    if (wall > 10) nodes_per_second = static_cast<int64_t>(tree->nodes_searched * 100 / wall);
    if (tree->evaluations == 0) tree->evaluations = 1;
    if (!puzzling && !(time_abort && !abort_search) && search_host.show_statistics)
      search_host.show_statistics(tree, side);
  }
  think_end_time = ReadClock(time_type);
  // The restriction applies to one search only.
  search_move = 0;
  return iteration_value;
}
