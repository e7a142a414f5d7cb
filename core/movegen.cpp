// Move generators, legality tests and perft. The order in which moves are
// emitted is behaviour: White's men and targets are walked from h8 toward a1,
// Black's from a1 toward h8, and all of a man's targets come before the next
// man's.
#include <cstdlib>

#include "core/core.h"

namespace {

// Builds move lists for one side, with the colour as a template parameter so that shifts and ranks
// are fixed at compile time. Captures and NonCaptures split the moves between them without overlap
// and do not test whether the mover's king is left attacked; Evasions covers a side in check on
// its own. Each appends to the caller's list and returns the new end. PerftT leaves the king test
// to the next ply or to CountLegalLeaves, while IsLegalMove plays the generated moves on the
// shared position and takes them back. IsPseudoLegalMove checks a stored move against the board
// without generating anything.
constexpr Bitboard kFileA = 0x8080808080808080ull;  // a1 is the top bit
constexpr Bitboard kFileH = 0x0101010101010101ull;
constexpr Bitboard kRank1 = 0xFF00000000000000ull;
constexpr Bitboard kRank3 = 0x0000FF0000000000ull;
constexpr Bitboard kRank6 = 0x0000000000FF0000ull;
constexpr Bitboard kRank8 = 0x00000000000000FFull;

// Next square of a set in the side's scanning order, removed from the set.
template <int White>
inline int PopSquare(Bitboard& b) {
  // The set must not be empty. As a1 is the top bit, the lowest set bit is the highest square, and
  // b & (b - 1) clears just that one.
  if (White) {
    const int s = LastOne(b);
    b &= b - 1;
    return s;
  }
  const int s = FirstOne(b);
  b ^= SquareBit(s);
  return s;
}

// Squares one step toward the side's promotion rank (+8 White, -8 Black).
template <int White>
constexpr Bitboard Forward(Bitboard b) { return White ? b >> 8 : b << 8; }
// Pawn capture toward the a-file: White +7, Black -9.
template <int White>
constexpr Bitboard CaptureTowardA(Bitboard pawns) {
  // Pawns on the a-file are dropped before the shift, or they would wrap round: a4 (24) + 7 is h4
  // (31).
  return White ? (pawns & ~kFileA) >> 7 : (pawns & ~kFileA) << 9;
}
// Toward the h-file: White +9, Black -7.
template <int White>
constexpr Bitboard CaptureTowardH(Bitboard pawns) {
  return White ? (pawns & ~kFileH) >> 9 : (pawns & ~kFileH) << 7;
}
// Subtracting the step from a target gives the pawn's origin: a White capture on d5 (35) toward
// the a-file came from 35 - 7 = 28, e4.
template <int White> constexpr int kStepA = White ? 7 : -9;
template <int White> constexpr int kStepH = White ? 9 : -7;
template <int White> constexpr int kPush = White ? 8 : -8;
template <int White> constexpr Bitboard kLastRank = White ? kRank8 : kRank1;
// A pawn that reaches this rank with a single step started on its first rank, so it may step once
// more.
template <int White> constexpr Bitboard kThirdRank = White ? kRank3 : kRank6;

inline Move Word(int from, int to, int piece, int captured, int promote = 0) {
  return MakeMoveWord(from, to, piece, captured, promote);
}

inline int Victim(const Position* pos, int to) {
  return std::abs(pos->board[to]);
}

// Squares a piece other than a pawn attacks from `from`.
inline Bitboard PieceAttacks(const Position* pos, int piece, int from) {
  switch (piece) {
    case knight: return knight_attacks[from];
    case bishop: return BishopAttacks(pos, from);
    case rook: return RookAttacks(pos, from);
    case queen: return QueenAttacks(pos, from);
    // Any other piece code gets king attacks, so pawns must not be passed in.
    default: return king_attacks[from];
  }
}

template <int White>
inline Move* PieceMoves(const Position* pos, Bitboard pieces, int piece,
                        Bitboard targets, Move* list) {
  while (pieces) {
    const int from = PopSquare<White>(pieces);
    Bitboard t = PieceAttacks(pos, piece, from) & targets;
    // The target and victim fields are left at 0 here so that they can be ORed in for each target.
    // On an empty square the victim is 0, so the same loop serves captures and quiet moves.
    const Move base = Word(from, 0, piece, 0);
    while (t) {
      const int to = PopSquare<White>(t);
      *list++ = base | (to << 6) | (Victim(pos, to) << 15);
    }
  }
  return list;
}

template <int White>
Move* Captures(SearchTree* tree, int ply, Move* list) {
  const Position* pos = &tree->pos;
  // The enemy set includes the enemy king, so a move that takes it is emitted too; PerftT relies
  // on this.
  const Bitboard enemy = White ? pos->b_occupied : pos->w_occupied;
  const int king_sq = White ? pos->white_king : pos->black_king;
  list = PieceMoves<White>(pos, White ? pos->w_knight : pos->b_knight, knight, enemy, list);
  list = PieceMoves<White>(pos, White ? pos->w_bishop : pos->b_bishop, bishop, enemy, list);
  list = PieceMoves<White>(pos, White ? pos->w_rook : pos->b_rook, rook, enemy, list);
  list = PieceMoves<White>(pos, White ? pos->w_queen : pos->b_queen, queen, enemy, list);
  list = PieceMoves<White>(pos, SquareBit(king_sq), king, enemy, list);

  const Bitboard pawns = White ? pos->w_pawn : pos->b_pawn;
  const Bitboard empty = ~(pos->w_occupied | pos->b_occupied);
  // Only the queen promotion is emitted here, quiet or capturing. NonCaptures adds the rook,
  // bishop and knight promotions, so a caller that wants every move needs both.
  Bitboard t = Forward<White>(pawns) & empty & kLastRank<White>;
  while (t) {
    const int to = PopSquare<White>(t);
    *list++ = Word(to - kPush<White>, to, pawn, 0, queen);
  }
  // Zero means no en-passant square; a1 has that number but can never be one.
  const int ep = tree->ply_state[ply].enpassant;
  const Bitboard targets = enemy | (ep ? SquareBit(ep) : 0);
  for (int dir = 0; dir < 2; dir++) {
    const int step = dir == 0 ? kStepA<White> : kStepH<White>;
    t = (dir == 0 ? CaptureTowardA<White>(pawns) : CaptureTowardH<White>(pawns)) & targets;
    while (t) {
      const int to = PopSquare<White>(t);
      const int victim = Victim(pos, to);
      // An empty target can only be the en-passant square, so the victim is entered as a pawn
      // although nothing stands on it.
      const Move m = Word(to - step, to, pawn, victim ? victim : pawn);
      *list++ = (SquareBit(to) & kLastRank<White>) ? m | (queen << 18) : m;
    }
  }
  return list;
}

template <int White>
Move* NonCaptures(SearchTree* tree, int ply, Move* list) {
  const Position* pos = &tree->pos;
  const Bitboard occupied = pos->w_occupied | pos->b_occupied;
  const Bitboard empty = ~occupied;
  const int castle = White ? tree->ply_state[ply].w_castle : tree->ply_state[ply].b_castle;
  // Zero or less means no castling. The test must come before the bit tests, since a negative
  // value such as -1 has both bits set.
  if (castle > 0) {
    const int e = White ? E1 : E8;
    // Bit 1 is the king side. The king may not stand on, cross or reach an attacked square. The
    // rook is not looked up, so the bit has to imply that it is still at home.
    if ((castle & 1) && !(occupied & (SquareBit(e + 1) | SquareBit(e + 2))) &&
        !IsSquareAttacked(tree, e, !White) && !IsSquareAttacked(tree, e + 1, !White) &&
        !IsSquareAttacked(tree, e + 2, !White))
      *list++ = Word(e, e + 2, king, 0);
    // Bit 2 is the queen side. The b-file square must be empty for the rook to pass, but it may be
    // attacked because the king does not cross it.
    if ((castle & 2) &&
        !(occupied & (SquareBit(e - 1) | SquareBit(e - 2) | SquareBit(e - 3))) &&
        !IsSquareAttacked(tree, e - 2, !White) && !IsSquareAttacked(tree, e - 1, !White) &&
        !IsSquareAttacked(tree, e, !White))
      *list++ = Word(e, e - 2, king, 0);
  }
  list = PieceMoves<White>(pos, White ? pos->w_knight : pos->b_knight, knight, empty, list);
  list = PieceMoves<White>(pos, White ? pos->w_bishop : pos->b_bishop, bishop, empty, list);
  list = PieceMoves<White>(pos, White ? pos->w_rook : pos->b_rook, rook, empty, list);
  list = PieceMoves<White>(pos, White ? pos->w_queen : pos->b_queen, queen, empty, list);
  list = PieceMoves<White>(pos, SquareBit(White ? pos->white_king : pos->black_king), king,
                           empty, list);

  const Bitboard pawns = White ? pos->w_pawn : pos->b_pawn;
  const Bitboard single = Forward<White>(pawns) & empty;
  // The single steps are already limited to empty squares, so a blocked pawn cannot jump. Double
  // steps come before single ones in the list.
  Bitboard t = Forward<White>(single & kThirdRank<White>) & empty;
  while (t) {
    const int to = PopSquare<White>(t);
    *list++ = Word(to - 2 * kPush<White>, to, pawn, 0);
  }
  t = single;
  while (t) {
    const int to = PopSquare<White>(t);
    const Move m = Word(to - kPush<White>, to, pawn, 0);
    // The queen promotion is missing on purpose, as Captures has already emitted it.
    if (SquareBit(to) & kLastRank<White>) {
      *list++ = m | (rook << 18);
      *list++ = m | (bishop << 18);
      *list++ = m | (knight << 18);
    } else {
      *list++ = m;
    }
  }
  // Captures on the last rank come up again, this time for the three lesser promotions only. En
  // passant never ends there, so its square is not needed.
  const Bitboard enemy = (White ? pos->b_occupied : pos->w_occupied) & kLastRank<White>;
  for (int dir = 0; dir < 2; dir++) {
    const int step = dir == 0 ? kStepA<White> : kStepH<White>;
    t = (dir == 0 ? CaptureTowardA<White>(pawns) : CaptureTowardH<White>(pawns)) & enemy;
    while (t) {
      const int to = PopSquare<White>(t);
      const Move m = Word(to - step, to, pawn, Victim(pos, to));
      *list++ = m | (rook << 18);
      *list++ = m | (bishop << 18);
      *list++ = m | (knight << 18);
    }
  }
  return list;
}

// Evasions has no second generator to share promotions with, so all four are emitted together.
inline Move* AddPromotions(Move m, Move* list) {
  *list++ = m | (queen << 18);
  *list++ = m | (rook << 18);
  *list++ = m | (bishop << 18);
  *list++ = m | (knight << 18);
  return list;
}

template <int White>
Move* Evasions(SearchTree* tree, int ply, Move* list) {
  const Position* pos = &tree->pos;
  const int king_sq = White ? pos->white_king : pos->black_king;
  const Bitboard own = White ? pos->w_occupied : pos->b_occupied;
  // AttackersOfSquare returns men of both colours, hence the mask with the enemy's men.
  Bitboard checkers = AttackersOfSquare(tree, king_sq) & (White ? pos->b_occupied : pos->w_occupied);
  const int count = PopCount(checkers);
  int d[2] = {0, 0};
  int checker_sq = -1;
  {
    Bitboard c = checkers;
    int i = 0;
    while (c && i < 2) {
      // Two checkers are enough, since no legal position has more. The first one found is the
      // target for captures and blocks further down.
      const int s = PopSquare<White>(c);
      if (checker_sq < 0) checker_sq = s;
      // The step from the checker to the king is kept to find the square behind the king. A pawn
      // is left at 0 because its attack does not run on past the king.
      if (std::abs(pos->board[s]) != pawn) d[i] = directions[s][king_sq];
      i++;
    }
  }
  Bitboard t = king_attacks[king_sq] & ~own;
  while (t) {
    const int to = PopSquare<White>(t);
    if (IsSquareAttacked(tree, to, !White)) continue;
    // The king still stands on the board during the attack test and hides the square behind it.
    // With a rook on e8 checking a king on e4 the step is -8, so e3 (28 - 8 = 20) is ruled out
    // here.
    if (d[0] && to == king_sq + d[0]) continue;
    if (d[1] && to == king_sq + d[1]) continue;
    *list++ = Word(king_sq, to, king, Victim(pos, to));
  }
  // Against two checkers only a king move helps. With no checker the list also ends here, so the
  // result is complete only for a side in check.
  if (count != 1) return list;

  const int enemy_king = White ? pos->black_king : pos->white_king;
  // With one checker, another man must step between, take the checker or take the enemy king.
  const Bitboard targets = SquaresBetween(d[0], king_sq, checker_sq) |
                           SquareBit(checker_sq) | SquareBit(enemy_king);
  const int pieces[4] = {knight, bishop, rook, queen};
  for (int piece : pieces) {
    Bitboard men;
    switch (piece) {
      case knight: men = White ? pos->w_knight : pos->b_knight; break;
      case bishop: men = White ? pos->w_bishop : pos->b_bishop; break;
      case rook: men = White ? pos->w_rook : pos->b_rook; break;
      default: men = White ? pos->w_queen : pos->b_queen; break;
    }
    while (men) {
      const int from = PopSquare<White>(men);
      // A pinned man can move only along its pin line, which never meets the line of a different
      // checker, so it cannot answer the check.
      if (IsPinnedOnKing(tree, from, White)) continue;
      Bitboard a = PieceAttacks(pos, piece, from) & targets;
      while (a) {
        const int to = PopSquare<White>(a);
        *list++ = Word(from, to, piece, Victim(pos, to));
      }
    }
  }

  const Bitboard pawns = White ? pos->w_pawn : pos->b_pawn;
  const Bitboard empty = ~(pos->w_occupied | pos->b_occupied);
  const Bitboard single = Forward<White>(pawns) & empty;
  // The targets are applied only to the square of arrival. The square passed over has to be empty
  // but need not block the check, so single is not narrowed before this.
  t = Forward<White>(single & kThirdRank<White>) & empty & targets;
  while (t) {
    const int to = PopSquare<White>(t);
    const int from = to - 2 * kPush<White>;
    if (IsPinnedOnKing(tree, from, White)) continue;
    *list++ = Word(from, to, pawn, 0);
  }
  t = single & targets;
  while (t) {
    const int to = PopSquare<White>(t);
    const int from = to - kPush<White>;
    if (IsPinnedOnKing(tree, from, White)) continue;
    const Move m = Word(from, to, pawn, 0);
    if (SquareBit(to) & kLastRank<White>) list = AddPromotions(m, list);
    else *list++ = m;
  }
  const int ep = tree->ply_state[ply].enpassant;
  Bitboard capture_targets = targets & (White ? pos->b_occupied : pos->w_occupied);
  // En passant helps in two cases: its square blocks the line, or the pawn that has just moved is
  // the checker. With a black pawn on d5 checking a king on e4, the en-passant square is d6 (43)
  // and 43 - 8 = 35 is the checker's square.
  if (ep && ((targets & SquareBit(ep)) || (targets & SquareBit(ep - kPush<White>))))
    capture_targets |= SquareBit(ep);
  for (int dir = 0; dir < 2; dir++) {
    const int step = dir == 0 ? kStepA<White> : kStepH<White>;
    t = (dir == 0 ? CaptureTowardA<White>(pawns) : CaptureTowardH<White>(pawns)) &
        capture_targets;
    while (t) {
      const int to = PopSquare<White>(t);
      const int from = to - step;
      if (IsPinnedOnKing(tree, from, White)) continue;
      const int victim = Victim(pos, to);
      const Move m = Word(from, to, pawn, victim ? victim : pawn);
      if (SquareBit(to) & kLastRank<White>) list = AddPromotions(m, list);
      else *list++ = m;
    }
  }
  return list;
}

// The number of legal moves among the generated ones: the same count as
// making each move and testing the king, found without making them. Out of
// check only three kinds of move can expose the king: king moves (tested on
// their destination; no slider sees through a king that is not in check),
// moves of a man pinned on the king (legal when it stays on the pin line) and
// en passant (which removes two men from one rank: made and tested).
template <int White>
uint64_t CountLegalLeaves(SearchTree* tree, int ply, const Move* first,
                          const Move* end) {
  const Position* pos = &tree->pos;
  const int king_sq = White ? pos->white_king : pos->black_king;
  uint64_t count = 0;
  // In check the shortcuts below do not hold, because any man's move may fail to answer the check,
  // so each move is played and tested.
  if (IsSquareAttacked(tree, king_sq, !White)) {
    for (const Move* m = first; m < end; m++) {
      MakeMove(tree, ply, *m, White);
      // Read again after the move, as the king may be the man that moved.
      const int k = White ? tree->pos.white_king : tree->pos.black_king;
      count += !IsSquareAttacked(tree, k, !White);
      UnmakeMove(tree, ply, *m, White);
    }
    return count;
  }
  // Men pinned on the king: the one man between the king and an enemy
  // slider on one of its lines.
  const Bitboard own = White ? pos->w_occupied : pos->b_occupied;
  const Bitboard enemy = White ? pos->b_occupied : pos->w_occupied;
  const Bitboard occupied = own | enemy;
  // Enemy sliders that would reach the king on an empty board.
  Bitboard snipers = ((rook_lines[king_sq] & pos->rooks_queens) |
                      (bishop_lines[king_sq] & pos->bishops_queens)) & enemy;
  Bitboard pinned = 0;
  while (snipers) {
    const int s = LastOne(snipers);
    snipers &= snipers - 1;
    // With a white king on e1, a knight on e3 and a black rook on e8, the knight alone is left and
    // is pinned. Another man on e5 makes two, and neither is pinned.
    const Bitboard between = obstructed[king_sq][s] & occupied;
    if (between && !(between & (between - 1)) && (between & own)) pinned |= between;
  }
  for (const Move* m = first; m < end; m++) {
    const int from = From(*m), to = To(*m);
    if (Piece(*m) == king) {
      // Castling was tested square by square when it was generated.
      count += (to - from == 2 || from - to == 2) || !IsSquareAttacked(tree, to, !White);
    } else if (Piece(*m) == pawn && Captured(*m) == pawn && pos->board[to] == 0) {
      // Neither pawn is pinned by the single-man test when both stand between king and rook: king
      // a5, pawns d5 and e5, rook h5. Only playing the capture shows the open rank.
      MakeMove(tree, ply, *m, White);
      count += !IsSquareAttacked(tree, king_sq, !White);
      UnmakeMove(tree, ply, *m, White);
    } else {
      // A pinned man stays legal when its target lies in the same direction from the king, whether
      // it moves nearer, further away or takes the pinning slider.
      count += !(pinned & SquareBit(from)) ||
               directions[king_sq][to] == directions[king_sq][from];
    }
  }
  return count;
}

template <int White>
void PerftT(SearchTree* tree, int ply, int depth) {
  // The caller must have set last[ply] to free room in the move list.
  Move* const first = tree->last[ply];
  Move* end = Captures<White>(tree, ply, first);
  // If the enemy king can be taken, the move that led here was illegal, and the whole branch adds
  // nothing. This is how inner plies drop illegal moves without testing them.
  for (Move* m = first; m < end; m++)
    if (Captured(*m) == king) return;
  end = NonCaptures<White>(tree, ply, end);
  // Must be set before the recursion: the next ply writes its list from here and would otherwise
  // overwrite moves not yet played.
  tree->last[ply + 1] = end;
  // The last ply is counted without descending. A depth of 0 or less gives the same count as 1.
  if (depth <= 1) {
    perft_total += CountLegalLeaves<White>(tree, ply, first, end);
    return;
  }
  for (Move* m = first; m < end; m++) {
    MakeMove(tree, ply, *m, White);
    PerftT<!White>(tree, ply + 1, depth - 1);
    UnmakeMove(tree, ply, *m, White);
  }
}

}  // namespace

// A non-zero side means White here and in the functions below. The list's size is not checked, so
// the caller must leave room for all the moves.
Move* GenerateCaptures(SearchTree* tree, int ply, int side, Move* list) {
  return side ? Captures<1>(tree, ply, list) : Captures<0>(tree, ply, list);
}

Move* GenerateNonCaptures(SearchTree* tree, int ply, int side, Move* list) {
  return side ? NonCaptures<1>(tree, ply, list) : NonCaptures<0>(tree, ply, list);
}

// Call only when the side is in check: without a checker it returns king moves alone.
Move* GenerateCheckEvasions(SearchTree* tree, int ply, int side, Move* list) {
  return side ? Evasions<1>(tree, ply, list) : Evasions<0>(tree, ply, list);
}

// Generates all moves and compares whole words, so the captured piece and the promotion must match
// as well as the squares. This costs far more than IsPseudoLegalMove but also tests the king.
int IsLegalMove(SearchTree* tree, int ply, int side, Move move) {
  if (move == 0) return 0;
  constexpr int scratch = kMaxPly + 1;
  // The generators read castling rights and the en-passant square from the state of the ply they
  // are given, so the extra slot needs a copy.
  tree->ply_state[scratch] = tree->ply_state[ply];
  Move list[kMaxMovesPerPly];
  Move* end = GenerateCaptures(tree, scratch, side, list);
  end = GenerateNonCaptures(tree, scratch, side, end);
  for (Move* m = list; m < end; m++) {
    MakeMove(tree, scratch, *m, side);
    const int k = side ? tree->pos.white_king : tree->pos.black_king;
    const int ok = !IsSquareAttacked(tree, k, !side) && *m == move;
    // Taken back before the result is looked at, so that the position is restored on the early
    // return too.
    UnmakeMove(tree, scratch, *m, side);
    if (ok) return 1;
  }
  return 0;
}

// Tests whether a move made for another position can be played in this one. That from and to suit
// the piece's way of moving is not checked, so the word must come from a generator. Except for
// castling, the mover's king may be left in check.
int IsPseudoLegalMove(SearchTree* tree, int ply, int side, Move move) {
  const Position* pos = &tree->pos;
  const int from = From(move), to = To(move), piece = Piece(move);
  const int captured = Captured(move);
  const int sign = side ? 1 : -1;
  // White men are positive on the board and Black's negative, so the product with sign tests piece
  // and colour at once. An empty move word has piece 0 and is refused, which lets callers pass an
  // unused killer slot.
  if (piece == 0 || pos->board[from] != piece * sign) return 0;
  // The man on `to` must be an enemy man or nothing.
  const int8_t on_to = pos->board[to];
  if (on_to * sign > 0) return 0;
  const int d = std::abs(from - to);
  if (piece == pawn) {
    if (d == 8) {
      if (side ? to <= from : to >= from) return 0;
      return on_to == 0;
    }
    if (d == 16) {
      // Only forward from the pawn's first rank: a colliding table move
      // must not send a pawn back or set a false en-passant square.
      if (side ? Rank(from) != 1 || to < from : Rank(from) != 6 || to > from) return 0;
      const int between = side ? to - 8 : to + 8;
      return pos->board[between] == 0 && on_to == 0;
    }
    if (!captured) return 0;
    // A pawn capture onto an empty square can only be en passant: the enemy pawn must stand just
    // behind the target, and the square must be the one open at this ply. Other pawn captures fall
    // through to the final comparison.
    if (on_to == 0) {
      const int behind = side ? to - 8 : to + 8;
      return captured == pawn && pos->board[behind] == -sign &&
             to == tree->ply_state[ply].enpassant;
    }
  } else if (piece == king && d == 2) {
    const int castle = side ? tree->ply_state[ply].w_castle : tree->ply_state[ply].b_castle;
    const int e = side ? E1 : E8;
    if (castle <= 0 || from != e) return 0;
    const Bitboard occupied = pos->w_occupied | pos->b_occupied;
    const Bitboard enemy = side ? pos->b_occupied : pos->w_occupied;
    int pass, rook_sq;
    Bitboard path;
    if (to == e + 2) {
      if (!(castle & 1)) return 0;
      pass = e + 1;
      rook_sq = e + 3;
      path = SquareBit(e + 1) | SquareBit(e + 2);
    } else if (to == e - 2) {
      if (!(castle & 2)) return 0;
      pass = e - 1;
      rook_sq = e - 4;
      path = SquareBit(e - 1) | SquareBit(e - 2) | SquareBit(e - 3);
    } else {
      return 0;
    }
    // Unlike NonCaptures, this also looks for the rook: e + 3 is the h-file and e - 4 the a-file.
    if (pos->board[rook_sq] != rook * sign) return 0;
    if (occupied & path) return 0;
    if ((AttackersOfSquare(tree, e) & enemy) || (AttackersOfSquare(tree, pass) & enemy) ||
        (AttackersOfSquare(tree, to) & enemy))
      return 0;
    return 1;
  }
  // Only sliders can be blocked on the way; a knight, king or capturing pawn has no squares in
  // between.
  if (piece == bishop || piece == rook || piece == queen) {
    if (obstructed[from][to] & (pos->w_occupied | pos->b_occupied)) return 0;
  }
  // The stored victim must be what stands there now: a move that took a rook is refused once a
  // knight is on the square, and a quiet move once it is occupied. Taking a king is refused.
  return captured == std::abs(on_to) && captured != king;
}

// Adds to perft_total without clearing it, so the caller resets it between runs.
void Perft(SearchTree* tree, int ply, int depth, int side) {
  if (side) PerftT<1>(tree, ply, depth);
  else PerftT<0>(tree, ply, depth);
}
