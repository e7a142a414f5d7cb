// Positions, moves and games between the engine and the EPD toolkit, and the
// search that the glue's commands run.
#include <cstdlib>
#include <cstring>

#include "epdglue/epdglue.h"
#include "epdglue/glue_internal.h"
#include "console/console.h"
#include "platform/epdkit/epdkit.h"

namespace {

// Engine piece codes (+ White, - Black) by kit cell type.
constexpr int kEngineType[6] = {pawn, knight, bishop, rook, queen, king};

// Kit cells run 0 to 5 for White and 6 to 11 for Black in the order of kEngineType, so a black
// rook (t = 3) becomes 9. EngineCode reverses this.
int KitCell(int code) {
  if (code == 0) return kEPDEmpty;
  for (int t = 0; t < 6; t++)
    if (kEngineType[t] == std::abs(code)) return code > 0 ? t : t + 6;
  return kEPDEmpty;
}

int EngineCode(int cell) {
  if (cell >= kEPDEmpty) return 0;
  const int type = kEngineType[EPDCellType(cell)];
  return EPDCellColour(cell) == 0 ? type : -type;
}

// Castling rights are kept only while the king and that rook are at home.
int FittingCastling(const EPDPosition& p) {
  // Squares count from a1 = 0 in rows of eight, so 4 and 7 are e1 and h1, 60 and 56 are e8 and a8.
  // Cells 5 and 3 are White's king and rook, 11 and 9 Black's.
  static const struct { int flag, king, rook, king_cell, rook_cell; } rights[] = {
      {kEPDWhiteShort, 4, 7, 5, 3}, {kEPDWhiteLong, 4, 0, 5, 3},
      {kEPDBlackShort, 60, 63, 11, 9}, {kEPDBlackLong, 60, 56, 11, 9}};
  int kept = 0;
  for (const auto& r : rights)
    if ((p.castling & r.flag) && p.cells[r.king] == r.king_cell && p.cells[r.rook] == r.rook_cell)
      kept |= r.flag;
  return kept;
}

// The en-passant square only while a pawn has just passed it and a pawn of
// the side to move could take (the engine's FEN reader keeps no other).
int FittingEnpassant(const EPDPosition& p) {
  const int s = p.enpassant;
  if (s < 0 || s > 63) return -1;
  const int white = p.active == 0;
  if (s / 8 != (white ? 5 : 2) || p.cells[s] != kEPDEmpty) return -1;
  // With White to move and s = 44 (e6), the black pawn must stand on 36 (e5) and a white one on 35
  // or 37.
  const int moved = white ? s - 8 : s + 8;
  if (p.cells[moved] != (white ? kEPDBlackPawn : kEPDWhitePawn)) return -1;
  const int own = white ? kEPDWhitePawn : kEPDBlackPawn;
  // The file tests stop a wrap round the board's edge: beside 32 (a5), square 31 is h4.
  if ((moved % 8 > 0 && p.cells[moved - 1] == own) || (moved % 8 < 7 && p.cells[moved + 1] == own))
    return s;
  return -1;
}

// Why the engine cannot play a position, or null.
const char* EngineRefuses(const EPDPosition& p) {
  if (!EPDIsLegal(p)) return "it is not a legal position";
  int men[2] = {0, 0}, pawns[2] = {0, 0};
  for (int s = 0; s < 64; s++) {
    if (p.cells[s] >= kEPDEmpty) continue;
    men[EPDCellColour(p.cells[s])]++;
    pawns[EPDCellColour(p.cells[s])] += EPDCellType(p.cells[s]) == 0;
  }
  if (men[0] > 16 || men[1] > 16) return "more than 16 men for one side";
  if (pawns[0] > 8 || pawns[1] > 8) return "more than 8 pawns for one side";
  return nullptr;
}

// The stored initial position (board, side, castling, en passant) in the kit.
int KitStartFromInitialText(EPDPosition* start) {
  // Missing fields keep these defaults. Each word has room for the whole text, so no field is cut,
  // and fields after the fourth are ignored.
  char words[4][sizeof(initial_position_text)] = {"", "w", "-", "-"};
  int n = 0;
  for (const char* c = initial_position_text; *c && n < 4;) {
    while (*c == ' ') c++;
    if (!*c) break;
    const char* begin = c;
    while (*c && *c != ' ') c++;
    snprintf(words[n++], sizeof(words[0]), "%.*s", static_cast<int>(c - begin), begin);
  }
  std::string line = std::string(words[0]) + ' ' + words[1] + ' ' + words[2] + ' ' + words[3];
  EPDRecord* r = EPDDecode(line.c_str());
  if (!r) return 0;
  const int legal = EPDSetCurrentFromRecord(r);
  EPDReleaseRecord(r);
  *start = *EPDCurrentPosition();
  return legal;
}

}  // namespace

void EGPositionToKit(SearchTree* tree, int ply, int side) {
  EPDPosition* p = EPDCurrentPosition();
  for (int s = 0; s < 64; s++) p->cells[s] = static_cast<uint8_t>(KitCell(tree->pos.board[s]));
  const PlyState& ps = tree->ply_state[ply];
  p->castling = 0;
  // Bit 1 is the short side and bit 2 the long. The test for more than 0 matters because a
  // negative value has bits set too: -1 would read as both rights.
  if (ps.w_castle > 0) p->castling |= (ps.w_castle & 1 ? kEPDWhiteShort : 0) | (ps.w_castle & 2 ? kEPDWhiteLong : 0);
  if (ps.b_castle > 0) p->castling |= (ps.b_castle & 1 ? kEPDBlackShort : 0) | (ps.b_castle & 2 ? kEPDBlackLong : 0);
  // The engine's 0 means no en-passant square, the kit's -1; square 0 is a1, where none can occur.
  p->enpassant = ps.enpassant ? ps.enpassant : -1;
  p->halfmove = ps.rule_50_moves;
  p->active = side ? 0 : 1;
  p->fullmove = move_number;
  EPDSetKingSquares(p);
  EPDClearExecuted();
  EPDGenerateMoves();
}

int EGPositionFromKit() {
  EPDPosition* p = EPDCurrentPosition();
  // All fitting and checking is done on a copy, so a refusal leaves kit and engine as they were.
  EPDPosition fitted = *p;
  EPDSetKingSquares(&fitted);
  fitted.castling = FittingCastling(fitted);
  fitted.enpassant = FittingEnpassant(fitted);
  if (const char* why = EngineRefuses(fitted)) {
    printf("EPD position refused: %s\n", why);
    return 0;
  }
  *p = fitted;
  EPDGenerateMoves();

  Position* pos = &root_tree->pos;
  std::memset(pos, 0, sizeof(*pos));
  for (int s = 0; s < 64; s++) pos->board[s] = static_cast<int8_t>(EngineCode(p->cells[s]));
  wtm = p->active == 0 ? 1 : 0;
  PlyState* ps = &root_tree->ply_state[0];
  ps->w_castle = static_cast<int8_t>((p->castling & kEPDWhiteShort ? 1 : 0) + (p->castling & kEPDWhiteLong ? 2 : 0));
  ps->b_castle = static_cast<int8_t>((p->castling & kEPDBlackShort ? 1 : 0) + (p->castling & kEPDBlackLong ? 2 : 0));
  ps->enpassant = static_cast<uint8_t>(p->enpassant < 0 ? 0 : p->enpassant);
  // The cap comes before the narrowing to eight bits, in which 300 would become 44.
  ps->rule_50_moves = static_cast<uint8_t>(p->halfmove > 100 ? 100 : p->halfmove);
  // Needs the board and the state set above, and must precede the lines that store pos->hash_key,
  // which the memset left at zero.
  RebuildBitboards(ps);
  // As every set-up position does, it opens the repetition list of its side.
  if (wtm) *root_tree->rep_fill_w++ = pos->hash_key;
  else *root_tree->rep_fill_b++ = pos->hash_key;
  ClearHistoryTables();
  moves_out_of_book = 0;
  last_mate_score = 0;
  std::memset(root_tree->killers, 0, sizeof(root_tree->killers));
  ponder_move = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  root_tree->best_line[0].pathl = 0;
  game_over = 0;
  opening = 0;
  middle_game = 1;
  end_game = 0;
  display_position = *pos;
  MakeRootTheGameStart(root_tree);
  return 1;
}

Move EGKitMoveToEngine(const EPDMove& m) {
  const int piece = kEngineType[EPDCellType(m.piece)];
  int captured = m.captured < kEPDEmpty ? kEngineType[EPDCellType(m.captured)] : 0;
  int promote = 0;
  // An en-passant capture lands on an empty square, so the captured pawn has to be filled in here.
  // Specials 4 to 7 are promotions to kEngineType 1 to 4: 7 gives a queen.
  if (m.special == 1) captured = pawn;
  if (m.special >= 4 && m.special <= 7) promote = kEngineType[m.special - 3];
  return MakeMoveWord(m.from, m.to, piece, captured, promote);
}

int EGEngineMoveToKit(Move move, EPDMove* out) {
  const EPDPosition* p = EPDCurrentPosition();
  EPDMove m{0, static_cast<uint16_t>(From(move)), static_cast<uint16_t>(To(move)),
            p->cells[From(move)], p->cells[To(move)], 0};
  const bool pawn_move = m.piece == kEPDWhitePawn || m.piece == kEPDBlackPawn;
  if (pawn_move && static_cast<int>(m.to) == p->enpassant) {
    m.special = 1;
    m.captured = m.piece == kEPDWhitePawn ? kEPDBlackPawn : kEPDWhitePawn;
  } else if ((m.piece == kEPDWhiteKing && m.from == 4) || (m.piece == kEPDBlackKing && m.from == 60)) {
    // Castling is a king's move of two squares from home: 4 to 6 is short, 4 to 2 long.
    if (m.to == m.from + 2) m.special = 2;
    if (m.to == m.from - 2) m.special = 3;
  } else if (Promote(move)) {
    for (int t = 1; t <= 4; t++)
      if (kEngineType[t] == Promote(move)) m.special = static_cast<uint16_t>(t + 3);
  }
  // m is only a pattern. It is looked up among the kit's generated moves, so that list must belong
  // to the current position, and the caller gets the kit's own entry.
  const EPDMove* found = EPDFindMove(m);
  if (!found) return 0;
  *out = *found;
  return 1;
}

std::string EGGamePGN() {
  EPDPosition start;
  EPDSetInitialPosition(&start);
  if (initial_position_text[0] && !KitStartFromInitialText(&start)) return "";
  // Only the slots of the current game: later ones are left over from
  // moves taken back.
  const int played = history_file ? 2 * move_number - wtm - 1 : 0;
  char word[kWordSize];
  // A leading pass gives Black the first move.
  const int black_first = played > 0 && ReadGameSlot(0, word, sizeof(word)) && !std::strcmp(word, "pass");
  if (black_first && start.active == 0) {
    start.active = 1;
    start.enpassant = -1;
  }
  *EPDCurrentPosition() = start;
  // The replay uses the kit's current position and leaves it at the last move replayed; callers
  // that need the engine's position must load it again.
  EPDClearExecuted();
  EPDGenerateMoves();
  EPDGame* game = EPDCreateGame();
  if (eg_default_game) EPDCopyGameTags(game, eg_default_game);
  EPDSetGameStart(game, start);
  // played counts half-moves: at move 3 with White to move it is 6 - 1 - 1 = 4, slots 0 to 3. A
  // leading pass is skipped. A slot that cannot be read or decoded ends the game text there.
  for (int i = black_first; i < played; i++) {
    if (!ReadGameSlot(i, word, sizeof(word))) break;
    const EPDMove* m = EPDDecodeSAN(word);
    if (!m) break;
    const EPDMove move = *m;
    EPDAppendGameMove(game, move);
    EPDExecuteUpdate(move);
  }
  EPDClearExecuted();
  const std::string text = EPDGamePGN(game);
  EPDReleaseGame(game);
  return text;
}

int EGSearch(int side, int search_type) {
  const int count = EPDGenerateMoves();
  int value = 0;
  PrincipalVariation* line = &root_tree->best_line[0];
  // A forced move is taken without a search; 32766 is mate in 1, and any other forced move scores
  // 0.
  if (count == 1) {
    line->path_moves[1] = EGKitMoveToEngine(EPDMoves()[0]);
    line->pathl = 1;
    line->path_depth = 1;
    line->path_hash = 0;
    value = EPDMoves()[0].flags & kEPDFlagMate ? 32766 : 0;
  } else if (count == 0) {
    // Nothing to search: mated or stalemated.
    line->pathl = 0;
    value = EPDInCheck(*EPDCurrentPosition()) ? -32768 : 0;
  } else {
    // The search may change the kit's position and move list, so both are put back for the caller.
    const EPDPosition saved = *EPDCurrentPosition();
    value = Iterate(side, search_type, 0);
    *EPDCurrentPosition() = saved;
    EPDGenerateMoves();
  }
  // Set in all three cases, so callers find the line here even when Iterate did not run.
  last_pv = *line;
  last_value = value;
  return value;
}
