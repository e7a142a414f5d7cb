// Random keys, the shared game state and position set-up. The key stream is
// part of the book and learning file formats: the generator, its seed and the
// order of the draws must never change.
#include <cstring>

#include "core/core.h"

// Draws the hash keys from a fixed-seed generator and turns a board of signed piece codes into
// everything the search derives from it: bitboards, keys, material and piece counts. The order of
// calls matters: InitializeCoreTables fills the key tables, then root_tree must point to a tree,
// and only then can a position be set up. SetStartPosition either hands over to a host hook or
// fills the standard board, whose RebuildBitboards call recomputes all derived fields from
// scratch. The board array and the given PlyState are the only inputs to that rebuild.
uint64_t w_pawn_random[64], b_pawn_random[64];
uint64_t w_knight_random[64], b_knight_random[64];
uint64_t w_bishop_random[64], b_bishop_random[64];
uint64_t w_rook_random[64], b_rook_random[64];
uint64_t w_queen_random[64], b_queen_random[64];
uint64_t w_king_random[64], b_king_random[64];
uint64_t castle_random_w[2], castle_random_b[2];
// Indexed directly by the enpassant field, where 0 means no such square; entry 0 is therefore kept
// at zero.
uint64_t enpassant_random[65];
uint64_t wtm_random[2];
uint32_t w_pawn_random32[64], b_pawn_random32[64];

SearchTree* root_tree = nullptr;
int wtm = 1;
int move_number = 1;
uint64_t perft_total = 0;
int opening = 1, middle_game = 0, end_game = 0;
SharedWord<int> lazy_eval_margin = 100;
PrincipalVariation last_pv;
int last_mate_score = 0;
int moves_out_of_book = 0;
char initial_position_text[256] = "";
FILE* log_file = nullptr;
int time_limit = 100;
// Indexed by side, 1 for White and 0 for Black, like the other per-side arrays.
int draw_score[2] = {0, 0};
int time_remaining = 180000;

static const uint32_t hash_keys_seed[55] = {
    1410651636u, 3012776752u, 3497475623u, 2892145026u, 1571949714u,
    3253082284u, 3489895018u, 387949491u,  2597396737u, 1981903553u,
    3160251843u, 129444464u,  1851443344u, 4156445905u, 224604922u,
    1455067070u, 3953493484u, 1460937157u, 2528362617u, 317430674u,
    3229354360u, 117491133u,  832845075u,  1961600170u, 1321557429u,
    747750121u,  545747446u,  810476036u,  503334515u,  4088144633u,
    2824216555u, 3738252341u, 3493754131u, 3672533954u, 29494241u,
    1180928407u, 4213624418u, 33062851u,   3221315737u, 1145213552u,
    2957984897u, 4078668503u, 2262661702u, 65478801u,   2527208841u,
    1960622036u, 315685891u,  1196037864u, 804614524u,  1421733266u,
    2017105031u, 3882325900u, 810735053u,  384606609u,  2393861397u};

// Additive lagged generator, x(n) = x(n-24) + x(n-55) mod 2^32.
static struct {
  // Seeding waits for the first draw and happens once, so later draws continue the stream instead
  // of restarting it.
  int reseed = 1;
  uint32_t word[55];
  int j, k;
} generator;

// The slot at k holds the oldest word, x(n-55), and is overwritten by the new one; j trails so
// that its slot was written 24 draws ago. The first draw adds word[23] to word[54]: 1961600170 +
// 2393861397 wraps to 60494271.
uint32_t NextRandom32() {
  if (generator.reseed) {
    std::memcpy(generator.word, hash_keys_seed, sizeof(hash_keys_seed));
    generator.j = 23;
    generator.k = 54;
    generator.reseed = 0;
  }
  generator.word[generator.k] += generator.word[generator.j];
  const uint32_t result = generator.word[generator.k];
  if (--generator.j < 0) generator.j = 54;
  if (--generator.k < 0) generator.k = 54;
  return result;
}

// A 64-bit key is two draws, low half first.
static uint64_t NextRandom64() {
  // Two separate statements fix which draw becomes the low half; calls inside one expression could
  // be evaluated in either order.
  const uint64_t low = NextRandom32();
  const uint64_t high = NextRandom32();
  return low | (high << 32);
}

// Must run once and before anything else draws: a second run would continue the stream and give
// different keys, so every hash already computed would stop matching. It consumes 1804 draws: 838
// keys of two draws each, then 128 single draws for the pawn keys.
void BuildHashKeys() {
  for (int s = 0; s < 64; s++) {
    w_pawn_random[s] = NextRandom64();
    b_pawn_random[s] = NextRandom64();
    w_knight_random[s] = NextRandom64();
    b_knight_random[s] = NextRandom64();
    w_bishop_random[s] = NextRandom64();
    b_bishop_random[s] = NextRandom64();
    w_rook_random[s] = NextRandom64();
    b_rook_random[s] = NextRandom64();
    w_queen_random[s] = NextRandom64();
    b_queen_random[s] = NextRandom64();
    w_king_random[s] = NextRandom64();
    b_king_random[s] = NextRandom64();
  }
  // White and Black alternate here, so filling one colour's array first would change the keys.
  castle_random_w[0] = NextRandom64();
  castle_random_b[0] = NextRandom64();
  castle_random_w[1] = NextRandom64();
  castle_random_b[1] = NextRandom64();
  enpassant_random[0] = 0;
  for (int s = 1; s < 65; s++) enpassant_random[s] = NextRandom64();
  wtm_random[0] = NextRandom64();
  wtm_random[1] = NextRandom64();
  for (int s = 0; s < 64; s++) {
    w_pawn_random32[s] = NextRandom32();
    b_pawn_random32[s] = NextRandom32();
  }
}

void InitializeCoreTables() {
  BuildByteTables();
  BuildBitMasks();
  BuildHashKeys();
  BuildAttackTables();
  BuildPawnMasks();
  BuildPawnRaceMasks();
}

// Plies 0 to 2 all start at the front of move_list, because the root moves live in root_moves and
// the first list generated below them belongs to ply 2. The fill pointers mark the next free
// repetition slot, and thread_id 0 makes this the tree that counts down to the clock check.
void InitializeSearchTree(SearchTree* tree) {
  tree->rep_fill_w = tree->rep_list_w;
  tree->rep_fill_b = tree->rep_list_b;
  tree->last[0] = tree->move_list;
  tree->last[1] = tree->move_list;
  tree->last[2] = tree->move_list;
  tree->thread_id = 0;
  tree->stop = 0;
}

// Key of one man; code is signed (White positive).
static uint64_t PieceKey(int code, int s) {
  // Codes 4 and -4 name no man and give 0, as an empty square does, so callers can XOR the result
  // without testing it.
  switch (code) {
    case 1: return w_pawn_random[s];
    case 2: return w_knight_random[s];
    case 3: return w_king_random[s];
    case 5: return w_bishop_random[s];
    case 6: return w_rook_random[s];
    case 7: return w_queen_random[s];
    case -1: return b_pawn_random[s];
    case -2: return b_knight_random[s];
    case -3: return b_king_random[s];
    case -5: return b_bishop_random[s];
    case -6: return b_rook_random[s];
    case -7: return b_queen_random[s];
    default: return 0;
  }
}

// Keys stand for missing castling rights, so full rights add nothing. With w_castle 1 only
// castle_random_w[1] goes in. The test for <= 0 is needed because a negative value such as -1 has
// both low bits set yet means no rights.
static uint64_t CastleAndEnpassantKeys(const PlyState* ps) {
  uint64_t key = 0;
  if (ps->w_castle <= 0 || !(ps->w_castle & 1)) key ^= castle_random_w[0];
  if (ps->w_castle <= 0 || !(ps->w_castle & 2)) key ^= castle_random_w[1];
  if (ps->b_castle <= 0 || !(ps->b_castle & 1)) key ^= castle_random_b[0];
  if (ps->b_castle <= 0 || !(ps->b_castle & 2)) key ^= castle_random_b[1];
  if (ps->enpassant) key ^= enpassant_random[ps->enpassant];
  return key;
}

// Must agree with the hash_key that RebuildBitboards builds. The side to move is not mixed in, so
// two positions differing only in that share a key.
uint64_t ComputeHashKey(const Position* pos, const PlyState* ps) {
  uint64_t key = CastleAndEnpassantKeys(ps);
  for (int s = 0; s < 64; s++) key ^= PieceKey(pos->board[s], s);
  return key;
}

// Covers pawns alone and is 0 when there are none.
uint32_t ComputePawnHashKey(const Position* pos) {
  uint32_t key = 0;
  for (int s = 0; s < 64; s++) {
    if (pos->board[s] == 1) key ^= w_pawn_random32[s];
    if (pos->board[s] == -1) key ^= b_pawn_random32[s];
  }
  return key;
}

// Always works on root_tree's position; ply_state supplies only the castling and en passant state,
// which must be set beforehand. Both kings must be on the board, since their squares are not
// cleared first and go into the occupied sets below.
void RebuildBitboards(PlyState* ply_state) {
  Position* pos = &root_tree->pos;
  pos->hash_key = 0;
  pos->pawn_hash_key = 0;
  pos->w_pawn = pos->w_knight = pos->w_bishop = pos->w_rook = pos->w_queen = 0;
  pos->b_pawn = pos->b_knight = pos->b_bishop = pos->b_rook = pos->b_queen = 0;
  for (int s = 0; s < 64; s++) {
    const int code = pos->board[s];
    if (code == 0) continue;
    pos->hash_key ^= PieceKey(code, s);
    switch (code) {
      case 1: pos->w_pawn |= SquareBit(s); pos->pawn_hash_key ^= w_pawn_random32[s]; break;
      case 2: pos->w_knight |= SquareBit(s); break;
      case 3: pos->white_king = static_cast<int8_t>(s); break;
      case 5: pos->w_bishop |= SquareBit(s); break;
      case 6: pos->w_rook |= SquareBit(s); break;
      case 7: pos->w_queen |= SquareBit(s); break;
      case -1: pos->b_pawn |= SquareBit(s); pos->pawn_hash_key ^= b_pawn_random32[s]; break;
      case -2: pos->b_knight |= SquareBit(s); break;
      case -3: pos->black_king = static_cast<int8_t>(s); break;
      case -5: pos->b_bishop |= SquareBit(s); break;
      case -6: pos->b_rook |= SquareBit(s); break;
      case -7: pos->b_queen |= SquareBit(s); break;
      default: break;
    }
  }
  pos->hash_key ^= CastleAndEnpassantKeys(ply_state);
  // Sliders of both colours share one set per direction type, with queens in both.
  pos->bishops_queens = pos->w_bishop | pos->b_bishop | pos->w_queen | pos->b_queen;
  pos->rooks_queens = pos->w_rook | pos->b_rook | pos->w_queen | pos->b_queen;
  pos->w_occupied = pos->w_pawn | pos->w_knight | pos->w_bishop | pos->w_rook |
                    pos->w_queen | SquareBit(pos->white_king);
  pos->b_occupied = pos->b_pawn | pos->b_knight | pos->b_bishop | pos->b_rook |
                    pos->b_queen | SquareBit(pos->black_king);
  // The same occupied squares again, each mapped through a mask table to its bit in a rotated
  // board.
  pos->occupied_rl90 = pos->occupied_rl45 = pos->occupied_rr45 = 0;
  for (int s = 0; s < 64; s++) {
    if (pos->board[s] == 0) continue;
    pos->occupied_rl90 |= set_mask_rl90[s];
    pos->occupied_rl45 |= set_mask_rl45[s];
    pos->occupied_rr45 |= set_mask_rr45[s];
  }
  // Material is White minus Black, in hundredths of a pawn. The piece totals leave out pawns and
  // kings, which is how Search withholds the null move from a side with nothing else. A queen
  // counts as two majors, so the start position gives each side 31 for pieces, 4 minors, 4 majors
  // and 8 pawns.
  pos->material_evaluation = 0;
  pos->white_pieces = pos->white_minors = pos->white_majors = pos->white_pawns = 0;
  pos->black_pieces = pos->black_minors = pos->black_majors = pos->black_pawns = 0;
  for (int s = 0; s < 64; s++) {
    switch (pos->board[s]) {
      case 1: pos->material_evaluation += 100; pos->white_pawns++; break;
      case 2:
      case 5: pos->material_evaluation += 300; pos->white_pieces += 3; pos->white_minors++; break;
      case 6: pos->material_evaluation += 500; pos->white_pieces += 5; pos->white_majors++; break;
      case 7: pos->material_evaluation += 900; pos->white_pieces += 9; pos->white_majors += 2; break;
      case -1: pos->material_evaluation -= 100; pos->black_pawns++; break;
      case -2:
      case -5: pos->material_evaluation -= 300; pos->black_pieces += 3; pos->black_minors++; break;
      case -6: pos->material_evaluation -= 500; pos->black_pieces += 5; pos->black_majors++; break;
      case -7: pos->material_evaluation -= 900; pos->black_pieces += 9; pos->black_majors += 2; break;
      default: break;
    }
  }
  // Kings and pawns count too, 32 at the start; this is the number compared with the tablebase
  // limits.
  pos->TotalPieces = static_cast<int8_t>(PopCount(pos->w_occupied | pos->b_occupied));
  // A position rebuilt at ply 0 starts a new history, so keys of earlier games must not count as
  // repetitions. For other plies the lists stay as they are.
  if (ply_state == &root_tree->ply_state[0]) {
    root_tree->rep_fill_w = root_tree->rep_list_w;
    root_tree->rep_fill_b = root_tree->rep_list_b;
  }
}

void SetStartPosition(PlyState* ply_state) {
  // Without the hook the text cannot be read here, and the standard position is used. The hook
  // receives no ply_state.
  if (initial_position_text[0] && search_host.read_initial_position) {
    search_host.read_initial_position();
    return;
  }
  SetStandardStartPosition(ply_state);
}

void SetStandardStartPosition(PlyState* ply_state) {
  // Codes from the a-file to the h-file; Black's men are the same codes negated.
  static const int8_t back_rank[8] = {6, 2, 5, 7, 3, 5, 2, 6};
  Position* pos = &root_tree->pos;
  // Only four ranks are written below, so men left in the middle from an earlier position have to
  // be cleared.
  std::memset(pos->board, 0, sizeof(pos->board));
  wtm = 1;
  opening = 1;
  middle_game = 0;
  end_game = 0;
  lazy_eval_margin = 100;
  for (int f = 0; f < 8; f++) {
    pos->board[Square(f, 0)] = back_rank[f];
    pos->board[Square(f, 1)] = 1;
    pos->board[Square(f, 6)] = -1;
    pos->board[Square(f, 7)] = static_cast<int8_t>(-back_rank[f]);
  }
  ply_state->enpassant = 0;
  // Bits 1 and 2 are the two castling rights, so 3 grants both.
  ply_state->w_castle = 3;
  ply_state->b_castle = 3;
  ply_state->rule_50_moves = 0;
  // Comes after the board and ply_state are filled, as it reads both, and before the key is
  // stored, as it computes hash_key and resets the repetition lists.
  RebuildBitboards(ply_state);
  // The start position is a game position like any other set-up one: it goes
  // into the repetition list of the side to move.
  if (ply_state == &root_tree->ply_state[0]) {
    *root_tree->rep_fill_w++ = pos->hash_key;
  }
}
