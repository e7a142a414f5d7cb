// Test suites and the benchmark: "test" searches each position of a file and
// counts the solutions found; "bench" searches six fixed positions to fixed
// depths and reports the speed.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"

namespace {

// Runs unattended searches and adds up their nodes and times. RunTestSuite reads a file line by
// line: ordinary lines go to ExecuteCommand and set up the position, and a "solution" line then
// stores the expected moves, searches and scores the result. RunBenchmark loads its own positions
// through ParseFEN instead. Both set test_mode, close the books and search through SearchForTool
// on the shared root_tree, so the game in progress there is not preserved. The books are not
// reopened afterwards.
constexpr const char* kRule = "======================================================================\n";

// Tests and the benchmark run without the opening book; the books stay closed.
void CloseBooks() {
  // A later run in the same session finds book_file null and closes nothing again.
  if (!book_file) return;
  fclose(book_file);
  if (selection_book_file) fclose(selection_book_file);
  // The selection book is the books.bin handle: it must not be closed twice.
  if (books_file == selection_book_file) books_file = nullptr;
  book_file = nullptr;
  selection_book_file = nullptr;
}

}  // namespace

// The buffer must hold kTestLineSize bytes. Returns 0 only when nothing more can be read; a blank
// line gives 1 and an empty string.
int ReadTestLine(FILE* file, char* line) {
  if (!fgets(line, kTestLineSize, file)) return 0;
  const size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') {
    line[n - 1] = 0;
  } else {
    // No newline means either a cut line or a last line without one. Reading on to the line's end
    // keeps the remainder from being taken for the next line, and dropped is set only if
    // characters were really lost.
    int c;
    int dropped = 0;
    while ((c = fgetc(file)) != EOF && c != '\n') dropped = 1;
    if (dropped)
      PrintAndLog(4095, "ERROR!  line longer than %d characters, the rest dropped.\n",
                  kTestLineSize - 1);
  }
  // Files with CR LF line ends would otherwise leave a carriage return stuck to the last word.
  for (char* c = line; *c; c++)
    if (*c == '\r') *c = ' ';
  return 1;
}

void PrintTitle(char** words, int count) {
  PrintAndLog(4095, "%s", kRule);
  PrintAndLog(4095, "! ");
  // Counts columns, starting with the "! " already printed. Words of 3, 2 and 5 letters bring it
  // to 6, 9 and 15, and blanks then fill up to 67. The first word that does not fit ends the
  // title, even if a shorter one follows.
  int length = 2;
  for (int i = 0; i < count; i++) {
    const int w = static_cast<int>(std::strlen(words[i]));
    if (length + w + 1 > 65) break;
    PrintAndLog(4095, "%s ", words[i]);
    length += w + 1;
  }
  for (; length < 67; length++) printf(" ");
  PrintAndLog(4095, "!\n");
  PrintAndLog(4095, "%s", kRule);
}

namespace {

// The solution line: the moves to find (or, marked '?', to avoid).
void ReadSolution(int words) {
  // Moves are parsed against root_tree and wtm, so the position must have been set up by earlier
  // lines. args still holds the split line, with the word "solution" at index 0.
  solution_count = 0;
  solution_avoid = 0;
  PrintAndLog(4095, "solution ");
  for (int i = 1; i < words; i++) {
    char text[kWordSize];
    std::snprintf(text, sizeof(text), "%s", args[i]);
    const size_t n = std::strlen(text);
    // One flag covers the whole line: the last suffix seen decides, and a move without a suffix
    // leaves it alone. The suffix is cut off before the move is parsed.
    if (n > 0 && text[n - 1] == '?') {
      solution_avoid = 1;
      text[n - 1] = 0;
    } else if (n > 0 && text[n - 1] == '!') {
      solution_avoid = 0;
      text[n - 1] = 0;
    }
    const Move m = ParseMoveText(0, root_tree, text, wtm, 0, 0);
    if (m) {
      if (solution_count < kMaxSolutionMoves) solution_moves[solution_count++] = m;
      PrintAndLog(4095, "%d. %s", solution_count, FormatMoveSAN(m, root_tree, 0, wtm));
      PrintAndLog(4095, solution_avoid ? "? " : "  ");
    } else {
      // A zero move means the text did not parse here. It is not stored, and the board is shown to
      // help find the mismatch.
      PrintBoard(root_tree->pos, stdout);
    }
  }
  PrintAndLog(4095, "\n");
}

// A fresh search of the game position as the tools make it.
void SearchForTool() {
  // Emptied tables keep results of the previous position from influencing this search and its node
  // count.
  ClearHashTables();
  root_tree->ply_state[1] = root_tree->ply_state[0];
  last_pv.path_depth = 0;
  lazy_eval_margin = 100;
  // Set only around the search; commands such as "egtb" check it to keep off a tree in use.
  thinking = 1;
  Iterate(wtm, 1, 0);
  thinking = 0;
}

}  // namespace

void RunTestSuite(const char* name) {
  int refused = 0;
  FILE* file = OpenCommandFile(name, nullptr, &refused);
  if (!file) {
    if (!refused) PrintAndLog(4095, "file %s does not exist.\n", name);
    return;
  }
  // Set only once the file is open, so the early return above leaves no test state behind.
  test_mode = 1;
  CloseBooks();

  int positions = 0, right = 0;
  uint64_t total_nodes = 0;
  int64_t total_time = 0;
  int total_depth = 0;
  char line[kTestLineSize];
  while (ReadTestLine(file, line)) {
    const int words = SplitWords(line, " \t;", args);
    if (words == 0) continue;
    if (!std::strcmp(args[0], "end")) break;
    if (!std::strcmp(args[0], "title")) {
      PrintTitle(args + 1, words - 1);
      continue;
    }
    if (!std::strcmp(args[0], "solution")) {
      ReadSolution(words);
      SearchForTool();
      positions++;
      total_nodes += root_tree->nodes_searched;
      total_time += end_time - start_time;
      total_depth += iteration_depth;
      // The line's moves start at index 1. An empty line gives 0, which matches no stored solution
      // because ReadSolution keeps only nonzero moves.
      const Move played = root_tree->best_line[0].pathl >= 1 ? root_tree->best_line[0].path_moves[1] : 0;
      int found = 0;
      for (int i = 0; i < solution_count; i++) found |= played == solution_moves[i];
      // With moves to find, playing one of them is enough. With moves to avoid, the result is
      // correct if none was played, which includes having no move at all.
      const int correct = solution_avoid ? !found : found;
      right += correct;
      PrintAndLog(4095, correct ? "----------------------> solution correct (%d/%d).\n"
                                : "----------------------> solution incorrect (%d/%d).\n",
                  right, positions);
      continue;
    }
    // A test file is data, not the user's commands: no shell escapes.
    const char* first = line;
    while (*first == ' ' || *first == '\t') first++;
    if (*first == '!') {
      PrintAndLog(4095, "shell command in test file ignored: %s\n", first);
      continue;
    }
    std::snprintf(input_line, sizeof(input_line), "%s", line);
    ExecuteCommand(root_tree);
  }
  fclose(file);

  // Guards the divisions below against a file without a "solution" line. Percentages are cut to
  // whole numbers: 2 right of 3 prints 66 and 33.
  if (positions) {
    PrintAndLog(4095, "\n\n\n");
    PrintAndLog(4095, "test results summary:\n\n");
    PrintAndLog(4095, "total positions searched..........%12d\n", positions);
    PrintAndLog(4095, "number right......................%12d\n", right);
    PrintAndLog(4095, "number wrong......................%12d\n", positions - right);
    PrintAndLog(4095, "percentage right..................%12d\n", right * 100 / positions);
    PrintAndLog(4095, "percentage wrong..................%12d\n", (positions - right) * 100 / positions);
    PrintAndLog(4095, "total nodes searched..............%12.1f\n", static_cast<double>(total_nodes));
    PrintAndLog(4095, "average search depth..............%12.1f\n",
                static_cast<double>(total_depth) / positions);
    // A run shorter than a centisecond is counted as one.
    const uint64_t rate = total_nodes * 100 / static_cast<uint64_t>(total_time > 0 ? total_time : 1);
    PrintAndLog(4095, "nodes per second..................%12" PRIu64 "\n", rate);
  }
  solution_count = 0;
  solution_avoid = 0;
  early_exit = 99;
  test_mode = 0;
}

void RunBenchmark() {
  static const char* const positions[6][3] = {
      {"3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5", "w", "-"},
      {"rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R", "w", "KQkq"},
      {"4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8", "w", "-"},
      {"r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1", "b", "-"},
      {"2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1", "b", "-"},
      {"r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1", "b", "kq"},
  };
  static const int depths[6] = {11, 11, 14, 11, 12, 11};

  // These limits and the display setting belong to the user and are put back after the last
  // search.
  const int saved_time_limit = search_time_limit;
  const int saved_depth_limit = search_depth_limit;
  const int saved_display = display_options;
  test_mode = 1;
  display_options = 1;
  search_time_limit = 90000;
  CloseBooks();

  PrintAndLog(4095, "Running benchmark. . .\n");
  printf(".");
  fflush(stdout);
  uint64_t total_nodes = 0;
  int64_t total_time = 0;
  for (int i = 0; i < 6; i++) {
    // The table is constant while ParseFEN is handed plain char pointers, so each field is copied
    // into a writable buffer.
    char words[3][96];
    char* word_list[3];
    for (int w = 0; w < 3; w++) {
      std::snprintf(words[w], sizeof(words[w]), "%s", positions[i][w]);
      word_list[w] = words[w];
    }
    ParseFEN(3, word_list, 0);
    // Each position has its own depth, taken from the same index in depths.
    search_depth_limit = depths[i];
    SearchForTool();
    total_nodes += root_tree->nodes_searched;
    total_time += think_end_time - think_start_time;
    printf(i < 5 ? "." : "\n");
    fflush(stdout);
  }

  // Whole seconds as printed; a run under one second is measured in
  // centiseconds so that its rates still mean something.
  const int64_t seconds = total_time / 100;
  // At 250 centiseconds and 5000000 nodes, seconds is 2 and the rate 2500000, matching the printed
  // time. At 50 centiseconds seconds is 0, so 1000000 nodes give 2000000 per second. The floor of
  // 1 prevents a division by zero.
  const int64_t centiseconds = total_time > 0 ? total_time : 1;
  const uint64_t rate = seconds > 0 ? total_nodes / static_cast<uint64_t>(seconds)
                                    : total_nodes * 100 / static_cast<uint64_t>(centiseconds);
  const double ply_time = seconds > 0 ? 640.0 / static_cast<double>(seconds)
                                      : 640.0 * 100.0 / static_cast<double>(centiseconds);
  PrintAndLog(4095, "Total nodes: %" PRIu64 "\n", total_nodes);
  PrintAndLog(4095, "Raw nodes per second: %" PRIu64 "\n", rate);
  PrintAndLog(4095, "Total elapsed time: %" PRId64 "\n", seconds);
  PrintAndLog(4095, "SMP time-to-ply measurement: %f\n", ply_time);

  search_time_limit = saved_time_limit;
  search_depth_limit = saved_depth_limit;
  display_options = saved_display;
  early_exit = 99;
  test_mode = 0;
  // The benchmark positions have replaced the game on root_tree, so a new one is started after the
  // settings are restored.
  StartNewGame(0);
}
