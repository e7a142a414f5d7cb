// Move and position notation: SAN and coordinate moves read and written, and
// FEN positions read. Every reader resolves text against the legal moves of
// the position, so a text is accepted exactly when one legal move fits it.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "console/console.h"

int long_output = 0;
Move ponder_move_list[kMaxMovesPerPly];
int ponder_move_count = 0;

namespace {

// Text is resolved at the first scratch ply; the mate test generates the
// reply at the second, where the move made at the first has left its state.
constexpr int kTextPly = kMaxPly + 1;
constexpr int kMatePly = kMaxPly + 2;
// The readers' work buffer; a longer text cannot be a move.
constexpr int kMoveTextSize = 124;

char san_text[32];
char auto232_text[8];

bool IsFileLetter(char c) { return c >= 'a' && c <= 'h'; }
bool IsRankDigit(char c) { return c >= '1' && c <= '8'; }

// Piece code of a piece or promotion letter in either case, 0 for anything
// else.
int PieceCodeOfLetter(char c) {
  static const char letters[] = "  PpNnKk  BbRrQq";
  if (c == ' ' || c == '\0') return 0;
  const char* p = std::strchr(letters, c);
  return p ? static_cast<int>(p - letters) / 2 : 0;
}

// The letters that may open a SAN move as its piece; a lower-case b is a
// file.
bool IsSanPieceLetter(char c) { return c != '\0' && std::strchr("PpNnBRrQqKk", c) != nullptr; }

// 1 short castling, 2 long castling, 0 neither.
int CastlingOfText(const char* text, bool check_forms) {
  static const char* const short_forms[] = {"o-o", "O-O", "0-0"};
  static const char* const long_forms[] = {"o-o-o", "O-O-O", "0-0-0"};
  for (int i = 0; i < 3; i++) {
    const size_t n = std::strlen(short_forms[i]);
    if (!std::strcmp(text, short_forms[i]) ||
        (check_forms && !std::strncmp(text, short_forms[i], n) && !std::strcmp(text + n, "+")))
      return 1;
    const size_t m = std::strlen(long_forms[i]);
    if (!std::strcmp(text, long_forms[i]) ||
        (check_forms && !std::strncmp(text, long_forms[i], m) && !std::strcmp(text + m, "+")))
      return 2;
  }
  return 0;
}

// What a text asks of a move; -1 leaves a field open.
struct MovePattern {
  int piece = -1;
  int from_file = -1;
  int from_rank = -1;
  int to_file = -1;
  int to_rank = -1;
  int promote = -1;
  bool capture = false;
  bool gives_check = false;
  bool queen_promotions_only = false;
  bool unrecognizable = false;
};

bool Fits(Move m, const MovePattern& p) {
  if (p.piece >= 0 && Piece(m) != p.piece) return false;
  if (p.from_file >= 0 && File(From(m)) != p.from_file) return false;
  if (p.from_rank >= 0 && Rank(From(m)) != p.from_rank) return false;
  if (p.to_file >= 0 && File(To(m)) != p.to_file) return false;
  if (p.to_rank >= 0 && Rank(To(m)) != p.to_rank) return false;
  if (p.promote >= 0 && Promote(m) != p.promote) return false;
  if (p.capture && !Captured(m)) return false;
  if (p.queen_promotions_only && Promote(m) && Promote(m) != queen) return false;
  return true;
}

void SetCastlingPattern(int castling, int side, MovePattern* p) {
  p->piece = king;
  p->from_file = File(E1);
  p->to_file = castling == 1 ? File(G1) : File(C1);
  p->from_rank = p->to_rank = side ? 0 : 7;
}

// The candidate moves at the text ply: generated, or the ponder list.
int GatherCandidates(SearchTree* tree, int side, int use_ponder_list, Move* list) {
  if (use_ponder_list) {
    int n = ponder_move_count;
    if (n < 0) n = 0;
    if (n > kMaxMovesPerPly) n = kMaxMovesPerPly;
    std::memcpy(list, ponder_move_list, n * sizeof(Move));
    return n;
  }
  Move* end = GenerateCaptures(tree, kTextPly, side, list);
  end = GenerateNonCaptures(tree, kTextPly, side, end);
  return static_cast<int>(end - list);
}

bool KingAttacked(const SearchTree* tree, int king_side) {
  const int sq = king_side ? tree->pos.white_king : tree->pos.black_king;
  return IsSquareAttacked(tree, sq, !king_side) != 0;
}

// Keeps the candidates that fit; unless they came from the ponder list, only
// legal ones (and checking ones when asked). Returns the count, the last
// survivor in *found.
int CountFits(SearchTree* tree, int side, int use_ponder_list, const MovePattern& pattern,
              Move* found) {
  if (pattern.unrecognizable) return 0;
  Move list[kMaxMovesPerPly];
  const int n = GatherCandidates(tree, side, use_ponder_list, list);
  int fits = 0;
  for (int i = 0; i < n; i++) {
    const Move m = list[i];
    if (!Fits(m, pattern)) continue;
    if (!use_ponder_list) {
      MakeMove(tree, kTextPly, m, side);
      const bool ok = !KingAttacked(tree, side) && (!pattern.gives_check || KingAttacked(tree, !side));
      UnmakeMove(tree, kTextPly, m, side);
      if (!ok) continue;
    }
    fits++;
    *found = m;
  }
  return fits;
}

// Copies text into buf when it fits; false for a text too long to be a move.
bool CopyMoveText(const char* text, char* buf) {
  const size_t n = strnlen(text, kMoveTextSize);
  if (n >= static_cast<size_t>(kMoveTextSize)) return false;
  std::memcpy(buf, text, n + 1);
  return true;
}

// Reads SAN from its end inward: marks, promotion, destination, piece,
// capture, then the disambiguation that is left. Only check, mate and
// annotation marks may follow the move, so a word that merely begins like
// one ("get", "foo") is no move.
void ReadSan(char* t, MovePattern* p) {
  if (t[0] == 'b' && t[1] == 'b') t[0] = 'B';
  const size_t marks = std::strcspn(t, "+!?");
  for (const char* c = t + marks; *c; c++) {
    if (!std::strchr("+!?", *c)) p->unrecognizable = true;
    if (*c == '+') p->gives_check = true;
  }
  t[marks] = '\0';
  size_t n = std::strlen(t);
  // "e8=Q", or the letter right behind the rank ("e8Q").
  if (n >= 2 && t[n - 2] == '=') {
    const int code = PieceCodeOfLetter(t[n - 1]);
    if (code) p->promote = code;
    else p->unrecognizable = true;
    n -= 2;
  } else if (n >= 3 && IsRankDigit(t[n - 2]) && PieceCodeOfLetter(t[n - 1])) {
    p->promote = PieceCodeOfLetter(t[n - 1]);
    n--;
  }
  if (std::memchr(t, '=', n)) p->unrecognizable = true;
  t[n] = '\0';
  if (n && IsRankDigit(t[n - 1])) {
    p->to_rank = t[--n] - '1';
    t[n] = '\0';
  }
  if (n && IsFileLetter(t[n - 1])) {
    p->to_file = t[--n] - 'a';
    t[n] = '\0';
  }
  if (n == 0) {
    p->piece = pawn;
    return;
  }
  char* rest = t;
  if (IsSanPieceLetter(rest[0])) {
    p->piece = PieceCodeOfLetter(rest[0]);
    rest++;
    n--;
  } else {
    p->piece = pawn;
  }
  if (n && rest[n - 1] == 'x') {
    p->capture = true;
    rest[--n] = '\0';
  }
  // A hyphen between the squares (e2-e4, Ng1-f3) is harmless.
  if (n && rest[n - 1] == '-') rest[--n] = '\0';
  if (n == 0) return;
  if (n > 2) {
    p->unrecognizable = true;
  } else if (IsFileLetter(rest[0])) {
    p->from_file = rest[0] - 'a';
    if (n == 2) {
      if (IsRankDigit(rest[1])) p->from_rank = rest[1] - '1';
      else p->unrecognizable = true;
    }
  } else if (IsRankDigit(rest[0]) && n == 1) {
    p->from_rank = rest[0] - '1';
  } else {
    p->unrecognizable = true;
  }
}

}  // namespace

Move ParseMoveText(int ply, SearchTree* tree, const char* text, int side, int silent,
                   int use_ponder_list) {
  if (!text || !text[0]) return 0;
  if (IsFileLetter(text[0]) && IsRankDigit(text[1]) && IsFileLetter(text[2]) &&
      IsRankDigit(text[3]))
    return ParseCoordinateMove(tree, text, ply, side, silent, use_ponder_list);
  tree->ply_state[kTextPly] = tree->ply_state[ply];
  char buf[kMoveTextSize];
  if (!CopyMoveText(text, buf)) {
    if (!silent) PrintAndLog(4095, "Illegal move: %s\n", text);
    return 0;
  }
  if (char* mate = std::strchr(buf, '#')) *mate = '\0';
  MovePattern pattern;
  if (const int castling = CastlingOfText(buf, true)) SetCastlingPattern(castling, side, &pattern);
  else ReadSan(buf, &pattern);
  Move found = 0;
  const int fits = CountFits(tree, side, use_ponder_list, pattern, &found);
  if (fits == 1) return found;
  if (!silent) {
    if (fits == 0) PrintAndLog(4095, "Illegal move: %s\n", text);
    else PrintAndLog(4095, "Illegal move (ambiguous): %s\n", text);
  }
  return 0;
}

Move ParseCoordinateMove(SearchTree* tree, const char* text, int ply, int side, int silent,
                         int use_ponder_list) {
  if (!text || !text[0]) return 0;
  tree->ply_state[kTextPly] = tree->ply_state[ply];
  char buf[kMoveTextSize];
  if (!CopyMoveText(text, buf)) {
    if (!silent) PrintAndLog(4095, "Illegal move: %s\n", text);
    return 0;
  }
  MovePattern pattern;
  const int castling = CastlingOfText(buf, false);
  if (castling) {
    SetCastlingPattern(castling, side, &pattern);
  } else if (IsFileLetter(buf[0]) && IsRankDigit(buf[1]) && IsFileLetter(buf[2]) &&
             IsRankDigit(buf[3])) {
    pattern.from_file = buf[0] - 'a';
    pattern.from_rank = buf[1] - '1';
    pattern.to_file = buf[2] - 'a';
    pattern.to_rank = buf[3] - '1';
    char letter = 0;
    if (buf[4] == '=' && std::isalpha(static_cast<unsigned char>(buf[5]))) letter = buf[5];
    else if (std::isalpha(static_cast<unsigned char>(buf[4]))) letter = buf[4];
    pattern.promote = 0;
    if (letter) {
      pattern.promote = PieceCodeOfLetter(letter);
      if (!pattern.promote) pattern.unrecognizable = true;
    }
    if (auto232) {
      // The link always promotes to a queen, whatever letter came with it.
      pattern.promote = -1;
      pattern.queen_promotions_only = true;
      pattern.unrecognizable = false;
    }
  } else {
    pattern.unrecognizable = true;
  }
  Move found = 0;
  const int fits = CountFits(tree, side, use_ponder_list, pattern, &found);
  if (fits == 1) return found;
  if (!silent) {
    if (fits == 0) PrintAndLog(4095, "Illegal move: %s\n", text);
    else if (castling) PrintAndLog(4095, "Illegal move (ambiguous): %s\n", text);
    else PrintAndLog(4095, "Illegal move (unrecognizable): %s\n", text);
  }
  return 0;
}

const char* FormatMoveSAN(Move move, SearchTree* tree, int ply, int side) {
  if (!move) {
    std::strcpy(san_text, "null");
    return san_text;
  }
  const int from = From(move), to = To(move), piece = Piece(move);
  if (piece == king && std::abs(File(from) - File(to)) == 2) {
    std::strcpy(san_text, to == (side ? C1 : C8) ? "O-O-O" : "O-O");
    return san_text;
  }
  // Destination, promotion and mark: the part every form shares.
  char tail[16];
  int t = 0;
  if (Captured(move)) tail[t++] = 'x';
  tail[t++] = static_cast<char>('a' + File(to));
  tail[t++] = static_cast<char>('1' + Rank(to));
  if (Promote(move)) {
    tail[t++] = '=';
    tail[t++] = piece_letters[Promote(move)];
  }
  tail[t] = '\0';
  // The mark is added to the form chosen: ambiguity is decided on the move
  // alone, since the other piece that reaches the square need not check.
  char mark[2] = "";
  tree->ply_state[kTextPly] = tree->ply_state[ply];
  MakeMove(tree, kTextPly, move, side);
  if (KingAttacked(tree, !side)) {
    Move replies[kMaxMovesPerPly];
    const Move* end = GenerateCheckEvasions(tree, kMatePly, !side, replies);
    mark[0] = end == replies ? '#' : '+';
  }
  UnmakeMove(tree, kTextPly, move, side);

  const char letter = piece == pawn ? '\0' : piece_letters[piece];
  const char from_file = static_cast<char>('a' + File(from));
  const char from_rank = static_cast<char>('1' + Rank(from));
  char long_form[24];
  int n = 0;
  if (letter) long_form[n++] = letter;
  long_form[n++] = from_file;
  long_form[n++] = from_rank;
  std::strcpy(long_form + n, tail);
  auto marked = [&](const char* form) {
    snprintf(san_text, sizeof(san_text), "%s%s", form, mark);
    return san_text;
  };
  if (long_output) return marked(long_form);
  char form[24];
  auto works = [&]() { return ParseMoveText(ply, tree, form, side, 1, 0) == move; };
  if (piece == pawn && !Captured(move)) {
    std::strcpy(form, tail);
    if (works()) return marked(form);
  }
  if (piece != pawn) {
    form[0] = letter;
    std::strcpy(form + 1, tail);
    if (works()) return marked(form);
    form[1] = from_file;
    std::strcpy(form + 2, tail);
    if (works()) return marked(form);
  }
  n = 0;
  if (letter) form[n++] = letter;
  form[n++] = piece == pawn ? from_file : from_rank;
  std::strcpy(form + n, tail);
  if (works()) return marked(form);
  return marked(long_form);
}

const char* FormatCoordinateMove(Move move) {
  int n = 0;
  auto232_text[n++] = static_cast<char>('a' + File(From(move)));
  auto232_text[n++] = static_cast<char>('1' + Rank(From(move)));
  auto232_text[n++] = static_cast<char>('a' + File(To(move)));
  auto232_text[n++] = static_cast<char>('1' + Rank(To(move)));
  if (Promote(move)) auto232_text[n++] = piece_letters[Promote(move)];
  auto232_text[n] = '\0';
  return auto232_text;
}

namespace {

// A FEN record read and checked before anything of the game is touched.
struct FenRecord {
  int8_t board[64];
  int side;
  int w_castle;
  int b_castle;
  int enpassant;
};

const char* FenWord(int word_count, char** words, int i) {
  return (words && i < word_count && words[i]) ? words[i] : "";
}

int FenPieceCode(char c) {
  switch (c) {
    case 'P': return pawn;
    case 'N': return knight;
    case 'B': return bishop;
    case 'R': return rook;
    case 'Q': return queen;
    case 'K': return king;
    case 'p': return -pawn;
    case 'n': return -knight;
    case 'b': return -bishop;
    case 'r': return -rook;
    case 'q': return -queen;
    case 'k': return -king;
    default: return 0;
  }
}

bool ReadFenBoard(const char* text, int8_t* board) {
  std::memset(board, 0, 64);
  int rank = 7, file = 0, slashes = 0;
  for (const char* c = text; *c; c++) {
    if (*c == '/') {
      // A '/' closing the eighth rank is harmless ("wild 7" sends one).
      if (++slashes > 7 && c[1] == '\0') break;
      if (slashes > 7) {
        std::printf("more than 8 ranks on the board\n");
        return false;
      }
      rank--;
      file = 0;
      continue;
    }
    if (IsRankDigit(*c)) {
      file += *c - '0';
      if (file > 8) {
        std::printf("more than 8 squares on one rank\n");
        return false;
      }
      continue;
    }
    const int code = FenPieceCode(*c);
    if (!code) {
      const unsigned char u = static_cast<unsigned char>(*c);
      if (std::isprint(u)) std::printf("bad character '%c' on the board\n", u);
      else std::printf("bad character 0x%02x on the board\n", u);
      return false;
    }
    if (file >= 8) {
      std::printf("more than 8 squares on one rank\n");
      return false;
    }
    board[Square(file, rank)] = static_cast<int8_t>(code);
    file++;
  }
  return true;
}

}  // namespace

// A board the engine can play on: one king a side, no pawn on a back rank,
// no more men or pawns than a side starts with (the move lists are sized by
// that).
bool FenBoardIsSound(const int8_t* board) {
  const char* fault = FindBoardFault(board);
  if (fault) std::printf("%s\n", fault);
  return fault == nullptr;
}

namespace {

void ReadFenCastling(const char* text, FenRecord* r) {
  r->w_castle = r->b_castle = 0;
  if (text[0] == '-') return;
  for (const char* c = text; *c; c++) {
    switch (*c) {
      case 'K': r->w_castle |= 1; break;
      case 'Q': r->w_castle |= 2; break;
      case 'k': r->b_castle |= 1; break;
      case 'q': r->b_castle |= 2; break;
      default: std::printf("castling status is bad.\n"); break;
    }
  }
}

void ReadFenEnpassant(const char* text, FenRecord* r) {
  r->enpassant = 0;
  if (text[0] == '\0' || text[0] == '-') return;
  if (IsFileLetter(text[0]) && IsRankDigit(text[1])) r->enpassant = Square(text[0] - 'a', text[1] - '1');
  else std::printf("enpassant status is bad.\n");
}

// The target square of a pawn that has just moved two squares: behind it
// from the mover's view, empty, on the rank that fits the side to move.
bool EnpassantSquareFits(const FenRecord& r) {
  const int s = r.enpassant;
  if (r.side) return Rank(s) == 5 && r.board[s] == 0 && r.board[s - 8] == -pawn;
  return Rank(s) == 2 && r.board[s] == 0 && r.board[s + 8] == pawn;
}

// Whether the en-passant square matters to the side to move.
bool EnpassantSquareUsable(const FenRecord& r) {
  const int s = r.enpassant;
  const int own = r.side ? pawn : -pawn;
  const int moved = r.side ? s - 8 : s + 8;   // the pawn that moved
  const int beyond = r.side ? s + 8 : s - 8;  // behind the target
  if (File(moved) > 0 && r.board[moved - 1] == own) return true;
  if (File(moved) < 7 && r.board[moved + 1] == own) return true;
  return r.board[beyond] == -own;
}

// Drops the castling rights whose king or rook is not on its home square; 0
// when any had to go.
bool KeepCastlingThatFitsBoard(FenRecord* r) {
  const int8_t* b = r->board;
  const bool w_king_home = b[E1] == king, b_king_home = b[E8] == -king;
  const int w_kept = (w_king_home && b[H1] == rook ? 1 : 0) | (w_king_home && b[A1] == rook ? 2 : 0);
  const int b_kept = (b_king_home && b[H8] == -rook ? 1 : 0) | (b_king_home && b[A8] == -rook ? 2 : 0);
  const bool fits = (r->w_castle & ~w_kept) == 0 && (r->b_castle & ~b_kept) == 0;
  r->w_castle &= w_kept;
  r->b_castle &= b_kept;
  return fits;
}

// A new position makes the search's memory of the old one useless.
void ForgetSearchState() {
  ClearHistoryTables();
  std::memset(root_tree->killers, 0, sizeof(root_tree->killers));
  last_mate_score = 0;
  moves_out_of_book = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  root_tree->best_line[0].pathl = 0;
  root_tree->best_line[0].path_depth = 0;
}

}  // namespace

int ParseFEN(int word_count, char** words, int flag) {
  FenRecord r;
  if (!ReadFenBoard(FenWord(word_count, words, 0), r.board)) return 0;
  if (!FenBoardIsSound(r.board)) return 0;
  const char* side_text = FenWord(word_count, words, 1);
  if (!std::strcmp(side_text, "w")) {
    r.side = 1;
  } else if (!std::strcmp(side_text, "b")) {
    r.side = 0;
  } else {
    std::printf("side to move is bad\n");
    r.side = 0;
  }
  const char* castling = word_count > 2 ? FenWord(word_count, words, 2) : "";
  const char* enpassant = word_count > 3 ? FenWord(word_count, words, 3) : "";
  // position.lrn writes no rights as nothing at all: a square where the
  // castling field stands is the en-passant square.
  if (IsFileLetter(castling[0]) && IsRankDigit(castling[1]) && !castling[2]) {
    enpassant = castling;
    castling = "";
  }
  ReadFenCastling(castling, &r);
  ReadFenEnpassant(enpassant, &r);
  if (r.enpassant && !EnpassantSquareFits(r)) {
    std::printf("enpassant status is bad (must be on 3rd/6th rank only.\n");
    r.enpassant = 0;
  }
  // Rights the board cannot have are dropped; the board itself is what an
  // interface that sent it goes on showing.
  if (!KeepCastlingThatFitsBoard(&r))
    std::printf("ERROR-- castling status does not match board position\n");
  if (r.enpassant && !EnpassantSquareUsable(r)) r.enpassant = 0;

  // A position with the side not to move in check is refused before anything
  // of the game is touched.
  Position* pos = &root_tree->pos;
  PlyState* ps = &root_tree->ply_state[0];
  const Position old_pos = *pos;
  const PlyState old_state = *ps;
  std::memset(pos, 0, sizeof(*pos));
  std::memcpy(pos->board, r.board, sizeof(pos->board));
  ps->enpassant = static_cast<uint8_t>(r.enpassant);
  ps->w_castle = static_cast<int8_t>(r.w_castle);
  ps->b_castle = static_cast<int8_t>(r.b_castle);
  ps->rule_50_moves = 0;
  RebuildBitboards(ps);
  if (KingAttacked(root_tree, !r.side)) {
    PrintAndLog(4095, "ERROR side not on move is in check!\n");
    *pos = old_pos;
    *ps = old_state;
    return 0;
  }
  if (log_file) {
    PrintBoard(*pos, log_file);
    FlushLog();
  }
  root_tree->rep_fill_w = root_tree->rep_list_w;
  root_tree->rep_fill_b = root_tree->rep_list_b;
  if (r.side) *root_tree->rep_fill_w++ = pos->hash_key;
  else *root_tree->rep_fill_b++ = pos->hash_key;
  if (flag == 0) {
    ForgetSearchState();
    opening = 0;
    middle_game = 1;
    end_game = 0;
    lazy_eval_margin = 100;
    wtm = r.side;
  }
  return 1;
}

void ReadInitialPosition() {
  char text[sizeof(initial_position_text)];
  std::memcpy(text, initial_position_text, sizeof(text));
  text[sizeof(text) - 1] = '\0';
  char* words[sizeof(text) / 2 + 1];
  int nwords = 0;
  char* c = text;
  while (*c) {
    while (*c == ' ' || *c == ';') *c++ = '\0';
    if (!*c) break;
    words[nwords++] = c;
    while (*c && *c != ' ' && *c != ';') c++;
  }
  // The stored text was accepted once; should it fail now, the standard
  // position is the one left that is sure to be sound.
  if (!ParseFEN(nwords, words, 1)) SetStandardStartPosition(&root_tree->ply_state[0]);
}

void FormatPositionText(const int8_t* board, int side, const PlyState* ps, char* text) {
  char* p = text;
  for (int r = 7; r >= 0; r--) {
    int empty_run = 0;
    for (int f = 0; f < 8; f++) {
      const int code = board[Square(f, r)];
      if (code == 0) {
        empty_run++;
        continue;
      }
      if (empty_run) *p++ = static_cast<char>('0' + empty_run);
      empty_run = 0;
      const char letter = piece_letters[code > 0 ? code : -code];
      *p++ = code > 0 ? letter : static_cast<char>(letter - 'A' + 'a');
    }
    if (empty_run) *p++ = static_cast<char>('0' + empty_run);
    if (r > 0) *p++ = '/';
  }
  p += sprintf(p, " %c ", side ? 'w' : 'b');
  const char* castle_start = p;
  if (ps->w_castle > 0 && (ps->w_castle & 1)) *p++ = 'K';
  if (ps->w_castle > 0 && (ps->w_castle & 2)) *p++ = 'Q';
  if (ps->b_castle > 0 && (ps->b_castle & 1)) *p++ = 'k';
  if (ps->b_castle > 0 && (ps->b_castle & 2)) *p++ = 'q';
  if (ps->enpassant) {
    // An empty castling field would make the square read as castling.
    if (p == castle_start) *p++ = '-';
    p += sprintf(p, " %c%c", 'a' + File(ps->enpassant), '1' + Rank(ps->enpassant));
  }
  *p = 0;
}
