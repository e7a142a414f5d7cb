// The kit's current position, its move generator (a square array with step
// tables, legality by making the move and testing the king), SAN and perft.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/epdkit/epdkit.h"

namespace {

// Keeps one current position with its legal move list and a stack of executed moves, and converts
// moves to and from SAN. Pseudo-legal moves are generated from the step table, each is applied to
// a copy of the position, and those that leave the mover's king attacked are dropped. The king
// test reads cached king squares, so these must be set before generating and are then maintained
// as moves are applied. The move list describes the current position only after EPDGenerateMoves
// has run, and executing or retracting a move runs it again.
constexpr int kKnightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int kKingSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int kRookSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int kBishopSteps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

enum { kPawn, kKnight, kBishop, kRook, kQueen, kKing };

// Cell codes run 0 to 5 for White and 6 to 11 for Black, in the order of the enum above. A black
// rook is 1 * 6 + 3 = 9.
int Cell(int colour, int type) { return colour * 6 + type; }

// Pseudo-legal moves of one position. The kit takes boards that no game
// reaches (27 queens give 263 legal moves), so the list grows as needed.
using MoveBuffer = std::vector<EPDMove>;

// Squares a step of up to two files and ranks away, -1 off the board.
struct StepTable {
  // The first index packs the step as (df + 2) * 5 + dr + 2, the second is the starting square
  // with a1 = 0 and h8 = 63. Step (1, 2) uses row 19, and from g1 (6) it gives file 7, rank 2,
  // which is 23 or h3.
  int8_t to[25][64];
  StepTable() {
    for (int df = -2; df <= 2; df++)
      for (int dr = -2; dr <= 2; dr++)
        for (int s = 0; s < 64; s++) {
          const int f = s % 8 + df, r = s / 8 + dr;
          to[(df + 2) * 5 + dr + 2][s] = static_cast<int8_t>(f < 0 || f > 7 || r < 0 || r > 7 ? -1 : r * 8 + f);
        }
  }
};
const StepTable step_table;

// Both df and dr must lie in -2 to 2 and square in 0 to 63, as nothing is checked here. Passing a
// returned -1 back in would read outside the table, so callers test the result first.
int Step(int square, int df, int dr) { return step_table.to[(df + 2) * 5 + dr + 2][square]; }

// Looks outward from the square for each kind of attacker instead of generating the other side's
// moves. What stands on the square itself plays no part, so empty squares on a castling path can
// be asked about too.
bool Attacked(const EPDPosition& p, int square, int by) {
  // For e4 (28) attacked by White the step is one rank down, so the pawns looked for stand on d3
  // (19) and f3 (21).
  const int pawn_dr = by == 0 ? -1 : 1;  // from the square back to the pawn
  for (int df : {-1, 1}) {
    const int s = Step(square, df, pawn_dr);
    if (s >= 0 && p.cells[s] == Cell(by, kPawn)) return true;
  }
  for (const auto& d : kKnightSteps) {
    const int s = Step(square, d[0], d[1]);
    if (s >= 0 && p.cells[s] == Cell(by, kKnight)) return true;
  }
  // Counting the enemy king as an attacker is what keeps the two kings from standing next to each
  // other.
  for (const auto& d : kKingSteps) {
    const int s = Step(square, d[0], d[1]);
    if (s >= 0 && p.cells[s] == Cell(by, kKing)) return true;
  }
  for (int slider = 0; slider < 2; slider++) {
    const auto& steps = slider ? kBishopSteps : kRookSteps;
    const int own = Cell(by, slider ? kBishop : kRook);
    for (const auto& d : steps) {
      for (int s = Step(square, d[0], d[1]); s >= 0; s = Step(s, d[0], d[1])) {
        const int c = p.cells[s];
        if (c == kEPDEmpty) continue;
        // The first piece met decides the ray: a matching slider or a queen attacks the square,
        // and anything else blocks whatever stands behind it.
        if (c == own || c == Cell(by, kQueen)) return true;
        break;
      }
    }
  }
  return false;
}

// Returns the lowest-numbered king square, or -1 when that colour has no king.
int FindKing(const EPDPosition& p, int colour) {
  for (int s = 0; s < 64; s++)
    if (p.cells[s] == Cell(colour, kKing)) return s;
  return -1;
}

// Needs the position's king squares.
bool KingAttacked(const EPDPosition& p, int colour) {
  const int k = p.king_square[colour];
  // A side without a king counts as not attacked, which also keeps -1 from being used as a square.
  return k >= 0 && Attacked(p, k, !colour);
}

void Add(MoveBuffer& list, const EPDPosition& p, int from, int to, int special) {
  // An en passant capture lands on an empty square, so the captured pawn has to be named here. The
  // special codes are 0 for a plain move, 1 for en passant, 2 and 3 for short and long castling,
  // and 4 to 7 for promotion to knight, bishop, rook and queen.
  const int captured = special == 1 ? Cell(!p.active, kPawn) : p.cells[to];
  list.push_back({0, static_cast<uint16_t>(from), static_cast<uint16_t>(to), p.cells[from],
                  static_cast<uint16_t>(captured), static_cast<uint16_t>(special)});
}

void AddPawnMove(MoveBuffer& list, const EPDPosition& p, int from, int to) {
  if (to / 8 == 0 || to / 8 == 7) {
    for (int special = 7; special >= 4; special--) Add(list, p, from, to, special);
  } else {
    Add(list, p, from, to, 0);
  }
}

// Needs p.active to be 0 or 1. The list may hold moves that expose the mover's own king;
// EPDLegalMoves and PerftCount filter them afterwards.
void GeneratePseudo(const EPDPosition& p, MoveBuffer& list) {
  list.clear();
  const int us = p.active;
  for (int from = 0; from < 64; from++) {
    const int c = p.cells[from];
    if (c == kEPDEmpty || EPDCellColour(c) != us) continue;
    const int type = EPDCellType(c);
    if (type == kPawn) {
      const int dr = us == 0 ? 1 : -1;
      const int one = Step(from, 0, dr);
      if (one >= 0 && p.cells[one] == kEPDEmpty) {
        AddPawnMove(list, p, from, one);
        const int home = us == 0 ? 1 : 6;
        const int two = Step(one, 0, dr);
        // The rank test comes first because two can be -1 for a pawn that is not on its home rank;
        // the short circuit keeps that from indexing the board.
        if (from / 8 == home && p.cells[two] == kEPDEmpty) Add(list, p, from, two, 0);
      }
      for (int df : {-1, 1}) {
        const int to = Step(from, df, dr);
        if (to < 0) continue;
        const int t = p.cells[to];
        if (t != kEPDEmpty && EPDCellColour(t) != us) AddPawnMove(list, p, from, to);
        // The capture needs the pawn that just moved behind the target.
        const int moved = to - 8 * dr;
        // For White capturing to e6 (44) the pawn must be on e5 (36). A target square given in a
        // record without such a pawn therefore produces no move.
        if (to == p.enpassant && t == kEPDEmpty && p.cells[moved] == Cell(!us, kPawn))
          Add(list, p, from, to, 1);
      }
      continue;
    }
    if (type == kKnight || type == kKing) {
      const auto& steps = type == kKnight ? kKnightSteps : kKingSteps;
      for (const auto& d : steps) {
        const int to = Step(from, d[0], d[1]);
        if (to < 0) continue;
        const int t = p.cells[to];
        if (t == kEPDEmpty || EPDCellColour(t) != us) Add(list, p, from, to, 0);
      }
      continue;
    }
    for (int slider = 0; slider < 2; slider++) {
      // Pass 0 walks the rook lines and pass 1 the bishop lines. A queen is skipped in neither, so
      // it gets both.
      if ((slider == 0 && type == kBishop) || (slider == 1 && type == kRook)) continue;
      const auto& steps = slider ? kBishopSteps : kRookSteps;
      for (const auto& d : steps) {
        for (int to = Step(from, d[0], d[1]); to >= 0; to = Step(to, d[0], d[1])) {
          const int t = p.cells[to];
          if (t != kEPDEmpty && EPDCellColour(t) == us) break;
          Add(list, p, from, to, 0);
          if (t != kEPDEmpty) break;
        }
      }
    }
  }
  // Castling: king and rook at home, the squares between empty, the king
  // not in check and not passing or landing on an attacked square.
  const int home = us == 0 ? 4 : 60;
  // Returning here loses only castling, since the loop above has already added the other moves.
  if (p.cells[home] != Cell(us, kKing) || Attacked(p, home, !us)) return;
  const int short_flag = us == 0 ? kEPDWhiteShort : kEPDBlackShort;
  const int long_flag = us == 0 ? kEPDWhiteLong : kEPDBlackLong;
  const int rook = Cell(us, kRook);
  // Only the square the king crosses is tested for attack here. An attacked landing square is
  // caught later, when the caller applies the move and tests the king.
  if ((p.castling & short_flag) && p.cells[home + 3] == rook && p.cells[home + 1] == kEPDEmpty &&
      p.cells[home + 2] == kEPDEmpty && !Attacked(p, home + 1, !us))
    Add(list, p, home, home + 2, 2);
  // The square beside the rook (b1 or b8) has to be empty but may be attacked, because the king
  // does not cross it.
  if ((p.castling & long_flag) && p.cells[home - 4] == rook && p.cells[home - 1] == kEPDEmpty &&
      p.cells[home - 2] == kEPDEmpty && p.cells[home - 3] == kEPDEmpty &&
      !Attacked(p, home - 1, !us))
    Add(list, p, home, home - 2, 3);
}

// The kit's own state.
EPDPosition current;
// Pointers handed out by EPDMoves, EPDFindMove and EPDDecodeSAN point into this vector, so they
// hold only until the list is next generated or cleared.
std::vector<EPDMove> move_list;
struct Executed {
  EPDPosition before;
  EPDMove move;
};
std::vector<Executed> executed;
std::vector<std::string> tokens;

// Flags are left out of the comparison, so a move built without check or mate flags still matches
// its entry in a flagged list.
bool SameMove(const EPDMove& a, const EPDMove& b) {
  return a.from == b.from && a.to == b.to && a.piece == b.piece && a.captured == b.captured &&
         a.special == b.special;
}

// SAN without the check suffix.
std::string BareSAN(const EPDMove& m, const std::vector<EPDMove>& legal) {
  if (m.special == 2) return "O-O";
  if (m.special == 3) return "O-O-O";
  std::string san;
  const int type = EPDCellType(m.piece);
  const char to_text[3] = {static_cast<char>('a' + m.to % 8), static_cast<char>('1' + m.to / 8), 0};
  const bool capture = m.captured != kEPDEmpty;
  if (type == kPawn) {
    // The origin file is written for each pawn capture, and together with the target square it
    // already identifies the pawn, so pawns skip the disambiguation below.
    if (capture) {
      san += static_cast<char>('a' + m.from % 8);
      san += 'x';
    }
    san += to_text;
    if (m.special >= 4) {
      san += '=';
      san += "NBRQ"[m.special - 4];
    }
    return san;
  }
  san += "PNBRQK"[type];
  bool other = false, same_file = false, same_rank = false;
  for (const EPDMove& o : legal) {
    // Rivals come from the legal list, so a pinned piece that cannot make the move does not force
    // a longer text.
    if (o.piece != m.piece || o.to != m.to || o.from == m.from) continue;
    other = true;
    same_file |= o.from % 8 == m.from % 8;
    same_rank |= o.from / 8 == m.from / 8;
  }
  // The file is preferred, then the rank, then both. Rooks on a1 and h1 going to d1 give Rad1,
  // while rooks on d1 and d5 going to d3 share a file and give R1d3.
  if (other) {
    if (!same_file) {
      san += static_cast<char>('a' + m.from % 8);
    } else if (!same_rank) {
      san += static_cast<char>('1' + m.from / 8);
    } else {
      san += static_cast<char>('a' + m.from % 8);
      san += static_cast<char>('1' + m.from / 8);
    }
  }
  if (capture) san += 'x';
  san += to_text;
  return san;
}

// Upper case only: a lower-case b has to stay readable as a file, as in bxc3.
int PieceLetterType(char c) {
  switch (c) {
    case 'N': return kKnight;
    case 'B': return kBishop;
    case 'R': return kRook;
    case 'Q': return kQueen;
    case 'K': return kKing;
    default: return -1;
  }
}

int PromotionSpecial(char c) {
  switch (c) {
    case 'N': case 'n': return 4;
    case 'B': case 'b': return 5;
    case 'R': case 'r': return 6;
    case 'Q': case 'q': return 7;
    default: return -1;
  }
}

bool IsFile(char c) { return c >= 'a' && c <= 'h'; }
bool IsRank(char c) { return c >= '1' && c <= '8'; }

// Strips the text down to piece, origin hints, target and promotion, then looks for the single
// legal move that fits. Returns a pointer into legal, or null for unreadable, illegal or ambiguous
// text.
const EPDMove* DecodeIn(const char* text, const std::vector<EPDMove>& legal) {
  std::string t(text);
  while (!t.empty() && std::strchr("+#!?", t.back())) t.pop_back();
  if (t.empty() || t.size() > 16) return nullptr;
  std::string castle;
  // Letter o and digit zero are both accepted for castling. This has to precede the removal of
  // hyphens below, which would destroy the pattern.
  for (char c : t) castle += c == '0' || c == 'o' ? 'O' : c;
  const int castle_special = castle == "O-O" ? 2 : castle == "O-O-O" ? 3 : 0;
  if (castle_special) {
    for (const EPDMove& m : legal)
      if (m.special == castle_special) return &m;
    return nullptr;
  }
  int type = -1;
  size_t at = 0;
  if (PieceLetterType(t[0]) >= 0) type = PieceLetterType(t[at++]);
  std::string rest;
  for (size_t i = at; i < t.size(); i++)
    if (t[i] != 'x' && t[i] != '-' && t[i] != ':') rest += t[i];
  int promote = -1;
  if (rest.size() >= 2 && rest[rest.size() - 2] == '=') {
    promote = PromotionSpecial(rest.back());
    if (promote < 0) return nullptr;
    rest.resize(rest.size() - 2);
  } else if (rest.size() >= 3 && IsRank(rest[rest.size() - 2]) && PromotionSpecial(rest.back()) >= 0) {
    promote = PromotionSpecial(rest.back());
    rest.pop_back();
  }
  if (rest.size() < 2 || !IsFile(rest[rest.size() - 2]) || !IsRank(rest.back())) return nullptr;
  // For e4 this is 3 * 8 + 4 = 28.
  const int to = (rest.back() - '1') * 8 + (rest[rest.size() - 2] - 'a');
  rest.resize(rest.size() - 2);
  int from_file = -1, from_rank = -1;
  // What remains may be a file, a rank, or a file followed by a rank; a repeat, another order or
  // any other character rejects the text.
  for (char c : rest) {
    if (IsFile(c) && from_file < 0 && from_rank < 0) from_file = c - 'a';
    else if (IsRank(c) && from_rank < 0) from_rank = c - '1';
    else return nullptr;
  }
  const EPDMove* found = nullptr;
  for (const EPDMove& m : legal) {
    if (m.to != to) continue;
    const int mtype = EPDCellType(m.piece);
    // A coordinate move names its piece by its square.
    const bool full_from = from_file >= 0 && from_rank >= 0;
    // With no piece letter the move is taken as a pawn's unless the full origin is given, so g1f3
    // finds a knight and e1g1 finds White's short castling.
    if (type >= 0 ? mtype != type : (!full_from && mtype != kPawn)) continue;
    if (from_file >= 0 && m.from % 8 != from_file) continue;
    if (from_rank >= 0 && m.from / 8 != from_rank) continue;
    // A promotion must name its piece and other moves must not, so a bare e8 does not match a
    // promoting pawn.
    if (m.special >= 4 ? promote != m.special : promote >= 0) continue;
    if (found) return nullptr;  // ambiguous
    found = &m;
  }
  return found;
}

// lists[depth] is this ply's move list: one list a ply, kept from node to
// node, so that a node neither allocates nor holds its moves on the stack.
uint64_t PerftCount(const EPDPosition& p, int depth, MoveBuffer* lists) {
  // The reference stays valid during the recursion because deeper calls write only to entries with
  // a lower index. Depth must be at least 1 and p must have its king squares set.
  MoveBuffer& pseudo = lists[depth];
  GeneratePseudo(p, pseudo);
  uint64_t total = 0;
  for (const EPDMove& m : pseudo) {
    EPDPosition next = p;
    EPDApplyMove(&next, m);
    if (KingAttacked(next, p.active)) continue;
    // At the last ply the legal moves are counted without being searched, so depth 1 from the
    // initial position gives 20.
    total += depth <= 1 ? 1 : PerftCount(next, depth - 1, lists);
  }
  return total;
}

}  // namespace

void EPDSetInitialPosition(EPDPosition* p) {
  static const uint8_t back[8] = {3, 1, 2, 4, 5, 2, 1, 3};
  for (int s = 0; s < 64; s++) p->cells[s] = kEPDEmpty;
  for (int f = 0; f < 8; f++) {
    p->cells[f] = back[f];
    p->cells[8 + f] = kEPDWhitePawn;
    p->cells[48 + f] = kEPDBlackPawn;
    p->cells[56 + f] = static_cast<uint8_t>(back[f] + 6);
  }
  p->active = 0;
  p->castling = 15;
  p->enpassant = -1;
  p->halfmove = 0;
  p->fullmove = 1;
  EPDSetKingSquares(p);
}

// Call this after writing to cells directly; until then the king test may look at the wrong
// square.
void EPDSetKingSquares(EPDPosition* p) {
  p->king_square[0] = FindKing(*p, 0);
  p->king_square[1] = FindKing(*p, 1);
}

// Checks the piece codes, one king a side, no pawns on the end ranks, and that the side which just
// moved is not in check. Castling rights and the en passant square are not examined.
int EPDIsLegal(const EPDPosition& p) {
  int kings[2] = {0, 0};
  for (int s = 0; s < 64; s++) {
    const int c = p.cells[s];
    if (c > kEPDEmpty) return 0;
    if (c == kEPDEmpty) continue;
    if (EPDCellType(c) == kKing) kings[EPDCellColour(c)]++;
    if (EPDCellType(c) == kPawn && (s / 8 == 0 || s / 8 == 7)) return 0;
  }
  if (kings[0] != 1 || kings[1] != 1) return 0;
  if (p.active != 0 && p.active != 1) return 0;
  EPDPosition q = p;
  EPDSetKingSquares(&q);
  return !KingAttacked(q, !q.active);
}

int EPDInCheck(const EPDPosition& position) {
  EPDPosition p = position;
  EPDSetKingSquares(&p);
  return KingAttacked(p, p.active);
}

// Trusts the move to fit the position and checks nothing. Piece and capture are read before the
// board is written, because the writes destroy both.
void EPDApplyMove(EPDPosition* p, const EPDMove& m) {
  const int us = p->active;
  const int piece = p->cells[m.from];
  const bool pawn_move = EPDCellType(piece) == kPawn;
  const bool capture = p->cells[m.to] != kEPDEmpty || m.special == 1;
  // Promotion codes 4 to 7 less 3 give the types 1 to 4, knight to queen.
  p->cells[m.to] = static_cast<uint8_t>(m.special >= 4 ? Cell(us, m.special - 3) : piece);
  p->cells[m.from] = kEPDEmpty;
  if (m.special == 1) p->cells[m.to + (us == 0 ? -8 : 8)] = kEPDEmpty;
  if (m.special == 2) {
    p->cells[m.from + 1] = p->cells[m.from + 3];
    p->cells[m.from + 3] = kEPDEmpty;
  } else if (m.special == 3) {
    p->cells[m.from - 1] = p->cells[m.from - 4];
    p->cells[m.from - 4] = kEPDEmpty;
  }
  // Rights go with a king or rook that leaves home or a rook taken at home.
  static const struct { int square, flag; } homes[] = {
      {4, kEPDWhiteShort | kEPDWhiteLong}, {7, kEPDWhiteShort}, {0, kEPDWhiteLong},
      {60, kEPDBlackShort | kEPDBlackLong}, {63, kEPDBlackShort}, {56, kEPDBlackLong}};
  for (const auto& h : homes)
    if (m.from == h.square || m.to == h.square) p->castling &= ~h.flag;
  // The target is the square passed over: e2 to e4 gives (12 + 28) / 2 = 20, or e3. It is set
  // after every double step, whether or not an enemy pawn can capture there.
  p->enpassant = pawn_move && std::abs(m.to - m.from) == 16 ? (m.from + m.to) / 2 : -1;
  p->halfmove = pawn_move || capture ? 0 : p->halfmove + 1;
  if (us == 1) p->fullmove++;
  p->active = !us;
  // Uses us because p->active has already changed sides.
  if (EPDCellType(piece) == kKing) p->king_square[us] = m.to;
}

// Works on a copy with fresh king squares, so the caller's cached ones need not be right.
std::vector<EPDMove> EPDLegalMoves(const EPDPosition& position, int with_flags) {
  EPDPosition p = position;
  EPDSetKingSquares(&p);
  MoveBuffer pseudo;
  std::vector<EPDMove> legal;
  GeneratePseudo(p, pseudo);
  for (const EPDMove& m : pseudo) {
    EPDPosition next = p;
    EPDApplyMove(&next, m);
    if (KingAttacked(next, p.active)) continue;
    EPDMove move = m;
    if (with_flags) {
      const bool check = KingAttacked(next, next.active);
      if (check) move.flags |= kEPDFlagCheck;
      // The inner call passes 0 for the flags, which stops the recursion after one level. A mating
      // move carries both the check and the mate flag.
      if (EPDLegalMoves(next, 0).empty()) move.flags |= check ? kEPDFlagMate : kEPDFlagStalemate;
    }
    legal.push_back(move);
  }
  return legal;
}

// Depth 0 or less counts the position itself as 1, and a depth above the limit gives 0.
uint64_t EPDPerft(const EPDPosition& position, int depth) {
  if (depth > kEPDMaxPerftDepth) return 0;
  EPDPosition p = position;
  EPDSetKingSquares(&p);
  if (depth <= 0) return 1;
  std::vector<MoveBuffer> lists(static_cast<size_t>(depth) + 1);
  return PerftCount(p, depth, lists.data());
}

EPDPosition* EPDCurrentPosition() { return &current; }

void EPDSetCurrentInitial() {
  EPDSetInitialPosition(&current);
  move_list.clear();
}

int EPDGenerateMoves() {
  // A position that fails EPDIsLegal gets an empty list, so a count of 0 can mean mate, stalemate
  // or an unusable position.
  move_list = EPDIsLegal(current) ? EPDLegalMoves(current, 1) : std::vector<EPDMove>();
  return static_cast<int>(move_list.size());
}

int EPDMoveCount() { return static_cast<int>(move_list.size()); }
const EPDMove* EPDMoves() { return move_list.data(); }

std::string EPDSANIn(const std::vector<EPDMove>& legal, const EPDMove& m) {
  std::string san = BareSAN(m, legal);
  uint16_t flags = m.flags;
  // Flags from the matching list entry win over those in m. If nothing matches, the suffix depends
  // on the flags m came with.
  for (const EPDMove& l : legal)
    if (SameMove(l, m)) flags = l.flags;
  if (flags & kEPDFlagMate) san += '#';
  else if (flags & kEPDFlagCheck) san += '+';
  return san;
}

int EPDDecodeIn(const std::vector<EPDMove>& legal, const char* text, EPDMove* move) {
  const EPDMove* found = DecodeIn(text, legal);
  if (found) *move = *found;
  return found != nullptr;
}

std::string EPDEncodeSAN(const EPDMove& m) { return EPDSANIn(move_list, m); }

void EPDSortMovesBySAN() {
  // All texts are built before the list is rewritten, because each one depends on the whole list
  // for disambiguation. The order is by character code, so Nf3 comes before a3.
  std::vector<std::pair<std::string, EPDMove>> keyed;
  for (const EPDMove& m : move_list) keyed.push_back({EPDEncodeSAN(m), m});
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); i++) move_list[i] = keyed[i].second;
}

const EPDMove* EPDDecodeSAN(const char* text) { return DecodeIn(text, move_list); }

const EPDMove* EPDFindMove(const EPDMove& move) {
  for (const EPDMove& m : move_list)
    if (SameMove(m, move)) return &m;
  return nullptr;
}

void EPDExecute(const EPDMove& move) {
  // The position is saved before it changes. The move may be a reference into move_list, so
  // regenerating, which replaces that list, has to come last.
  executed.push_back({current, move});
  EPDApplyMove(&current, move);
  EPDGenerateMoves();
}

void EPDExecuteUpdate(const EPDMove& move) {
  if (!EPDFindMove(move)) EPDFatal("EPDExecuteUpdate: can't find move");
  EPDExecute(move);
}

void EPDRetract() {
  if (executed.empty()) return;
  // Restoring the saved position whole brings back castling rights, en passant and counters
  // without undoing the move step by step.
  current = executed.back().before;
  executed.pop_back();
  EPDGenerateMoves();
}

int EPDExecutedCount() { return static_cast<int>(executed.size()); }
void EPDClearExecuted() { executed.clear(); }

int EPDTokenize(const char* line) {
  tokens.clear();
  const char* c = line;
  while (*c) {
    while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') c++;
    if (!*c) break;
    const char* start = c;
    while (*c && *c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') c++;
    tokens.emplace_back(start, c);
  }
  return static_cast<int>(tokens.size());
}

int EPDTokenCount() { return static_cast<int>(tokens.size()); }

// Tokens hold at least one character, so an empty result means the index is out of range. The
// pointer lasts until the tokens are next rebuilt or cleared.
const char* EPDToken(int index) {
  return index >= 0 && index < static_cast<int>(tokens.size()) ? tokens[index].c_str() : "";
}

const char* EPDRevisionDate() { return "1996.04.21"; }

// Leaves the move list empty; EPDGenerateMoves must run before moves are looked up.
void EPDInitialize() {
  EPDSetCurrentInitial();
  executed.clear();
  tokens.clear();
}

void EPDTerminate() {
  EPDReleaseAllGames();
  executed.clear();
  move_list.clear();
  tokens.clear();
}

[[noreturn]] void EPDFatal(const char* what) {
  fflush(stdout);
  fprintf(stderr, "EPD Fatal error: %s.\n", what);
  exit(1);
}
