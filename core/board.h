// Inline attack lookups over the rotated occupancies. Each is a constant
// number of table reads: the inner six squares of the piece's line are cut out
// of the rank, rl90, rl45 or rr45 board and mapped to an attack pattern.
// Included by core.h; not meant to be included on its own.
#pragma once

inline Bitboard RankAttacks(const Position* pos, int s) {
  const int f = File(s);
  const int shift = 56 - 8 * Rank(s);
  const Bitboard occ = pos->w_occupied | pos->b_occupied;
  const int i = pattern_index[f][(occ >> (shift + 1)) & 63];
  return static_cast<Bitboard>(rank_attack_bytes[f][i]) << shift;
}

inline Bitboard FileAttacks(const Position* pos, int s) {
  const int f = File(s);
  const int i =
      pattern_index[Rank(s)][(pos->occupied_rl90 >> (57 - 8 * f)) & 63];
  // The file-h pattern moves to file f without crossing a byte.
  return file_attacks[Rank(s)][i] << (7 - f);
}

inline Bitboard RookAttacks(const Position* pos, int s) {
  return RankAttacks(pos, s) | FileAttacks(pos, s);
}

inline Bitboard DiagonalAttacksRL45(const Position* pos, int s) {
  const DiagonalLookup& d = diagonal_lookups[s];
  return d.rl45_attacks[d.rl45_index[(pos->occupied_rl45 >> d.rl45_shift) &
                                     d.rl45_mask]];
}

inline Bitboard DiagonalAttacksRR45(const Position* pos, int s) {
  const DiagonalLookup& d = diagonal_lookups[s];
  return d.rr45_attacks[d.rr45_index[(pos->occupied_rr45 >> d.rr45_shift) &
                                     d.rr45_mask]];
}

inline Bitboard BishopAttacks(const Position* pos, int s) {
  return DiagonalAttacksRL45(pos, s) | DiagonalAttacksRR45(pos, s);
}

inline Bitboard QueenAttacks(const Position* pos, int s) {
  return BishopAttacks(pos, s) | RookAttacks(pos, s);
}

inline int DiagonalMobilityRL45(const Position* pos, int s) {
  const DiagonalLookup& d = diagonal_lookups[s];
  return d.rl45_mobility[d.rl45_index[(pos->occupied_rl45 >> d.rl45_shift) &
                                      d.rl45_mask]];
}

inline int DiagonalMobilityRR45(const Position* pos, int s) {
  const DiagonalLookup& d = diagonal_lookups[s];
  return d.rr45_mobility[d.rr45_index[(pos->occupied_rr45 >> d.rr45_shift) &
                                      d.rr45_mask]];
}

// 1 when a man of the given colour (1 White) attacks the square: the in-check
// test of the whole engine.
inline int IsSquareAttacked(const SearchTree* tree, int square, int by_white) {
  const Position* pos = &tree->pos;
  if (by_white) {
    if (pawn_attacks[0][square] & pos->w_pawn) return 1;
    if (knight_attacks[square] & pos->w_knight) return 1;
    const Bitboard bq = pos->bishops_queens & pos->w_occupied;
    if ((bishop_lines[square] & bq) && (BishopAttacks(pos, square) & bq)) return 1;
    const Bitboard rq = pos->rooks_queens & pos->w_occupied;
    if ((rook_lines[square] & rq) && (RookAttacks(pos, square) & rq)) return 1;
    return (king_attacks[square] & SquareBit(pos->white_king)) != 0;
  }
  if (pawn_attacks[1][square] & pos->b_pawn) return 1;
  if (knight_attacks[square] & pos->b_knight) return 1;
  const Bitboard bq = pos->bishops_queens & pos->b_occupied;
  if ((bishop_lines[square] & bq) && (BishopAttacks(pos, square) & bq)) return 1;
  const Bitboard rq = pos->rooks_queens & pos->b_occupied;
  if ((rook_lines[square] & rq) && (RookAttacks(pos, square) & rq)) return 1;
  return (king_attacks[square] & SquareBit(pos->black_king)) != 0;
}
