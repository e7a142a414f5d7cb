// "evtest": the static evaluation of each position of a file.
#include <cstring>

#include "frontend/frontend.h"

namespace {

// Splits a line in place at blanks and ';' (carriage returns count as
// blanks). Returns the number of words.
int SplitLine(char* line, char** words, int max_words) {
  int count = 0;
  for (char* p = line; *p;) {
    while (*p == ' ' || *p == ';' || *p == '\t' || *p == '\r' || *p == '\n') *p++ = 0;
    if (!*p) break;
    if (count == max_words) break;
    words[count++] = p;
    while (*p && *p != ' ' && *p != ';' && *p != '\t' && *p != '\r' && *p != '\n') p++;
  }
  return count;
}

}  // namespace

void RunEvalTest(const char* file) {
  FILE* in = OpenCommandFile(file, "file %s does not exist.\n");
  if (!in) return;
  test_mode = 1;
  char line[kTestLineSize];
  char* words[256];
  while (ReadTestLine(in, line)) {
    const int count = SplitLine(line, words, 256);
    if (count == 0) continue;
    if (!std::strcmp(words[0], "end")) break;
    if (!std::strcmp(words[0], "title")) {
      PrintTitle(words + 1, count - 1);
      continue;
    }
    if (std::strcmp(words[0], "setboard")) continue;
    if (!ParseFEN(count - 1, words + 1, 0)) continue;
    PlyState& root = root_tree->ply_state[0];
    root.w_castle = root.b_castle = 0;
    // The key holds the rights just cleared; the position's entry in the
    // repetition list is the new key too.
    RebuildBitboards(&root);
    (wtm ? root_tree->rep_list_w : root_tree->rep_list_b)[0] = root_tree->pos.hash_key;
    // Evaluate reads the root's castling status at ply 1: it must be the
    // state just cleared, not what an earlier search left there.
    root_tree->ply_state[1] = root;
    root_wtm = wtm;
    PrepareEvaluation(root_tree, wtm);
    // Evaluated afresh: neither the tree's copy nor a stored entry, which
    // may have been scored for the other side.
    root_tree->pawn_entry.key = 0;
    if (HavePawnHashTable())
      pawn_hash_table[root_tree->pos.pawn_hash_key & pawn_hash_mask].key = 0;
    PrintBoard(root_tree->pos, stdout);
    const int score = Evaluate(root_tree, 0, wtm, -999999, 999999);
    PrintAndLog(4095, "score=%d\n", score);
  }
  std::fclose(in);
  test_mode = 0;
}
