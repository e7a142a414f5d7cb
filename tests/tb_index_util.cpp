/*
 * Generates chess endgame placements and checks the index functions in tablebase_kinds against a
 * small rules model of its own. A kind's name is split into two lists of man types, and a
 * TbPosition holds the squares in the same order, with the first side playing as white. Positions
 * come from exhaustive or random generators that filter through IsLegalTbPosition, and IndexOf
 * turns them into the piece lists an index function takes. The checks then compare indices of
 * equivalent positions, or scan whole king pairs for the highest index and for clashes. Scans run
 * on several threads, each job filling its own result, and are judged after the threads have
 * joined.
 */
#include "tests/tb_index_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

// Kings are not accepted here, so callers must deal with their letter first; any other unknown
// letter throws.
int TypeOfLetter(char c) {
  switch (c) {
    case 'p':
      return 1;
    case 'n':
      return 2;
    case 'b':
      return 3;
    case 'r':
      return 4;
    case 'q':
      return 5;
  }
  throw std::invalid_argument("bad man letter");
}

int FileOf(int s) { return s & 7; }
int RankOf(int s) { return s >> 3; }
// Counts king moves between the squares, so 1 or less means the kings touch or coincide.
int KingDistance(int a, int b) {
  return std::max(std::abs(FileOf(a) - FileOf(b)), std::abs(RankOf(a) - RankOf(b)));
}

// Whether a man of type on s attacks target, with blockers in occupied.
// white: the colour of a pawn.
bool Attacks(int type, bool white, int s, int target, uint64_t occupied) {
  const int df = FileOf(target) - FileOf(s), dr = RankOf(target) - RankOf(s);
  switch (type) {
    case 1:
      return std::abs(df) == 1 && dr == (white ? 1 : -1);
    case 2:
      return (std::abs(df) == 1 && std::abs(dr) == 2) || (std::abs(df) == 2 && std::abs(dr) == 1);
    case 6:
      return std::max(std::abs(df), std::abs(dr)) == 1;
  }
  const bool diagonal = std::abs(df) == std::abs(dr) && df != 0;
  // Exactly one difference is zero. A man standing on the target itself is therefore neither
  // diagonal nor straight and attacks nothing.
  const bool straight = (df == 0) != (dr == 0);
  if (!((type == 3 && diagonal) || (type == 4 && straight) ||
        (type == 5 && (diagonal || straight))))
    return false;
  // From a1 (0) to c3 (18) the step is 9, so only b2 (9) is tested. The walk ends only because the
  // line test above guarantees that it meets the target.
  const int step = (dr > 0 ? 8 : dr < 0 ? -8 : 0) + (df > 0 ? 1 : df < 0 ? -1 : 0);
  for (int x = s + step; x != target; x += step)
    if (occupied & (1ull << x)) return false;
  return true;
}

struct Man {
  int type;  // 1-5, 6 king
  bool white;
  int square;
};

// Eight entries hold two kings and up to three further men a side.
struct Men {
  Man man[8];
  int count = 0;
};

Men MenOf(const TbKind& kind, const TbPosition& p) {
  Men men;
  men.man[men.count++] = {6, true, p.first_king};
  men.man[men.count++] = {6, false, p.second_king};
  for (size_t i = 0; i < kind.first.size(); i++)
    men.man[men.count++] = {kind.first[i], true, p.first[i]};
  for (size_t i = 0; i < kind.second.size(); i++)
    men.man[men.count++] = {kind.second[i], false, p.second[i]};
  return men;
}

// Advances the caller's seed and scrambles a copy of it, so the same starting seed replays the
// same sequence of positions.
uint64_t Mix(uint64_t& seed) {
  seed += 0x9e3779b97f4a7c15ull;
  uint64_t z = seed;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// En-passant squares open to the side to move in this placement: behind a
// pawn of the other side on its double-step rank, beside a capturing pawn,
// with the squares it passed empty.
struct Squares {
  // Each pushed pawn adds at most one square, and a side has three slots for men.
  int square[3];
  int count = 0;
  const int* begin() const { return square; }
  const int* end() const { return square + count; }
};

// Judges by placement alone: whether capturing would expose the capturer's own king is not
// examined.
Squares EnPassantSquares(const TbKind& kind, const TbPosition& p, int side) {
  Squares squares;
  const bool white_to_move = side == 0;
  const Men all = MenOf(kind, p);
  const Man* men = all.man;
  uint64_t occupied = 0;
  for (int i = 0; i < all.count; i++) occupied |= 1ull << men[i].square;
  for (int j = 0; j < all.count; j++) {
    const Man& pushed = men[j];
    if (pushed.type != 1 || pushed.white == white_to_move) continue;
    const int rank = white_to_move ? 4 : 3;  // the pushed pawn's rank, 0-based
    if (RankOf(pushed.square) != rank) continue;
    // With white to move and a black pawn on e5 (36), e is e6 (44) and origin is e7 (52). Both
    // must be empty, or the pawn could not have just made its double step.
    const int e = pushed.square + (white_to_move ? 8 : -8);
    const int origin = pushed.square + (white_to_move ? 16 : -16);
    if (occupied & ((1ull << e) | (1ull << origin))) continue;
    bool capturer = false;
    // Comparing files and ranks apart keeps a pawn on the h-file from counting as a neighbour of
    // one on the a-file.
    for (int i = 0; i < all.count; i++)
      capturer |= men[i].type == 1 && men[i].white == white_to_move &&
                  RankOf(men[i].square) == rank &&
                  std::abs(FileOf(men[i].square) - FileOf(pushed.square)) == 1;
    if (capturer) squares.square[squares.count++] = e;
  }
  return squares;
}

}  // namespace

// Each k in the name opens the next side: "kqpkr" would give first {5, 1}, second {4} and pawns
// set. The letter order fixes which square slot belongs to which man.
TbKind TbKindById(int id) {
  TbKind kind;
  kind.id = id;
  kind.name = tablebase_kinds[id].name;
  int side = -1;
  for (char c : kind.name) {
    if (c == 'k') {
      side++;
      continue;
    }
    (side == 0 ? kind.first : kind.second).push_back(TypeOfLetter(c));
    kind.pawns |= c == 'p';
  }
  return kind;
}

// The search starts at id 1, so entry 0 is never returned, and an unknown name throws.
TbKind TbKindByName(const std::string& name) {
  for (int id = 1; id < kTablebaseKindCount; id++)
    if (name == tablebase_kinds[id].name) return TbKindById(id);
  throw std::invalid_argument("no kind " + name);
}

// "e4" gives 3 * 8 + 4 = 28. The text is not validated.
int SquareFromText(const char* text) { return (text[1] - '1') * 8 + (text[0] - 'a'); }

// Reads entries of four characters, a capital letter, a square and one separator, as in "Ke1 Ra1
// Rh1". The separator after the last entry may be absent.
PieceSquareList ListFromText(const std::string& men) {
  PieceSquareList list{};
  int used[6] = {};
  for (size_t i = 0; i + 2 < men.size(); i += 4) {
    const char letter = men[i];
    const int s = SquareFromText(men.c_str() + i + 1);
    if (letter == 'K') {
      list.squares[kKingSlot] = s;
    } else {
      const int type = TypeOfLetter(static_cast<char>(letter - 'A' + 'a'));
      // Each type owns three consecutive slots, so a second rook goes to (4 - 1) * 3 + 1 = 10.
      list.squares[(type - 1) * 3 + used[type]++] = s;
    }
  }
  return list;
}

PieceSquareList ListFromSquares(int king, const std::vector<int>& types, const int* squares) {
  PieceSquareList list{};
  // Empty slots hold -1, which cannot be mistaken for a1 (0). The king's slot must be written
  // after this fill.
  for (int& s : list.squares) s = -1;
  int used[6] = {};
  list.squares[kKingSlot] = king;
  for (size_t i = 0; i < types.size(); i++)
    list.squares[(types[i] - 1) * 3 + used[types[i]]++] = squares[i];
  return list;
}

// With reversed set, the board is flipped top to bottom before the lists are built and the index
// function is told so. Both forms of one position should therefore give the same index, which
// CheckIndexSymmetries relies on.
uint32_t IndexOf(const TbKind& kind, int side, const TbPosition& p, int reversed) {
  const TbPosition q = reversed ? TransformPosition(p, 2) : p;
  const PieceSquareList first = ListFromSquares(q.first_king, kind.first, q.first);
  const PieceSquareList second = ListFromSquares(q.second_king, kind.second, q.second);
  return tablebase_kinds[kind.id].index_fn[side](first, second, q.en_passant, reversed);
}

bool IsLegalTbPosition(const TbKind& kind, const TbPosition& p, int side) {
  const Men all = MenOf(kind, p);
  uint64_t occupied = 0;
  for (int i = 0; i < all.count; i++) {
    const Man& m = all.man[i];
    // The range test must come before the shift, which is undefined for a negative count or one
    // above 63.
    if (m.square < 0 || m.square > 63 || (occupied & (1ull << m.square))) return false;
    if (m.type == 1 && (m.square < 8 || m.square > 55)) return false;
    occupied |= 1ull << m.square;
  }
  if (KingDistance(p.first_king, p.second_king) <= 1) return false;
  const bool white_to_move = side == 0;
  const int target = white_to_move ? p.second_king : p.first_king;
  // Only the side to move is tested for giving check: the other king may not be capturable, while
  // the mover's own king may stand in check. Kings are skipped because their distance was tested
  // above.
  for (int i = 0; i < all.count; i++) {
    const Man& m = all.man[i];
    if (m.white == white_to_move && m.type != 6 &&
        Attacks(m.type, m.white, m.square, target, occupied))
      return false;
  }
  if (p.en_passant == kNoEnPassant) return true;
  // An en-passant square counts only if EnPassantSquares derives it from this same placement.
  const Squares open = EnPassantSquares(kind, p, side);
  return std::find(open.begin(), open.end(), p.en_passant) != open.end();
}

// Two kings on one long diagonal stay put when the board is mirrored along it, so they cannot tell
// the two mirror images apart. CheckIndexSymmetries leaves out the file-rank swaps for such
// positions.
bool KingsOnOneLongDiagonal(const TbPosition& p) {
  auto on_a1h8 = [](int s) { return (s & 7) == (s >> 3); };
  auto on_a8h1 = [](int s) { return (s & 7) + (s >> 3) == 7; };
  return (on_a1h8(p.first_king) && on_a1h8(p.second_king)) ||
         (on_a8h1(p.first_king) && on_a8h1(p.second_king));
}

// Bit 1 mirrors the files, bit 2 the ranks and bit 4 swaps file with rank, in that order, so 0 to
// 7 cover the eight board symmetries. For b1 (1) and symmetry 7 the steps give g1 (6), g8 (62) and
// h7 (55). The no-en-passant marker passes through unchanged.
int TransformSquare(int s, int symmetry) {
  if (s == kNoEnPassant) return s;
  if (symmetry & 1) s ^= 7;
  if (symmetry & 2) s ^= 56;
  if (symmetry & 4) s = FileOf(s) * 8 + RankOf(s);
  return s;
}

// Colours stay as they are, so only symmetry 1 keeps the direction in which pawns move. Slots
// beyond the kind's men are transformed too, but MenOf and IndexOf do not read them.
TbPosition TransformPosition(const TbPosition& p, int symmetry) {
  TbPosition q = p;
  q.first_king = TransformSquare(p.first_king, symmetry);
  q.second_king = TransformSquare(p.second_king, symmetry);
  for (int i = 0; i < 3; i++) {
    q.first[i] = TransformSquare(p.first[i], symmetry);
    q.second[i] = TransformSquare(p.second[i], symmetry);
  }
  q.en_passant = TransformSquare(p.en_passant, symmetry);
  return q;
}

// Gives one number to all placements that differ by a board symmetry or by exchanging like men:
// the smallest code over the permitted images. Up to eight men and the en-passant square take 6
// bits each, at most 54 bits, so nothing overflows.
uint64_t CanonicalCode(const TbKind& kind, const TbPosition& p) {
  static const auto images = [] {
    std::array<std::array<int8_t, 64>, 8> t{};
    for (int symmetry = 0; symmetry < 8; symmetry++)
      for (int s = 0; s < 64; s++)
        t[symmetry][s] = static_cast<int8_t>(TransformSquare(s, symmetry));
    return t;
  }();
  // Squares in one row with the runs of like men marked.
  int squares[9], run_start[9];
  int n = 0;
  // Each king is marked as a run of its own, so the sorting below never moves it.
  squares[n] = p.first_king, run_start[n++] = 1;
  squares[n] = p.second_king, run_start[n++] = 1;
  for (int side = 0; side < 2; side++) {
    const std::vector<int>& types = side == 0 ? kind.first : kind.second;
    const int* men = side == 0 ? p.first : p.second;
    // A new side also starts a new run, which keeps equal types of opposite colours apart.
    for (size_t i = 0; i < types.size(); i++)
      squares[n] = men[i], run_start[n++] = i == 0 || types[i] != types[i - 1];
  }
  uint64_t best = ~0ull;
  // Pawns leave only the identity and the file mirror, as the other symmetries would change their
  // direction.
  for (int symmetry = 0; symmetry < (kind.pawns ? 2 : 8); symmetry++) {
    const std::array<int8_t, 64>& image = images[symmetry];
    int q[9];
    for (int i = 0; i < n; i++) {
      // An image can reverse the order of like men: squares 0 and 1 mirror to 7 and 6, and the
      // insertion step below restores 6, 7.
      q[i] = image[squares[i]];
      // Keep each run of like men in ascending order.
      for (int j = i; j > 0 && !run_start[j] && q[j - 1] > q[j]; j--) std::swap(q[j - 1], q[j]);
    }
    uint64_t code = 0;
    for (int i = 0; i < n; i++) code = code * 64 + static_cast<uint64_t>(q[i]);
    // Zero can stand for no en passant, because such squares lie on the third or sixth rank and
    // never map to a1 under the symmetries used with pawns.
    code =
        code * 64 + (p.en_passant == kNoEnPassant ? 0 : static_cast<uint64_t>(image[p.en_passant]));
    best = std::min(best, code);
  }
  return best;
}

namespace {

// An empty list stands for every ordered pair of kings that do not touch, 3612 in all.
std::vector<std::pair<int, int>> KingsOrAll(const std::vector<std::pair<int, int>>& king_pairs) {
  if (!king_pairs.empty()) return king_pairs;
  std::vector<std::pair<int, int>> kings;
  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++)
      if (KingDistance(a, b) > 1) kings.push_back({a, b});
  return kings;
}

}  // namespace

// Fixes a pushed pawn and a capturer side by side first and then tries the remaining men
// everywhere, which avoids walking all placements without en passant. Like men are not ordered,
// and two capturers can flank one pawn, so the same position may be visited repeatedly. The
// visitor gets a reference to a position that is reused and must copy what it keeps.
void ForEachTbEnPassantPosition(const TbKind& kind, int side,
                                const std::vector<std::pair<int, int>>& king_pairs,
                                const std::function<void(const TbPosition&)>& visit) {
  const bool white_to_move = side == 0;
  const int rank = white_to_move ? 4 : 3;  // the rank of both pawns, 0-based
  TbPosition p;
  // Men numbered 0.. over the first side's then the second's.
  const int count = static_cast<int>(kind.first.size() + kind.second.size());
  auto square_of = [&](int man) -> int& {
    const int first_count = static_cast<int>(kind.first.size());
    return man < first_count ? p.first[man] : p.second[man - first_count];
  };
  auto type_of = [&](int man) {
    const int first_count = static_cast<int>(kind.first.size());
    return man < first_count ? kind.first[man] : kind.second[man - first_count];
  };
  auto white_man = [&](int man) { return man < static_cast<int>(kind.first.size()); };
  int fixed_a = -1, fixed_b = -1;
  std::function<void(int, uint64_t)> place = [&](int man, uint64_t occupied) {
    if (man == count) {
      if (IsLegalTbPosition(kind, p, side)) visit(p);
      return;
    }
    // The two fixed pawns already have their squares, and these are in occupied from the start.
    if (man == fixed_a || man == fixed_b) {
      place(man + 1, occupied);
      return;
    }
    const int low = type_of(man) == 1 ? 8 : 0, high = type_of(man) == 1 ? 55 : 63;
    for (int s = low; s <= high; s++) {
      if (occupied & (1ull << s)) continue;
      square_of(man) = s;
      place(man + 1, occupied | (1ull << s));
    }
  };
  for (const auto& [a, b] : KingsOrAll(king_pairs)) {
    p.first_king = a;
    p.second_king = b;
    for (int pushed = 0; pushed < count; pushed++) {
      if (type_of(pushed) != 1 || white_man(pushed) == white_to_move) continue;
      for (int capturer = 0; capturer < count; capturer++) {
        if (type_of(capturer) != 1 || white_man(capturer) != white_to_move) continue;
        for (int file = 0; file < 8; file++) {
          for (int step : {-1, 1}) {
            // Without this test a neighbour of the a-file or h-file would land on another rank.
            if (file + step < 0 || file + step > 7) continue;
            square_of(pushed) = rank * 8 + file;
            square_of(capturer) = rank * 8 + file + step;
            p.en_passant = square_of(pushed) + (white_to_move ? 8 : -8);
            const uint64_t occupied = (1ull << a) | (1ull << b) | (1ull << square_of(pushed)) |
                                      (1ull << square_of(capturer));
            // The recursion tests only the squares of the men it places, so kings that touch or
            // share a square with a fixed pawn are dropped here. IsLegalTbPosition would refuse
            // each of these placements anyway, but only after the full recursion.
            if (KingDistance(a, b) <= 1 ||
                (((1ull << a) | (1ull << b)) &
                 ((1ull << square_of(pushed)) | (1ull << square_of(capturer)))))
              continue;
            fixed_a = pushed;
            fixed_b = capturer;
            place(0, occupied);
          }
        }
      }
    }
  }
}

// Visits each legal placement once per king pair, first without en passant and then once for each
// open en-passant square. The visitor sees a reused position here as well.
void ForEachTbPosition(const TbKind& kind, int side,
                       const std::vector<std::pair<int, int>>& king_pairs,
                       const std::function<void(const TbPosition&)>& visit) {
  const std::vector<std::pair<int, int>> kings = KingsOrAll(king_pairs);
  // Men in one row: the first side's, then the second's; a man like the one
  // before it on its side starts above it.
  std::vector<int> types = kind.first;
  types.insert(types.end(), kind.second.begin(), kind.second.end());
  const size_t first_count = kind.first.size();
  const bool en_passant = std::count(kind.first.begin(), kind.first.end(), 1) > 0 &&
                          std::count(kind.second.begin(), kind.second.end(), 1) > 0;
  TbPosition p;
  int squares[6] = {};
  std::function<void(size_t, uint64_t)> place = [&](size_t i, uint64_t occupied) {
    if (i == types.size()) {
      for (size_t j = 0; j < first_count; j++) p.first[j] = squares[j];
      for (size_t j = first_count; j < types.size(); j++) p.second[j - first_count] = squares[j];
      p.en_passant = kNoEnPassant;
      if (!IsLegalTbPosition(kind, p, side)) return;
      visit(p);
      if (!en_passant) return;
      // These positions need no second legality test: the placement has passed, and the squares
      // come from the list that test consults.
      for (int e : EnPassantSquares(kind, p, side)) {
        p.en_passant = e;
        visit(p);
      }
      return;
    }
    // The first man of the second side is never tied to the last man of the first, even when both
    // have the same type.
    const bool like = i > 0 && i != first_count && types[i] == types[i - 1];
    const int low = types[i] == 1 ? 8 : 0, high = types[i] == 1 ? 55 : 63;
    // If the previous like man stands on 10, this one starts at 11, so swapped pairs are not
    // visited twice. This counts on like men being neighbours in the kind's name.
    for (int s = like ? std::max(low, squares[i - 1] + 1) : low; s <= high; s++) {
      if (occupied & (1ull << s)) continue;
      squares[i] = s;
      place(i + 1, occupied | (1ull << s));
    }
  };
  for (const auto& [a, b] : kings) {
    p.first_king = a;
    p.second_king = b;
    place(0, (1ull << a) | (1ull << b));
  }
}

// Draws squares until a legal position turns up, advancing the seed through rejected tries too.
// Like men may come out in any order.
TbPosition RandomTbPosition(const TbKind& kind, int side, uint64_t& seed, bool want_en_passant) {
  const int first_pawn =
      static_cast<int>(std::find(kind.first.begin(), kind.first.end(), 1) - kind.first.begin());
  const int second_pawn =
      static_cast<int>(std::find(kind.second.begin(), kind.second.end(), 1) - kind.second.begin());
  // The wish for en passant is dropped silently unless both sides have a pawn; std::find gives the
  // list's size when there is none.
  want_en_passant &= first_pawn < static_cast<int>(kind.first.size()) &&
                     second_pawn < static_cast<int>(kind.second.size());
  for (;;) {
    TbPosition p;
    p.first_king = static_cast<int>(Mix(seed) % 64);
    p.second_king = static_cast<int>(Mix(seed) % 64);
    for (size_t i = 0; i < kind.first.size(); i++) p.first[i] = static_cast<int>(Mix(seed) % 64);
    for (size_t i = 0; i < kind.second.size(); i++) p.second[i] = static_cast<int>(Mix(seed) % 64);
    if (want_en_passant) {
      // The side not to move's pawn has just advanced beside a capturer.
      const int file = static_cast<int>(Mix(seed) % 8);
      // Edge files have a single neighbour, a to b and h to g; elsewhere a further draw picks the
      // side.
      const int beside = file == 0 ? 1 : file == 7 ? 6 : file + (Mix(seed) % 2 ? 1 : -1);
      const int rank = side == 0 ? 4 : 3;
      // Overwrites the squares drawn above for one pawn a side. A clash with another man is left
      // to the legality test, which forces a new draw.
      int* pushed = side == 0 ? &p.second[second_pawn] : &p.first[first_pawn];
      int* capturer = side == 0 ? &p.first[first_pawn] : &p.second[second_pawn];
      *pushed = rank * 8 + file;
      *capturer = rank * 8 + beside;
      p.en_passant = *pushed + (side == 0 ? 8 : -8);
    }
    if (IsLegalTbPosition(kind, p, side)) return p;
  }
}

// Runs job(0) to job(count - 1) on one to four threads and returns when they are done. Jobs may
// overlap and finish in any order, so each must write only to data of its own, and an exception
// leaving a job ends the program.
void RunTbJobs(int count, const std::function<void(int)>& job) {
  std::atomic<int> next{0};
  // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of one
  // thread.
  const int threads =
      static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&] {
      // The atomic increment hands each number to exactly one thread.
      for (int i = next++; i < count; i = next++) job(i);
    });
  for (std::thread& thread : pool) thread.join();
}

void CheckExamples(const std::vector<WorkedExample>& examples) {
  for (const WorkedExample& e : examples) {
    const int ep = e.en_passant ? SquareFromText(e.en_passant) : kNoEnPassant;
    EXPECT_EQ(e.function(ListFromText(e.first), ListFromText(e.second), ep, e.reversed), e.index)
        << e.first << " / " << e.second << " ep " << (e.en_passant ? e.en_passant : "-");
  }
}

// Gives the king squares whose placements are expected to reach the last index of a table. Pairs
// are thought of as mover and other king, and oriented turns them into first and second king. With
// pawns there are two pairs, and it is enough that one of them reaches the top.
std::vector<std::pair<int, int>> HighestKingPairs(const TbKind& kind, int side) {
  const int d8 = SquareFromText("d8"), h8 = SquareFromText("h8"), d1 = SquareFromText("d1");
  const int h1 = SquareFromText("h1"), d4 = SquareFromText("d4");
  auto oriented = [side](int mover, int other) {
    return side == 0 ? std::make_pair(mover, other) : std::make_pair(other, mover);
  };
  if (!kind.pawns) return {oriented(d4, h8)};
  return {oriented(d8, h8), oriented(d1, h1)};
}

namespace {

// Swaps like men in their slots (rotating three).
TbPosition PermuteLikeMen(const TbKind& kind, TbPosition p) {
  for (int side = 0; side < 2; side++) {
    const std::vector<int>& types = side == 0 ? kind.first : kind.second;
    int* squares = side == 0 ? p.first : p.second;
    for (size_t i = 0; i < types.size();) {
      size_t j = i;
      while (j < types.size() && types[j] == types[i]) j++;
      // Squares 10, 20, 30 become 20, 30, 10, a pair is swapped and a single man stays.
      std::rotate(squares + i, squares + i + 1, squares + j);
      i = j;
    }
  }
  return p;
}

}  // namespace

void CheckIndexSymmetries(int first_id, int last_id, int samples);
// Draws random positions for each kind and side and demands one index for equivalent forms: like
// men exchanged, board reversed, files mirrored and, without pawns, the other symmetries. The seed
// depends on first_id, so a range of kinds repeats the same samples on each run.
void CheckIndexSymmetries(int first_id, int last_id, int samples) {
  uint64_t seed = 0x5eed0000u + static_cast<uint64_t>(first_id);
  for (int id = first_id; id <= last_id; id++) {
    const TbKind kind = TbKindById(id);
    const bool symmetric = tablebase_kinds[id].flags & kTablebaseSymmetric;
    for (int side = 0; side < 2; side++) {
      for (int n = 0; n < samples; n++) {
        // Every fourth sample asks for en passant, which kinds without pawns on both sides ignore.
        const TbPosition p = RandomTbPosition(kind, side, seed, n % 4 == 0);
        const uint32_t index = IndexOf(kind, side, p);
        // A failure here leaves the whole function, while the expectations below report and carry
        // on.
        ASSERT_LT(index, tablebase_kinds[id].expected_size[side]) << kind.name << side;
        EXPECT_EQ(IndexOf(kind, side, PermuteLikeMen(kind, p)), index) << kind.name << side;
        EXPECT_EQ(IndexOf(kind, side, p, 1), index) << kind.name << side;
        EXPECT_EQ(IndexOf(kind, side, TransformPosition(p, 1)), index) << kind.name << side;
        if (!kind.pawns) {
          for (int symmetry = 2; symmetry < 8; symmetry++)
            if (!(symmetry & 4) || !KingsOnOneLongDiagonal(p)) {
              EXPECT_EQ(IndexOf(kind, side, TransformPosition(p, symmetry)), index)
                  << kind.name << side << " symmetry " << symmetry;
            }
        }
        if (symmetric && side == 1) {
          // One file serves both sides: side 1 is side 0 with the lists
          // exchanged.
          const PieceSquareList a = ListFromSquares(p.first_king, kind.first, p.first);
          const PieceSquareList b = ListFromSquares(p.second_king, kind.second, p.second);
          EXPECT_EQ(tablebase_kinds[id].index_fn[1](a, b, kNoEnPassant, 0),
                    tablebase_kinds[id].index_fn[0](b, a, kNoEnPassant, 0));
        }
      }
    }
  }
}

namespace {

// top is the highest index plus one, ready to compare with a table size. shared counts the surplus
// uses of an index: three positions on one index add 2.
struct TopScan {
  uint64_t positions = 0, top = 0, shared = 0;
};

// Walks every legal position of the given king pairs. The record of seen indices starts anew for
// each pair, so shared reports clashes within a pair, not between two pairs.
TopScan ScanKingPairs(const TbKind& kind, int side,
                      const std::vector<std::pair<int, int>>& king_pairs) {
  TopScan r;
  for (const auto& kings : king_pairs) {
    // The indices of one king pair lie close together: a window of bits
    // around the first one seen, and a list for the en-passant region.
    constexpr int64_t kWindow = int64_t{1} << 26;
    // The window takes 2^26 bits, about 8 MiB where vector<bool> is packed, for each scan running
    // at the time.
    std::vector<bool> seen(kWindow);
    std::vector<uint32_t> elsewhere;
    bool first = true;
    int64_t base = 0;
    ForEachTbPosition(kind, side, {kings}, [&](const TbPosition& p) {
      const uint32_t index = IndexOf(kind, side, p);
      r.positions++;
      r.top = std::max<uint64_t>(r.top, uint64_t{index} + 1);
      // Centres the window on the first index, which always gets bit 33554432. For a small index
      // base is negative, hence the signed 64-bit arithmetic.
      if (first) base = int64_t{index} - kWindow / 2;
      first = false;
      const int64_t bit = int64_t{index} - base;
      if (bit < 0 || bit >= kWindow) {
        elsewhere.push_back(index);
      } else if (seen[bit]) {
        r.shared++;
      } else {
        seen[bit] = true;
      }
    });
    std::sort(elsewhere.begin(), elsewhere.end());
    // After sorting, repeats are the length less the distinct values: 5, 5, 5, 9 has two distinct
    // values and adds 2.
    r.shared += elsewhere.end() - std::unique(elsewhere.begin(), elsewhere.end());
  }
  return r;
}

}  // namespace

// Checks that the scanned king pairs reach exactly the expected table size and that no two
// positions of a pair share an index.
void CheckHighestKingPairs(int first_id, int last_id) {
  const int count = (last_id - first_id + 1) * 2;
  std::vector<TopScan> results(count);
  RunTbJobs(count, [&](int job) {
    // Each kind takes two jobs, one a side: with first_id 5, job 3 is kind 6, side 1. The results
    // are sized beforehand, so threads write to separate elements without a lock.
    const TbKind kind = TbKindById(first_id + job / 2);
    results[job] = ScanKingPairs(kind, job % 2, HighestKingPairs(kind, job % 2));
  });
  for (int job = 0; job < count; job++) {
    const TablebaseKind& kind = tablebase_kinds[first_id + job / 2];
    const int side = job % 2;
    // An empty scan would pass the test for shared indices without having checked anything.
    EXPECT_GT(results[job].positions, 0u);
    EXPECT_EQ(results[job].top, kind.expected_size[side]) << kind.name << " side " << side;
    EXPECT_EQ(results[job].shared, 0u) << kind.name << " side " << side;
  }
}

// Repeats the clash test for three ordinary king placements and makes no claim about the highest
// index.
void CheckKingPairsShareNoIndex(int first_id, int last_id) {
  // King to move and other king: one that the pawnless symmetries bring
  // over by XOR 63, one inside the triangle, one on a wing of its own.
  const std::pair<const char*, const char*> placements[] = {
      {"g7", "c2"}, {"b1", "e5"}, {"c6", "a4"}};
  const int count = (last_id - first_id + 1) * 2;
  std::vector<TopScan> results(count);
  RunTbJobs(count, [&](int job) {
    const int side = job % 2;
    std::vector<std::pair<int, int>> kings;
    for (const auto& [mover, other] : placements) {
      const int a = SquareFromText(mover), b = SquareFromText(other);
      // The placements name the mover's king first, so side 1 needs the pair exchanged to match
      // first_king and second_king.
      kings.push_back(side == 0 ? std::make_pair(a, b) : std::make_pair(b, a));
    }
    results[job] = ScanKingPairs(TbKindById(first_id + job / 2), side, kings);
  });
  for (int job = 0; job < count; job++) {
    EXPECT_GT(results[job].positions, 0u);
    EXPECT_EQ(results[job].shared, 0u)
        << tablebase_kinds[first_id + job / 2].name << " side " << job % 2;
  }
}
