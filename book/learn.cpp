// Book and result learning: the program's first searches out of book, or a
// lost game, change the learned value of the book moves of the game; each
// lesson is also written to book.lrn, from which "import" can replay it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "book/book.h"
#include "book/book_internal.h"
#include "console/console.h"

int book_learn_values[10];
int book_learn_depths[10];

namespace {

constexpr int kLearnSlots = 512;
constexpr int kRestoreSlots = 500;

// Replays the game file from the start (at most limit half-moves, up to a
// text that does not parse; "pass" only changes sides); visit sees each
// position before its move, with ply 1 ready for the move's book lookup.
// Returns the side to move at the end.
template <typename Visit>
int ReplayGame(SearchTree* tree, int limit, Visit visit) {
  SetStartPosition(&tree->ply_state[0]);
  int side = 1;
  for (int i = 0; i < limit; i++) {
    char word[kWordSize];
    if (!ReadGameSlot(i, word, sizeof(word))) break;
    if (std::strcmp(word, "pass")) {
      const Move move = ParseMoveText(0, tree, word, side, 1, 0);
      if (!move) break;
      tree->ply_state[1] = tree->ply_state[0];
      visit(i, side, move);
      MakeMoveRoot(tree, move, side);
    }
    side = !side;
  }
  return side;
}

// Playable book moves (learn above -0.8) of each position of the game, and
// the last position that had any. Leaves the tree at the game's end.
int CountPlayableBookMoves(SearchTree* tree, int count[kLearnSlots]) {
  std::fill(count, count + kLearnSlots, 0);
  int last = -1;
  ReplayGame(tree, kLearnSlots, [&](int i, int side, Move) {
    BookCluster cluster;
    if (!ReadBookCluster(book_file, tree->pos.hash_key, &cluster)) return;
    Move list[kMaxMovesPerPly];
    Move* end = GenerateCaptures(tree, 1, side, list);
    end = GenerateNonCaptures(tree, 1, side, end);
    for (Move* m = list; m < end; m++) {
      const BookRecord* r = FindBookRecord(tree, 1, side, *m, &cluster);
      if (r && r->learn > -0.8f) count[i]++;
    }
    if (count[i]) last = i;
  });
  return last;
}

// The game position is the game's again.
void RestoreGame() {
  wtm = ReplayGame(root_tree, kRestoreSlots, [](int, int, Move) {});
  DetectGamePhase();
}

}  // namespace

int WriteLearningHead(FILE* file) {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  int ok = fprintf(file, "[White \"%s\"]\n", pgn_tags.white) > 0;
  ok &= fprintf(file, "[Black \"%s\"]\n", pgn_tags.black) > 0;
  ok &= fprintf(file, "[Date \"%4d.%02d.%02d\"]\n", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday) > 0;
  return ok;
}

void CheckLearningWrite(FILE* const* file, int ok, const char* name) {
  // The stream last reported for each file: a full disk is told once, and
  // learning goes on without the record.
  static std::vector<std::pair<FILE* const*, const FILE*>> reported;
  if (!*file) return;
  ok = ok && fflush(*file) == 0 && !ferror(*file);
  if (ok) return;
  clearerr(*file);
  auto known = std::find_if(reported.begin(), reported.end(),
                            [&](const auto& r) { return r.first == file; });
  if (known != reported.end() && known->second == *file) return;
  if (known == reported.end()) reported.emplace_back(file, *file);
  else known->second = *file;
  PrintAndLog(4095, "ERROR!  unable to write %s, learning is not recorded in it.\n", name);
}

namespace {

// A BookLearnRecord with the moves of half-moves 0 to last.
void AppendBookLearnRecord(int last, int value, int depth, int rating_difference) {
  if (!book_learn_file) return;
  int ok = WriteLearningHead(book_learn_file);
  std::string line;
  for (int i = 0; i <= last && i < kLearnSlots; i++) {
    char word[kWordSize];
    if (!ReadGameSlot(i, word, sizeof(word))) break;
    line += ' ';
    line += word;
    if (line.size() > 60) {
      ok &= fprintf(book_learn_file, "%s\n", line.c_str()) > 0;
      line.clear();
    }
  }
  ok &= fprintf(book_learn_file, "%s {%d %d %d}\n", line.c_str(), value, depth,
                rating_difference) > 0;
  CheckLearningWrite(&book_learn_file, ok, "book.lrn");
}

}  // namespace

int UpdateBookLearn(SearchTree* tree, int side, Move move, float value) {
  BookCluster cluster;
  if (!book_file || !ReadBookCluster(book_file, tree->pos.hash_key, &cluster)) return 0;
  BookRecord* r = FindBookRecord(tree, 1, side, move, &cluster);
  if (!r) return 0;
  r->learn = r->learn == 0.0f ? value : (r->learn + value) * 0.5f;
  RewriteBookCluster(book_file, cluster);
  return 1;
}

int LearnBook(int force, SearchTree* tree, int side, int value, int depth, int final) {
  // Step 1 and 2: the first ten values are kept; the eleventh search learns.
  if (!book_file || !(learning & 1)) return 0;
  const int n = moves_out_of_book;
  if (n <= 10 && !force) {
    if (n > 0) {
      book_learn_values[n - 1] = value;
      book_learn_depths[n - 1] = depth;
    }
    return 0;
  }
  if (n != 11 && !force) return 0;
  if (n < 1) return 0;

  // Step 3 to 5.
  PrintAndLog(0x80, "LearnBook() executed\n");
  learning &= ~1;
  const int t = std::min(n, 10);
  if (t < 2) return 0;
  const int* v = book_learn_values;
  const int best = static_cast<int>(std::max_element(v, v + t) - v);
  const int worst = static_cast<int>(std::min_element(v, v + t) - v);
  int learned, learned_depth = depth;
  if (std::none_of(v + best, v + t, [&](int x) { return x < v[best]; })) {
    learned = v[best];
    for (int i = 0; i < t; i++)
      if (v[i] == learned) learned_depth = std::max(learned_depth, book_learn_depths[i]);
  } else if (std::none_of(v + worst, v + t, [&](int x) { return x > v[worst]; })) {
    learned = v[worst];
    for (int i = 0; i < t; i++)
      if (v[i] == learned) learned_depth = std::max(learned_depth, book_learn_depths[i]);
  } else {
    int sum = 0, depths = 0;
    for (int i = 0; i < t; i++) {
      sum += v[i];
      depths += book_learn_depths[i];
    }
    learned = sum / t;
    learned_depth = depths / t;
  }

  // Step 6. A loss weighs more the stronger the program is than its
  // opponent, a gain the weaker.
  if (final) {
    learned = value;
  } else {
    static const float kLosing[11] = {0.00625f, 0.0125f, 0.025f, 0.05f, 0.075f, 0.1f,
                                      0.15f,    0.2f,    0.25f,  0.3f,  0.35f};
    static const float kWinning[11] = {0.25f,  0.2f,   0.15f,  0.1f,   0.05f, 0.025f,
                                       0.012f, 0.006f, 0.003f, 0.001f, 0.0f};
    const int D = std::clamp(learned_depth, 0, 19);
    const int k = std::clamp((program_rating - opponent_rating) / 200, -5, 5);
    const float F = D * (learned < 0 ? kLosing : kWinning)[k + 5];
    learned = static_cast<int>(std::clamp(learned, -600, 600) * F);
  }

  // Step 7 to 9: spread back over the book moves, less at each choice.
  int count[kLearnSlots];
  const int last = CountPlayableBookMoves(tree, count);
  float half_move_value[kLearnSlots];
  float u = learned * 0.01f;
  for (int i = kLearnSlots - 1; i >= 0; i--) {
    half_move_value[i] = u;
    if (count[i] > 1) u *= 0.75f;
  }
  int changed = 0;
  ReplayGame(tree, kLearnSlots, [&](int i, int mover, Move move) {
    changed |= UpdateBookLearn(tree, mover, move,
                               mover == side ? half_move_value[i] : -half_move_value[i]);
  });

  // Step 10 and 11.
  AppendBookLearnRecord(last, side ? learned : -learned, learned_depth,
                        program_rating - opponent_rating);
  RestoreGame();
  return changed;
}

int LearnResult(SearchTree* tree, int loser) {
  if (!book_file || !(learning & 4)) return 0;
  PrintAndLog(0x80, "LearnResult() executed\n");
  learning &= ~4;
  int count[kLearnSlots];
  CountPlayableBookMoves(tree, count);
  int at = -1, changed = 0;
  for (int i = loser ? kLearnSlots - 2 : kLearnSlots - 1; i >= 0; i -= 2) {
    if (count[i] > 1) {
      at = i;
      break;
    }
  }
  if (at >= 0) {
    ReplayGame(tree, at + 1, [&](int i, int mover, Move move) {
      if (i == at) changed = UpdateBookLearn(tree, mover, move, -999.0f);
    });
    AppendBookLearnRecord(at, loser ? -99900 : 99900, 10, 0);
  }
  RestoreGame();
  return changed;
}
