// The console's search host: the search's lines, progress and statistics as
// console text, the book at the root, learned positions, and the lines typed
// while a search runs.
#include <cinttypes>

#include "book/book.h"
#include "frontend/frontend.h"

namespace {

// "12. " or "12. ... " before a root move when move numbers are shown, else
// empty.
const char* MoveNumberText(int side) {
  static char text[32];
  text[0] = 0;
  if (display_options & 0x40) snprintf(text, sizeof(text), side ? "%d. " : "%d. ... ", move_number);
  return text;
}

// The progress line that the next output overwrites.
void PrintProgressLine(const SearchTree* tree, int side, int elapsed) {
  printf(pondering ? "               %2i   %s%7s?  " : "               %2i   %s%7s*  ",
         iteration_depth, FormatTime(elapsed), tree->progress_count_text);
  printf("%s%s      \r", MoveNumberText(side), tree->progress_move_text);
  fflush(stdout);
}

void ShowRootMove(SearchTree* tree, int side, int index) {
  if (!(display_options & 0x20)) return;
  snprintf(tree->progress_count_text, sizeof(tree->progress_count_text), "%d/%d", index + 1,
           root_move_count);
  end_time = ReadClock(time_type);
  snprintf(tree->progress_move_text, sizeof(tree->progress_move_text), "%s",
           FormatMoveSAN(root_moves[index].move, tree, 1, side));
  PrintProgressLine(tree, side, end_time - start_time);
}

void ShowProgress(SearchTree* tree, int side, int elapsed) {
  if (display_options & 0x20) PrintProgressLine(tree, side, elapsed);
}

int MaterialFor(const Position* pos, int side) {
  return side ? pos->material_evaluation : -pos->material_evaluation;
}

// The ply-1 display: each move with its sort score, its evaluation and the
// part of that evaluation that is not material, relative to the root's.
void ShowRootList(SearchTree* tree, const Move* list, const int* score, int n, int side) {
  if (!(display_options & 0x200)) return;
  const Position* pos = &tree->pos;
  const int root_positional = Evaluate(tree, 1, side, -99999, 99999) - MaterialFor(pos, side);
  PrintAndLog(0x200, "%d moves at root\n", n);
  PrintAndLog(0x200, "        move   score      eval     (+/-)\n");
  for (int i = 0; i < n; i++) {
    PrintAndLog(0x200, "%12s", FormatMoveSAN(list[i], tree, 1, side));
    MakeMove(tree, 1, list[i], side);
    const int e = -Evaluate(tree, 2, !side, -99999, 99999);
    PrintAndLog(0x200, "%8d  %8d  %8d\n", score[i], e, e - MaterialFor(pos, side) - root_positional);
    UnmakeMove(tree, 1, list[i], side);
  }
}

void ShowFailHigh(SearchTree* tree, int side, Move move) {
  const char* san = FormatMoveSAN(move, tree, 1, side);
  const char* number = MoveNumberText(side);
  PrintAndLog(2, "               %2i   %s     ++   ", iteration_depth,
              FormatTime(end_time - start_time));
  PrintAndLog(2, "%s%s!!\n", number, san);
  snprintf(kibitz_text, kKibitzTextSize, " %s%s!!", number, san);
  SendKibitz(end_time - start_time, 6, iteration_depth, best_line_value, tree->nodes_searched, -1,
             static_cast<int>(tree->egtb_probes_successful), kibitz_text);
}

// The time is that of the fail low itself: end_time is older.
void ShowFailLow(SearchTree* tree, int side, Move move, int time) {
  PrintAndLog(4, "               %2i   %s     --   ", iteration_depth, FormatTime(time));
  PrintAndLog(4, "%s%s\n", MoveNumberText(side), FormatMoveSAN(move, tree, 1, side));
}

void ShowRootNodes(SearchTree* tree, int side) {
  if (!(display_options & 0x100)) return;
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

uint64_t CountCurrentEntries() {
  uint64_t used = 0;
  if (!hash_table_depth || !hash_table_always) return 0;
  const uint32_t age = static_cast<uint32_t>(hash_age) & 7;
  for (uint32_t i = 0; i < hash_table_size; i++) used += (hash_table_depth[i].word[1] >> 29) == age;
  for (uint32_t i = 0; i < 2 * hash_table_size; i++)
    used += (hash_table_always[i].word[1] >> 29) == age;
  return used;
}

void ShowStatistics(SearchTree* tree, int side) {
  tree->fail_high++;
  tree->fail_high_first++;
  const int material = MaterialFor(&tree->pos, side) / 100;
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

int ChooseConsoleBookMove(SearchTree* tree, int side, int root_list_ready) {
  if (!ChooseBookMove(tree, side, root_list_ready)) return 0;
  if (analyze_mode) SendKibitz(0, 4, 0, 0, 0, 0, 0, kibitz_text);
  return 1;
}

// Learned positions go into the table before the search: only for a real
// search (a second or more) early in the game.
void InstallConsoleLearnedPositions() {
  if (!(learning & 2) || time_limit < 100 || moves_out_of_book >= 10) return;
  InstallLearnedPositions();
}

void PollConsoleInput(SearchTree*, int ply) {
  if (PollInput()) {
    HandleSearchInput(ply);
    return;
  }
  // A script's pipe or file is read only between searches, and an analysis
  // has no limit of its own: the end of that input stops it.
  if (analyze_mode && StandardInputHasEnded()) abort_search = 1;
}

}  // namespace

void InstallConsoleSearchHost() {
  search_host.print = WriteConsoleOutput;
  search_host.read_initial_position = ReadInitialPosition;
  search_host.choose_book_move = ChooseConsoleBookMove;
  search_host.install_learned_positions = InstallConsoleLearnedPositions;
  search_host.poll_input = PollConsoleInput;
  search_host.show_root_list = ShowRootList;
  search_host.show_root_move = ShowRootMove;
  search_host.show_progress = ShowProgress;
  search_host.show_line = PrintVariationLine;
  search_host.show_fail_high = ShowFailHigh;
  search_host.show_fail_low = ShowFailLow;
  search_host.show_root_nodes = ShowRootNodes;
  search_host.show_statistics = ShowStatistics;
}
