// Multi-variation analysis: every iteration scores every root move, the best
// N with a full window and the rest against the weakest kept line; the lines
// go to the host ranked, as the variation arrays of the line record.
#include <cstring>

#include "platform/platform.h"
#include "plugin/plugin.h"
#include "tablebase/tablebase.h"

namespace {

// One kept line (memory only).
struct VariationEntry {
  int32_t move_count;
  uint8_t moves[host::kLineMaxMoves][4];
  int32_t depth;
  int32_t score;
  int32_t seconds;
  // Score already converted by ToHostScore, so a line can be sent again without converting.
  int16_t host_value;
  int16_t host_kind;
};

// Entries 0 to variation_count - 1 are in use, in the rank order kept by ReportVariations, at most
// one per first move.
VariationEntry variation_list[host::kMaxVariations + 1];
int variation_count = 0;
// Parallel to root_moves: entry j scores root_moves[j], so OrderRootMoves swaps both together.
int line_scores[kMaxMovesPerPly];
// Weakest and best score among the lines last sent. The starting values cannot meet either score
// limit that ends HostIterateLines, so the search goes on until real lines set them.
int lines_min_score = -32769, lines_max_score = 32769;

bool SameFirstMove(const VariationEntry& e, const uint8_t* first) {
  return e.move_count > 0 && e.moves[0][0] == first[0] && e.moves[0][1] == first[1] &&
         e.moves[0][3] == first[3];
}

// Slots count from 0. Each has 128 bytes of moves, room for 32 of 4 bytes, so slot 2 starts 256
// bytes into the move area; the other arrays step by 2 or 4 bytes.
void FillShownLine(int slot, const VariationEntry& e) {
  host::Put16(line_record, host::kLineVariationMoveCounts + 2 * slot, e.move_count);
  std::memcpy(line_record + host::kLineVariationMoves + 128 * slot, e.moves,
              4 * static_cast<size_t>(e.move_count));
  host::Put16(line_record, host::kLineVariationValues + 2 * slot, e.host_value);
  host::Put16(line_record, host::kLineVariationKinds + 2 * slot, e.host_kind);
  host::Put32(line_record, host::kLineVariationSeconds + 4 * slot, static_cast<uint32_t>(e.seconds));
}

// Enters one line into the ranked list and sends the lines shown.
void ReportVariations(const Move* moves, int count, int score, int depth) {
  if (host_stop.load(std::memory_order_relaxed) || !line_record) return;
  VariationEntry entry{};
  entry.move_count = count < host::kLineMaxMoves ? count : host::kLineMaxMoves;
  if (entry.move_count < 0) entry.move_count = 0;
  for (int i = 0; i < entry.move_count; i++) ToHostMove(moves[i], entry.moves[i]);
  int value, kind;
  ToHostScore(score, &value, &kind);
  entry.host_value = static_cast<int16_t>(value);
  entry.host_kind = static_cast<int16_t>(kind);
  entry.depth = depth;
  entry.score = score;
  const int wanted = variations_wanted;

  int changed = 0;
  // An older line with the same first move is replaced, not kept twice. Removing one that was
  // shown counts as a change even if its successor ranks too low to be shown.
  for (int i = 0; i < variation_count; i++) {
    if (!SameFirstMove(variation_list[i], entry.moves[0])) continue;
    changed |= i < wanted;
    for (int j = i; j + 1 < variation_count; j++) variation_list[j] = variation_list[j + 1];
    variation_count--;
    break;
  }
  if (variation_count > host::kMaxVariations) variation_count = host::kMaxVariations;
  int at = 0;
  // The new line goes before the first entry that is shallower or scores less; equal ones stay
  // ahead. With (depth, score) entries (5,40), (5,20), (4,90), a new (5,30) lands at 1 and a new
  // (5,20) at 2.
  while (at < variation_count &&
         !(variation_list[at].depth < depth || variation_list[at].score < score))
    at++;
  changed |= at < variation_count;

  // A full list drops its last line to make room. A line ranked past the wanted ones is not stored
  // at all.
  if (at < wanted) {
    if (variation_count == host::kMaxVariations) variation_count--;
    for (int j = variation_count; j > at; j--) variation_list[j] = variation_list[j - 1];
    entry.seconds = static_cast<int32_t>(SecondsSinceStart());
    variation_list[at] = entry;
    variation_count++;
  } else if (!changed) {
    return;
  }

  // The shown lines: those of this depth or deeper first, then older ones.
  int shown = variation_count < wanted ? variation_count : wanted;
  int filled = 0;
  // Start inverted so that the first line copied sets both.
  lines_min_score = 32769;
  lines_max_score = -32769;
  // With three wanted at depth 6 and list depths 6, 6, 5, 5, the second pass fills the third slot
  // with the first depth 5 line, whose score then counts towards lines_min_score as well.
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < variation_count && filled < shown; i++) {
      const VariationEntry& e = variation_list[i];
      if ((e.depth >= depth) != (pass == 0)) continue;
      FillShownLine(filled++, e);
      if (e.score < lines_min_score) lines_min_score = e.score;
      if (e.score > lines_max_score) lines_max_score = e.score;
    }
  }
  shown = filled;
  if (shown == 0) return;
  host::Put16(line_record, host::kLineVariationCount, shown);
  const VariationEntry& first = variation_list[0];
  host::Put16(line_record, host::kLineMoveCount, first.move_count);
  std::memcpy(line_record + host::kLineMoves, first.moves, 4 * static_cast<size_t>(first.move_count));
  host::Put16(line_record, host::kLineScoreValue, first.host_value);
  host::Put16(line_record, host::kLineScoreKind, first.host_kind);
  host::Put32(line_record, host::kLineSeconds, static_cast<uint32_t>(first.seconds));
  host::Put16(line_record, host::kLineZero58, 0);
  host::Put32(line_record, host::kLineFlags, 0x30013);
  SendHostMessage(host::kLine, line_record);
}

// Completes the line of the root move just searched (still made) from the
// table, with legal moves only, and reports it.
void RecordVariation(SearchTree* tree, int value, int beta, int depth, int side) {
  end_time = ReadClock(time_type);
  if (host_stop.load(std::memory_order_relaxed) || time_abort) return;
  PrincipalVariation* line = &tree->best_line[1];
  if (value < beta) {
    const Move root_move = tree->current_move[1];
    // The line is checked from the root position, so the root move has to come off the board
    // first.
    UnmakeMove(tree, 1, root_move, side);
    line->path_moves[1] = root_move;
    if (line->pathl < 1) line->pathl = 1;
    int to_move = side;
    int made = 0;
    for (int ply = 1; ply <= line->pathl; ply++) {
      // A line is made only as far as it is legal here.
      if (!IsLegalMove(tree, ply, to_move, line->path_moves[ply])) {
        line->pathl = static_cast<uint8_t>(ply - 1);
        // Clearing this keeps a shortened line from being extended from the table.
        line->path_hash = 0;
        break;
      }
      MakeMove(tree, ply, line->path_moves[ply], to_move);
      made = ply;
      to_move = !to_move;
    }
    if (made == 0) {
      // Not even the root move: leave it made as it was.
      MakeMove(tree, 1, root_move, side);
      made = 1;
      to_move = !side;
      line->pathl = 1;
    }
    if (line->path_hash == 1) {
      made = ExtendLineFromTable(tree, line, made, to_move);
      // The side to move follows from parity: 3 plies made leave the opponent of side to move.
      to_move = made & 1 ? !side : side;
    }
    // Takes the line back down to ply 2, flipping to_move first because the mover is the side not
    // to move. The root move stays made; HostIterateLines unmakes it.
    for (int ply = made; ply >= 2; ply--) {
      to_move = !to_move;
      UnmakeMove(tree, ply, line->path_moves[ply], to_move);
    }
  } else if (tree->current_move[1] != line->path_moves[1]) {
    line->path_moves[1] = tree->current_move[1];
    line->pathl = 1;
    line->path_hash = 0;
    line->path_depth = static_cast<uint8_t>(depth);
  }
  ReportNodes(tree->nodes_searched);
  ReportVariations(line->path_moves + 1, line->pathl, value, depth);
}

// Negated, swapped window for the opponent at ply 2. Less than 60 depth units, the step between
// iterations, goes straight to the quiescence search.
int SearchBelowRoot(SearchTree* tree, int alpha, int beta, int side, int depth) {
  return depth >= 60 ? -Search(tree, -beta, -alpha, !side, depth, 2, 1)
                     : -QuiescenceSearch(tree, -beta, -alpha, !side, 2);
}

// Copies the line to best_line[0] now, since the next root move's search reuses best_line[1].
void TakeAsBest(SearchTree* tree, int v, int depth, Move m, int side) {
  root_value = v;
  tree->best_line[0] = tree->best_line[1];
  UpdateHistoryKillers(tree, 1, depth, m, side);
}

// Root moves ordered by their line scores for the next iteration.
void OrderRootMoves(int wanted) {
  // Each pass brings the best remaining score up to place j, so only the first wanted places are
  // sure to be sorted. With scores 10, 30, 20 and one wanted, the result is 30, 10, 20.
  const int passes = root_move_count - 1 < wanted ? root_move_count - 1 : wanted;
  for (int j = 0; j < passes; j++) {
    int exchanged = 0;
    for (int i = root_move_count - 1; i > j; i--) {
      if (line_scores[i] > line_scores[i - 1]) {
        const int s = line_scores[i];
        line_scores[i] = line_scores[i - 1];
        line_scores[i - 1] = s;
        const RootMove r = root_moves[i];
        root_moves[i] = root_moves[i - 1];
        root_moves[i - 1] = r;
        exchanged = 1;
      }
    }
    if (!exchanged) break;
  }
}

}  // namespace

void ResetVariationState() {
  variation_count = 0;
  lines_min_score = -32769;
  lines_max_score = 32769;
}

int HostIterateLines(int side) {
  SearchTree* tree = root_tree;
  const int64_t saved_estimate = nps_estimate;
  // The estimate stands in for the measured speed until more than 100 CPU clock units have passed;
  // with none yet, four processors give 600000.
  if (saved_estimate == 0) nps_estimate = 150000LL * processor_count;
  StartHostIterations(tree, side);
  const int cpu_start = static_cast<int>(ReadCpuTime());
  search_tablebase_pieces = RootTablebaseTrust(tree) ? tablebase_pieces : 0;
  BuildRootMoveList(side);
  if (root_move_count == 0) {
    iteration_value = ReportEmptyRoot(tree, side);
    return iteration_value;
  }
  const int wanted = variations_wanted;
  root_alpha = root_value = iteration_value = -32769;
  root_beta = 32769;
  for (int& s : line_scores) s = -32769;
  for (int i = 0; i < root_move_count; i++) root_moves[i].move_nodes = 0;
  // From here on every exit leaves the loop by break or its condition, so StopHelperThreads is
  // reached.
  StartHelperThreads();

  auto update_speed = [&] {
    const int cpu = static_cast<int>(ReadCpuTime()) - cpu_start;
    nodes_per_second = cpu > 100 ? static_cast<int64_t>(tree->nodes_searched * 100 / cpu) : nps_estimate;
  };

  int stop = 0;
  // A single root move gets four iterations unless the search is infinite. The depth is raised in
  // the body, after the tests that may end the search.
  for (iteration_depth = 1;
       !stop && (infinite_search.load() || root_move_count != 1 || iteration_depth <= 4);) {
    // Saved before root_value is reset, so that an iteration stopped before any score still has a
    // result.
    iteration_value = root_value;
    ReportDepth(iteration_depth);
    tree->in_check[1] =
        static_cast<uint8_t>(IsSquareAttacked(tree, KingSquare(tree, side), !side));
    tree->next_status[1].phase = 11;
    root_value = -32769;
    const int nominal = iteration_depth * 60 + 45;
    for (int j = 0; j < root_move_count && !stop; j++) {
      const Move m = root_moves[j].move;
      tree->current_move[1] = m;
      tree->root_move_index = j;
      ReportRootMove(m, j + 1, root_move_count);
      const int d = MakeRootMove(tree, m, side, nominal);
      const uint64_t nodes_before = tree->nodes_searched;
      int v;
      if (j < wanted) {
        v = SearchBelowRoot(tree, -32769, 32769, side, d);
        line_scores[j] = v;
        if (!time_abort) {
          RecordVariation(tree, v, 32769, iteration_depth, side);
          if (v > root_value) TakeAsBest(tree, v, nominal, m, side);
        }
      } else {
        // Read anew for each move, because a line reported in this iteration can change the bar.
        // The one-point window only asks whether the move beats the weakest shown line; with w =
        // 25, a result of 26 or more earns the full-window search below.
        const int w = lines_min_score;
        root_alpha = w;
        root_beta = w + 1;
        v = SearchBelowRoot(tree, w, w + 1, side, d);
        line_scores[j] = v;
        if (v >= w + 1 && !time_abort) {
          ReportNodes(tree->nodes_searched);
          if (v >= root_value) TakeAsBest(tree, v, nominal, m, side);
          root_value = w;
          v = SearchBelowRoot(tree, -32769, 32769, side, d);
          line_scores[j] = v;
          if (!time_abort) {
            if (v >= root_value) TakeAsBest(tree, v, nominal, m, side);
            RecordVariation(tree, v, 32769, iteration_depth, side);
          }
        }
      }
      // A stop (the host's or the clock's) takes the move back and ends the
      // search: nothing more is reported.
      if (host_stop.load() || time_abort) {
        UnmakeMove(tree, 1, m, side);
        stop = 1;
        break;
      }
      root_moves[j].move_nodes = tree->nodes_searched - nodes_before;
      UnmakeMove(tree, 1, m, side);
      ReportNodes(tree->nodes_searched);
    }
    if (stop) break;
    time_abort += TimeCheck(1);
    if (time_abort) break;
    update_speed();
    if (iteration_depth >= 2 && (lines_min_score > 32668 || lines_max_score < -32668)) break;
    if (search_depth_limit && iteration_depth >= search_depth_limit) break;
    if (timed_search.load() && ReadClock(time_type) - start_time >= time_limit) break;
    // Brings the best moves into the first wanted places, which get the full window in the next
    // iteration.
    OrderRootMoves(wanted);
    if (++iteration_depth > 60) break;
  }
  StopHelperThreads();
  update_speed();
  UpdateSpeedEstimate(tree);
  // A stop before any move of the last iteration was scored keeps the
  // previous iteration's value.
  if (root_value > -32769) iteration_value = root_value;
  return iteration_value;
}
