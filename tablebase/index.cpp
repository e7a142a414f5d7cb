// Tablebase indices: the square maps, king-pair numbers and offset tables,
// and one index rule that every kind's two functions instantiate from the
// kind's name at compile time.
#include "tablebase/index.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "tablebase/catalogue.h"

uint64_t index_table_memory_bytes = 0;
uint8_t* square_map[6] = {};
int32_t square_count[6][64] = {};
OffsetTable one_piece_offsets[6] = {};
OffsetTable one_piece_offsets_pawnless[6] = {};
OffsetTable two_piece_offsets[6][6] = {};
OffsetTable two_piece_offsets_pawnless[6][6] = {};
OffsetTable three_piece_offsets[6][6][6] = {};
OffsetTable three_piece_offsets_pawnless[6][6][6] = {};

namespace {

bool index_tables_built = false;

constexpr int File(int s) { return s & 7; }
constexpr int Rank(int s) { return s >> 3; }
constexpr int Distance(int a, int b) {
  const int df = File(a) > File(b) ? File(a) - File(b) : File(b) - File(a);
  const int dr = Rank(a) > Rank(b) ? Rank(a) - Rank(b) : Rank(b) - Rank(a);
  return df > dr ? df : dr;
}

// The ten squares a1-d1, b2-d2, c3-d3, d4 to which the pawnless symmetries
// bring the king of the side to move.
constexpr bool InKingTriangle(int s) { return File(s) <= 3 && Rank(s) <= File(s); }
constexpr int PawnMirror(int s) { return File(s) >= 4 ? 7 : 0; }
constexpr int PawnlessMirror(int s) { return (File(s) >= 4 ? 7 : 0) + (Rank(s) >= 4 ? 56 : 0); }
constexpr int Transpose(int s) { return File(s) * 8 + Rank(s); }

using KingPairTable = std::array<std::array<int16_t, 64>, 64>;

constexpr KingPairTable MakeKingPairs(bool pawnless) {
  KingPairTable table{};
  int next = 0;
  for (int a = 0; a < 64; a++) {
    for (int b = 0; b < 64; b++) table[a][b] = kNoKingPair;
    if (pawnless ? !InKingTriangle(a) : File(a) > 3) continue;
    for (int b = 0; b < 64; b++) {
      if (Distance(a, b) <= 1) continue;
      // With the first king on the diagonal the other one is kept on or
      // below it.
      if (pawnless && File(a) == Rank(a) && File(b) < Rank(b)) continue;
      table[a][b] = static_cast<int16_t>(next++);
    }
  }
  return table;
}
constexpr KingPairTable king_pair_pawn = MakeKingPairs(false);
constexpr KingPairTable king_pair_pawnless = MakeKingPairs(true);
static_assert(king_pair_pawn[59][63] == kPawnKingPairs - 1);
static_assert(king_pair_pawnless[27][63] == kPawnlessKingPairs - 1);

void FreeIndexTable(void* memory, size_t bytes) {
  if (!memory) return;
  std::free(memory);
  index_table_memory_bytes -= bytes;
}

void FreeOffsets(OffsetTable& table, bool pawnless) {
  FreeIndexTable(table.offsets, (pawnless ? kPawnlessKingPairs : kPawnKingPairs) * sizeof(int32_t));
  table = {};
}

void* AllocIndexTable(size_t bytes) {
  void* memory = std::malloc(bytes);
  // Fatal as the tables' other failures are (a plug-in goes on without).
  if (!memory) FailTablebase("*** Cannot allocate %d bytes of memory\n", static_cast<int>(bytes));
  index_table_memory_bytes += bytes;
  return memory;
}

// Whether a man of placement type t may stand on s beside the king on k: a
// man of the side to move never gives check from contact (or, a pawn or a
// knight, from its only attacking distance), since that side could then
// take the king.
bool PlacementAllowed(int t, int k, int s) {
  if (s == k) return false;
  const int df = File(s) > File(k) ? File(s) - File(k) : File(k) - File(s);
  const int dr = Rank(s) > Rank(k) ? Rank(s) - Rank(k) : Rank(k) - Rank(s);
  switch (t) {
    case kPlaceOtherPawn:
      return s >= 8 && s < 56;
    case kPlacePawn:
      if (s < 8 || s >= 56) return false;
      if (File(s) != 0 && s + 7 == k) return false;
      return !(File(s) != 7 && s + 9 == k);
    case kPlaceKnight:
      return !((df == 1 && dr == 2) || (df == 2 && dr == 1));
    case kPlaceBishop:
      return !(df == 1 && dr == 1);
    case kPlaceRook:
      return df + dr != 1;
    default:
      return Distance(s, k) != 1;
  }
}

void BuildSquareMap(int t) {
  uint8_t* map = static_cast<uint8_t*>(AllocIndexTable(64 * 64));
  for (int k = 0; k < 64; k++) {
    int next = 0;
    for (int s = 0; s < 64; s++)
      map[k * 64 + s] = PlacementAllowed(t, k, s) ? static_cast<uint8_t>(next++) : 255;
    square_count[t][k] = next;
  }
  square_map[t] = map;
}

// Squares left to one man of type t in the block of king pair (a, b): those
// allowed beside b, less a's own square.
uint32_t SquaresInBlock(int t, int a, int b) {
  return static_cast<uint32_t>(square_count[t][b] - (square_map[t][b * 64 + a] != 255 ? 1 : 0));
}

constexpr uint32_t Choose(uint32_t n, int k) {
  if (k == 1) return n;
  if (k == 2) return n * (n - 1) / 2;
  return n * (n - 1) * (n - 2) / 6;
}

// types: count placement types, largest first.
OffsetTable BuildOffsets(const int* types, int count, bool pawnless) {
  const int pairs = pawnless ? kPawnlessKingPairs : kPawnKingPairs;
  const KingPairTable& king_pairs = pawnless ? king_pair_pawnless : king_pair_pawn;
  OffsetTable table{static_cast<int32_t*>(AllocIndexTable(pairs * sizeof(int32_t))), 0};
  uint32_t sum = 0;
  for (int a = 0; a < 64; a++) {
    for (int b = 0; b < 64; b++) {
      if (king_pairs[a][b] == kNoKingPair) continue;
      table.offsets[king_pairs[a][b]] = static_cast<int32_t>(sum);
      uint32_t block = 1;
      for (int i = 0; i < count;) {
        int like = 1;
        while (i + like < count && types[i + like] == types[i]) like++;
        block *= Choose(SquaresInBlock(types[i], a, b), like);
        i += like;
      }
      sum += block;
    }
  }
  table.total = sum;
  return table;
}

}  // namespace

int KingPairPawn(int king_to_move, int other_king) {
  return king_pair_pawn[king_to_move][other_king];
}
int KingPairPawnless(int king_to_move, int other_king) {
  return king_pair_pawnless[king_to_move][other_king];
}

void BuildIndexTables() {
  if (index_tables_built) return;
  index_tables_built = true;
  for (int t = 0; t < 6; t++) BuildSquareMap(t);
  // Type p never mixes with another type, and the pawn groups of three
  // other than ppp all hold a P.
  for (int a = 0; a < 6; a++) {
    const int one[1] = {a};
    one_piece_offsets[a] = BuildOffsets(one, 1, false);
    if (a >= 2) one_piece_offsets_pawnless[a] = BuildOffsets(one, 1, true);
    for (int b = a == 0 ? 0 : 1; b <= a; b++) {
      const int two[2] = {a, b};
      two_piece_offsets[a][b] = BuildOffsets(two, 2, false);
      if (b >= 2) two_piece_offsets_pawnless[a][b] = BuildOffsets(two, 2, true);
      for (int c = a == 0 ? 0 : 1; c <= b; c++) {
        const int three[3] = {a, b, c};
        if (c >= 2)
          three_piece_offsets_pawnless[a][b][c] = BuildOffsets(three, 3, true);
        else
          three_piece_offsets[a][b][c] = BuildOffsets(three, 3, false);
      }
    }
  }
}

void FreeIndexTables() {
  if (!index_tables_built) return;
  index_tables_built = false;
  for (uint8_t*& map : square_map) {
    FreeIndexTable(map, 64 * 64);
    map = nullptr;
  }
  for (int a = 0; a < 6; a++) {
    FreeOffsets(one_piece_offsets[a], false);
    FreeOffsets(one_piece_offsets_pawnless[a], true);
    for (int b = 0; b < 6; b++) {
      FreeOffsets(two_piece_offsets[a][b], false);
      FreeOffsets(two_piece_offsets_pawnless[a][b], true);
      for (int c = 0; c < 6; c++) {
        FreeOffsets(three_piece_offsets[a][b][c], false);
        FreeOffsets(three_piece_offsets_pawnless[a][b][c], true);
      }
    }
  }
}

namespace {

// A kind's men by side, in name order (queen, rook, bishop, knight, pawn),
// as placement types (pawn 1 ... queen 5).
struct KindShape {
  int8_t first[3];
  int8_t second[3];
  int8_t first_count;
  int8_t second_count;
};

constexpr int8_t LetterType(char c) {
  return c == 'q' ? 5 : c == 'r' ? 4 : c == 'b' ? 3 : c == 'n' ? 2 : 1;
}

constexpr KindShape ParseKind(const char* name) {
  KindShape shape{};
  int side = -1;
  for (const char* c = name; *c; ++c) {
    if (*c == 'k') {
      side++;
    } else if (side == 0) {
      shape.first[shape.first_count++] = LetterType(*c);
    } else {
      shape.second[shape.second_count++] = LetterType(*c);
    }
  }
  return shape;
}

// Men of the position are numbered 0 (king of the side to move), 1 (other
// king), then the side to move's men and the other side's, in name order.
struct ManGroup {
  int8_t count;  // 1-3 like men
  int8_t type;   // placement type
  int8_t men[3];
  int8_t excluded[8];  // free men: men whose squares are skipped
  int8_t excluded_count;
  uint32_t multiplier;  // free men: the group's number of values
};

enum class EnPassantRule : int8_t { kNone, kOnePawnEach, kTwoPawns, kPieceAndPawn };

struct IndexPlan {
  bool pawnless;
  int8_t turn;  // 56 when the king pair and placed men are turned
  int8_t mover_count, other_count;
  int8_t mover_slot[3], other_slot[3];
  int8_t mover_type[3], other_type[3];
  int8_t placed_group_count;
  ManGroup placed[3];  // in digit order, major first
  int8_t table_count;  // the offset table: placed types, largest first
  int8_t table_type[3];
  int8_t free_group_count;
  ManGroup free[3];  // in digit order, major first
  EnPassantRule en_passant;
};

constexpr void FillSlots(const int8_t* types, int count, int8_t* slot) {
  int seen[6] = {};
  for (int i = 0; i < count; i++)
    slot[i] = static_cast<int8_t>((types[i] - 1) * 3 + seen[types[i]]++);
}

constexpr void AddExcluded(ManGroup& group, int man) {
  group.excluded[group.excluded_count++] = static_cast<int8_t>(man);
}

// Splits men (same type runs in name order) into groups of like men.
constexpr int GroupRuns(const int8_t* men, const int8_t* types, int count, ManGroup* groups) {
  int n = 0;
  for (int i = 0; i < count;) {
    ManGroup g{};
    g.type = types[i];
    while (i < count && types[i] == g.type && g.count < 3) g.men[g.count++] = men[i++];
    groups[n++] = g;
  }
  return n;
}

constexpr IndexPlan MakePlan(KindShape shape, int side) {
  IndexPlan plan{};
  const int8_t* mover = side == 0 ? shape.first : shape.second;
  const int8_t* other = side == 0 ? shape.second : shape.first;
  plan.mover_count = side == 0 ? shape.first_count : shape.second_count;
  plan.other_count = side == 0 ? shape.second_count : shape.first_count;
  int first_pawns = 0, second_pawns = 0;
  for (int i = 0; i < shape.first_count; i++) first_pawns += shape.first[i] == 1;
  for (int i = 0; i < shape.second_count; i++) second_pawns += shape.second[i] == 1;
  plan.pawnless = first_pawns + second_pawns == 0;
  for (int i = 0; i < plan.mover_count; i++) plan.mover_type[i] = mover[i];
  for (int i = 0; i < plan.other_count; i++) plan.other_type[i] = other[i];
  FillSlots(plan.mover_type, plan.mover_count, plan.mover_slot);
  FillSlots(plan.other_type, plan.other_count, plan.other_slot);
  // The second-named side to move turns the board when its own pawns (or
  // the other side's, placed) then run towards rank 8.
  plan.turn = !plan.pawnless && side == 1 && (second_pawns > 0 || shape.second_count == 0) ? 56 : 0;

  // The placed group: the side to move's men, or with a bare king to move
  // the other side's pawns.
  int8_t placed_men[3] = {}, placed_types[3] = {};
  int placed_count = 0;
  bool other_placed[3] = {};
  if (plan.mover_count > 0) {
    for (int i = 0; i < plan.mover_count; i++) {
      placed_men[placed_count] = static_cast<int8_t>(2 + i);
      placed_types[placed_count++] = plan.mover_type[i];
    }
  } else if (!plan.pawnless) {
    for (int i = 0; i < plan.other_count; i++) {
      if (plan.other_type[i] != 1) continue;
      other_placed[i] = true;
      placed_men[placed_count] = static_cast<int8_t>(2 + plan.mover_count + i);
      placed_types[placed_count++] = kPlaceOtherPawn;
    }
  }
  ManGroup runs[3] = {};
  const int run_count = GroupRuns(placed_men, placed_types, placed_count, runs);
  // A like pair or three is the major digit, the rest follow in name order.
  for (int i = 0; i < run_count; i++)
    if (runs[i].count > 1) plan.placed[plan.placed_group_count++] = runs[i];
  for (int i = 0; i < run_count; i++)
    if (runs[i].count == 1) plan.placed[plan.placed_group_count++] = runs[i];
  plan.table_count = static_cast<int8_t>(placed_count);
  for (int i = 0; i < placed_count; i++) plan.table_type[i] = placed_types[i];

  // The free men: the other side's pieces in name order, then its pawns.
  int8_t piece_men[3] = {}, piece_types[3] = {}, pawn_men[3] = {}, pawn_types[3] = {};
  int piece_count = 0, pawn_count = 0;
  for (int i = 0; i < plan.other_count; i++) {
    if (other_placed[i]) continue;
    const int8_t man = static_cast<int8_t>(2 + plan.mover_count + i);
    if (plan.other_type[i] == 1) {
      pawn_men[pawn_count] = man;
      pawn_types[pawn_count++] = 1;
    } else {
      piece_men[piece_count] = man;
      piece_types[piece_count++] = plan.other_type[i];
    }
  }
  ManGroup pieces[3] = {};
  const int piece_groups = GroupRuns(piece_men, piece_types, piece_count, pieces);
  // A piece skips the kings, the placed men, the free pawns and the pieces
  // valued before it: single pieces in name order, then a like pair.
  int8_t valued[3] = {};
  int valued_count = 0;
  for (int pass = 0; pass < 2; pass++) {
    for (int g = 0; g < piece_groups; g++) {
      ManGroup& group = pieces[g];
      if ((group.count == 1) != (pass == 0)) continue;
      AddExcluded(group, 0);
      AddExcluded(group, 1);
      for (int i = 0; i < placed_count; i++) AddExcluded(group, placed_men[i]);
      for (int i = 0; i < pawn_count; i++) AddExcluded(group, pawn_men[i]);
      for (int i = 0; i < valued_count; i++) AddExcluded(group, valued[i]);
      group.multiplier = Choose(64u - group.excluded_count, group.count);
      for (int i = 0; i < group.count; i++) valued[valued_count++] = group.men[i];
    }
  }
  for (int g = 0; g < piece_groups; g++) plan.free[plan.free_group_count++] = pieces[g];
  if (pawn_count > 0) {
    // A free pawn skips only the side to move's pawns.
    ManGroup group{};
    GroupRuns(pawn_men, pawn_types, pawn_count, &group);
    for (int i = 0; i < plan.mover_count; i++)
      if (plan.mover_type[i] == 1) AddExcluded(group, 2 + i);
    group.multiplier = Choose(48u - group.excluded_count, group.count);
    plan.free[plan.free_group_count++] = group;
  }

  if (first_pawns > 0 && second_pawns > 0) {
    plan.en_passant = first_pawns == 2         ? EnPassantRule::kTwoPawns
                      : shape.first_count == 2 ? EnPassantRule::kPieceAndPawn
                                               : EnPassantRule::kOnePawnEach;
  }
  return plan;
}

const OffsetTable& GroupTable(const IndexPlan& plan) {
  const int8_t* t = plan.table_type;
  if (plan.pawnless) {
    if (plan.table_count == 1) return one_piece_offsets_pawnless[t[0]];
    if (plan.table_count == 2) return two_piece_offsets_pawnless[t[0]][t[1]];
    return three_piece_offsets_pawnless[t[0]][t[1]][t[2]];
  }
  if (plan.table_count == 1) return one_piece_offsets[t[0]];
  if (plan.table_count == 2) return two_piece_offsets[t[0]][t[1]];
  return three_piece_offsets[t[0]][t[1]][t[2]];
}

// Value of like men from their sorted single values.
inline uint32_t LikeValue(uint32_t* v, int count) {
  if (count == 1) return v[0];
  if (v[0] > v[1]) std::swap(v[0], v[1]);
  if (count == 2) return v[1] * (v[1] - 1) / 2 + v[0];
  if (v[1] > v[2]) std::swap(v[1], v[2]);
  if (v[0] > v[1]) std::swap(v[0], v[1]);
  return v[2] * (v[2] - 1) * (v[2] - 2) / 6 + v[1] * (v[1] - 1) / 2 + v[0];
}

inline uint32_t CountBelow(int s, const int* squares, const int8_t* men, int count) {
  uint32_t below = 0;
  for (int i = 0; i < count; i++) below += squares[men[i]] < s;
  return below;
}

// Place number of the man on s (type t) in the map row of the other king k,
// less one when the king to move stands on a lower allowed square.
inline uint32_t PlaceNumber(int t, int king, int k, int s) {
  const uint8_t* row = square_map[t] + k * 64;
  return row[s] - (king < s && row[king] != 255 ? 1u : 0u);
}

constexpr int kEnPassantDirections = 14;

// Direction code of a capturer on w: towards the a-file file - 1, towards
// the h-file file + 7. up: the capturer runs towards rank 8.
inline uint32_t Direction(int w, int e, bool up) {
  const bool towards_a = up ? w + 7 == e : w - 9 == e;
  return static_cast<uint32_t>(towards_a ? File(w) - 1 : File(w) + 7);
}

// Positions with an en-passant capture, after the normal region. sq holds
// the normalised squares (not turned), e the normalised en-passant square.
template <const IndexPlan& plan, int side>
uint32_t EnPassantIndex(const int* sq, int e) {
  const uint32_t pair = static_cast<uint32_t>(king_pair_pawn[sq[0]][sq[1]]);
  if (pair == kNoKingPair) return kNoIndex;
  uint32_t normal = GroupTable(plan).total;
  for (int g = 0; g < plan.free_group_count; g++) normal *= plan.free[g].multiplier;
  if constexpr (plan.en_passant == EnPassantRule::kOnePawnEach) {
    // Men: 2 the side to move's pawn (the capturer).
    return normal + pair * kEnPassantDirections + Direction(sq[2], e, side == 0);
  } else if constexpr (side == 0 && plan.en_passant == EnPassantRule::kPieceAndPawn) {
    // Men: 2 the piece, 3 the capturing pawn; the piece keeps its place.
    const int t = plan.mover_type[0];
    const uint32_t place = PlaceNumber(t, sq[0], sq[1], sq[2]);
    return normal +
           (static_cast<uint32_t>(one_piece_offsets[t].offsets[pair]) + place) *
               kEnPassantDirections +
           Direction(sq[3], e, true);
  } else if constexpr (side == 0) {
    // Men: 2 and 3 the two pawns, 4 the pawn that advanced to e - 8.
    const int lo = sq[2] < sq[3] ? sq[2] : sq[3];
    const int hi = sq[2] < sq[3] ? sq[3] : sq[2];
    int capturer = hi;
    if ((lo + 7 == e && File(lo) != 0) || (lo + 9 == e && File(lo) != 7)) capturer = lo;
    const int f = capturer == lo ? hi : lo;
    const uint32_t v =
        static_cast<uint32_t>(f - 8 - (e + 8 < f) - (e < f) - (sq[4] < f) - (capturer < f));
    return normal + pair * 616 + v * kEnPassantDirections + Direction(capturer, e, true);
  } else if constexpr (plan.en_passant == EnPassantRule::kPieceAndPawn) {
    // Men: 2 the capturing pawn u, 3 the piece, 4 the pawn that advanced.
    const int x = sq[3];
    const uint32_t v = static_cast<uint32_t>(x - (sq[2] < x) - (sq[0] < x) - (sq[1] < x) -
                                             (sq[4] < x) - (e - 8 < x) - (e < x));
    return normal + (pair * 58 + v) * kEnPassantDirections + Direction(sq[2], e, false);
  } else {
    // Men: 2 the capturing pawn u, 3 and 4 the other side's pawns.
    const int lo = sq[3] < sq[4] ? sq[3] : sq[4];
    const int hi = sq[3] < sq[4] ? sq[4] : sq[3];
    const int advanced = lo == e + 8 ? lo : hi;
    const int f = advanced == lo ? hi : lo;
    const uint32_t v =
        static_cast<uint32_t>(f - 8 - (e - 8 < f) - (e < f) - (sq[2] < f) - (advanced < f));
    return normal + pair * 616 + v * kEnPassantDirections + Direction(sq[2], e, false);
  }
}

template <KindShape shape, int side>
struct IndexMember {
  static constexpr IndexPlan plan = MakePlan(shape, side);

  static uint32_t Compute(const PieceSquareList& first, const PieceSquareList& second,
                          int en_passant, int reversed) {
    const PieceSquareList& mover = side == 0 ? first : second;
    const PieceSquareList& other = side == 0 ? second : first;
    constexpr int men = 2 + plan.mover_count + plan.other_count;
    int sq[men];
    sq[0] = mover.squares[kKingSlot];
    sq[1] = other.squares[kKingSlot];
    for (int i = 0; i < plan.mover_count; i++) sq[2 + i] = mover.squares[plan.mover_slot[i]];
    for (int i = 0; i < plan.other_count; i++)
      sq[2 + plan.mover_count + i] = other.squares[plan.other_slot[i]];

    // Normalise: the king to move onto files a-d (and the first-named side's
    // pawns up the board), or without pawns into the triangle a1-d1-d4.
    if constexpr (plan.pawnless) {
      const int mirror = PawnlessMirror(sq[0]);
      for (int i = 0; i < men; i++) sq[i] ^= mirror;
      if (!(InKingTriangle(sq[0]) && (File(sq[0]) != Rank(sq[0]) || File(sq[1]) >= Rank(sq[1]))))
        for (int i = 0; i < men; i++) sq[i] = Transpose(sq[i]);
    } else {
      const int mask = PawnMirror(sq[0]) ^ (reversed ? 56 : 0);
      for (int i = 0; i < men; i++) sq[i] ^= mask;
      if constexpr (plan.en_passant != EnPassantRule::kNone)
        if (en_passant != kNoEnPassant) return EnPassantIndex<plan, side>(sq, en_passant ^ mask);
    }

    const int king = sq[0] ^ plan.turn;
    const int other_king = sq[1] ^ plan.turn;
    const uint32_t pair = static_cast<uint32_t>(plan.pawnless ? king_pair_pawnless[king][other_king]
                                                              : king_pair_pawn[king][other_king]);
    if (pair == kNoKingPair) return kNoIndex;

    uint32_t index = pair;
    if constexpr (plan.placed_group_count > 0) {
      uint32_t digits = 0;
      for (int g = 0; g < plan.placed_group_count; g++) {
        const ManGroup& group = plan.placed[g];
        uint32_t v[3] = {};
        for (int i = 0; i < group.count; i++)
          v[i] = PlaceNumber(group.type, king, other_king, sq[group.men[i]] ^ plan.turn);
        const uint32_t n = SquaresInBlock(group.type, king, other_king);
        digits = digits * Choose(n, group.count) + LikeValue(v, group.count);
      }
      index = static_cast<uint32_t>(GroupTable(plan).offsets[pair]) + digits;
    }
    // Free men count in the frame before the turn.
    for (int g = 0; g < plan.free_group_count; g++) {
      const ManGroup& group = plan.free[g];
      const int low = group.type == 1 ? 8 : 0;
      uint32_t v[3] = {};
      for (int i = 0; i < group.count; i++) {
        const int s = sq[group.men[i]];
        v[i] = static_cast<uint32_t>(s - low) -
               CountBelow(s, sq, group.excluded, group.excluded_count);
      }
      index = index * group.multiplier + LikeValue(v, group.count);
    }
    return index;
  }
};

}  // namespace

#define TABLEBASE_DEFINE_INDEX(id, Name, text, flags, size0, size1)                       \
  uint32_t Index##Name##W(const PieceSquareList& first, const PieceSquareList& second,    \
                          int en_passant, int reversed) {                                 \
    return IndexMember<ParseKind(text), 0>::Compute(first, second, en_passant, reversed); \
  }                                                                                       \
  uint32_t Index##Name##B(const PieceSquareList& first, const PieceSquareList& second,    \
                          int en_passant, int reversed) {                                 \
    return IndexMember<ParseKind(text), 1>::Compute(first, second, en_passant, reversed); \
  }
TABLEBASE_KINDS_UP_TO_FIVE_MEN(TABLEBASE_DEFINE_INDEX)
#ifndef TUVRAK_TABLEBASE_NO_SIX_MEN
TABLEBASE_KINDS_SIX_MEN(TABLEBASE_DEFINE_INDEX)
#endif
#undef TABLEBASE_DEFINE_INDEX

#define TABLEBASE_KIND_ENTRY(id, Name, text, flags, size0, size1) \
  {id, flags, {Index##Name##W, Index##Name##B}, text, {size0, size1}},
const TablebaseKind tablebase_kinds[kTablebaseKindCount] = {
    {0, kTablebaseSymmetric, {nullptr, nullptr}, "kk", {0, 0}},
    TABLEBASE_KINDS_UP_TO_FIVE_MEN(TABLEBASE_KIND_ENTRY)
#ifndef TUVRAK_TABLEBASE_NO_SIX_MEN
    TABLEBASE_KINDS_SIX_MEN(TABLEBASE_KIND_ENTRY)
#endif
};
#undef TABLEBASE_KIND_ENTRY
