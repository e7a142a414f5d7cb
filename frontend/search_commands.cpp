// Commands of the search's tools and limits: "test", "bench", "display",
// "st", "sd"/"depth", "sn", "post"/"nopost".
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"


namespace {

// Console handlers that show or change how the search runs and what it prints. Each takes the
// words already split into args and nargs, checks them, and then writes shared settings such as
// display_options, search_time_limit or search_nodes_limit, or starts a test run. A refused word
// gets a usage line and still returns 1. HandleDisplay alone can return 2, when its tables are
// asked for during a search. Its option words are looked up in one table, so that table's order
// decides what an abbreviation means.
struct DisplayOption {
  const char* name;
  const char* no_name;
  int bit;
  const char* set_text;
  const char* clear_text;
  const char* list_text;
};

// In the order in which the option words are tried.
constexpr DisplayOption kDisplayOptions[] = {
    {"time", "notime", 0x001, "display time for moves played in game.\n",
     "don't display time for moves played in game.\n", "display time for moves\n"},
    {"changes", "nochanges", 0x002, "display PV each time it changes.\n",
     "don't display PV each time it changes.\n", "display variation when it changes.\n"},
    {"variation", "novariation", 0x004, "display PV at end of each iteration.\n",
     "don't display PV at end of each iteration.\n", "display variation at end of iteration.\n"},
    {"stats", "nostats", 0x008, "display statistics at end of each search.\n",
     "don't.display statistics at end of each search.\n", "display basic search stats.\n"},
    {"extstats", "noextstats", 0x010, "display extended statistics at end of each search.\n",
     "don't display extended statistics at end of each search.\n",
     "display extended search stats.\n"},
    {"movenum", "nomovenum", 0x040, "display move numbers in variations.\n",
     "don't display move numbers in variations.\n", "display move numbers in variations.\n"},
    {"moves", "nomoves", 0x020, "display ply-1 moves as they are searched.\n",
     "don't display ply-1 moves as they are searched.\n",
     "display ply-1 moves as they are searched.\n"},
    {"general", "nogeneral", 0x080, "display informational messages.\n",
     "don't display informational messages.\n", "display general messages.\n"},
    {"nodes", "nonodes", 0x100, "display ply-1 node counts after each iteration.\n",
     "don't display ply-1 node counts after each iteration.\n",
     "display ply-1 node counts every iteration.\n"},
    {"ply1", "noply1", 0x200, "display ply-1 moves/evaluations.\n",
     "don't display ply-1 moves/evaluations.\n", "display ply-1 moves and evaluations.\n"},
};

// The word is the beginning of the name.
bool Begins(const char* word, const char* name) {
  // The length of the typed word sets the comparison: "mov" fits "movenum", "timer" does not fit
  // "time", and an empty word fits every name.
  return std::strncmp(word, name, std::strlen(word)) == 0;
}

// The tests are independent, so "k" prints the knight tables and then the king's. A lone "p" or
// "n" never gets here: HandleDisplay takes them as "ply1" and "notime".
void PrintSquareTables(const char* word) {
  if (Begins(word, "pawn")) PrintPieceSquareValues(pawn_pst[1], pawn_pst[0]);
  if (Begins(word, "knight")) PrintPieceSquareValues(knight_pst[1].data(), knight_pst[0].data());
  if (Begins(word, "bishop")) PrintPieceSquareValues(bishop_pst[1].data(), bishop_pst[0].data());
  if (Begins(word, "rook")) PrintPieceSquareValues(rook_pst[1].data(), rook_pst[0].data());
  if (Begins(word, "queen")) PrintPieceSquareValues(queen_pst[1].data(), queen_pst[0].data());
  if (Begins(word, "king")) {
    printf("kings with pawns on both wings\n");
    PrintPieceSquareValues(king_pst_both[1].data(), king_pst_both[0].data());
    printf("kings with pawns on kingside\n");
    PrintPieceSquareValues(king_pst_kingside[1].data(), king_pst_kingside[0].data());
    printf("kings with pawns on queenside\n");
    PrintPieceSquareValues(king_pst_queenside[1].data(), king_pst_queenside[0].data());
  }
}

}  // namespace

int HandleDisplay(SearchTree* tree) {
  if (nargs < 2) {
    PrintBoard(display_position, stdout);
    return 1;
  }
  const char* word = args[1];
  if (!std::strcmp(word, "*")) {
    // Walks the bits upwards because the table is not in bit order: "movenum" (0x040) stands
    // before "moves" (0x020). An option with a higher bit needs this bound raised, or it is never
    // listed.
    for (int bit = 1; bit <= 0x200; bit <<= 1)
      for (const DisplayOption& o : kDisplayOptions)
        if (o.bit == bit && (display_options & bit)) printf("%s", o.list_text);
    fflush(stdout);
    return 1;
  }
  // The first match wins, so "move" switches "movenum", and only the full "moves" reaches the
  // later entry.
  for (const DisplayOption& o : kDisplayOptions) {
    if (Begins(word, o.name)) {
      display_options = (display_options | o.bit) & 0xFFF;
      PrintAndLog(128, "%s", o.set_text);
      return 1;
    }
    if (Begins(word, o.no_name)) {
      // Clears one bit and keeps the rest of the low twelve: 0x3FF with "nomoves" (0x020) becomes
      // 0x3DF.
      display_options &= ~o.bit & 0xFFF;
      PrintAndLog(128, "%s", o.clear_text);
      return 1;
    }
  }
  // The steps below overwrite ply 1 of the tree, which a running search is using. Option words
  // have already returned, so they work during a search.
  if (thinking || pondering) return 2;
  // PrepareEvaluation reads the root's state at ply 1, so it has to be copied there first.
  tree->ply_state[1] = tree->ply_state[0];
  PrepareEvaluation(tree, wtm);
  PrintSquareTables(word);
  fflush(stdout);
  return 1;
}

int HandleTest(SearchTree*) {
  // Splits the line again at tab, space, ';' and '=' only, so other punctuation stays part of the
  // file name.
  nargs = SplitWords(input_line, "\t ;=", args);
  if (nargs < 2) {
    printf("usage:  test <filename> [exitcnt]\n");
    return 1;
  }
  char name[kWordSize];
  std::snprintf(name, sizeof(name), "%s", args[1]);
  // Without a count, early_exit keeps its earlier value.
  if (nargs > 2 && !ReadIntInRange(args[2], 0, INT_MAX, &early_exit)) {
    printf("usage:  test <filename> [exitcnt]\n");
    return 1;
  }
  RunTestSuite(name);
  // The ponder move and the variation left by the test positions do not belong to the game, so
  // both are dropped.
  ponder_move = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  return 1;
}

int HandleBench(SearchTree*) {
  RunBenchmark();
  return 1;
}

int HandleSearchTime(SearchTree*) {
  if (nargs < 2) {
    printf("usage:  st <time>\n");
    return 1;
  }
  // The fraction is decimal seconds: 2.5 is 250 centiseconds, 2.123 is 212.
  const int limit = ParseDecimalSeconds(args[1]);
  // Zero passes; a negative result leaves the old limit in force.
  if (limit < 0) {
    printf("usage:  st <time>\n");
    return 1;
  }
  search_time_limit = limit;
  PrintAndLog(4095, "search time set to %.2f.\n", search_time_limit / 100.0);
  return 1;
}

int HandleSearchDepth(SearchTree*) {
  // 0 is no limit; no iteration goes deeper than the tree's plies.
  if (nargs < 2 || !ReadIntInRange(args[1], 0, kMaxPly, &search_depth_limit)) {
    // Both command names share this handler, and args[0] picks the matching usage line.
    printf(!std::strcmp(args[0], "depth") ? "usage:  depth <n>\n" : "usage:  sd <depth>\n");
    return 1;
  }
  PrintAndLog(4095, "search depth set to %d.\n", search_depth_limit);
  return 1;
}

int HandleSearchNodes(SearchTree*) {
  if (nargs < 2) {
    printf("usage:  sn <nodes>\n");
    return 1;
  }
  // A count below zero would stop every search before its first move, and
  // the game would end as if the side to move had none.
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const int64_t limit = std::strtoll(args[1], &end, 10);
  // Refuses a word without digits, trailing text as in "500k", overflow and negative counts.
  if (end == args[1] || *end || errno == ERANGE || limit < 0) {
    printf("usage:  sn <nodes>\n");
    return 1;
  }
  search_nodes_limit = limit;
  PrintAndLog(4095, "search nodes set to %" PRId64 ".\n", search_nodes_limit);
  // An accepted node limit also turns pondering off, which the time and depth limits do not.
  ponder_on = 0;
  return 1;
}

int HandlePost(SearchTree*) {
  // Anything but the exact word "post" turns the mode off.
  post_mode = std::strcmp(args[0], "post") == 0;
  return 1;
}
