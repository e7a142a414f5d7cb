// The iteration driver: one search of the game position in root_tree,
// deepened one ply per iteration inside an aspiration window around the last
// value, with re-searches on a fail high or low, until a stop rule fires.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>

#include "book/book.h"
#include "core/core.h"
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "tablebase/tablebase.h"

int drawscore = 0;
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
int early_exit = 99;
int search_depth_limit = 0;
int64_t search_nodes_limit = 0;
int predicted = 0;

namespace {

constexpr int kMaxIteration = 60;

inline int WallClock() { return static_cast<int>(ReadClock()); }

// A root tablebase hit is not taken as final when an en-passant capture, or a
// pawn that may yet be taken in passing, could change it.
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

// Learned positions go into the table before the search.
void InstallLearnedPositions() {
  if (!position_file || fseek(position_file, 0, SEEK_SET) != 0) return;
  unsigned char head[8];
  if (fread(head, 1, 8, position_file) != 8) return;
  int32_t count = static_cast<int32_t>(static_cast<uint32_t>(head[0]) | head[1] << 8 |
                                       head[2] << 16 | static_cast<uint32_t>(head[3]) << 24);
  if (count > 65536) count = 65536;
  for (int32_t i = 0; i < count; i++) {
    unsigned char entry[16];
    if (fread(entry, 1, 16, position_file) != 16) break;
    uint64_t words = 0, key = 0;
    for (int j = 7; j >= 0; j--) {
      words = words << 8 | entry[j];
      key = key << 8 | entry[8 + j];
    }
    HashStoreLearned(words, key);
  }
}

// The line of the previous iteration goes into the table move by move, so
// that it is searched first again.
void InstallPrincipalVariation(SearchTree* tree, int side) {
  const int length = tree->best_line[0].pathl;
  int to_move = side;
  int made = 0;
  for (int ply = 1; ply <= length; ply++) {
    tree->best_line[ply] = tree->best_line[ply - 1];
    const Move m = tree->best_line[ply].path_moves[ply];
    if (!IsLegalMove(tree, ply, to_move, m)) {
      PrintAndLog(0xfff, "ERROR, not installing bogus move at ply=%d\n", ply);
      PrintAndLog(0xfff, "not installing from=%d  to=%d  piece=%d\n", From(m), To(m), Piece(m));
      break;
    }
    HashStorePV(tree, to_move, m);
    MakeMove(tree, ply, m, to_move);
    made = ply;
    to_move = !to_move;
  }
  for (int ply = made; ply >= 1; ply--) {
    to_move = !to_move;
    UnmakeMove(tree, ply, tree->best_line[ply].path_moves[ply], to_move);
  }
}

void SetTimeCheckInterval() {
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

// " 12." and " ..." before a root move when move numbers are shown.
void PrintMoveNumberPrefix(int side) {
  if (!(display_options & 0x40)) return;
  PrintAndLog(2, "%d. ", move_number);
  if (!side) PrintAndLog(2, "... ");
}

void PrintNodeTable(SearchTree* tree, int side) {
  PrintAndLog(0xfff, "       move       nodes      hi/low\n");
  uint64_t total = 0;
  for (int i = 0; i < root_move_count; i++) {
    const RootMove* r = &root_moves[i];
    PrintAndLog(0xfff, " %10s  %10" PRIu64 "       %d   %d\n", FormatMoveSAN(r->move, tree, 1, side),
                r->move_nodes, (r->status & 2) ? 1 : 0, (r->status & 1) ? 1 : 0);
    total += r->move_nodes;
  }
  PrintAndLog(0x100, "      total  %10" PRIu64 "\n", total);
}

// Root moves 1 to the last by falling node count (the best stays first);
// the busiest are marked for the next iteration.
void SortRootMovesByNodes(SearchTree* tree, int side) {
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
  if (display_options & 0x100) PrintNodeTable(tree, side);
  for (int i = 0; i < root_move_count; i++) root_moves[i].status = 0;
  const uint64_t top = root_moves[0].move_nodes;
  if (root_move_count > 0 && top > 1000)
    for (int i = 0; i < root_move_count && i < 4; i++)
      if (2 * root_moves[i].move_nodes > top) root_moves[i].status |= 0x40;
  for (int i = 0; i < root_move_count; i++) root_moves[i].move_nodes = 0;
}

uint64_t CountCurrentEntries() {
  uint64_t used = 0;
  if (!hash_table_depth || !hash_table_always) return 0;
  const uint32_t age = static_cast<uint32_t>(hash_age) & 7;
  for (uint32_t i = 0; i < hash_table_size; i++) used += (hash_table_depth[i].word[1] >> 29) == age;
  for (uint32_t i = 0; i < 2 * hash_table_size; i++)
    used += (hash_table_always[i].word[1] >> 29) == age;
  return used;
}

void PrintStatistics(SearchTree* tree, int side) {
  tree->fail_high++;
  tree->fail_high_first++;
  const Position* pos = &tree->pos;
  const int material = (side ? pos->material_evaluation : -pos->material_evaluation) / 100;
  PrintAndLog(8, "              time=%s  cpu=%d%%  mat=%d", FormatTimeShort(end_time - start_time),
              cpu_percent, material);
  PrintAndLog(8, "  n=%" PRIu64, tree->nodes_searched);
  PrintAndLog(8, "  fh=%" PRIu64 "%%", tree->fail_high_first * 100 / tree->fail_high);
  PrintAndLog(8, "  nps=%" PRId64 "\n", nodes_per_second);
  PrintAndLog(0x10, "              ext-> checks=%" PRIu64 " recaps=%" PRIu64 " pawns=%" PRIu64
                    " 1rep=%" PRIu64 " thrt:%" PRIu64 "\n",
              tree->check_extensions_done, tree->recapture_extensions_done,
              tree->passed_pawn_extensions_done, tree->one_reply_extensions_done,
              tree->mate_extensions_done);
  PrintAndLog(0x10, "              predicted=%d  nodes=%" PRIu64 "  evals=%" PRIu64 "\n", predicted,
              tree->nodes_searched, tree->evaluations);
  PrintAndLog(0x10, "              endgame tablebase-> probes done=%" PRIu64 "  successful=%" PRIu64 "\n",
              tree->egtb_probes, tree->egtb_probes_successful);
  // The table scan costs time with large tables: only when the line shows.
  const int shown = (display_options & 0x10) ||
                    (log_file && (time_limit > 99 || time_remaining > 6000));
  if (shown) {
    const uint64_t used = CountCurrentEntries();
    PrintAndLog(0x10, "              hashing-> trans/ref=%" PRIu64 "%%  pawn=%" PRIu64
                      "%%  used=%" PRIu64 "%%\n",
                tree->transposition_hits * 100 / (tree->transposition_probes + 1),
                tree->pawn_hits * 100 / (tree->pawn_probes + 1),
                used * 100 / (3 * static_cast<uint64_t>(hash_table_size) + 1));
  }
}

}  // namespace

// A restricted search ("search", the annotator) keeps the moves it may
// search in front of the others: the fail-low rules look at the first entry,
// which must be a move that was searched.
static void PutRestrictedMovesFirst() {
  if (!search_move) return;
  std::stable_partition(root_moves, root_moves + root_move_count, [](const RootMove& r) {
    return search_move > 0 ? r.move == static_cast<Move>(search_move)
                           : r.move != static_cast<Move>(-search_move);
  });
}

int Iterate(int side, int search_type, int root_list_ready) {
  SearchTree* tree = root_tree;
  Position* pos = &tree->pos;

  lazy_eval_margin = lazy_eval_margin / 2 > 100 ? lazy_eval_margin / 2 : 100;
  draw_score[side] = drawscore;
  draw_score[1 - side] = -drawscore;
  abort_search = 0;
  time_abort = 0;
  book_move = 0;
  think_start_time = start_time = ReadClock(time_type);
  int cpu_total = 0;
  int wall_start = WallClock();
  root_wtm = side;
  PrepareEvaluation(tree, side);
  tree->nodes_searched = tree->fail_high = tree->fail_high_first = 0;
  const int root_trust = RootTablebaseTrust(tree);
  int streak = 0;

  if (!booking && ChooseBookMove(tree, side, root_list_ready)) {
    tree->best_line[0] = tree->best_line[1];
    iteration_value = 0;
    root_value = 0;
    book_move = 1;
    if (analyze_mode) SendKibitz(0, 4, 0, 0, 0, 0, 0, kibitz_text);
  } else if (!time_abort) {
    if (!root_list_ready) BuildRootMoveList(side);
    PutRestrictedMovesFirst();
    search_tablebase_pieces = tablebase_pieces;
    if (root_drawn && swindle_mode && !puzzling) {
      search_tablebase_pieces = 0;
      if (tablebase_pieces) PrintAndLog(0x80, "Drawn at root, trying for swindle.\n");
    }
    hash_age = static_cast<int8_t>((hash_age + 1) & 7);
    if (hash_age == 0) hash_age = 1;
    next_progress_time = 1500;
    think_start_time = start_time = ReadClock(time_type);
    cpu_percent = 0;
    wall_start = WallClock();
    root_wtm = side;
    next_time_check = nodes_between_time_checks;
    tree->evaluations = tree->transposition_probes = tree->transposition_hits = 0;
    tree->pawn_probes = tree->pawn_hits = 0;
    tree->egtb_probes = tree->egtb_probes_successful = 0;
    tree->check_extensions_done = tree->recapture_extensions_done = 0;
    tree->passed_pawn_extensions_done = tree->one_reply_extensions_done = 0;
    tree->mate_extensions_done = 0;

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
    iteration_depth = last_pv.path_depth > 1 ? last_pv.path_depth + 1 : 1;
    PrintAndLog(6, "         nss  depth   time  score   variation (%d)\n", iteration_depth);
    abort_search = 0;
    time_abort = 0;
    think_start_time = start_time = ReadClock(time_type);
    wall_start = WallClock();

    if ((learning & 2) && position_file && time_limit >= 100 && moves_out_of_book < 10)
      InstallLearnedPositions();

    tree->best_line[0] = last_pv;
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
      if (tree->nodes_searched) SetTimeCheckInterval();

      int v;
      for (;;) {
        const int cpu_before = static_cast<int>(ReadCpuTime());
        v = SearchRoot(tree, root_alpha, root_beta, side, iteration_depth * 60 + 45);
        cpu_total += static_cast<int>(ReadCpuTime()) - cpu_before;
        output_started = tree->nodes_searched > static_cast<uint64_t>(noise_level);
        if (abort_search || time_abort) break;
        if (v >= root_beta) {
          RootMove* r = &root_moves[0];
          r->status = static_cast<uint8_t>((r->status & ~0x80) | 2);
          root_alpha = root_value = (r->status & 1) ? -32769 : root_beta - 1;
          root_beta = 32769;
          r->move_nodes = 0;
          if (output_started) {
            const char* san = FormatMoveSAN(tree->best_line[1].path_moves[1], tree, 1, side);
            PrintAndLog(2, "               %2i   %s     ++   ", iteration_depth,
                        FormatTime(end_time - start_time));
            PrintMoveNumberPrefix(side);
            PrintAndLog(2, "%s!!\n", san);
            int n = 0;
            if (display_options & 0x40) {
              n += snprintf(kibitz_text + n, kKibitzTextSize - n, " %d.", move_number);
              if (!side) n += snprintf(kibitz_text + n, kKibitzTextSize - n, " ...");
            }
            snprintf(kibitz_text + n, kKibitzTextSize - n, " %s!!", san);
            SendKibitz(end_time - start_time, 6, iteration_depth, best_line_value,
                       tree->nodes_searched, -1,
                       static_cast<int>(tree->egtb_probes_successful), kibitz_text);
          }
          continue;
        }
        if (v <= root_alpha && !(root_moves[0].status & 2)) {
          RootMove* r = &root_moves[0];
          r->status = static_cast<uint8_t>((r->status & ~0x80) | 1);
          r->move_nodes = 0;
          root_alpha = root_value = -32769;
          easy_move = 0;
          if (output_started) {
            // The time of the fail low itself: end_time is older.
            PrintAndLog(4, "               %2i   %s     --   ", iteration_depth,
                        FormatTime(ReadClock(time_type) - start_time));
            if (display_options & 0x40) {
              PrintAndLog(4, "%d. ", move_number);
              if (!side) PrintAndLog(4, "... ");
            }
            PrintAndLog(4, "%s\n", FormatMoveSAN(r->move, tree, 1, side));
          }
          continue;
        }
        break;
      }

      if (root_alpha < root_value && root_value < root_beta) iteration_value = root_value;

      if (solution_count > 0) {
        int found = 0;
        for (int i = 0; i < solution_count; i++)
          found |= tree->best_line[0].path_moves[1] == solution_moves[i];
        const int correct = solution_avoid ? !found : found;
        streak = correct ? streak + 1 : 0;
      } else if (solution_avoid) {
        streak++;
      }

      end_time = ReadClock(time_type);
      SortRootMovesByNodes(tree, side);
      const int elapsed = end_time - start_time;
      nodes_per_second = elapsed > 10 ? static_cast<int64_t>(tree->nodes_searched * 100 / elapsed) : 10000;

      if (!abort_search && !time_abort && v != -32767 &&
          (output_started || streak >= early_exit || v > kMateBound ||
           tree->best_line[0].path_hash == 2))
        PrintVariationLine(tree, 5, side, elapsed, v, &tree->best_line[0]);

      root_alpha = root_value = v - 40;
      root_beta = v + 40;

      if (iteration_depth > 3 && v > kMateBound && v >= 32767 - iteration_depth &&
          v > last_mate_score)
        break;
      if (search_depth_limit && iteration_depth >= search_depth_limit) break;
      if (abort_search || time_abort) break;
      if (thinking && ReadClock(time_type) - start_time >= time_limit) break;
      if (streak >= early_exit) break;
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
    cpu_percent = wall == 0 ? 100 : static_cast<int>(static_cast<int64_t>(cpu_total) * 100 / wall);
    if (wall > 10) nodes_per_second = static_cast<int64_t>(tree->nodes_searched * 100 / wall);
    if (tree->evaluations == 0) tree->evaluations = 1;
    if (!puzzling && !(time_abort && !abort_search)) PrintStatistics(tree, side);
  }
  think_end_time = ReadClock(time_type);
  search_move = 0;
  return iteration_value;
}
