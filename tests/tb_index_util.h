// Helpers for the tablebase index tests: positions of a kind written out
// man by man, a legality check of their own (not the engine's board), the
// symmetries of the board, and a walk over many positions of a kind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tablebase/index.h"

// Piece types in kind names: pawn 1, knight 2, bishop 3, rook 4, queen 5.
struct TbKind {
  int id = 0;
  std::string name;
  std::vector<int> first, second;  // types in name order
  bool pawns = false;
};
TbKind TbKindById(int id);
TbKind TbKindByName(const std::string& name);

// A position of a kind with the first-named side as White: squares in name
// order, and the en-passant square (127 none).
struct TbPosition {
  int first_king = 0, second_king = 0;
  int first[3] = {}, second[3] = {};
  int en_passant = kNoEnPassant;
};

int SquareFromText(const char* text);
// "Kc3 Bd3 Nf3 Pe4": a side's men into the list slots.
PieceSquareList ListFromText(const std::string& men);
PieceSquareList ListFromSquares(int king, const std::vector<int>& types, const int* squares);

// The index of the kind's side (0 the first-named side to move) for the
// position; reversed 1 hands it over with colours exchanged and the board
// turned, which must give the same index.
uint32_t IndexOf(const TbKind& kind, int side, const TbPosition& p, int reversed = 0);

// Legal with the given side to move: distinct squares, pawns on ranks 2-7,
// kings apart, the side not to move not in check; with an en-passant square
// also a pawn of the side not to move just advanced two squares beside one
// of the side to move's pawns.
bool IsLegalTbPosition(const TbKind& kind, const TbPosition& p, int side);

// The board symmetries: bit 0 mirrors the wings, bit 1 turns top to bottom,
// bit 2 transposes at the a1-h8 diagonal.
int TransformSquare(int s, int symmetry);
TbPosition TransformPosition(const TbPosition& p, int symmetry);
// Both kings on one long diagonal: the pawnless index does not reduce the
// reflection in that diagonal.
bool KingsOnOneLongDiagonal(const TbPosition& p);
// The class of a position under the symmetries that keep its index (the
// wing mirror with pawns, all eight without): its smallest code.
uint64_t CanonicalCode(const TbKind& kind, const TbPosition& p);

// Calls visit for every legal position of the kind with the side to move
// whose kings stand on the given squares (all kings when king_pairs is
// empty); like men are visited once, in ascending order, and en-passant
// positions are included.
void ForEachTbPosition(const TbKind& kind, int side,
                       const std::vector<std::pair<int, int>>& king_pairs,
                       const std::function<void(const TbPosition&)>& visit);

// Calls visit for every legal position with an en-passant square (kinds
// with pawns on both sides) whose kings stand on the given squares (all
// kings when king_pairs is empty). Like men may be visited in both orders.
void ForEachTbEnPassantPosition(const TbKind& kind, int side,
                                const std::vector<std::pair<int, int>>& king_pairs,
                                const std::function<void(const TbPosition&)>& visit);

// A random legal position of the kind with the side to move (first-named
// side White); with en passant when the kind allows it and want_en_passant.
TbPosition RandomTbPosition(const TbKind& kind, int side, uint64_t& seed, bool want_en_passant);

// Runs job(0) ... job(count - 1) on a few threads.
void RunTbJobs(int count, const std::function<void(int)>& job);

struct WorkedExample {
  IndexFunction function;
  const char* first;  // "Ka1 Pb2"
  const char* second;
  const char* en_passant;  // nullptr for none
  int reversed;
  uint32_t index;
};
void CheckExamples(const std::vector<WorkedExample>& examples);

// Raw king squares (first-named king, second-named king) of positions in
// the last king pair of the side, so that a scan over them reaches the
// highest indices (with pawns both the turned and the unturned frame).
std::vector<std::pair<int, int>> HighestKingPairs(const TbKind& kind, int side);

// Over the positions of the last king pair of each kind and side (en
// passant included): the highest index plus one is the side's file size,
// and with the kings fixed on their squares no two positions share an index
// (no symmetry maps such a position to another with the same king squares
// and a different index).
void CheckHighestKingPairs(int first_id, int last_id);
// The same shared-index check over a few other fixed king placements.
void CheckKingPairsShareNoIndex(int first_id, int last_id);

// Random positions of the kinds keep their index under like-men slot order,
// the wing mirror, colour reversal and, without pawns, every board symmetry
// (less the diagonal reflection when both kings stand on one long
// diagonal); the kinds with one file index side 1 as side 0 with the lists
// exchanged.
void CheckIndexSymmetries(int first_id, int last_id, int samples);
