// Position consistency check: every redundant field of the Position is
// recomputed from board and the piece bitboards and compared with what is
// stored. Each disagreement is reported and the checking goes on, so that one
// fault shows all its symptoms; then the position is dumped and the program
// ends. Nothing is repaired.
#include <cinttypes>
#include <cstdlib>

#include "core/core.h"

namespace {

constexpr int kReportMask = 0x80;
constexpr int kDumpMask = 0xfff;

// The king's square as a set; a king square off the board covers nothing
// (the stored value is what is being checked, so it may be garbage).
Bitboard KingBit(int square) {
  return square >= 0 && square < 64 ? SquareBit(square) : 0;
}

int CompareBoards(Bitboard good, Bitboard stored, const char* message) {
  if (good == stored) return 0;
  PrintAndLog(kReportMask, "%s", message);
  PrintTwoBitBoards(good, stored);
  return 1;
}

int CompareCount(int good, int stored, const char* message) {
  if (good == stored) return 0;
  PrintAndLog(kReportMask, message, good, stored);
  return 1;
}

void PrintMoveLine(Move move) {
  PrintAndLog(kDumpMask, "%s  piece=%d, from=%d, to=%d, captured=%d, promote=%d\n",
              "move=", Piece(move), From(move), To(move), Captured(move),
              Promote(move));
}

}  // namespace

void ValidatePosition(SearchTree* tree, int ply, Move move, const char* caller) {
  const Position* pos = &tree->pos;
  int error = 0;
  const Bitboard w_king = KingBit(pos->white_king);
  const Bitboard b_king = KingBit(pos->black_king);

  error |= CompareBoards(pos->w_pawn | pos->w_knight | pos->w_bishop |
                             pos->w_rook | pos->w_queen | w_king,
                         pos->w_occupied, "ERROR white occupied squares is bad!\n");
  error |= CompareBoards(pos->b_pawn | pos->b_knight | pos->b_bishop |
                             pos->b_rook | pos->b_queen | b_king,
                         pos->b_occupied, "ERROR black occupied squares is bad!\n");

  // The rotated boards come from board, not from the piece bitboards.
  Bitboard rl90 = 0, rl45 = 0, rr45 = 0;
  for (int s = 0; s < 64; s++) {
    if (!pos->board[s]) continue;
    rl90 |= set_mask_rl90[s];
    rl45 |= set_mask_rl45[s];
    rr45 |= set_mask_rr45[s];
  }
  error |= CompareBoards(rl90, pos->occupied_rl90,
                         "ERROR occupied squares (rotated left 90) is bad!\n");
  error |= CompareBoards(rl45, pos->occupied_rl45,
                         "ERROR occupied squares (rotated left 45) is bad!\n");
  error |= CompareBoards(rr45, pos->occupied_rr45,
                         "ERROR occupied squares (rotated right 45) is bad!\n");

  error |= CompareBoards(pos->w_bishop | pos->b_bishop | pos->w_queen | pos->b_queen,
                         pos->bishops_queens, "ERROR bishops_queens is bad!\n");
  error |= CompareBoards(pos->w_rook | pos->b_rook | pos->w_queen | pos->b_queen,
                         pos->rooks_queens, "ERROR rooks_queens is bad!\n");

  // The piece boards in the order of the board-agreement checks, with the
  // signed code board must hold on each of their squares.
  const struct {
    Bitboard squares;
    int code;
  } pieces[12] = {{pos->w_pawn, 1},   {pos->b_pawn, -1},   {pos->w_knight, 2},
                  {pos->b_knight, -2}, {pos->w_bishop, 5}, {pos->b_bishop, -5},
                  {pos->w_rook, 6},   {pos->b_rook, -6},   {pos->w_queen, 7},
                  {pos->b_queen, -7}, {w_king, 3},         {b_king, -3}};

  // A square on two boards: any square seen a second time, however many
  // boards share it.
  Bitboard covered = 0, shared = 0;
  for (const auto& p : pieces) {
    shared |= covered & p.squares;
    covered |= p.squares;
  }
  if (shared) {
    PrintAndLog(kReportMask, "ERROR two pieces on same square\n");
    error = 1;
  }

  const int wp = PopCount(pos->w_pawn), bp = PopCount(pos->b_pawn);
  const int wn = PopCount(pos->w_knight), bn = PopCount(pos->b_knight);
  const int wb = PopCount(pos->w_bishop), bb = PopCount(pos->b_bishop);
  const int wr = PopCount(pos->w_rook), br = PopCount(pos->b_rook);
  const int wq = PopCount(pos->w_queen), bq = PopCount(pos->b_queen);
  const int material = 100 * (wp - bp) + 300 * (wn + wb - bn - bb) +
                       500 * (wr - br) + 900 * (wq - bq);
  error |= CompareCount(material, pos->material_evaluation,
                        "ERROR  material_evaluation is wrong, good=%d, bad=%d\n");
  error |= CompareCount(3 * (wn + wb) + 5 * wr + 9 * wq, pos->white_pieces,
                        "ERROR  white_pieces is wrong, good=%d, bad=%d\n");
  error |= CompareCount(wn + wb, pos->white_minors,
                        "ERROR  white_minors is wrong, good=%d, bad=%d\n");
  error |= CompareCount(wr + 2 * wq, pos->white_majors,
                        "ERROR  white_majors is wrong, good=%d, bad=%d\n");
  error |= CompareCount(wp, pos->white_pawns,
                        "ERROR  white_pawns is wrong, good=%d, bad=%d\n");
  error |= CompareCount(3 * (bn + bb) + 5 * br + 9 * bq, pos->black_pieces,
                        "ERROR  black_pieces is wrong, good=%d, bad=%d\n");
  error |= CompareCount(bn + bb, pos->black_minors,
                        "ERROR  black_minors is wrong, good=%d, bad=%d\n");
  error |= CompareCount(br + 2 * bq, pos->black_majors,
                        "ERROR  black_majors is wrong, good=%d, bad=%d\n");
  error |= CompareCount(bp, pos->black_pawns,
                        "ERROR  black_pawns is wrong, good=%d, bad=%d\n");

  // Bitboards against board.
  for (int i = 0; i < 10; i++) {
    for (Bitboard b = pieces[i].squares; b; b &= b - 1) {
      const int s = FirstOne(b);
      if (pos->board[s] != pieces[i].code) {
        PrintAndLog(kReportMask, "ERROR!  board[%d]=%d, should be %d\n", s,
                    pos->board[s], pieces[i].code);
        error = 1;
      }
    }
  }
  const int king_square[2] = {pos->white_king, pos->black_king};
  for (int i = 0; i < 2; i++) {
    const int s = king_square[i];
    const int code = i == 0 ? 3 : -3;
    // Off the board there is nothing there: report it as an empty square.
    const int found = (s >= 0 && s < 64) ? pos->board[s] : 0;
    if (found != code) {
      PrintAndLog(kReportMask, "ERROR!  board[%d]=%d, should be %d\n", s, found,
                  code);
      error = 1;
    }
  }

  // Board against bitboards.
  for (int s = 0; s < 64; s++) {
    const Bitboard bit = SquareBit(s);
    const char* name = nullptr;
    switch (pos->board[s]) {
      case 1: if (!(pos->w_pawn & bit)) name = "w_pawn"; break;
      case 2: if (!(pos->w_knight & bit)) name = "w_knight"; break;
      case 5: if (!(pos->w_bishop & bit)) name = "w_bishop"; break;
      case 6: if (!(pos->w_rook & bit)) name = "w_rook"; break;
      case 7: if (!(pos->w_queen & bit)) name = "w_queen"; break;
      case 3: if (pos->white_king != s) name = "w_king"; break;
      case -1: if (!(pos->b_pawn & bit)) name = "b_pawn"; break;
      case -2: if (!(pos->b_knight & bit)) name = "b_knight"; break;
      case -5: if (!(pos->b_bishop & bit)) name = "b_bishop"; break;
      case -6: if (!(pos->b_rook & bit)) name = "b_rook"; break;
      case -7: if (!(pos->b_queen & bit)) name = "b_queen"; break;
      case -3: if (pos->black_king != s) name = "b_king"; break;
      default: break;
    }
    if (name) {
      PrintAndLog(kReportMask, "ERROR!  %s/board[%d] don't agree!\n", name, s);
      error = 1;
    }
  }

  for (int s = 0; s < 64; s++) {
    if (!(covered & SquareBit(s)) && pos->board[s]) {
      PrintAndLog(kReportMask, "ERROR!  board[%d]=%d, should be 0\n", s,
                  pos->board[s]);
      error = 1;
    }
  }

  const int total = PopCount(pos->w_occupied | pos->b_occupied);
  if (total != pos->TotalPieces) {
    PrintAndLog(kReportMask, "ERROR!  TotalPieces is wrong, correct=%d  bad=%d\n",
                total, pos->TotalPieces);
    error = 1;
  }

  if (ComputeHashKey(pos, &tree->ply_state[ply]) != pos->hash_key) {
    PrintAndLog(kReportMask, "ERROR!  hash_key is bad.\n");
    error = 1;
  }
  if (ComputePawnHashKey(pos) != pos->pawn_hash_key) {
    PrintAndLog(kReportMask, "ERROR!  pawn_hash_key is bad.\n");
    error = 1;
  }

  if (!error) return;
  PrintAndLog(kDumpMask, "processor id: cpu-%d\n", tree->thread_id);
  PrintAndLog(kDumpMask, "current move:\n");
  PrintMoveLine(move);
  // The diagram indexes its piece texts by code; a code no piece has is
  // already reported above and shows as an empty square.
  Position shown = *pos;
  for (int8_t& code : shown.board)
    if (code < -7 || code > 7) code = 0;
  PrintBoard(shown, stdout);
  PrintAndLog(kDumpMask, "called from %s, ply=%d\n", caller, ply);
  PrintAndLog(kDumpMask, "node=%" PRIu64 "\n", tree->nodes_searched);
  PrintAndLog(kDumpMask, "active path:\n");
  for (int i = 0; i < ply; i++) PrintMoveLine(move);
  exit(1);
}

const char* FindBoardFault(const int8_t* board) {
  int kings[2] = {0, 0}, men[2] = {0, 0}, pawns[2] = {0, 0};
  bool back_rank_pawn = false;
  for (int s = 0; s < 64; s++) {
    const int code = board[s];
    if (!code) continue;
    const int white = code > 0;
    men[white]++;
    if (std::abs(code) == king) kings[white]++;
    if (std::abs(code) == pawn) {
      pawns[white]++;
      if (Rank(s) == 0 || Rank(s) == 7) back_rank_pawn = true;
    }
  }
  if (kings[0] != 1 || kings[1] != 1) return "each side must have exactly one king";
  if (back_rank_pawn) return "a pawn cannot stand on rank 1 or 8";
  if (men[0] > 16 || men[1] > 16) return "more than 16 men for one side";
  if (pawns[0] > 8 || pawns[1] > 8) return "more than 8 pawns for one side";
  return nullptr;
}
