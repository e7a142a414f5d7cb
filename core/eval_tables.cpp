// Square tables and score curves of the evaluation, the game-phase flags and
// the per-search set-up that scales the curves from the settings.
#include "core/core.h"

// Percentage added to the king-safety curve of the side that was not passed to PrepareEvaluation.
// At -30 an entry of 81 becomes 81 - 24 = 57 for that side, while the passed side keeps 81.
int asymmetry = -30;
// The scales are percentages, so 100 leaves a curve as listed. kscale, bscale and tropism act
// through the tables PrepareEvaluation fills, so a new value has no effect on those until its next
// run; Evaluate reads ppscale directly.
int kscale = 100;
int bscale = 100;
int ppscale = 100;
int pscale = 100;
int tropism = 100;

int root_wtm = 1;
int trojan_check = 0;
// Nonzero keeps PrepareEvaluation from clearing stored scores when the set-up changes.
int test_mode = 0;

namespace {

using Rows = std::array<int8_t, 64>;

// The tables below are written as they are looked at, rank 8 first; White's
// table is indexed a1 = 0 and Black's is White's turned top to bottom.
constexpr SquareValues FromRows(const Rows& rows) {
  SquareValues t{};
  // For a1 (s = 0) this reads rows[56], the first entry of the last row written.
  for (int s = 0; s < 64; s++) t[1][s] = rows[(7 - Rank(s)) * 8 + File(s)];
  // XOR with 56 flips the rank and keeps the file. Both halves hold values from their owner's
  // view, so Evaluate subtracts Black's entry from White's.
  for (int s = 0; s < 64; s++) t[0][s] = t[1][s ^ 56];
  return t;
}

}  // namespace

const SquareValues knight_outpost = FromRows({
    0, 0, 0, 0,  0,  0, 0, 0,  //
    0, 0, 2, 4,  4,  2, 0, 0,  //
    0, 0, 8, 12, 12, 8, 0, 0,  //
    0, 0, 8, 10, 10, 8, 0, 0,  //
    0, 0, 0, 4,  4,  0, 0, 0,  //
    0, 0, 0, 0,  0,  0, 0, 0,  //
    0, 0, 0, 0,  0,  0, 0, 0,  //
    0, 0, 0, 0,  0,  0, 0, 0});

const SquareValues knight_pst = FromRows({
    -25, -25, -8, -8, -8, -8, -25, -25,  //
    -25, -25, 4,  4,  4,  4,  -25, -25,  //
    -8,  2,   6,  6,  6,  6,  2,   -8,   //
    -8,  2,   6,  6,  6,  6,  2,   -8,   //
    -8,  2,   4,  4,  4,  4,  2,   -8,   //
    -8,  2,   2,  2,  2,  2,  2,   -8,   //
    -15, -15, 0,  0,  0,  0,  -15, -15,  //
    -15, -15, -8, -8, -8, -8, -15, -15});

const SquareValues bishop_pst = FromRows({
    -25, -15, 0,  0,  0,  0,  -15, -25,  //
    -15, 2,   4,  4,  4,  4,  2,   -15,  //
    -4,  2,   6,  6,  6,  6,  2,   -4,   //
    -4,  2,   6,  6,  6,  6,  2,   -4,   //
    -4,  2,   4,  4,  4,  4,  2,   -4,   //
    -4,  2,   2,  2,  2,  2,  2,   -4,   //
    -15, 2,   0,  0,  0,  0,  2,   -15,  //
    -25, -15, -8, -4, -4, -8, -15, -25});

const SquareValues rook_pst = FromRows({
    0,   0, 2, 4, 4, 2, 0, 0,    //
    0,   0, 2, 4, 4, 2, 0, 0,    //
    0,   0, 2, 4, 4, 2, 0, 0,    //
    0,   0, 2, 4, 4, 2, 0, 0,    //
    -10, 0, 2, 4, 4, 2, 0, -10,  //
    -10, 0, 2, 4, 4, 2, 0, -10,  //
    -10, 0, 2, 4, 4, 2, 0, -10,  //
    0,   0, 2, 4, 4, 2, 0, 0});

const SquareValues queen_pst = FromRows({
    0,   0,   0,  0,  0,  0,  0,   0,    //
    0,   2,   4,  5,  5,  4,  2,   0,    //
    0,   2,   4,  10, 10, 4,  2,   0,    //
    0,   2,   10, 12, 12, 10, 2,   0,    //
    -10, 2,   10, 12, 12, 10, 2,   -10,  //
    -10, -10, 4,  10, 10, 4,  -10, -10,  //
    -10, 2,   8,  8,  8,  8,  2,   -10,  //
    -10, -8,  0,  0,  0,  0,  -8,  -10});

// Evaluate uses this table in endings with pawns on both wings; the two tables after it serve when
// the pawns stand on one wing only.
const SquareValues king_pst_both = FromRows({
    -50, -30, -30, -30, -30, -30, -30, -50,  //
    -30, -30, -10, -10, -10, -10, -30, -30,  //
    -30, -10, 20,  30,  30,  20,  -10, -30,  //
    -30, -10, 20,  30,  30,  20,  -10, -30,  //
    -30, -10, 10,  20,  20,  10,  -10, -30,  //
    -30, -10, 0,   10,  10,  0,   -10, -30,  //
    -30, -20, -10, 0,   0,   -10, -20, -30,  //
    -50, -40, -30, -20, -20, -30, -40, -50});

const SquareValues king_pst_kingside = FromRows({
    -90, -70, -50, -30, -30, -30, -30, -30,  //
    -70, -50, -30, -30, -10, -10, -10, -10,  //
    -70, -50, -30, -10, 10,  20,  20,  0,    //
    -70, -50, -30, -10, 20,  30,  30,  0,    //
    -70, -50, -30, -10, 20,  30,  30,  0,    //
    -70, -50, -30, -10, 10,  20,  20,  0,    //
    -70, -50, -30, -20, -10, -10, -10, -10,  //
    -90, -70, -50, -40, -30, -20, -20, -30});

const SquareValues king_pst_queenside = FromRows({
    -30, -30, -30, -30, -30, -50, -70, -90,  //
    -10, -10, -10, -10, -20, -30, -50, -70,  //
    0,   20,  20,  10,  -10, -30, -50, -70,  //
    0,   30,  30,  20,  -10, -30, -50, -70,  //
    0,   30,  30,  20,  -10, -30, -50, -70,  //
    0,   20,  20,  10,  -10, -30, -50, -70,  //
    -10, -10, -10, -10, -20, -30, -50, -70,  //
    -30, -20, -20, -30, -40, -50, -70, -90});

const SquareValues king_safety_base = FromRows({
    8, 8, 8, 8, 8, 8, 8, 8,  //
    7, 7, 7, 7, 7, 7, 7, 7,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
    5, 5, 5, 5, 5, 5, 5, 5,  //
    4, 4, 4, 4, 4, 4, 4, 4,  //
    3, 3, 3, 3, 3, 3, 3, 3,  //
    1, 1, 2, 3, 3, 2, 1, 1,  //
    1, 0, 2, 3, 3, 2, 0, 1});

// Not const because the values depend on the game phase: BuildPawnSquareValues refills it on each
// PrepareEvaluation, and it is all zero before the first.
int8_t pawn_pst[2][64];

// The curve levels off at 127 from index 23 on.
const uint8_t king_safety_scores[64] = {
    0,   4,   15,  24,  36,  42,  54,  72,  81,  84,  87,  90,  93,
    96,  99,  102, 105, 108, 111, 114, 117, 120, 124, 127, 127, 127,
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127};

// Factors in sixteenths, undone by the shift of 4 in Evaluate: 16 leaves a tropism score
// unchanged, and 27, reached at index 24, multiplies it by about 1.7. The index is the safety
// value of the king being approached.
const uint8_t tropism_scale[64] = {
    16, 16, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 22,
    23, 23, 24, 24, 25, 25, 26, 26, 27, 27, 27, 27, 27, 27, 27, 27,
    27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27,
    27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27};

namespace {

// Evaluate looks entries up at the tropism sum plus 8, so index 0 stands for -8, index 8 for a
// neutral 0, and sums from -8 to 119 stay inside the table.
constexpr std::array<int8_t, 128> TropismBase() {
  std::array<int8_t, 128> t{};
  const int8_t start[14] = {-25, -25, -20, -20, -15, -15, -10,
                            -5,  0,   2,   5,   10,  12,  16};
  for (int i = 0; i < 14; i++) t[i] = start[i];
  // From a sum of 6 (index 14) on: 20, rising by 5 a step up to 125.
  for (int i = 14; i < 128; i++) {
    // The cap is reached at index 35 (20 + 5 * 21 = 125). Without it the values would soon outgrow
    // int8_t.
    const int v = 20 + 5 * (i - 14);
    t[i] = static_cast<int8_t>(v < 125 ? v : 125);
  }
  return t;
}

}  // namespace

const std::array<int8_t, 128> tropism_base = TropismBase();

const uint8_t blocked_pawn_base[9] = {0, 0, 6, 24, 40, 64, 80, 94, 96};

// Working copies filled by PrepareEvaluation, all zero until then. They are int because a scale
// above 100 can lift an entry past the 8-bit range.
int white_king_safety_scores[64], black_king_safety_scores[64];
int tropism_scores[128];
int blocked_pawn_scores[9];

namespace {

// The set-up of the previous PrepareEvaluation: side, pawn-table set and the
// three phase flags. All 0 at start, so the first call counts as a change.
struct {
  // pawn_set is 1 or 2 after any call, so the initial 0 cannot match, whatever the side and phase
  // flags are.
  int side, pawn_set, opening, middle_game, end_game;
} saved_setup;

// Reads the phase flags, so it has to run after DetectGamePhase. A pawn on e4 gets 2 * 2 + 9 = 13
// in the opening or middle game and 2 * 3 + 9 = 15 in the end game.
void BuildPawnSquareValues() {
  static const int base[8] = {0, 3, 6, 9, 9, 6, 3, 0};
  static const int early[8] = {1, 1, 2, 2, 2, 2, 1, 1};
  const bool early_game = opening || middle_game;
  for (int s = 0; s < 64; s++) {
    const int r = Rank(s), f = File(s);
    int v = 0;
    // Pawns never stand on the first or last rank, so those squares stay 0.
    if (r >= 1 && r <= 6) {
      v = (r - 1) * (early_game ? early[f] : 3) + base[f];
      if (r >= 5) v += 10;
      // Makes leaving the centre start squares pay: e2 is worth 9 - 16 = -7, while e3 has 11 in
      // the early phases.
      if (s == D2 || s == E2) v -= 16;
    }
    pawn_pst[1][s] = static_cast<int8_t>(v);
  }
  // Needs its own pass, since the mirrored square of a low rank is not yet filled while the first
  // loop is there.
  for (int s = 0; s < 64; s++) pawn_pst[0][s] = pawn_pst[1][s ^ 56];
}

}  // namespace

// Only moves forward: opening, middle game, end game.
void DetectGamePhase() {
  const PlyState& root = root_tree->ply_state[1];
  const Position& pos = root_tree->pos;
  // Kept from before the update so that each phase message is logged only on the change, not on
  // every call.
  const int was_middle_game = middle_game, was_end_game = end_game;
  int middle_switched_on = 0;
  if (opening && (move_number >= 26 || (root.w_castle <= 0 && root.b_castle <= 0))) {
    opening = 0;
    middle_game = 1;
    end_game = 0;
    middle_switched_on = !was_middle_game;
  }
  // Both sides must be below 15 here, whereas Evaluate drops king safety as soon as either is.
  // This test comes second so that it overrides a middle game entered just above.
  if (pos.white_pieces < 15 && pos.black_pieces < 15) {
    opening = 0;
    middle_game = 0;
    end_game = 1;
    if (!was_end_game) PrintAndLog(128, "end-game phase\n");
  } else if (middle_switched_on) {
    PrintAndLog(128, "middle-game phase\n");
  }
}

// Run before Evaluate, which reads the tables filled here. The phase comes from root_tree, not
// from the unnamed tree argument.
void PrepareEvaluation(SearchTree*, int side) {
  DetectGamePhase();
  BuildPawnSquareValues();
  for (int i = 0; i < 64; i++) {
    const int own = king_safety_scores[i];
    const int other = own + own * asymmetry / 100;
    white_king_safety_scores[i] = (side ? own : other) * kscale / 100;
    black_king_safety_scores[i] = (side ? other : own) * kscale / 100;
  }
  for (int i = 0; i < 128; i++) tropism_scores[i] = tropism_base[i] * tropism / 100;
  for (int i = 0; i < 9; i++) blocked_pawn_scores[i] = blocked_pawn_base[i] * bscale / 100;
  const int pawn_set = opening || middle_game ? 1 : 2;
  // The side counts as part of the set-up because asymmetry ties the king-safety curves to it.
  if (side != saved_setup.side || pawn_set != saved_setup.pawn_set ||
      opening != saved_setup.opening || middle_game != saved_setup.middle_game ||
      end_game != saved_setup.end_game) {
    // Stored scores were computed with other tables.
    if (!test_mode) {
      PrintAndLog(128, "              clearing hash tables\n");
      ClearHashScores();
    }
    saved_setup = {side, pawn_set, opening, middle_game, end_game};
  }
}

// Stands in until the transposition table's own ClearHashScores is linked;
// that strong definition replaces this one.
__attribute__((weak)) void ClearHashScores() {
  // The mask is also the last valid index, hence the inclusive bound.
  if (pawn_hash_table && pawn_hash_mask)
    for (uint32_t i = 0; i <= pawn_hash_mask; i++) pawn_hash_table[i] = PawnHashEntry{};
  // Evaluate tries the tree's own pawn entry before the table, so clearing the table alone would
  // let a score built from the old pawn values survive.
  if (root_tree) root_tree->pawn_entry.key = 0;
}
