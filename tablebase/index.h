// Tablebase indices, internal to tablebase/: the constant catalogue of kinds
// and, for every kind and side to move, the function that turns a position
// into its entry number in the table file. The layout is the table files'
// own, so every number here is part of the file format.
#pragma once

#include <cstdint>

#include "tablebase/kind_list.h"
#include "tablebase/tablebase.h"

constexpr int kPawnSlot = 0;
constexpr int kKnightSlot = 3;
constexpr int kBishopSlot = 6;
constexpr int kRookSlot = 9;
constexpr int kQueenSlot = 12;
constexpr int kKingSlot = 15;

// first: the side named first in the kind ("kqkr": the queen's side);
// second: the other side. en_passant: the square a pawn of the side to move
// may capture onto en passant, 127 for none (read only by the kinds with
// pawns on both sides). reversed: 1 when the first-named side is Black.
// Preconditions: a legal position of the kind (distinct squares, pawns on
// ranks 2-7, kings apart, the side not to move not in check); kings on one
// square or side by side give kNoIndex, never a read outside the tables.
using IndexFunction = uint32_t (*)(const PieceSquareList& first, const PieceSquareList& second,
                                   int en_passant, int reversed);
constexpr int kNoEnPassant = 127;
constexpr uint32_t kNoIndex = 0xffffffffu;

// Builds the square maps and offset tables once; later calls return at once.
// The bytes allocated are added to index_table_memory_bytes and never
// subtracted, so a caller that counts its own memory adds the difference
// across its call.
void BuildIndexTables();
extern uint64_t index_table_memory_bytes;
// Frees the tables when built (the plug-in at shut-down), taking their bytes
// off the counter; the next BuildIndexTables builds them again.
void FreeIndexTables();

// Placement types: how a man of the side to move (or a pawn of the other
// side) is counted relative to the king of the side not to move.
constexpr int kPlaceOtherPawn = 0;  // p: pawn of the side not to move
constexpr int kPlacePawn = 1;       // P: pawn of the side to move
constexpr int kPlaceKnight = 2;
constexpr int kPlaceBishop = 3;
constexpr int kPlaceRook = 4;
constexpr int kPlaceQueen = 5;

// square_map[t][king * 64 + s]: running number of s among the squares a man
// of type t may stand on beside that king, 255 where it may not.
extern uint8_t* square_map[6];
extern int32_t square_count[6][64];

// First index of each king pair's block and the sum of all blocks, for a
// group of placement types (largest first); null offsets for groups that
// no kind uses.
struct OffsetTable {
  int32_t* offsets;
  uint32_t total;
};
extern OffsetTable one_piece_offsets[6];
extern OffsetTable one_piece_offsets_pawnless[6];
extern OffsetTable two_piece_offsets[6][6];
extern OffsetTable two_piece_offsets_pawnless[6][6];
extern OffsetTable three_piece_offsets[6][6][6];
extern OffsetTable three_piece_offsets_pawnless[6][6][6];

// King-pair numbers [king of the side to move][other king] after
// normalisation; kNoKingPair where the pair cannot occur.
constexpr int kNoKingPair = 4000;
constexpr int kPawnKingPairs = 1806;
constexpr int kPawnlessKingPairs = 462;
int KingPairPawn(int king_to_move, int other_king);
int KingPairPawnless(int king_to_move, int other_king);

// The catalogue. flags: bit 0 one file serves both sides to move (side 0),
// bit 1 16-bit entries. expected_size: entries of each side's file.
// index_fn[0] indexes with the first-named side to move, [1] the other.
struct TablebaseKind {
  int32_t id;
  int32_t flags;
  IndexFunction index_fn[2];
  char name[8];
  uint32_t expected_size[2];
};
constexpr int kTablebaseSymmetric = 1;
constexpr int kTablebaseWideEntries = 2;
// Entry 0 is the placeholder "kk". The plug-in builds define
// TUVRAK_TABLEBASE_NO_SIX_MEN and carry ids 0-145 only.
constexpr int kTablebaseFiveMenKindCount = 146;
#ifdef TUVRAK_TABLEBASE_NO_SIX_MEN
constexpr int kTablebaseKindCount = kTablebaseFiveMenKindCount;
#else
constexpr int kTablebaseKindCount = 179;
#endif
extern const TablebaseKind tablebase_kinds[kTablebaseKindCount];

#define TABLEBASE_DECLARE_INDEX(id, Name, text, flags, size0, size1)                   \
  uint32_t Index##Name##W(const PieceSquareList& first, const PieceSquareList& second, \
                          int en_passant, int reversed);                               \
  uint32_t Index##Name##B(const PieceSquareList& first, const PieceSquareList& second, \
                          int en_passant, int reversed);
TABLEBASE_KINDS_UP_TO_FIVE_MEN(TABLEBASE_DECLARE_INDEX)
#ifndef TUVRAK_TABLEBASE_NO_SIX_MEN
TABLEBASE_KINDS_SIX_MEN(TABLEBASE_DECLARE_INDEX)
#endif
#undef TABLEBASE_DECLARE_INDEX
