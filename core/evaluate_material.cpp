// Material: the imbalance correction of the base score, endings that cannot
// be won, and the drive of a lone king to the edge (or, against bishop and
// knight, to a corner of the bishop's colour).
#include "core/core.h"

namespace {

// Larger near the edge and the corners; rank 8 first as on a board diagram.
constexpr uint8_t kEdgeRows[64] = {
    100, 96, 93, 90, 90, 93, 96, 100,  //
    96,  80, 70, 60, 60, 70, 80, 96,   //
    93,  70, 60, 50, 50, 60, 70, 93,   //
    90,  60, 50, 40, 40, 50, 60, 90,   //
    90,  60, 50, 40, 40, 50, 60, 90,   //
    93,  70, 60, 50, 50, 60, 70, 93,   //
    96,  80, 70, 60, 60, 70, 80, 96,   //
    100, 96, 93, 90, 90, 93, 96, 100};

int Edge(int s) { return kEdgeRows[(7 - Rank(s)) * 8 + File(s)]; }

// Bishop and knight: the corners of the bishop's colour score 100.
int DarkBishopCorner(int s) {
  const int d = File(s) + Rank(s) - 7;
  return 30 + 10 * (d < 0 ? -d : d);
}
int LightBishopCorner(int s) {
  const int d = File(s) - Rank(s);
  return 30 + 10 * (d < 0 ? -d : d);
}

bool OnDarkSquare(Bitboard b) { return (b & dark_squares) != 0; }

}  // namespace

int EvaluateMaterialImbalance(SearchTree* tree) {
  const Position& pos = tree->pos;
  const int m = pos.material_evaluation;
  const int minors = pos.white_minors - pos.black_minors;
  const int majors = pos.white_majors - pos.black_majors;
  if (minors == 0) {
    if (majors) return m;
    if (pos.w_queen && !pos.b_queen) return m + 120;
    if (pos.b_queen && !pos.w_queen) return m - 120;
    return m;
  }
  if (majors == 0) {
    // A rook and a minor against a rook without pawns against pawns.
    if (minors > 0) {
      if (pos.white_majors == 1 && minors == 1 && !pos.white_pawns && pos.black_pawns) return 0;
      return m + 120;
    }
    if (pos.black_majors == 1 && minors == -1 && !pos.black_pawns && pos.white_pawns) return 0;
    return m - 120;
  }
  const int major_gap = majors < 0 ? -majors : majors;
  if (major_gap > 2) return m;
  const int needed = major_gap + 1;
  if (minors >= needed) return m + 120;
  if (-minors >= needed) return m - 120;
  return m;
}

int EvaluateWinningChances(SearchTree* tree) {
  const Position& pos = tree->pos;
  const int wp = pos.white_pieces, bp = pos.black_pieces;
  if (wp > 6 || bp > 6 || wp == 5 || bp == 5) return 0;
  if ((wp == 6 && pos.w_bishop) || (bp == 6 && pos.b_bishop)) return 0;
  const Bitboard rook_files = file_mask[0] | file_mask[7];

  // The race of the defending king to the corner counts the game's side to
  // move (wtm). Against Black's pawns the defender gets one tempo more than
  // the mirror of White's test would give. It stays: the draws it finds are
  // part of the engine's play and its bench count.
  if (pos.w_pawn && !bp && !(pos.w_pawn & ~rook_files)) {
    const bool a_pawn = pos.w_pawn & file_mask[0], h_pawn = pos.w_pawn & file_mask[7];
    if (pos.w_bishop) {
      const bool dark = OnDarkSquare(pos.w_bishop);
      if ((!dark && a_pawn) || (dark && h_pawn)) return 0;
    } else {
      if (pos.w_knight) return 0;
      if (a_pawn && h_pawn) return 0;
    }
    // The king stops the rook pawns: a dead draw against a bare king, but
    // Black's own pawns may still win, so then only White cannot win.
    const int corner = a_pawn ? A8 : H8;
    if (Distance(pos.black_king, corner) < Distance(pos.white_king, corner) - wtm)
      return pos.b_pawn ? -1 : 1;
  }
  if (pos.b_pawn && !wp && !(pos.b_pawn & ~rook_files)) {
    const bool a_pawn = pos.b_pawn & file_mask[0], h_pawn = pos.b_pawn & file_mask[7];
    if (pos.b_bishop) {
      const bool dark = OnDarkSquare(pos.b_bishop);
      if ((dark && a_pawn) || (!dark && h_pawn)) return 0;
    } else {
      if (pos.b_knight) return 0;
      if (a_pawn && h_pawn) return 0;
    }
    const int corner = a_pawn ? A1 : H1;
    if (Distance(pos.white_king, corner) < Distance(pos.black_king, corner) + wtm)
      return pos.w_pawn ? -2 : 1;
  }
  if (!pos.w_pawn) {
    if (!pos.b_pawn && (wp <= 4 || wp == 6) && (bp <= 4 || bp == 6)) return 1;
    if (wp < 4) return -1;
  }
  if (!pos.b_pawn && bp < 4) return -2;
  return 0;
}

int EvaluateMateDrive(SearchTree* tree) {
  const Position& pos = tree->pos;
  int r = draw_score[1];
  if (!pos.w_pawn && !pos.b_pawn) {
    if (!pos.black_pieces && pos.white_pieces == 6 && pos.w_bishop && pos.w_knight)
      r = OnDarkSquare(pos.w_bishop) ? DarkBishopCorner(pos.black_king)
                                     : LightBishopCorner(pos.black_king);
    if (!pos.white_pieces && pos.black_pieces == 6 && pos.b_bishop && pos.b_knight)
      r = -(OnDarkSquare(pos.b_bishop) ? DarkBishopCorner(pos.white_king)
                                       : LightBishopCorner(pos.white_king));
  }
  if (r) return r;
  const int d = Distance(pos.white_king, pos.black_king);
  if (pos.material_evaluation > 0) return Edge(pos.black_king) - 15 * d + 45;
  if (pos.material_evaluation < 0) return -(Edge(pos.white_king) - 15 * d + 45);
  return 0;
}
