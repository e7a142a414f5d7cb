// Static exchange evaluation: hand-worked exchanges, and a cross-check against
// a slow reference that plays the captures out on a plain board array, walking
// the lines square by square after each capture (so x-rays arise by
// themselves rather than through the attack tables).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/test_util.h"

namespace {

struct ExchangeCase {
  const char* name;
  const char* fen;
  int from;
  int to;
  int expected;  // for the side to move of the FEN
};

// Each figure is worked out by hand from the piece values.
const ExchangeCase kExchangeCases[] = {
    {"pawn takes undefended knight", "7k/8/8/3n4/4P3/8/8/7K w - - 0 1", E4, D5,
     300},
    {"queen takes pawn defended by pawn", "7k/8/4p3/3p4/8/8/8/3Q3K w - - 0 1",
     D1, D5, 100 - 900},
    // RxR RxR RxR: the second rook only joins once the first has gone.
    {"rook takes rook, own rook behind", "3r3k/8/8/3r4/8/8/3R4/3R3K w - - 0 1",
     D2, D5, 500},
    {"rook takes defended rook, nothing behind",
     "3r3k/8/8/3r4/8/8/3R4/7K w - - 0 1", D2, D5, 0},
    // BxN PxB QxP: the queen on a1 sees e5 once b2 is empty.
    {"bishop capture uncovers own queen", "k7/8/5p2/4n3/8/8/1B6/Q6K w - - 0 1",
     B2, E5, 100},
    {"bishop takes defended knight, nothing behind",
     "k7/8/5p2/4n3/8/8/1B6/7K w - - 0 1", B2, E5, 0},
    // NxP, and KxN would put the king en prise to the rook.
    {"only the king defends", "8/8/4k3/3p4/8/2N5/8/3R3K w - - 0 1", C3, D5, 100},
    {"the king recaptures when nothing else attacks",
     "8/8/4k3/3p4/8/2N5/8/7K w - - 0 1", C3, D5, 100 - 300},
    // Black along rank 5: RxB PxR QxP, the queen behind the rook; -500+300+100.
    {"black rook takes defended bishop, own queen behind",
     "k7/8/8/2B1r2q/1P6/8/8/K7 b - - 0 1", E5, C5, -100},
    // dxe5 dxe5, and going on (Nxe5 Nxe5 Qxe5 Rxe5 Rxe5) would cost White.
    {"queen in front of the rook on the file",
     "4r1k1/8/2np4/4p3/3P4/5N2/4Q3/4R1K1 w - - 0 1", D4, E5, 0},
    // dxe5 dxe5 Nxe5 Nxe5 Rxe5 Rxe5 Qxe5: White ends a pawn up.
    {"rook in front of the queen on the file",
     "4r1k1/8/2np4/4p3/3P4/5N2/4R3/4Q1K1 w - - 0 1", D4, E5, 100},
    // Not a capture: the pawn on d4 takes the knight that went to c3.
    {"knight moves to a square a pawn attacks", "7k/8/8/8/3p4/8/8/1N5K w - - 0 1",
     B1, C3, -300},
    {"king takes a defended pawn", "7k/8/4p3/3p4/4K3/8/8/8 w - - 0 1", E4, D5,
     100 - 40000},
    // Taking with the bishop on f6 uncovers Black's bishop on g7, which then
    // comes before Black's rook: BxN BxB BxB RxB leaves nothing.
    {"capture uncovers an enemy slider", "k3r3/6b1/5B2/4n3/3B4/8/8/7K w - - 0 1",
     F6, E5, 0},
    {"capture that keeps the enemy slider shut in",
     "k3r3/6b1/5B2/4n3/3B4/8/8/7K w - - 0 1", D4, E5, 200},
};

// Eleven White and thirteen Black attackers of d5 in batteries on every line:
// pawns with bishops and queens behind them, queens in front of rooks on the
// file and the rank. cxd5 cxd5 exd5 exd5 and White stops: a rook for a pawn.
const char kCrowdedFen[] =
    "q2r2q1/1b1r1b1k/1npqpn2/3r2qr/2P1P3/1BNQNB2/Q2R2Q1/K2R4 w - - 0 1";

TEST(EvaluateExchange, HandWorkedExchanges) {
  for (const ExchangeCase& c : kExchangeCases) {
    const int side = LoadFen(c.fen);
    EXPECT_EQ(EvaluateExchange(root_tree, c.from, c.to, side), c.expected) << c.name;
  }
}

TEST(EvaluateExchange, LongExchangeThroughBatteries) {
  const int side = LoadFen(kCrowdedFen);
  EXPECT_EQ(EvaluateExchange(root_tree, C4, D5, side), 400);
  EXPECT_EQ(EvaluateSquareExchange(D5, 1), 400);
}

TEST(EvaluateExchange, LeavesThePositionAlone) {
  LoadFen(kCrowdedFen);
  const Position before = root_tree->pos;
  EvaluateExchange(root_tree, C4, D5, 1);
  EvaluateSquareExchange(D5, 1);
  EvaluateSquareExchange(D5, 0);
  EXPECT_TRUE(SamePosition(before, root_tree->pos));
}

TEST(EvaluateSquareExchange, HandWorkedExchanges) {
  struct Case {
    const char* name;
    const char* fen;
    int square;
    int side;
    int expected;
  };
  const Case cases[] = {
      {"no attacker, enemy queen on the square", "k7/8/8/3q4/8/8/8/R6K w - - 0 1",
       D5, 1, 0},
      {"hanging queen", "k7/8/8/3q4/2P5/8/8/7K w - - 0 1", D5, 1, 900},
      {"queen defended by a pawn", "k7/8/4p3/3q4/2P5/8/8/7K w - - 0 1", D5, 1,
       800},
      {"Black takes a bishop defended by a pawn",
       "k7/8/8/2B1r2q/1P6/8/8/K7 b - - 0 1", C5, 0, -100},
      {"Black has no attacker", "k7/8/8/2B1r2q/1P6/8/8/K7 b - - 0 1", B4, 0, 0},
      // The lower-numbered bishop (d4) takes first and keeps g7 shut in.
      {"two bishops, the lower square first",
       "k3r3/6b1/5B2/4n3/3B4/8/8/7K w - - 0 1", E5, 1, 200},
      {"empty square", "7k/8/8/8/3p4/8/8/7K w - - 0 1", C3, 0, 0},
  };
  for (const Case& c : cases) {
    LoadFen(c.fen);
    EXPECT_EQ(EvaluateSquareExchange(c.square, c.side), c.expected) << c.name;
  }
}

TEST(EvaluateSquareExchange, TwoKnightsLowerSquareFirst) {
  // Knights never uncover anything, so which one takes first shows only in the
  // value read from board for the capturer: board is given a queen on f4
  // while the bitboards keep the knight there.
  //   b4 first: NxR PxN (f4)xP            ->  500 - 300 + 100 = 300
  //   f4 first: (f4)xR PxQ NxP            ->  500 - 900 + 100 = -300
  LoadFen("k7/8/4p3/3r4/1N3N2/8/8/7K w - - 0 1");
  root_tree->pos.board[F4] = queen;
  EXPECT_EQ(EvaluateSquareExchange(D5, 1), 300);
}

TEST(AddXrayAttacker, AddsOnlySlidersOfTheLine) {
  // d4 vacated, seen from d1 (step +8): the queen on d7 is behind it.
  LoadFen("7k/3q4/8/8/3N4/8/8/3R3K w - - 0 1");
  EXPECT_EQ(AddXrayAttacker(root_tree, D4, 8, 0), SquareBit(D7));
  // Along a diagonal a rook does not count.
  LoadFen("7k/6r1/8/8/3N4/8/8/K7 w - - 0 1");
  EXPECT_EQ(AddXrayAttacker(root_tree, D4, 9, 0), 0u);
  // Only the first man behind the vacated square, whatever its colour.
  LoadFen("7k/8/8/8/R1r1Q3/8/8/K7 w - - 0 1");
  EXPECT_EQ(AddXrayAttacker(root_tree, E4, -1, SquareBit(H8)),
            SquareBit(H8) | SquareBit(C4));
  // Not a line step: unchanged.
  EXPECT_EQ(AddXrayAttacker(root_tree, E4, 10, SquareBit(H8)), SquareBit(H8));
  EXPECT_EQ(AddXrayAttacker(root_tree, E4, 0, SquareBit(H8)), SquareBit(H8));
}

// ---------------------------------------------------------------------------
// Reference exchange on a plain board array.

int ReferenceValue(int code) {
  static const int values[8] = {0, 100, 300, 40000, 0, 300, 500, 900};
  return values[std::abs(code)];
}

// Whether the man on s attacks target over the current board.
bool Attacks(const int8_t* board, int s, int target) {
  const int code = board[s];
  const int df = File(target) - File(s), dr = Rank(target) - Rank(s);
  const int adf = std::abs(df), adr = std::abs(dr);
  switch (std::abs(code)) {
    case pawn:
      return adf == 1 && dr == (code > 0 ? 1 : -1);
    case knight:
      return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
    case king:
      return std::max(adf, adr) == 1;
    default:
      break;
  }
  const bool straight = (df == 0) != (dr == 0);
  const bool diagonal = adf == adr && adf != 0;
  const int kind = std::abs(code);
  if (!((straight && (kind == rook || kind == queen)) ||
        (diagonal && (kind == bishop || kind == queen))))
    return false;
  const int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
  for (int f = File(s) + sf, r = Rank(s) + sr; Square(f, r) != target; f += sf, r += sr)
    if (board[Square(f, r)]) return false;
  return true;
}

// The side's least valuable attacker of target, lowest square first within a
// kind, the king last; -1 when there is none.
int ReferenceCapturer(const int8_t* board, int target, int white) {
  static const int order[6] = {pawn, knight, bishop, rook, queen, king};
  for (int kind : order) {
    for (int s = 0; s < 64; s++) {
      if (s == target || board[s] != (white ? kind : -kind)) continue;
      if (Attacks(board, s, target)) return s;
    }
  }
  return -1;
}

// What side can win by capturing a man worth victim on target, free to
// decline.
int ReferenceGain(int8_t* board, int target, int white, int victim) {
  const int s = ReferenceCapturer(board, target, white);
  if (s < 0) return 0;
  const int8_t capturer = board[s];
  board[s] = 0;
  const int gain =
      std::max(0, victim - ReferenceGain(board, target, !white, ReferenceValue(capturer)));
  board[s] = capturer;
  return gain;
}

// The first capture, from s, is forced.
int ReferenceExchange(int8_t* board, int s, int target, int white) {
  const int8_t capturer = board[s];
  board[s] = 0;
  const int value = ReferenceValue(board[target]) -
                    ReferenceGain(board, target, !white, ReferenceValue(capturer));
  board[s] = capturer;
  return value;
}

int ReferenceSquareExchange(int8_t* board, int target, int white) {
  const int s = ReferenceCapturer(board, target, white);
  return s < 0 ? 0 : ReferenceExchange(board, s, target, white);
}

// Compares both evaluators with the reference for every square of the
// position in root_tree; returns the number of exchanges compared.
int CompareWithReference(const std::string& fen) {
  LoadFen(fen);
  int8_t board[64];
  std::copy(root_tree->pos.board, root_tree->pos.board + 64, board);
  int compared = 0;
  for (int target = 0; target < 64; target++) {
    for (int white = 0; white < 2; white++) {
      EXPECT_EQ(EvaluateSquareExchange(target, white),
                ReferenceSquareExchange(board, target, white))
          << fen << " square " << target << " side " << white;
    }
    for (int s = 0; s < 64; s++) {
      if (!board[s] || s == target || !Attacks(board, s, target)) continue;
      const int white = board[s] > 0;
      if (board[target] && (board[target] > 0) == (white == 1)) continue;
      EXPECT_EQ(EvaluateExchange(root_tree, s, target, white),
                ReferenceExchange(board, s, target, white))
          << fen << " from " << s << " to " << target;
      compared++;
    }
  }
  return compared;
}

TEST(EvaluateExchange, AgreesWithReferenceOnPerftPositions) {
  const std::vector<PerftCase> suite = ReadPerftSuite(TestDataPath("perft.epd"));
  ASSERT_GT(suite.size(), 100u);
  int compared = 0;
  for (const PerftCase& c : suite) compared += CompareWithReference(c.fen);
  EXPECT_GT(compared, 1000);
}

// Random crowded boards (up to 16 men a side, no pawns on the first or last
// rank) give long exchanges with x-rays on every line.
std::string RandomCrowdedFen(std::mt19937& rng) {
  int8_t board[64] = {};
  std::uniform_int_distribution<int> square(0, 63);
  const int kinds[] = {pawn, pawn, pawn, knight, bishop, rook, queen};
  for (int white = 0; white < 2; white++) {
    int s;
    do s = square(rng); while (board[s]);
    board[s] = static_cast<int8_t>(white ? king : -king);
    const int men = std::uniform_int_distribution<int>(8, 15)(rng);
    for (int i = 0; i < men; i++) {
      const int kind = kinds[std::uniform_int_distribution<int>(0, 6)(rng)];
      do s = square(rng);
      while (board[s] || (kind == pawn && (Rank(s) == 0 || Rank(s) == 7)));
      board[s] = static_cast<int8_t>(white ? kind : -kind);
    }
  }
  std::string fen;
  for (int r = 7; r >= 0; r--) {
    int empties = 0;
    for (int f = 0; f < 8; f++) {
      const int code = board[Square(f, r)];
      if (!code) {
        empties++;
        continue;
      }
      if (empties) fen += static_cast<char>('0' + empties);
      empties = 0;
      fen += signed_piece_letters[code + 7];
    }
    if (empties) fen += static_cast<char>('0' + empties);
    if (r) fen += '/';
  }
  return fen + " w - - 0 1";
}

TEST(EvaluateExchange, AgreesWithReferenceOnCrowdedBoards) {
  std::mt19937 rng(20261221);
  int compared = 0;
  for (int i = 0; i < 300; i++) compared += CompareWithReference(RandomCrowdedFen(rng));
  compared += CompareWithReference(kCrowdedFen);
  EXPECT_GT(compared, 10000);
}

}  // namespace
