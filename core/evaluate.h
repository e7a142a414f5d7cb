// The static evaluation: its mask and byte tables, the square tables and
// score curves with their per-search scaling, and the evaluation routines.
// Every score is computed from White's side; Evaluate turns it round for
// Black at the end. Black's square tables are White's turned top to bottom.
// Included by core.h; not meant to be included on its own.
#pragma once

#include <array>

// ---------------------------------------------------------------------------
// Mask tables (built at start-up). A "file byte" is a set of files with file
// a in bit 7 and file h in bit 0, the layout of one rank of a bitboard.
extern Bitboard file_mask[8], rank_mask[8];
extern Bitboard mask_files_abcd, mask_files_efgh, mask_files_abc,
    mask_files_fgh, mask_files_b_to_g;
extern Bitboard dark_squares, light_squares;
extern Bitboard mask_pawn_passed_w[64], mask_pawn_passed_b[64];
extern Bitboard mask_pawn_isolated[64];
extern Bitboard mask_adjacent_files_below[64], mask_adjacent_files_above[64];
extern Bitboard mask_beside[64], mask_beside_or_below[64],
    mask_beside_or_above[64];
extern Bitboard white_pawn_square[64], white_pawn_square_wide[64];
extern Bitboard black_pawn_square[64], black_pawn_square_wide[64];
extern Bitboard mask_a7_h7, mask_a2_h2, mask_b7_to_g7, mask_b2_to_g2;
extern Bitboard mask_b7_a8_c8, mask_a1_c1_b2, mask_g7_f8_h8, mask_f1_h1_g2;
extern Bitboard mask_b6_c6, mask_a6_b6, mask_f6_g6, mask_g6_h6;
extern Bitboard mask_a3_b3, mask_b3_c3, mask_f3_g3, mask_g3_h3;
extern Bitboard mask_e3_d4_f4, mask_d5_f5_e6;

extern uint8_t pop_cnt_8bit[256], first_one_8bit[256], last_one_8bit[256];
extern uint8_t connected_pair_8bit[256], file_gap_8bit[256];
// [file byte of one side's passers][file byte of the pawns compared with them]
extern uint8_t passer_beyond_pawns[256][256], passer_near_pawns[256][256];

void BuildByteTables();
void BuildPawnRaceMasks();
// The evaluation's share of BuildBitMasks and BuildPawnMasks.
void BuildEvaluationBitMasks();
void BuildEvaluationPawnMasks();

// File byte of a set of squares: every rank folded onto one byte.
inline int FileByte(Bitboard b) {
  b |= b >> 32;
  b |= b >> 16;
  b |= b >> 8;
  return static_cast<int>(b & 0xff);
}
constexpr int FileBit(int file) { return 0x80 >> file; }
// The pawn hash keeps 32 bits of a key, so a hit can be the entry of another
// structure naming passed files where the side has no pawn; the passed-pawn
// terms take a square from each such file. Every hit goes through this.
inline void KeepPassedFilesWithPawns(PawnHashEntry* e, const Position& pos) {
  if (!(e->white_passed | e->black_passed)) return;
  e->white_passed &= static_cast<uint8_t>(FileByte(pos.w_pawn));
  e->black_passed &= static_cast<uint8_t>(FileByte(pos.b_pawn));
}
inline int FileDistance(int a, int b) { return File(a) > File(b) ? File(a) - File(b) : File(b) - File(a); }
inline int Distance(int a, int b) {
  const int fd = FileDistance(a, b);
  const int rd = Rank(a) > Rank(b) ? Rank(a) - Rank(b) : Rank(b) - Rank(a);
  return fd > rd ? fd : rd;
}
// 1 when square s is in the set b.
inline bool Has(Bitboard b, int s) { return (b & SquareBit(s)) != 0; }

// ---------------------------------------------------------------------------
// Square tables, [1] White and [0] Black (Black's is White's turned top to
// bottom). Fixed ones are constant data; pawn_pst follows the game phase.
using SquareValues = std::array<std::array<int8_t, 64>, 2>;
extern const SquareValues knight_outpost, knight_pst, bishop_pst, rook_pst,
    queen_pst;
extern const SquareValues king_pst_both, king_pst_kingside, king_pst_queenside;
extern const SquareValues king_safety_base;
extern int8_t pawn_pst[2][64];

// Fixed curves.
extern const uint8_t king_safety_scores[64];
extern const uint8_t tropism_scale[64];
extern const std::array<int8_t, 128> tropism_base;  // index: tropism sum + 8
extern const uint8_t blocked_pawn_base[9];

// Scaled by PrepareEvaluation from the settings below. The scaled curves are
// ints: a large setting must not wrap them.
extern int white_king_safety_scores[64], black_king_safety_scores[64];
extern int tropism_scores[128];
extern int blocked_pawn_scores[9];

// Evaluation settings, in percent ("evaluation" command).
extern int asymmetry, kscale, bscale, ppscale, pscale, tropism;

// ---------------------------------------------------------------------------
// State the evaluation reads that the search and the front end set.
// root_wtm: the side the program plays in this search (1 White).
extern int root_wtm;
// trojan_check: the king-safety term against an h-file attack (0 off).
extern int trojan_check;
// test_mode: a test suite, evaluation test or benchmark is running.
extern int test_mode;

// ---------------------------------------------------------------------------
// Evaluation routines. Scores are from White's side except Evaluate's, which
// is for the side to move.
void DetectGamePhase();
void PrepareEvaluation(SearchTree* tree, int side);
int Evaluate(SearchTree* tree, int ply, int side, int alpha, int beta);
int EvaluatePawns(SearchTree* tree);
int EvaluatePassedPawns(SearchTree* tree);
int EvaluatePassedPawnRaces(SearchTree* tree, int side);
int HasOpposition(int king, int enemy_king, int flag);
int EvaluateMaterialImbalance(SearchTree* tree);
int EvaluateWinningChances(SearchTree* tree);
int EvaluateMateDrive(SearchTree* tree);
int EvaluateDevelopmentWhite(SearchTree* tree, int ply);
int EvaluateDevelopmentBlack(SearchTree* tree, int ply);
int EvaluateKingSafety(SearchTree* tree, int ply);

// The piece terms; fills each side's tropism sum (pieces near the enemy king).
int EvaluatePieces(SearchTree* tree, int* white_tropism, int* black_tropism);
