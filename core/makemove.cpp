// MakeMove / UnmakeMove: incremental updates of every bitboard, rotated
// occupancy, count, material sum and key. The keys are saved per ply and
// restored by copy, so UnmakeMove does no key arithmetic.
#include "core/core.h"

namespace {

// Bitboard of a piece type (1..7, not king) for one colour.
template <int White>
inline Bitboard& PieceBoard(Position* pos, int code) {
  // Codes other than pawn, knight, bishop and rook fall through to the queen board, so a king code
  // must not be passed.
  switch (code) {
    case pawn: return White ? pos->w_pawn : pos->b_pawn;
    case knight: return White ? pos->w_knight : pos->b_knight;
    case bishop: return White ? pos->w_bishop : pos->b_bishop;
    case rook: return White ? pos->w_rook : pos->b_rook;
    default: return White ? pos->w_queen : pos->b_queen;
  }
}

template <int White>
inline Bitboard& Occupied(Position* pos) {
  return White ? pos->w_occupied : pos->b_occupied;
}

template <int White>
inline uint64_t PieceRandom(int code, int s) {
  // Unlike PieceBoard this covers the king. The numbers are XORed into the key, so the same call
  // adds a piece or removes it.
  switch (code) {
    case pawn: return White ? w_pawn_random[s] : b_pawn_random[s];
    case knight: return White ? w_knight_random[s] : b_knight_random[s];
    case king: return White ? w_king_random[s] : b_king_random[s];
    case bishop: return White ? w_bishop_random[s] : b_bishop_random[s];
    case rook: return White ? w_rook_random[s] : b_rook_random[s];
    default: return White ? w_queen_random[s] : b_queen_random[s];
  }
}

inline void SetRotated(Position* pos, int s) {
  // The rotated boards hold the pieces of both colours. A square has a different bit in each of
  // them, hence one mask table per board.
  pos->occupied_rl90 |= set_mask_rl90[s];
  pos->occupied_rl45 |= set_mask_rl45[s];
  pos->occupied_rr45 |= set_mask_rr45[s];
}

inline void ClearRotated(Position* pos, int s) {
  pos->occupied_rl90 &= clear_mask_rl90[s];
  pos->occupied_rl45 &= clear_mask_rl45[s];
  pos->occupied_rr45 &= clear_mask_rr45[s];
}

// Units, minor and major counts of a piece type (pawns and kings count 0).
inline void AddPieceCounts(int16_t* pieces, int8_t* minors, int8_t* majors,
                           int code, int sign) {
  // Knights and bishops count 3 units, rooks 5 and queens 9, and a queen counts as two majors. A
  // sign of -1 takes a piece off: a lost rook gives -5 units and -1 major.
  switch (code) {
    case knight:
    case bishop: *pieces += 3 * sign; *minors += sign; break;
    case rook: *pieces += 5 * sign; *majors += sign; break;
    case queen: *pieces += 9 * sign; *majors += 2 * sign; break;
    default: break;
  }
}

template <int White>
inline void AddCounts(Position* pos, int code, int sign) {
  if (White)
    AddPieceCounts(&pos->white_pieces, &pos->white_minors, &pos->white_majors,
                   code, sign);
  else
    AddPieceCounts(&pos->black_pieces, &pos->black_minors, &pos->black_majors,
                   code, sign);
}

// The rook's half of castling (the king went to king_to); undo puts it back.
template <int White>
inline void MoveCastlingRook(Position* pos, int king_to, bool undo) {
  // The king's destination alone selects the rook: g-file means h to f, otherwise a to d.
  const bool king_side = king_to == (White ? G1 : G8);
  const int corner = king_side ? (White ? H1 : H8) : (White ? A1 : A8);
  const int beside = king_side ? (White ? F1 : F8) : (White ? D1 : D8);
  const Bitboard both = SquareBit(corner) | SquareBit(beside);
  // Exactly one of the two squares is occupied by the rook, so toggling both moves it in either
  // direction. Only the board array and the key need to know whether this is an undo.
  pos->occupied_rl90 ^= set_mask_rl90[corner] | set_mask_rl90[beside];
  pos->occupied_rl45 ^= set_mask_rl45[corner] | set_mask_rl45[beside];
  pos->occupied_rr45 ^= set_mask_rr45[corner] | set_mask_rr45[beside];
  pos->board[undo ? beside : corner] = 0;
  pos->board[undo ? corner : beside] = static_cast<int8_t>(White ? rook : -rook);
  pos->rooks_queens ^= both;
  PieceBoard<White>(pos, rook) ^= both;
  Occupied<White>(pos) ^= both;
  // Unmaking restores the keys by copy.
  if (!undo) pos->hash_key ^= PieceRandom<White>(rook, corner) ^ PieceRandom<White>(rook, beside);
}

// Indexed by piece code. The entries for the king (3) and the unused code 4 are zero.
constexpr int kMaterial[8] = {0, 100, 300, 0, 0, 300, 500, 900};

template <int White>
void MakeMoveT(SearchTree* tree, int ply, Move move) {
  Position* pos = &tree->pos;
  // The new state is written to ply + 1 and the one at ply stays untouched. That is why UnmakeMove
  // has no castling rights, en passant square or fifty-move count to restore.
  PlyState* ps = &tree->ply_state[ply + 1];
  *ps = tree->ply_state[ply];
  // Both keys have to be saved before the first XOR below.
  tree->saved_hash_key[ply] = pos->hash_key;
  tree->saved_pawn_hash_key[ply] = pos->pawn_hash_key;
  // An en passant right lasts for one move, so it leaves both the state and the key here. Zero
  // stands for no right.
  if (ps->enpassant) {
    pos->hash_key ^= enpassant_random[ps->enpassant];
    ps->enpassant = 0;
  }
  // The count stops at 255 instead of wrapping; pawn moves and captures set it back to zero
  // further down.
  if (ps->rule_50_moves < 255) ps->rule_50_moves++;

  const int from = From(move), to = To(move), piece = Piece(move);
  const int captured = Captured(move), promote = Promote(move);
  constexpr int sign = White ? 1 : -1;
  // On a capture the destination is already set in the rotated boards and simply stays set, so the
  // capture code below does not touch them.
  ClearRotated(pos, from);
  SetRotated(pos, to);
  // board[to] keeps its old content until the piece's own case writes it; the en passant test
  // depends on that.
  pos->board[from] = 0;
  const Bitboard from_to = SquareBit(from) | SquareBit(to);
  int8_t* own_castle = White ? &ps->w_castle : &ps->b_castle;
  uint64_t* own_castle_random = White ? castle_random_w : castle_random_b;
  bool ep_capture = false;

  switch (piece) {
    case pawn: {
      PieceBoard<White>(pos, pawn) ^= from_to;
      Occupied<White>(pos) ^= from_to;
      pos->hash_key ^= PieceRandom<White>(pawn, from) ^ PieceRandom<White>(pawn, to);
      const uint32_t* pr32 = White ? w_pawn_random32 : b_pawn_random32;
      pos->pawn_hash_key ^= pr32[from] ^ pr32[to];
      // A captured pawn with an empty destination can only be en passant, so this test has to come
      // before board[to] is written.
      if (captured == pawn && pos->board[to] == 0) {
        // En passant: the enemy pawn stands behind the destination.
        const int victim = White ? to - 8 : to + 8;
        // For a white pawn going from 36 to 43 the victim is on 35. That square really becomes
        // empty, so its rotated bits are cleared, unlike in an ordinary capture.
        ClearRotated(pos, victim);
        PieceBoard<!White>(pos, pawn) &= clear_mask[victim];
        Occupied<!White>(pos) &= clear_mask[victim];
        pos->hash_key ^= PieceRandom<!White>(pawn, victim);
        pos->pawn_hash_key ^= (White ? b_pawn_random32 : w_pawn_random32)[victim];
        pos->board[victim] = 0;
        pos->material_evaluation += 100 * sign;
        if (White) pos->black_pawns--; else pos->white_pawns--;
        pos->TotalPieces--;
        // Keeps the general capture block from counting the pawn a second time and from working on
        // the wrong square.
        ep_capture = true;
      }
      pos->board[to] = static_cast<int8_t>(sign);
      // The pawn has already been moved to the last rank, so it is removed there and replaced. Its
      // key number for that square cancels out, and the occupancy is already right. A white queen
      // promotion changes material by -100 + 900 = +800.
      if (promote) {
        if (White) pos->white_pawns--; else pos->black_pawns--;
        pos->material_evaluation -= 100 * sign;
        PieceBoard<White>(pos, pawn) &= clear_mask[to];
        pos->hash_key ^= PieceRandom<White>(pawn, to);
        pos->pawn_hash_key ^= pr32[to];
        PieceBoard<White>(pos, promote) |= SquareBit(to);
        if (promote == bishop || promote == queen) pos->bishops_queens |= SquareBit(to);
        if (promote == rook || promote == queen) pos->rooks_queens |= SquareBit(to);
        pos->hash_key ^= PieceRandom<White>(promote, to);
        pos->board[to] = static_cast<int8_t>(promote * sign);
        AddCounts<White>(pos, promote, 1);
        pos->material_evaluation += kMaterial[promote] * sign;
      } else if ((White ? to - from : from - to) == 16) {
        const Bitboard enemy_pawns = White ? pos->b_pawn : pos->w_pawn;
        // The right is recorded only if an enemy pawn stands ready to capture, so a double step
        // without that chance leaves no trace in the key. A white pawn going from 12 to 28 sets
        // square 20.
        if (enpassant_capture_squares[to] & enemy_pawns) {
          ps->enpassant = static_cast<uint8_t>(White ? from + 8 : from - 8);
          pos->hash_key ^= enpassant_random[ps->enpassant];
        }
      }
      ps->rule_50_moves = 0;
      break;
    }
    case knight:
      PieceBoard<White>(pos, knight) ^= from_to;
      Occupied<White>(pos) ^= from_to;
      pos->hash_key ^= PieceRandom<White>(knight, from) ^ PieceRandom<White>(knight, to);
      pos->board[to] = static_cast<int8_t>(knight * sign);
      break;
    case bishop:
      // When a bishop or queen is captured the destination is already in this set, and an XOR
      // would remove it.
      pos->bishops_queens = (pos->bishops_queens & clear_mask[from]) | SquareBit(to);
      PieceBoard<White>(pos, bishop) ^= from_to;
      Occupied<White>(pos) ^= from_to;
      pos->hash_key ^= PieceRandom<White>(bishop, from) ^ PieceRandom<White>(bishop, to);
      pos->board[to] = static_cast<int8_t>(bishop * sign);
      break;
    case rook:
      // `to` may already be in the set (a captured rook or queen): set, not XOR.
      pos->rooks_queens = (pos->rooks_queens & clear_mask[from]) | SquareBit(to);
      PieceBoard<White>(pos, rook) ^= from_to;
      Occupied<White>(pos) ^= from_to;
      pos->hash_key ^= PieceRandom<White>(rook, from) ^ PieceRandom<White>(rook, to);
      pos->board[to] = static_cast<int8_t>(rook * sign);
      // Bit 1 is the king-side right and bit 2 the queen-side one; zero or a negative value means
      // there is nothing to lose. The key changes only for a right that is still held, else the
      // XOR would put it back in.
      if (*own_castle > 0) {
        if (from == (White ? A1 : A8) && (*own_castle & 2)) {
          *own_castle &= ~2;
          pos->hash_key ^= own_castle_random[1];
        } else if (from == (White ? H1 : H8) && (*own_castle & 1)) {
          *own_castle &= ~1;
          pos->hash_key ^= own_castle_random[0];
        }
      }
      break;
    case queen:
      pos->bishops_queens = (pos->bishops_queens & clear_mask[from]) | SquareBit(to);
      pos->rooks_queens = (pos->rooks_queens & clear_mask[from]) | SquareBit(to);
      PieceBoard<White>(pos, queen) ^= from_to;
      Occupied<White>(pos) ^= from_to;
      pos->hash_key ^= PieceRandom<White>(queen, from) ^ PieceRandom<White>(queen, to);
      pos->board[to] = static_cast<int8_t>(queen * sign);
      break;
    case king:
      // The king has no bitboard of its own; its place is kept in the occupancy and in the king
      // square.
      Occupied<White>(pos) ^= from_to;
      pos->hash_key ^= PieceRandom<White>(king, from) ^ PieceRandom<White>(king, to);
      pos->board[to] = static_cast<int8_t>(king * sign);
      if (White) pos->white_king = static_cast<int8_t>(to);
      else pos->black_king = static_cast<int8_t>(to);
      if (*own_castle > 0) {
        // Any king move gives up both rights, but only those still held are in the key.
        if (*own_castle & 2) pos->hash_key ^= own_castle_random[1];
        if (*own_castle & 1) pos->hash_key ^= own_castle_random[0];
        // With a right still held, a king move of two squares is castling. The value -4 marks a
        // side that has castled, and both of its right bits are clear, so the bit tests elsewhere
        // find nothing.
        const int castling = to - from == 2 || from - to == 2;
        *own_castle = castling ? -4 : 0;
        if (castling) MoveCastlingRook<White>(pos, to, false);
      }
      break;
    default:
      break;
  }

  // The mover's case has already written board[to] and its own bitboards, so only the captured
  // side is corrected here.
  if (captured && !ep_capture) {
    ps->rule_50_moves = 0;
    pos->TotalPieces--;
    // After a promotion the new piece stands on the destination, not the pawn.
    const int now_on_to = promote ? promote : piece;
    // The sliding sets are shared by both colours, so the destination may be cleared only if the
    // piece now there does not belong to the set. A rook taking a queen leaves the square in
    // rooks_queens and clears it from bishops_queens.
    const bool keeps_diagonal = now_on_to == bishop || now_on_to == queen;
    const bool keeps_straight = now_on_to == rook || now_on_to == queen;
    switch (captured) {
      case pawn:
        PieceBoard<!White>(pos, pawn) &= clear_mask[to];
        Occupied<!White>(pos) &= clear_mask[to];
        pos->hash_key ^= PieceRandom<!White>(pawn, to);
        pos->pawn_hash_key ^= (White ? b_pawn_random32 : w_pawn_random32)[to];
        if (White) pos->black_pawns--; else pos->white_pawns--;
        pos->material_evaluation += 100 * sign;
        break;
      case knight:
      case bishop:
      case rook:
      case queen:
        PieceBoard<!White>(pos, captured) &= clear_mask[to];
        Occupied<!White>(pos) &= clear_mask[to];
        pos->hash_key ^= PieceRandom<!White>(captured, to);
        AddCounts<!White>(pos, captured, -1);
        // Material is counted from White's side, so a capture by White raises it and one by Black
        // lowers it.
        pos->material_evaluation += kMaterial[captured] * sign;
        if ((captured == bishop || captured == queen) && !keeps_diagonal)
          pos->bishops_queens &= clear_mask[to];
        if ((captured == rook || captured == queen) && !keeps_straight)
          pos->rooks_queens &= clear_mask[to];
        // A rook taken on its home corner ends the opponent's right on that side, and the key has
        // to follow.
        if (captured == rook) {
          int8_t* enemy_castle = White ? &ps->b_castle : &ps->w_castle;
          uint64_t* enemy_random = White ? castle_random_b : castle_random_w;
          const PlyState& before = tree->ply_state[ply];
          if ((White ? before.b_castle : before.w_castle) > 0) {
            if (to == (White ? A8 : A1) && (*enemy_castle & 2)) {
              *enemy_castle &= ~2;
              pos->hash_key ^= enemy_random[1];
            } else if (to == (White ? H8 : H1) && (*enemy_castle & 1)) {
              *enemy_castle &= ~1;
              pos->hash_key ^= enemy_random[0];
            }
          }
        }
        break;
      // A captured king is only reported; its occupancy bit and king square stay as they are.
      case king:
        PrintAndLog(0x80, "captured a king\n");
        PrintAndLog(0x80, "piece=%d,from=%d,to=%d,captured=%d\n", now_on_to, from,
                    to, captured);
        PrintAndLog(0x80, "ply=%d\n", ply);
        if (log_file) PrintBoard(*pos, log_file);
        break;
      default:
        break;
    }
  }
}

template <int White>
void UnmakeMoveT(SearchTree* tree, int ply, Move move) {
  Position* pos = &tree->pos;
  // Moves have to be undone in reverse order with the same ply, move and side, because the saved
  // keys and the en passant square are read from that ply.
  pos->hash_key = tree->saved_hash_key[ply];
  pos->pawn_hash_key = tree->saved_pawn_hash_key[ply];
  const int from = From(move), to = To(move), piece = Piece(move);
  const int captured = Captured(move), promote = Promote(move);
  constexpr int sign = White ? 1 : -1;
  // The destination is cleared as if it had been empty; the capture code at the end sets it again.
  SetRotated(pos, from);
  ClearRotated(pos, to);
  // The piece field of a promotion is the pawn, so the pawn comes back here without a special
  // case.
  pos->board[from] = static_cast<int8_t>(piece * sign);
  const Bitboard from_to = SquareBit(from) | SquareBit(to);

  switch (piece) {
    case pawn:
      // The pawn board has no bit on the last rank after a promotion, so the origin is set with an
      // OR; an XOR of both squares would leave a false pawn there.
      if (promote) {
        PieceBoard<White>(pos, promote) &= clear_mask[to];
        // If the promotion also captured a slider, the capture code below puts this square back
        // into the set.
        if (promote == bishop || promote == queen) pos->bishops_queens &= clear_mask[to];
        if (promote == rook || promote == queen) pos->rooks_queens &= clear_mask[to];
        AddCounts<White>(pos, promote, -1);
        pos->material_evaluation -= kMaterial[promote] * sign;
        if (White) pos->white_pawns++; else pos->black_pawns++;
        pos->material_evaluation += 100 * sign;
        PieceBoard<White>(pos, pawn) |= SquareBit(from);
        Occupied<White>(pos) ^= from_to;
      } else {
        PieceBoard<White>(pos, pawn) ^= from_to;
        Occupied<White>(pos) ^= from_to;
      }
      break;
    case knight:
      PieceBoard<White>(pos, knight) ^= from_to;
      Occupied<White>(pos) ^= from_to;
      break;
    case bishop:
      // The destination is cleared even if a bishop or queen was captured there; restoring the
      // victim adds it again.
      pos->bishops_queens = (pos->bishops_queens & clear_mask[to]) | SquareBit(from);
      PieceBoard<White>(pos, bishop) ^= from_to;
      Occupied<White>(pos) ^= from_to;
      break;
    case rook:
      pos->rooks_queens = (pos->rooks_queens & clear_mask[to]) | SquareBit(from);
      PieceBoard<White>(pos, rook) ^= from_to;
      Occupied<White>(pos) ^= from_to;
      break;
    case queen:
      pos->bishops_queens = (pos->bishops_queens & clear_mask[to]) | SquareBit(from);
      pos->rooks_queens = (pos->rooks_queens & clear_mask[to]) | SquareBit(from);
      PieceBoard<White>(pos, queen) ^= from_to;
      Occupied<White>(pos) ^= from_to;
      break;
    case king:
      Occupied<White>(pos) ^= from_to;
      if (White) pos->white_king = static_cast<int8_t>(from);
      else pos->black_king = static_cast<int8_t>(from);
      // An ordinary king step covers at most one file, so a distance of two identifies castling
      // without looking at the rights.
      if (to - from == 2 || from - to == 2) MoveCastlingRook<White>(pos, to, true);
      break;
    default:
      break;
  }

  // The board no longer shows that this was en passant, so the destination is compared with the
  // square stored before the move.
  if (captured == pawn && piece == pawn && to == tree->ply_state[ply].enpassant) {
    const int victim = White ? to - 8 : to + 8;
    SetRotated(pos, victim);
    PieceBoard<!White>(pos, pawn) |= SquareBit(victim);
    Occupied<!White>(pos) |= SquareBit(victim);
    pos->board[victim] = static_cast<int8_t>(-sign);
    pos->material_evaluation -= 100 * sign;
    if (White) pos->black_pawns++; else pos->white_pawns++;
    pos->TotalPieces++;
    // The victim stood behind the destination, which was therefore empty before the move.
    pos->board[to] = 0;
  } else if (captured) {
    // Has to follow the ClearRotated call above, which emptied this square.
    SetRotated(pos, to);
    pos->TotalPieces++;
    pos->board[to] = static_cast<int8_t>(-captured * sign);
    switch (captured) {
      case pawn:
        PieceBoard<!White>(pos, pawn) |= SquareBit(to);
        Occupied<!White>(pos) |= SquareBit(to);
        if (White) pos->black_pawns++; else pos->white_pawns++;
        pos->material_evaluation -= 100 * sign;
        break;
      case knight:
      case bishop:
      case rook:
      case queen:
        PieceBoard<!White>(pos, captured) |= SquareBit(to);
        Occupied<!White>(pos) |= SquareBit(to);
        if (captured == bishop || captured == queen) pos->bishops_queens |= SquareBit(to);
        if (captured == rook || captured == queen) pos->rooks_queens |= SquareBit(to);
        AddCounts<!White>(pos, captured, 1);
        pos->material_evaluation -= kMaterial[captured] * sign;
        break;
      default:
        // A captured king was never taken off by MakeMove.
        break;
    }
  } else {
    // Without a capture the destination was empty before the move.
    pos->board[to] = 0;
  }
}

}  // namespace

// The side is turned into a template argument once here, so the colour choices inside are settled
// at compile time. Nonzero is White.
void MakeMove(SearchTree* tree, int ply, Move move, int side) {
  if (side) MakeMoveT<1>(tree, ply, move);
  else MakeMoveT<0>(tree, ply, move);
}

void UnmakeMove(SearchTree* tree, int ply, Move move, int side) {
  if (side) UnmakeMoveT<1>(tree, ply, move);
  else UnmakeMoveT<0>(tree, ply, move);
}

// Plays a move of the game itself, not of a search: it is made at ply 0 and the resulting state is
// copied back to ply 0, where the next move or search starts.
void MakeMoveRoot(SearchTree* tree, Move move, int side) {
  MakeMove(tree, 0, move, side);
  PlyState* ps = &tree->ply_state[1];
  // Zero means a pawn move or a capture. No earlier position can come back after that, so both
  // repetition lists are emptied.
  if (ps->rule_50_moves == 0) {
    tree->rep_fill_w = tree->rep_list_w;
    tree->rep_fill_b = tree->rep_list_b;
  }
  // The castled mark is reduced to plain zero before the state is copied back, so later root
  // positions do not carry it.
  if (ps->w_castle < 0) ps->w_castle = 0;
  if (ps->b_castle < 0) ps->b_castle = 0;
  tree->ply_state[0] = *ps;
  // The side now to move gets the new key; a full list drops its oldest key.
  uint64_t* list = side ? tree->rep_list_b : tree->rep_list_w;
  // A reference to the tree's own pointer, so that the increment at the end moves the tree's fill
  // position.
  uint64_t*& fill = side ? tree->rep_fill_b : tree->rep_fill_w;
  // After the shift the last slot is free and the fill pointer is set to it, so the store below
  // stays inside the list.
  if (fill - list >= kRepGameKeys) {
    for (int i = 1; i < kRepGameKeys; i++) list[i - 1] = list[i];
    fill = list + kRepGameKeys - 1;
  }
  *fill++ = tree->pos.hash_key;
}
