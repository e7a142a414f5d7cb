/*
 * Builds square sets from text, prepares the shared root_tree and the global evaluation settings
 * from a FEN, and rewrites positions as FEN text. EvaluateFen runs the whole path:
 * PrepareEvalPosition makes sure a pawn table exists, loads the position, rebuilds the
 * evaluation's tables and empties the pawn cache, and EvaluatePrepared then scores ply 1. Because
 * this state is global, each preparation replaces the one before it.
 */
#include "tests/eval_test_util.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "frontend/frontend.h"
#include "platform/platform.h"
#include "tests/test_util.h"

// Needs a lower-case file letter and then a rank digit: "c5" gives Square(2, 4). Nothing is
// range-checked.
int SquareOf(const char* name) { return Square(name[0] - 'a', name[1] - '1'); }

Bitboard SquaresOf(const std::string& names) {
  std::istringstream in(names);
  std::string word;
  Bitboard b = 0;
  while (in >> word) b |= SquareBit(SquareOf(word.c_str()));
  return b;
}

Bitboard Area(char first_file, char last_file, int low_rank, int high_rank) {
  Bitboard b = 0;
  for (char f = first_file; f <= last_file; f++)
    for (int r = low_rank; r <= high_rank; r++) b |= SquareBit(Square(f - 'a', r - 1));
  return b;
}

void EnsurePawnHashTable() {
  // A table that already exists keeps its own size, so later code must go by pawn_hash_mask rather
  // than by kEntries.
  if (pawn_hash_table) return;
  constexpr uint32_t kEntries = 1u << 15;
  pawn_hash_table =
      static_cast<PawnHashEntry*>(AlignedAlloc16(kEntries * sizeof(PawnHashEntry)));
  for (uint32_t i = 0; i < kEntries; i++) pawn_hash_table[i] = PawnHashEntry{};
  // Size, logarithm and mask describe one power of two and must change together: 32768 entries,
  // 15, 32767.
  pawn_hash_size = kEntries;
  log_pawn_hash_size = 15;
  pawn_hash_mask = kEntries - 1;
}

int PrepareEvalPosition(const std::string& fen, int program_side) {
  EnsurePawnHashTable();
  const int side = LoadFen(fen);
  // EvaluatePrepared evaluates at ply 1, so the state loaded at ply 0 has to be there too.
  root_tree->ply_state[1] = root_tree->ply_state[0];
  opening = 0;
  middle_game = 1;
  end_game = 0;
  root_wtm = program_side < 0 ? side : program_side;
  test_mode = 1;
  // Phase messages are the front end's business, not these tests'.
  const int display = display_options;
  display_options &= ~128;
  PrepareEvaluation(root_tree, root_wtm);
  display_options = display;
  // Pawn scores depend on the program's side, which the key does not hold;
  // a search empties the table when that side changes.
  for (uint32_t i = 0; i <= pawn_hash_mask; i++) pawn_hash_table[i] = PawnHashEntry{};
  // The tree holds a pawn entry of its own, which emptying the table does not touch.
  root_tree->pawn_entry = PawnHashEntry{};
  return side;
}

int EvaluatePrepared() { return Evaluate(root_tree, 1, wtm, -999999, 999999); }

int EvaluateFen(const std::string& fen, int program_side) {
  PrepareEvalPosition(fen, program_side);
  return EvaluatePrepared();
}

std::string MirrorFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side, castle = "-", ep = "-";
  in >> board >> side >> castle >> ep;
  std::string ranks[8];
  int r = 0;
  for (char c : board) {
    if (c == '/') {
      r++;
      continue;
    }
    ranks[r] += std::isalpha(static_cast<unsigned char>(c))
                    ? static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                            ? std::tolower(c)
                                            : std::toupper(c))
                    : c;
  }
  std::string out;
  // ranks[0] holds rank 8, since a FEN starts there; writing from index 7 down puts the old rank 1
  // first.
  for (int i = 7; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
  out += side == "w" ? " b " : " w ";
  std::string c2;
  for (char c : std::string("KQkq")) {
    const char swapped = static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                               ? std::tolower(c)
                                               : std::toupper(c));
    // Each right is looked up in the opposite case, and the output keeps KQkq order: "Kq" becomes
    // "Qk".
    if (castle.find(swapped) != std::string::npos) c2 += c;
  }
  out += c2.empty() ? "-" : c2;
  // The rank is reflected as 9 minus itself, so "e3" becomes "e6".
  if (ep.size() == 2) out += std::string(" ") + ep[0] + static_cast<char>('9' - (ep[1] - '0'));
  else out += " -";
  return out;
}

std::string PositionFen(int side, const PlyState& state) {
  std::string out;
  for (int r = 7; r >= 0; r--) {
    int empty = 0;
    for (int f = 0; f < 8; f++) {
      const int code = root_tree->pos.board[Square(f, r)];
      if (!code) {
        empty++;
        continue;
      }
      // A run of empty squares is written before the man that ends it, or after the loop at the
      // edge: men on a1 and e1 alone give "R3K3" for a rook and king.
      if (empty) out += static_cast<char>('0' + empty);
      empty = 0;
      out += signed_piece_letters[code + 7];
    }
    if (empty) out += static_cast<char>('0' + empty);
    if (r) out += '/';
  }
  out += side ? " w " : " b ";
  std::string castle;
  // The sign is tested first because a negative value has low bits too: -1 & 1 is 1 and would
  // print a right.
  if (state.w_castle > 0 && (state.w_castle & 1)) castle += 'K';
  if (state.w_castle > 0 && (state.w_castle & 2)) castle += 'Q';
  if (state.b_castle > 0 && (state.b_castle & 1)) castle += 'k';
  if (state.b_castle > 0 && (state.b_castle & 2)) castle += 'q';
  return out + (castle.empty() ? "-" : castle) + " -";
}

std::vector<std::string> SuiteFens() {
  std::vector<std::string> fens;
  for (const PerftCase& c : ReadPerftSuite(TestDataPath("perft.epd"))) fens.push_back(c.fen);
  std::ifstream in(TestDataPath("bk.epd"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string board, side, castle, ep;
    // Only the first four fields are kept, so anything after them is dropped, and a line with
    // fewer than four adds nothing.
    if (words >> board >> side >> castle >> ep) fens.push_back(board + " " + side + " " + castle + " " + ep);
  }
  return fens;
}
