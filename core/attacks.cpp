// Board tables: set/clear masks, the rotated orders, the step tables and the
// sliding-attack pattern tables; the non-inline attack queries.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/core.h"

// Fills the global tables that turn a square and an occupancy into attack sets, and answers
// attacker, line and pin queries from them. The rotated orders give each file or diagonal a run of
// consecutive bits, which the inline lookups cut out and map through pattern_index to a numbered
// pattern. BuildSlidingAttackTables writes the squares of each pattern, while BuildDiagonalLookups
// records where a square's entries start and how to shift and mask. Both walk the diagonals in the
// same order, and the two must change together. The queries read these tables, so
// BuildAttackTables has to run first.
const int piece_values[15] = {900, 500, 300, 0,   40000, 300, 100, 0,
                              100, 300, 40000, 0, 300,   500, 900};
const char piece_letters[] = " PNK BRQ";
const char signed_piece_letters[] = "qrb*knp*PNK*BRQ";

// Rotated positions by square, a1 first.
const int rotate_rl90[64] = {
    0,  8,  16, 24, 32, 40, 48, 56, 1,  9,  17, 25, 33, 41, 49, 57,
    2,  10, 18, 26, 34, 42, 50, 58, 3,  11, 19, 27, 35, 43, 51, 59,
    4,  12, 20, 28, 36, 44, 52, 60, 5,  13, 21, 29, 37, 45, 53, 61,
    6,  14, 22, 30, 38, 46, 54, 62, 7,  15, 23, 31, 39, 47, 55, 63};
// Squares a step of 7 apart get consecutive positions: h5, g6, f7, e8 are 0 to 3, and h1 to a8 are
// 56 to 63. The lookup shift comes from a diagonal's first square alone, so a run must not be
// split or reversed.
const int rotate_rl45[64] = {
    4,  5,  7,  10, 14, 19, 25, 56,  // rank 1
    6,  8,  11, 15, 20, 26, 57, 49,  // rank 2
    9,  12, 16, 21, 27, 58, 50, 43,  // rank 3
    13, 17, 22, 28, 59, 51, 44, 38,  // rank 4
    18, 23, 29, 60, 52, 45, 39, 0,   // rank 5
    24, 30, 61, 53, 46, 40, 1,  35,  // rank 6
    31, 62, 54, 47, 41, 2,  36, 33,  // rank 7
    63, 55, 48, 42, 3,  37, 34, 32};  // rank 8
// The same for steps of 9: d1, e2, f3, g4, h5 are 38 to 42.
const int rotate_rr45[64] = {
    56, 49, 43, 38, 0,  35, 33, 32,  // rank 1
    25, 57, 50, 44, 39, 1,  36, 34,  // rank 2
    19, 26, 58, 51, 45, 40, 2,  37,  // rank 3
    14, 20, 27, 59, 52, 46, 41, 3,   // rank 4
    10, 15, 21, 28, 60, 53, 47, 42,  // rank 5
    7,  11, 16, 22, 29, 61, 54, 48,  // rank 6
    5,  8,  12, 17, 23, 30, 62, 55,  // rank 7
    4,  6,  9,  13, 18, 24, 31, 63};  // rank 8

Bitboard set_mask[65], clear_mask[65];
Bitboard set_mask_rl90[65], clear_mask_rl90[65];
Bitboard set_mask_rl45[65], clear_mask_rl45[65];
Bitboard set_mask_rr45[65], clear_mask_rr45[65];
Bitboard knight_attacks[64], king_attacks[64];
Bitboard pawn_attacks[2][64];
Bitboard ray_plus1[65], ray_plus7[65], ray_plus8[65], ray_plus9[65];
Bitboard ray_minus1[65], ray_minus7[65], ray_minus8[65], ray_minus9[65];
int8_t directions[64][64];
Bitboard obstructed[64][64];
Bitboard enpassant_capture_squares[64];
Bitboard rook_lines[64], bishop_lines[64];

// Row: the piece's position on its line. Column: the six inner occupancy bits as cut from a board.
// The end squares are left out because a ray stops there whether or not they are occupied.
uint8_t pattern_index[8][64];
uint8_t rank_attack_bytes[8][12];
// Holds file h only; FileAttacks shifts the set to its file. No position has more than 12 patterns
// (3 x 4 at positions 3 and 4).
Bitboard file_attacks[8][12];
// Lengths 1 to 7 need 113 patterns together and occur twice each; the single line of 8 needs 70: 2
// x 113 + 70 = 296.
Bitboard diagonal_attacks_rl45[296];
Bitboard diagonal_attacks_rr45[296];
// 113 packed bytes for lengths 1 to 7, then 8 x 12 = 96 for length 8.
uint8_t line_mobility[209];
DiagonalLookup diagonal_lookups[64];

void BuildBitMasks() {
  for (int s = 0; s < 64; s++) {
    set_mask[s] = SquareBit(s);
    set_mask_rl90[s] = SquareBit(rotate_rl90[s]);
    set_mask_rl45[s] = SquareBit(rotate_rl45[s]);
    set_mask_rr45[s] = SquareBit(rotate_rr45[s]);
    clear_mask[s] = ~set_mask[s];
    clear_mask_rl90[s] = ~set_mask_rl90[s];
    clear_mask_rl45[s] = ~set_mask_rl45[s];
    clear_mask_rr45[s] = ~set_mask_rr45[s];
  }
  // Index 64 stands for no square: OR-ing set_mask[64] changes nothing. The clear mask is 0 too,
  // not all ones, so AND-ing with it empties a board.
  set_mask[64] = clear_mask[64] = 0;
  set_mask_rl90[64] = clear_mask_rl90[64] = 0;
  set_mask_rl45[64] = clear_mask_rl45[64] = 0;
  set_mask_rr45[64] = clear_mask_rr45[64] = 0;
  BuildEvaluationBitMasks();
}

void BuildPawnMasks() {
  for (int s = 0; s < 64; s++) {
    Bitboard m = 0;
    // Indexed by the square where a double pawn step lands; the set holds the neighbours from
    // which an enemy pawn could take in passing. For e4 that is d4 and f4; other ranks give 0.
    if (Rank(s) == 3 || Rank(s) == 4) {
      if (File(s) > 0) m |= SquareBit(s - 1);
      if (File(s) < 7) m |= SquareBit(s + 1);
    }
    enpassant_capture_squares[s] = m;
  }
  BuildEvaluationPawnMasks();
}

// Steps that stay on the board and move at most max_file_change files.
static Bitboard StepTargets(int s, const int* steps, int count,
                            int max_file_change) {
  Bitboard b = 0;
  for (int i = 0; i < count; i++) {
    const int t = s + steps[i];
    if (t < 0 || t > 63) continue;
    // A step over the a/h edge lands on a valid number but a distant file: a knight on h1 plus 10
    // gives b3, six files away.
    if (std::abs(File(t) - File(s)) > max_file_change) continue;
    b |= SquareBit(t);
  }
  return b;
}

// The result is null for a step that is no queen direction, including the 0 that directions holds
// for unaligned squares.
static Bitboard* RayTable(int step) {
  switch (step) {
    case 1: return ray_plus1;
    case 7: return ray_plus7;
    case 8: return ray_plus8;
    case 9: return ray_plus9;
    case -1: return ray_minus1;
    case -7: return ray_minus7;
    case -8: return ray_minus8;
    case -9: return ray_minus9;
    default: return nullptr;
  }
}

static const int kSteps[8] = {1, 7, 8, 9, -1, -7, -8, -9};

// One step along a line: the next square, or -1 at the edge.
static int NextSquare(int s, int step) {
  const int t = s + step;
  if (t < 0 || t > 63) return -1;
  if (std::abs(File(t) - File(s)) > 1) return -1;
  return t;
}

// Distinct pairs of left and right reach for position p on a line of n squares. With p = 2 and n =
// 8 the reach is 1 to 2 on the left and 1 to 5 on the right, so 10. A side without squares counts
// as one choice.
static int PatternCount(int n, int p) {
  if (p >= n) return 0;
  return std::max(p, 1) * std::max(n - 1 - p, 1);
}

// Swaps position order for bit order: position 1 is bit 0 of o but bit 5 of the bits cut from a
// board, as lower squares are more significant.
static int Reverse6(int o) {
  int r = 0;
  for (int i = 0; i < 6; i++)
    if (o & (1 << i)) r |= 1 << (5 - i);
  return r;
}

// Offset of a line length's block in line_mobility.
static int MobilityOffset(int n) {
  // For n = 4 this is 1 + 2 + 5 = 8.
  int off = 0;
  for (int len = 1; len < n; len++)
    for (int p = 0; p < len; p++) off += PatternCount(len, p);
  return off;
}

struct LineDescriptor {
  Bitboard* attacks;  // this line's attack entries, position 0 first
  int length;
  int squares[8];
  uint8_t* mobility;  // nullptr for lines that do not write mobility
  int stride;         // 12 for the full-width lines, else 0 (pattern count)
};

static void BuildSlidingAttackTables() {
  // 15 diagonals each way, plus file h and rank 8, fill the array exactly.
  LineDescriptor lines[32];
  int count = 0;
  Bitboard* rr45_next = diagonal_attacks_rr45;
  Bitboard* rl45_next = diagonal_attacks_rl45;
  // Mobility depends on length, position and pattern but not on direction, so one line of each
  // length writes it: the first rr45 diagonal for 1 to 7, file h for 8.
  bool mobility_written[9] = {};
  static Bitboard rank8_scratch[8][12];

  auto add_diagonal = [&](int start, int step, Bitboard*& next,
                          bool rr45) {
    LineDescriptor& d = lines[count++];
    d.length = 0;
    for (int s = start; s >= 0; s = NextSquare(s, step))
      d.squares[d.length++] = s;
    d.attacks = next;
    // Reserves the line's whole block, so the next diagonal starts right behind it.
    for (int p = 0; p < d.length; p++) next += PatternCount(d.length, p);
    d.mobility = nullptr;
    d.stride = 0;
    if (rr45 && d.length < 8 && !mobility_written[d.length]) {
      mobility_written[d.length] = true;
      d.mobility = line_mobility + MobilityOffset(d.length);
    }
  };
  for (int r = 7; r >= 0; r--) add_diagonal(Square(0, r), 9, rr45_next, true);
  for (int f = 1; f < 8; f++) add_diagonal(Square(f, 0), 9, rr45_next, true);
  for (int f = 0; f < 8; f++) add_diagonal(Square(f, 0), 7, rl45_next, false);
  for (int r = 1; r < 8; r++) add_diagonal(Square(7, r), 7, rl45_next, false);
  {
    LineDescriptor& d = lines[count++];
    d.length = 8;
    for (int r = 0; r < 8; r++) d.squares[r] = Square(7, r);
    d.attacks = &file_attacks[0][0];
    d.mobility = line_mobility + MobilityOffset(8);
    d.stride = 12;
  }
  {
    LineDescriptor& d = lines[count++];
    d.length = 8;
    for (int f = 0; f < 8; f++) d.squares[f] = Square(f, 7);
    d.attacks = &rank8_scratch[0][0];
    d.mobility = nullptr;
    d.stride = 12;
  }

  for (int p = 0; p < 8; p++) {
    int seen_left[12], seen_right[12];
    int patterns = 0;
    // The rising order matters: occupancies confined to the inner squares of a shorter line come
    // first, so its patterns get the lowest indexes and all lengths can share pattern_index.
    for (int o = 0; o < 64; o++) {
      auto occupied = [&](int q) { return q >= 1 && q <= 6 && (o & (1 << (q - 1))); };
      int left = 0;
      for (int q = p - 1; q >= 0; q--) {
        left++;
        if (occupied(q)) break;
      }
      int right = 0;
      for (int q = p + 1; q <= 7; q++) {
        right++;
        if (occupied(q)) break;
      }
      int index = -1;
      for (int i = 0; i < patterns; i++)
        if (seen_left[i] == left && seen_right[i] == right) index = i;
      if (index < 0) {
        index = patterns++;
        seen_left[index] = left;
        seen_right[index] = right;
        for (int l = 0; l < count; l++) {
          LineDescriptor& d = lines[l];
          // A line of length 4 at position 1 has 1 x 2 = 2 patterns, both found while o is below
          // 4; later ones need blockers beyond its inner squares.
          if (PatternCount(d.length, p) <= index) continue;
          Bitboard set = 0;
          for (int q = p - 1; q >= p - left; q--) set |= SquareBit(d.squares[q]);
          // Reach is measured on eight squares, so an open ray is clipped to the line's real end
          // here and in the mobility count.
          for (int q = p + 1; q <= p + right && q < d.length; q++)
            set |= SquareBit(d.squares[q]);
          d.attacks[index] = set;
          if (d.mobility)
            d.mobility[index] =
                static_cast<uint8_t>(left + std::min(right, d.length - 1 - p));
        }
      }
      pattern_index[p][Reverse6(o)] = static_cast<uint8_t>(index);
    }
    // The cursors move on only after all 64 occupancies, since a new pattern may turn up late in
    // the loop.
    for (int l = 0; l < count; l++) {
      LineDescriptor& d = lines[l];
      const int step = d.stride ? d.stride : PatternCount(d.length, p);
      d.attacks += step;
      if (d.mobility) d.mobility += step;
    }
  }
  for (int f = 0; f < 8; f++)
    for (int i = 0; i < 12; i++)
      rank_attack_bytes[f][i] = static_cast<uint8_t>(rank8_scratch[f][i] & 0xff);
}

// Fills one square's diagonal record: where its position's attack entries,
// mobility bytes and pattern row are, and how to cut its diagonal's inner
// occupancy out of the rotated board.
static void BuildDiagonalLookups() {
  for (int dir = 0; dir < 2; dir++) {
    const int step = dir == 0 ? 9 : 7;
    const int* rotate = dir == 0 ? rotate_rr45 : rotate_rl45;
    Bitboard* next = dir == 0 ? diagonal_attacks_rr45 : diagonal_attacks_rl45;
    int starts[15], n = 0;
    if (dir == 0) {
      for (int r = 7; r >= 0; r--) starts[n++] = Square(0, r);
      for (int f = 1; f < 8; f++) starts[n++] = Square(f, 0);
    } else {
      for (int f = 0; f < 8; f++) starts[n++] = Square(f, 0);
      for (int r = 1; r < 8; r++) starts[n++] = Square(7, r);
    }
    for (int i = 0; i < 15; i++) {
      int squares[8], len = 0;
      for (int s = starts[i]; s >= 0; s = NextSquare(s, step)) squares[len++] = s;
      // The lowest bit of the diagonal's run; its first square holds the highest.
      const int base = (63 - rotate[squares[0]]) - len + 1;
      // Puts position 1 at bit 5 for every length, as pattern_index expects. For d1 to h5, base is
      // 21 and shift 19, so e2 at bit 24 lands on bit 5.
      const int shift = base - (8 - len) + 1;
      // Keeps the len - 2 inner squares, at the top of the six bits: length 5 gives 7 << 3 = 56.
      // Lengths 1 and 2 have none, so their index is 0.
      const int mask = len <= 2 ? 0 : ((1 << (len - 2)) - 1) << (8 - len);
      const uint8_t* mobility = line_mobility + MobilityOffset(len);
      for (int q = 0; q < len; q++) {
        DiagonalLookup& d = diagonal_lookups[squares[q]];
        if (dir == 0) {
          d.rr45_attacks = next;
          d.rr45_mobility = mobility;
          d.rr45_index = pattern_index[q];
          d.rr45_shift = static_cast<uint8_t>(shift);
          d.rr45_mask = static_cast<uint8_t>(mask);
        } else {
          d.rl45_attacks = next;
          d.rl45_mobility = mobility;
          d.rl45_index = pattern_index[q];
          d.rl45_shift = static_cast<uint8_t>(shift);
          d.rl45_mask = static_cast<uint8_t>(mask);
        }
        next += PatternCount(len, q);
        // Has to match how the mobility bytes were written: 12 per position for length 8, packed
        // for shorter lines.
        mobility += len == 8 ? 12 : PatternCount(len, q);
      }
    }
  }
}

void BuildAttackTables() {
  static const int pawn_w[] = {7, 9}, pawn_b[] = {-9, -7};
  static const int knight[] = {-17, -15, -10, -6, 6, 10, 15, 17};
  static const int kingst[] = {-9, -8, -7, -1, 1, 7, 8, 9};
  for (int s = 0; s < 64; s++) {
    pawn_attacks[1][s] = StepTargets(s, pawn_w, 2, 1);
    pawn_attacks[0][s] = StepTargets(s, pawn_b, 2, 1);
    knight_attacks[s] = StepTargets(s, knight, 8, 2);
    king_attacks[s] = StepTargets(s, kingst, 8, 1);
  }
  for (int step : kSteps) {
    Bitboard* ray = RayTable(step);
    for (int s = 0; s < 64; s++) {
      Bitboard b = 0;
      // The ray leaves out s itself and runs to the edge regardless of occupancy.
      for (int t = NextSquare(s, step); t >= 0; t = NextSquare(t, step))
        b |= SquareBit(t);
      ray[s] = b;
    }
    ray[64] = 0;
  }
  for (int s = 0; s < 64; s++) {
    rook_lines[s] = ray_plus1[s] | ray_minus1[s] | ray_plus8[s] | ray_minus8[s];
    bishop_lines[s] = ray_plus7[s] | ray_minus7[s] | ray_plus9[s] | ray_minus9[s];
  }
  for (int a = 0; a < 64; a++) {
    for (int b = 0; b < 64; b++) {
      directions[a][b] = 0;
      // Unaligned pairs, and a square with itself, keep direction 0 and a full mask, so testing
      // the mask against a non-empty occupancy reports them as blocked.
      obstructed[a][b] = ~0ull;
    }
    for (int step : kSteps) {
      Bitboard between = 0;
      for (int t = NextSquare(a, step); t >= 0; t = NextSquare(t, step)) {
        directions[a][t] = static_cast<int8_t>(step);
        // Stored before t is added, so both ends are left out: a1 to d4 gives b2 and c3, and
        // adjacent squares give 0.
        obstructed[a][t] = between;
        between |= SquareBit(t);
      }
    }
  }
  // Only addresses of table entries are stored here, so the tables behind them may be filled
  // afterwards.
  BuildDiagonalLookups();
  BuildSlidingAttackTables();
}

// Attackers of both colours, without sliders hidden behind another man. Pawns are found in
// reverse: a black pawn attacks the square exactly when it stands where a white pawn on that
// square would capture.
Bitboard AttackersOfSquare(const SearchTree* tree, int square) {
  const Position* pos = &tree->pos;
  return (BishopAttacks(pos, square) & pos->bishops_queens) |
         (RookAttacks(pos, square) & pos->rooks_queens) |
         (king_attacks[square] &
          (SquareBit(pos->white_king) | SquareBit(pos->black_king))) |
         (knight_attacks[square] & (pos->w_knight | pos->b_knight)) |
         (pawn_attacks[1][square] & pos->b_pawn) |
         (pawn_attacks[0][square] & pos->w_pawn);
}

Bitboard SquaresBetween(int step, int a, int b) {
  const Bitboard* ray = RayTable(step);
  if (!ray) return 0;
  // Both a and b are included: step 8 from a3 to a5 leaves a3, a4, a5. It needs a - step on the
  // board and b on the ray from there.
  return ray[a - step] ^ ray[b];
}

// Returns 1 when square is the only thing between side's king and an enemy slider on that line.
// What stands on square itself is not looked at.
int IsPinnedOnKing(const SearchTree* tree, int square, int side) {
  const Position* pos = &tree->pos;
  const int king_sq = side ? pos->white_king : pos->black_king;
  // The sign is dropped because the line lookups below cover both directions at once.
  const int d = std::abs(directions[square][king_sq]);
  if (d == 0) return 0;
  Bitboard attacks;
  Bitboard sliders;
  switch (d) {
    case 1: attacks = RankAttacks(pos, square); sliders = pos->rooks_queens; break;
    case 8: attacks = FileAttacks(pos, square); sliders = pos->rooks_queens; break;
    case 7: attacks = DiagonalAttacksRL45(pos, square); sliders = pos->bishops_queens; break;
    default: attacks = DiagonalAttacksRR45(pos, square); sliders = pos->bishops_queens; break;
  }
  // The king must be the first man met on its side, otherwise another man already shields it.
  if (!(attacks & SquareBit(king_sq))) return 0;
  const Bitboard enemy = side ? pos->b_occupied : pos->w_occupied;
  // The king ends the reach on its side, so a slider found here has to be on the opposite side of
  // square.
  return (attacks & sliders & enemy) ? 1 : 0;
}
