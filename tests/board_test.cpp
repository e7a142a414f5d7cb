// Board tables, attack lookups, keys, set-up, make/unmake and the generators'
// order, checked against plain ray walks, the published key figures and
// hand-listed move sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

Bitboard Bits(std::initializer_list<int> squares) {
  Bitboard b = 0;
  for (int s : squares) b |= SquareBit(s);
  return b;
}

// Squares a slider on s reaches along one step, stopping at (and including)
// the first occupied square.
Bitboard WalkRay(int s, int df, int dr, Bitboard occ, int* count = nullptr) {
  Bitboard b = 0;
  int f = File(s) + df, r = Rank(s) + dr, n = 0;
  while (f >= 0 && f < 8 && r >= 0 && r < 8) {
    const int t = Square(f, r);
    b |= SquareBit(t);
    n++;
    if (occ & SquareBit(t)) break;
    f += df;
    r += dr;
  }
  if (count) *count += n;
  return b;
}

// A position holding only an occupancy (all men White), with its rotated
// boards built from the geometric definitions of the three orders.
Position OccupancyPosition(Bitboard occ) {
  Position p;
  std::memset(&p, 0, sizeof(p));
  p.w_occupied = occ;
  for (int s = 0; s < 64; s++) {
    if (!(occ & SquareBit(s))) continue;
    p.occupied_rl90 |= SquareBit(8 * File(s) + Rank(s));
    p.occupied_rl45 |= SquareBit(rotate_rl45[s]);
    p.occupied_rr45 |= SquareBit(rotate_rr45[s]);
  }
  return p;
}

std::string SquareName(int s) {
  const char text[3] = {static_cast<char>('a' + File(s)), static_cast<char>('1' + Rank(s)), 0};
  return text;
}

std::vector<Move> Generate(int which, int side, int ply = 1) {
  root_tree->ply_state[ply] = root_tree->ply_state[0];
  Move list[kMaxMovesPerPly];
  Move* end = list;
  if (which == 0) end = GenerateCaptures(root_tree, ply, side, list);
  if (which == 1) end = GenerateNonCaptures(root_tree, ply, side, list);
  if (which == 2) end = GenerateCheckEvasions(root_tree, ply, side, list);
  return std::vector<Move>(list, end);
}

std::string Coord(Move m) {
  char text[8];
  std::snprintf(text, sizeof(text), "%c%c%c%c%s%c", 'a' + File(From(m)), '1' + Rank(From(m)),
                'a' + File(To(m)), '1' + Rank(To(m)), Promote(m) ? "=" : "",
                Promote(m) ? piece_letters[Promote(m)] : 0);
  return text;
}

std::string Texts(const std::vector<Move>& moves) {
  std::string out;
  for (Move m : moves) {
    if (!out.empty()) out.push_back(' ');
    out.append(Coord(m));
  }
  return out;
}

TEST(Board, RotatedOrdersMatchTheirGeometry) {
  // rl90 is the transposition; each diagonal order keeps a diagonal in one
  // run of bits that does not cross the middle of the word.
  for (int s = 0; s < 64; s++) EXPECT_EQ(rotate_rl90[s], 8 * File(s) + Rank(s));
  for (const int* table : {rotate_rl45, rotate_rr45}) {
    std::vector<bool> seen(64, false);
    for (int s = 0; s < 64; s++) {
      ASSERT_FALSE(seen[table[s]]);
      seen[table[s]] = true;
    }
  }
  EXPECT_EQ(rotate_rr45[A1], 56);  // a1-h8 at bits 0..7, a1 first at bit 7
  EXPECT_EQ(rotate_rr45[H8], 63);
  EXPECT_EQ(rotate_rl45[H1], 56);
  EXPECT_EQ(rotate_rl45[A8], 63);
}

TEST(Board, EveryLookupEqualsARayWalk) {
  std::mt19937_64 rng(20261221);
  for (int trial = 0; trial < 3000; trial++) {
    Bitboard occ = rng();
    if (trial % 3 == 1) occ &= rng();  // sparser boards
    if (trial % 3 == 2) occ &= rng() & rng();
    if (trial == 0) occ = 0;
    if (trial == 1) occ = ~0ull;
    const Position p = OccupancyPosition(occ);
    for (int s = 0; s < 64; s++) {
      const Bitboard rank = WalkRay(s, 1, 0, occ) | WalkRay(s, -1, 0, occ);
      const Bitboard file = WalkRay(s, 0, 1, occ) | WalkRay(s, 0, -1, occ);
      int n45 = 0, n135 = 0;
      const Bitboard rr45 = WalkRay(s, 1, 1, occ, &n45) | WalkRay(s, -1, -1, occ, &n45);
      const Bitboard rl45 = WalkRay(s, -1, 1, occ, &n135) | WalkRay(s, 1, -1, occ, &n135);
      ASSERT_EQ(RankAttacks(&p, s), rank) << SquareName(s) << " occ " << occ;
      ASSERT_EQ(FileAttacks(&p, s), file) << SquareName(s) << " occ " << occ;
      ASSERT_EQ(RookAttacks(&p, s), rank | file);
      ASSERT_EQ(DiagonalAttacksRR45(&p, s), rr45) << SquareName(s) << " occ " << occ;
      ASSERT_EQ(DiagonalAttacksRL45(&p, s), rl45) << SquareName(s) << " occ " << occ;
      ASSERT_EQ(BishopAttacks(&p, s), rr45 | rl45);
      ASSERT_EQ(DiagonalMobilityRR45(&p, s), n45) << SquareName(s);
      ASSERT_EQ(DiagonalMobilityRL45(&p, s), n135) << SquareName(s);
    }
  }
}

TEST(Board, LookupEdgeCases) {
  Position empty = OccupancyPosition(0);
  EXPECT_EQ(RankAttacks(&empty, A1), Bits({B1, C1, D1, E1, F1, G1, H1}));
  Position full = OccupancyPosition(~0ull);
  EXPECT_EQ(RankAttacks(&full, A1), Bits({B1}));
  EXPECT_EQ(DiagonalAttacksRR45(&empty, H1), 0u);
  EXPECT_EQ(DiagonalAttacksRR45(&empty, A7), Bits({B8}));
  EXPECT_EQ(DiagonalAttacksRR45(&full, A7), Bits({B8}));
  Position d4 = OccupancyPosition(Bits({D4, B2, F6}));
  const Bitboard bishop = BishopAttacks(&d4, D4);
  EXPECT_EQ(bishop, Bits({B2, C3, E5, F6, A7, B6, C5, E3, F2, G1}));
  // Bishop on c1, own pawn on d2, b2 and a3 empty: two squares along the
  // north-west diagonal, one (the blocker) along the north-east one.
  Position c1 = OccupancyPosition(Bits({C1, D2}));
  EXPECT_EQ(DiagonalMobilityRL45(&c1, C1), 2);
  EXPECT_EQ(DiagonalMobilityRR45(&c1, C1), 1);
}

TEST(Board, StepTablesAndMasks) {
  EXPECT_EQ(obstructed[A1][B3], ~0ull);
  EXPECT_EQ(obstructed[A1][B2], 0u);
  EXPECT_EQ(obstructed[A1][H8], Bits({B2, C3, D4, E5, F6, G7}));
  EXPECT_EQ(obstructed[A1][A1], ~0ull);
  EXPECT_EQ(directions[A1][H8], 9);
  EXPECT_EQ(directions[H8][A1], -9);
  EXPECT_EQ(directions[E1][E8], 8);
  EXPECT_EQ(directions[H1][A8], 7);
  EXPECT_EQ(directions[A1][B3], 0);
  EXPECT_EQ(directions[C3][C3], 0);
  EXPECT_EQ(SquaresBetween(directions[E2][E1], E1, E2), 0u);  // adjacent checker
  EXPECT_EQ(SquaresBetween(0, E1, F3), 0u);                   // knight check
  EXPECT_EQ(SquaresBetween(directions[E8][E1], E1, E8), Bits({E2, E3, E4, E5, E6, E7}));
  EXPECT_EQ(SquaresBetween(directions[A5][E1], E1, A5), Bits({B4, C3, D2}));
  for (int f = 0; f < 8; f++) {
    EXPECT_EQ(pawn_attacks[1][Square(f, 7)], 0u);
    EXPECT_EQ(pawn_attacks[0][Square(f, 0)], 0u);
  }
  EXPECT_EQ(pawn_attacks[1][A2], Bits({B3}));
  EXPECT_EQ(pawn_attacks[0][E5], Bits({D4, F4}));
  EXPECT_EQ(knight_attacks[A1], Bits({B3, C2}));
  EXPECT_EQ(king_attacks[H8], Bits({G8, G7, H7}));
  EXPECT_EQ(ray_plus9[A1], Bits({B2, C3, D4, E5, F6, G7, H8}));
  EXPECT_EQ(ray_minus1[C4], Bits({B4, A4}));
  EXPECT_EQ(ray_plus8[64], 0u);
  EXPECT_EQ(set_mask[64], 0u);
  EXPECT_EQ(clear_mask[64], 0u);
  EXPECT_EQ(set_mask[A1], 0x8000000000000000ull);
  EXPECT_EQ(set_mask[H8], 1u);
  EXPECT_EQ(enpassant_capture_squares[E4], Bits({D4, F4}));
  EXPECT_EQ(enpassant_capture_squares[A5], Bits({B5}));
  EXPECT_EQ(enpassant_capture_squares[E3], 0u);
  EXPECT_EQ(PieceValue(-7), 900);
  EXPECT_EQ(PieceValue(3), 40000);
  EXPECT_EQ(signed_piece_letters[7 - 2], 'n');
}

TEST(Board, AttackQueries) {
  LoadFen("4k3/8/8/8/4P3/8/8/4K3 w - -");
  EXPECT_FALSE(IsSquareAttacked(root_tree, E5, 1));
  EXPECT_TRUE(IsSquareAttacked(root_tree, D5, 1));
  EXPECT_TRUE(IsSquareAttacked(root_tree, F5, 1));
  EXPECT_FALSE(IsSquareAttacked(root_tree, D5, 0));
  EXPECT_TRUE(IsSquareAttacked(root_tree, D8, 0));  // black king

  LoadFen("4k3/8/8/3q4/8/1N6/8/R3K2B w - -");
  EXPECT_EQ(AttackersOfSquare(root_tree, D4), Bits({D5, B3}));
  EXPECT_EQ(AttackersOfSquare(root_tree, A5), Bits({D5, A1, B3}));
  EXPECT_TRUE(IsSquareAttacked(root_tree, E4, 1));   // bishop h1 along h1-a8
  EXPECT_FALSE(IsSquareAttacked(root_tree, C6, 1));  // the queen on d5 blocks it
  EXPECT_TRUE(IsSquareAttacked(root_tree, A8, 0));   // queen d5-a8

  // Pins: a rook on the e-file, a bishop on the diagonal, and a non-pin.
  LoadFen("4r2k/8/8/b7/8/2N5/4B3/4K3 w - -");
  EXPECT_TRUE(IsPinnedOnKing(root_tree, E2, 1));
  EXPECT_TRUE(IsPinnedOnKing(root_tree, C3, 1));  // on the a5-e1 diagonal
  LoadFen("4r2k/8/8/b7/8/8/3N4/4K3 w - -");
  EXPECT_TRUE(IsPinnedOnKing(root_tree, D2, 1));
  LoadFen("4r2k/8/8/b7/8/8/4N3/4K3 w - -");
  EXPECT_TRUE(IsPinnedOnKing(root_tree, E2, 1));
  LoadFen("4r2k/8/8/8/8/8/3N4/4K3 w - -");
  EXPECT_FALSE(IsPinnedOnKing(root_tree, D2, 1));  // on a line, no slider
  LoadFen("4r2k/8/8/b7/1P6/8/3N4/4K3 w - -");
  EXPECT_FALSE(IsPinnedOnKing(root_tree, D2, 1));  // b4 blocks
}

// Independent copy of the key generator, from the published seed.
uint32_t ReferenceDraw(uint32_t* w, int* j, int* k) {
  w[*k] += w[*j];
  const uint32_t r = w[*k];
  *j = *j == 0 ? 54 : *j - 1;
  *k = *k == 0 ? 54 : *k - 1;
  return r;
}

TEST(Keys, PublishedFiguresAndDrawOrder) {
  EXPECT_EQ(w_pawn_random[0], 0x4890D6A4039B11BFull);
  EXPECT_EQ(b_pawn_random[0], 0xA7E3A10437539B8Aull);
  EXPECT_EQ(wtm_random[0], 0xF09E5EFD02768135ull);
  EXPECT_EQ(wtm_random[1], 0x8FDC91EE2D536CE9ull);
  EXPECT_EQ(enpassant_random[0], 0u);
  uint32_t w[55] = {
      1410651636u, 3012776752u, 3497475623u, 2892145026u, 1571949714u, 3253082284u,
      3489895018u, 387949491u,  2597396737u, 1981903553u, 3160251843u, 129444464u,
      1851443344u, 4156445905u, 224604922u,  1455067070u, 3953493484u, 1460937157u,
      2528362617u, 317430674u,  3229354360u, 117491133u,  832845075u,  1961600170u,
      1321557429u, 747750121u,  545747446u,  810476036u,  503334515u,  4088144633u,
      2824216555u, 3738252341u, 3493754131u, 3672533954u, 29494241u,   1180928407u,
      4213624418u, 33062851u,   3221315737u, 1145213552u, 2957984897u, 4078668503u,
      2262661702u, 65478801u,   2527208841u, 1960622036u, 315685891u,  1196037864u,
      804614524u,  1421733266u, 2017105031u, 3882325900u, 810735053u,  384606609u,
      2393861397u};
  int j = 23, k = 54;
  std::vector<uint32_t> draws;
  for (int i = 0; i < 1804; i++) draws.push_back(ReferenceDraw(w, &j, &k));
  // After the key tables the generator stands at j = 34, k = 10.
  EXPECT_EQ(j, 34);
  EXPECT_EQ(k, 10);
  EXPECT_EQ(w_pawn_random32[63], draws[1803 - 1]);
  EXPECT_EQ(b_pawn_random32[63], draws[1803]);
  EXPECT_EQ(castle_random_w[0], draws[1536] | static_cast<uint64_t>(draws[1537]) << 32);
  EXPECT_EQ(castle_random_b[1], draws[1542] | static_cast<uint64_t>(draws[1543]) << 32);
  EXPECT_EQ(enpassant_random[64], draws[1670] | static_cast<uint64_t>(draws[1671]) << 32);
  EXPECT_EQ(b_king_random[63],
            draws[24 * 63 + 22] | static_cast<uint64_t>(draws[24 * 63 + 23]) << 32);
  // The stream goes on where the keys left it (the book choice draws next).
  const uint32_t expected_next = ReferenceDraw(w, &j, &k);
  // Earlier tests in this process may have drawn: the check runs in a fresh
  // copy of the test program, where only the key tables have drawn.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(NextRandom32() == expected_next ? 0 : 1), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(Setup, StartPosition) {
  initial_position_text[0] = 0;
  SetStartPosition(&root_tree->ply_state[0]);
  const Position& p = root_tree->pos;
  EXPECT_EQ(p.TotalPieces, 32);
  EXPECT_EQ(p.material_evaluation, 0);
  EXPECT_EQ(p.white_pieces, 31);
  EXPECT_EQ(p.black_pieces, 31);
  EXPECT_EQ(p.white_minors, 4);
  EXPECT_EQ(p.black_majors, 4);
  EXPECT_EQ(p.white_pawns, 8);
  EXPECT_EQ(p.white_king, 4);
  EXPECT_EQ(p.black_king, 60);
  EXPECT_EQ(wtm, 1);
  uint64_t pieces_only = 0;
  for (int s = 0; s < 64; s++) {
    const int c = p.board[s];
    if (c == 1) pieces_only ^= w_pawn_random[s];
    if (c == -1) pieces_only ^= b_pawn_random[s];
    if (c == 2) pieces_only ^= w_knight_random[s];
    if (c == -2) pieces_only ^= b_knight_random[s];
    if (c == 5) pieces_only ^= w_bishop_random[s];
    if (c == -5) pieces_only ^= b_bishop_random[s];
    if (c == 6) pieces_only ^= w_rook_random[s];
    if (c == -6) pieces_only ^= b_rook_random[s];
    if (c == 7) pieces_only ^= w_queen_random[s];
    if (c == -7) pieces_only ^= b_queen_random[s];
    if (c == 3) pieces_only ^= w_king_random[s];
    if (c == -3) pieces_only ^= b_king_random[s];
  }
  EXPECT_EQ(p.hash_key, pieces_only);  // no castling key: all rights held
  // The start position is entered into the repetition list of White.
  EXPECT_EQ(root_tree->rep_fill_w - root_tree->rep_list_w, 1);
  EXPECT_EQ(root_tree->rep_list_w[0], p.hash_key);
  EXPECT_EQ(root_tree->rep_fill_b, root_tree->rep_list_b);
}

TEST(Setup, CastlingAndEnPassantKeys) {
  LoadFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  const Position p = root_tree->pos;
  PlyState castled{0, -4, 3, 0}, none{0, 0, 3, 0}, all{0, 3, 3, 0}, short_only{0, 1, 3, 0};
  EXPECT_EQ(ComputeHashKey(&p, &castled), ComputeHashKey(&p, &none));
  EXPECT_EQ(ComputeHashKey(&p, &all) ^ ComputeHashKey(&p, &none),
            castle_random_w[0] ^ castle_random_w[1]);
  EXPECT_EQ(ComputeHashKey(&p, &all) ^ ComputeHashKey(&p, &short_only), castle_random_w[1]);
  PlyState ep_e3{E3, 3, 3, 0};
  EXPECT_EQ(ComputeHashKey(&p, &ep_e3) ^ ComputeHashKey(&p, &all), enpassant_random[E3]);
  // RebuildBitboards on another ply's state leaves the repetition lists alone.
  uint64_t* fill = root_tree->rep_fill_w;
  root_tree->rep_fill_w = root_tree->rep_list_w + 5;
  PlyState other{0, 3, 3, 0};
  RebuildBitboards(&other);
  EXPECT_EQ(root_tree->rep_fill_w, root_tree->rep_list_w + 5);
  root_tree->rep_fill_w = fill;
}

// Makes every legal move of every suite position and checks that the keys
// match a rebuild from the board and that unmaking restores every byte.
TEST(MakeMove, RestoresEveryFieldAndKeepsKeysExact) {
  const auto suite = ReadPerftSuite(TestDataPath("perft.epd"));
  for (const PerftCase& c : suite) {
    const int side = LoadFen(c.fen);
    root_tree->ply_state[1] = root_tree->ply_state[0];
    const Position before = root_tree->pos;
    Move list[kMaxMovesPerPly];
    Move* end = GenerateCaptures(root_tree, 1, side, list);
    end = GenerateNonCaptures(root_tree, 1, side, end);
    for (Move* m = list; m < end; m++) {
      if (Captured(*m) == king) continue;
      MakeMove(root_tree, 1, *m, side);
      ASSERT_EQ(root_tree->pos.hash_key,
                ComputeHashKey(&root_tree->pos, &root_tree->ply_state[2]))
          << c.fen << " " << Coord(*m);
      ASSERT_EQ(root_tree->pos.pawn_hash_key, ComputePawnHashKey(&root_tree->pos));
      UnmakeMove(root_tree, 1, *m, side);
      ASSERT_TRUE(SamePosition(root_tree->pos, before)) << c.fen << " " << Coord(*m);
    }
  }
}

// Random games: after each move every derived field equals a fresh rebuild.
TEST(MakeMove, RandomGamesMatchRebuiltPositions) {
  std::mt19937 rng(7);
  const auto suite = ReadPerftSuite(TestDataPath("perft.epd"));
  for (size_t i = 0; i < suite.size(); i += 3) {
    int side = LoadFen(suite[i].fen);
    for (int ply = 1; ply <= 60; ply++) {
      if (ply == 1) root_tree->ply_state[1] = root_tree->ply_state[0];
      const std::vector<Move> legal = LegalMoves(root_tree, ply, side);
      if (legal.empty()) break;
      const Move m = legal[rng() % legal.size()];
      MakeMove(root_tree, ply, m, side);
      side = !side;
      Position made = root_tree->pos;
      // Rebuild from the board alone and compare whole records.
      PlyState ps = root_tree->ply_state[ply + 1];
      Position saved = root_tree->pos;
      RebuildBitboards(&ps);
      Position rebuilt = root_tree->pos;
      root_tree->pos = saved;
      ASSERT_TRUE(SamePosition(made, rebuilt)) << suite[i].fen << " ply " << ply;
    }
  }
}

TEST(MakeMove, EnPassantSquareRules) {
  int side = LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  MakeMove(root_tree, 1, MakeMoveWord(E2, E4, pawn), side);
  EXPECT_EQ(root_tree->ply_state[2].enpassant, 0);  // no black pawn on d4/f4
  const uint64_t e4_key = root_tree->pos.hash_key;
  UnmakeMove(root_tree, 1, MakeMoveWord(E2, E4, pawn), side);
  MakeMove(root_tree, 1, MakeMoveWord(E2, E3, pawn), side);
  MakeMove(root_tree, 2, MakeMoveWord(G8, F6, knight), 0);
  MakeMove(root_tree, 3, MakeMoveWord(E3, E4, pawn), 1);
  MakeMove(root_tree, 4, MakeMoveWord(F6, G8, knight), 0);
  EXPECT_EQ(root_tree->pos.hash_key, e4_key);  // same position, same key

  side = LoadFen("4k3/8/8/8/3p4/8/4P3/4K3 w - -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  const uint64_t before = root_tree->pos.hash_key;
  MakeMove(root_tree, 1, MakeMoveWord(E2, E4, pawn), side);
  EXPECT_EQ(root_tree->ply_state[2].enpassant, E3);
  EXPECT_EQ(root_tree->pos.hash_key ^ before,
            w_pawn_random[E2] ^ w_pawn_random[E4] ^ enpassant_random[E3]);
  // Any next move removes the square and its key.
  MakeMove(root_tree, 2, MakeMoveWord(E8, D8, king), 0);
  EXPECT_EQ(root_tree->ply_state[3].enpassant, 0);
  EXPECT_EQ(root_tree->pos.hash_key,
            ComputeHashKey(&root_tree->pos, &root_tree->ply_state[3]));
}

TEST(MakeMove, CastlingRightsAndPromotion) {
  int side = LoadFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  root_tree->ply_state[1].rule_50_moves = 7;
  const uint64_t before = root_tree->pos.hash_key;
  MakeMove(root_tree, 1, MakeMoveWord(E1, G1, king), side);
  EXPECT_EQ(root_tree->pos.board[F1], rook);
  EXPECT_EQ(root_tree->pos.board[H1], 0);
  EXPECT_EQ(root_tree->ply_state[2].w_castle, -4);
  EXPECT_EQ(root_tree->ply_state[2].rule_50_moves, 8);
  EXPECT_EQ(root_tree->pos.hash_key ^ before,
            w_king_random[E1] ^ w_king_random[G1] ^ w_rook_random[H1] ^
                w_rook_random[F1] ^ castle_random_w[0] ^ castle_random_w[1]);

  // Rook takes rook on h8: Black loses the short right, White the long one
  // stays untouched by the capture.
  side = LoadFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  MakeMove(root_tree, 1, MakeMoveWord(H1, H8, rook, rook), side);
  EXPECT_EQ(root_tree->ply_state[2].b_castle, 2);
  EXPECT_EQ(root_tree->ply_state[2].w_castle, 2);
  EXPECT_EQ(root_tree->pos.hash_key,
            ComputeHashKey(&root_tree->pos, &root_tree->ply_state[2]));
  side = LoadFen("r3k2r/8/8/8/8/8/8/R3K2R w KQ -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  MakeMove(root_tree, 1, MakeMoveWord(H1, H8, rook, rook), side);
  EXPECT_EQ(root_tree->ply_state[2].b_castle, 0);

  // g7xh8=Q: pawn count -1, men -1, material +800 plus the rook.
  side = LoadFen("4k2r/6P1/8/8/8/8/8/4K3 w - -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  const Position p0 = root_tree->pos;
  const Move promo = MakeMoveWord(G7, H8, pawn, rook, queen);
  MakeMove(root_tree, 1, promo, side);
  EXPECT_EQ(root_tree->pos.white_pawns, p0.white_pawns - 1);
  EXPECT_EQ(root_tree->pos.TotalPieces, p0.TotalPieces - 1);
  EXPECT_EQ(root_tree->pos.material_evaluation, p0.material_evaluation + 800 + 500);
  EXPECT_TRUE(root_tree->pos.rooks_queens & SquareBit(H8));
  EXPECT_TRUE(root_tree->pos.bishops_queens & SquareBit(H8));
  EXPECT_EQ(root_tree->pos.white_majors, 2);
  UnmakeMove(root_tree, 1, promo, side);
  EXPECT_TRUE(SamePosition(root_tree->pos, p0));
}

TEST(MakeMove, FiftyMoveCounterSaturates) {
  const int side = LoadFen("4k3/8/8/8/8/8/8/4K2R w - -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  root_tree->ply_state[1].rule_50_moves = 255;
  MakeMove(root_tree, 1, MakeMoveWord(H1, H2, rook), side);
  EXPECT_EQ(root_tree->ply_state[2].rule_50_moves, 255);
}

TEST(MakeMoveRoot, RepetitionListsFollowTheGame) {
  int side = LoadFen("4k3/8/8/8/8/8/4P3/4K2R w - -");
  root_tree->rep_fill_w = root_tree->rep_list_w;
  root_tree->rep_fill_b = root_tree->rep_list_b;
  MakeMoveRoot(root_tree, MakeMoveWord(H1, H2, rook), side);
  MakeMoveRoot(root_tree, MakeMoveWord(E8, D8, king), 0);
  EXPECT_EQ(root_tree->rep_fill_b - root_tree->rep_list_b, 1);
  EXPECT_EQ(root_tree->rep_fill_w - root_tree->rep_list_w, 1);
  // A pawn move empties both lists and leaves one key, in the list of the
  // side now to move.
  MakeMoveRoot(root_tree, MakeMoveWord(E2, E3, pawn), 1);
  EXPECT_EQ(root_tree->rep_fill_b - root_tree->rep_list_b, 1);
  EXPECT_EQ(root_tree->rep_fill_w, root_tree->rep_list_w);
  EXPECT_EQ(root_tree->rep_list_b[0], root_tree->pos.hash_key);
  EXPECT_EQ(root_tree->ply_state[0].rule_50_moves, 0);

  // A castled status never survives at ply 0.
  side = LoadFen("4k3/8/8/8/8/8/8/4K2R w K -");
  MakeMoveRoot(root_tree, MakeMoveWord(E1, G1, king), side);
  EXPECT_EQ(root_tree->ply_state[0].w_castle, 0);

  // A full list drops its oldest key instead of running past its end.
  side = LoadFen("k7/8/8/8/8/8/8/K6R b - -");
  for (int i = 0; i < kRepGameKeys; i++) root_tree->rep_list_w[i] = 1000 + i;
  root_tree->rep_fill_w = root_tree->rep_list_w + kRepGameKeys;
  MakeMoveRoot(root_tree, MakeMoveWord(A8, B8, king), side);
  EXPECT_EQ(root_tree->rep_fill_w - root_tree->rep_list_w, kRepGameKeys);
  EXPECT_EQ(root_tree->rep_list_w[0], 1001u);
  EXPECT_EQ(root_tree->rep_list_w[kRepGameKeys - 2], 1000u + kRepGameKeys - 1);
  EXPECT_EQ(root_tree->rep_list_w[kRepGameKeys - 1], root_tree->pos.hash_key);
}

TEST(Generate, StartPositionOrder) {
  LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_TRUE(Generate(0, 1).empty());
  EXPECT_EQ(Texts(Generate(1, 1)),
            "g1h3 g1f3 b1c3 b1a3 h2h4 g2g4 f2f4 e2e4 d2d4 c2c4 b2b4 a2a4 "
            "h2h3 g2g3 f2f3 e2e3 d2d3 c2c3 b2b3 a2a3");
  LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -");
  EXPECT_EQ(Texts(Generate(1, 0)),
            "b8a6 b8c6 g8f6 g8h6 a7a5 b7b5 c7c5 d7d5 e7e5 f7f5 g7g5 h7h5 "
            "a7a6 b7b6 c7c6 d7d6 e7e6 f7f6 g7g6 h7h6");
}

TEST(Generate, PromotionsAndPawnCaptureOrder) {
  LoadFen("r6k/1P6/8/8/8/8/8/7K w - -");
  EXPECT_EQ(Texts(Generate(0, 1)), "b7b8=Q b7a8=Q");
  EXPECT_EQ(Texts(Generate(1, 1)),
            "h1h2 h1g2 h1g1 b7b8=R b7b8=B b7b8=N b7a8=R b7a8=B b7a8=N");
  LoadFen("4k3/8/8/3n1n2/4P3/8/8/4K3 w - -");
  EXPECT_EQ(Texts(Generate(0, 1)), "e4d5 e4f5");
  LoadFen("4k3/8/8/4p3/3N1N2/8/8/4K3 b - -");
  EXPECT_EQ(Texts(Generate(0, 0)), "e5d4 e5f4");
  // En passant is a pawn capture with captured = pawn.
  LoadFen("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
  const std::vector<Move> caps = Generate(0, 1);
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0], MakeMoveWord(E5, D6, pawn, pawn));
}

TEST(Generate, CastlingThroughAttackedSquares) {
  LoadFen("4k3/8/8/8/8/8/8/R3K2R w KQ -");
  const std::string both = Texts(Generate(1, 1));
  EXPECT_EQ(both.substr(0, 9), "e1g1 e1c1");
  LoadFen("4kr2/8/8/8/8/8/8/R3K2R w KQ -");  // f1 attacked
  EXPECT_EQ(Texts(Generate(1, 1)).substr(0, 4), "e1c1");
  LoadFen("1r2k3/8/8/8/8/8/8/R3K2R w KQ -");  // b1 attacked but empty
  EXPECT_EQ(Texts(Generate(1, 1)).substr(0, 9), "e1g1 e1c1");
  LoadFen("4k3/8/8/8/8/8/8/RN2K2R w KQ -");  // b1 occupied
  EXPECT_EQ(Texts(Generate(1, 1)).substr(0, 5), "e1g1 ");
}

TEST(Generate, CheckEvasions) {
  LoadFen("4r2k/8/8/8/8/8/4K3/8 w - -");
  EXPECT_EQ(Texts(Generate(2, 1)), "e2f3 e2d3 e2f2 e2d2 e2f1 e2d1");
  LoadFen("4k3/8/8/8/1b6/8/5P2/R2NK2R w KQ -");
  EXPECT_EQ(Texts(Generate(2, 1)), "e1e2 e1f1 d1c3");
  // Double check: only king moves.
  LoadFen("4k3/8/8/8/1b6/8/8/R2NK1r1 w - -");
  for (Move m : Generate(2, 1)) EXPECT_EQ(Piece(m), king) << Coord(m);
  // En passant takes the checking pawn.
  LoadFen("8/8/8/2k5/3Pp3/8/8/4K3 b - d3");
  const std::string ev = Texts(Generate(2, 0));
  EXPECT_NE(ev.find("e4d3"), std::string::npos) << ev;
  // Promotions that block or take the checker give all four pieces.
  LoadFen("r6K/1P6/4k3/8/8/8/8/8 w - -");
  EXPECT_EQ(Texts(Generate(2, 1)),
            "h8h7 h8g7 b7b8=Q b7b8=R b7b8=B b7b8=N b7a8=Q b7a8=R b7a8=B b7a8=N");
}

TEST(Legality, IsLegalMoveAndPseudoLegal) {
  LoadFen("4k3/8/8/3n4/4P3/8/8/4K3 w - -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  EXPECT_EQ(IsLegalMove(root_tree, 1, 1, MakeMoveWord(E4, D5, pawn, knight)), 1);
  EXPECT_EQ(IsLegalMove(root_tree, 1, 1, MakeMoveWord(E4, D5, pawn, bishop)), 0);
  EXPECT_EQ(IsLegalMove(root_tree, 1, 1, 0), 0);
  EXPECT_EQ(IsLegalMove(root_tree, 1, 1, MakeMoveWord(E1, E2, king)), 1);

  // En passant only onto this ply's en-passant square.
  LoadFen("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  const Move ep = MakeMoveWord(E5, D6, pawn, pawn);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, ep), 1);
  root_tree->ply_state[1].enpassant = 0;
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, ep), 0);

  // A colliding table move must never capture an own man.
  LoadFen("4k3/8/8/8/8/8/3N4/R3K3 w Q -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A1, D1, rook)), 1);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(E1, D2, king)), 0);
  // Even with the captured field naming the man on the square.
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(E1, D2, king, knight)), 0);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A1, E1, rook, king)), 0);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A1, A8, rook)), 1);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A1, E1, rook)), 0);
  // Castling needs the king and the rook on their squares.
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(E1, C1, king)), 1);
  root_tree->ply_state[1].w_castle = 3;
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(E1, G1, king)), 0);  // no h1 rook
  LoadFen("4k3/8/8/8/8/8/8/R3K3 w Q -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  root_tree->pos.board[A1] = 0;  // rook gone from the square array alone
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(E1, C1, king)), 0);
  // Sliders may not jump; a wrong piece code or an empty square fails.
  LoadFen("4k3/8/8/8/8/8/P7/R3K3 w - -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A1, A5, rook)), 0);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A1, B1, queen)), 0);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(C3, C4, knight)), 0);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A2, A4, pawn)), 1);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A2, B3, pawn)), 0);
  // Double steps only forward from the first rank.
  LoadFen("4k3/8/8/P7/8/8/8/4K3 w - -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A5, A7, pawn)), 0);
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 1, MakeMoveWord(A5, A3, pawn)), 0);
  LoadFen("4k3/p7/8/8/8/8/8/4K3 b - -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  EXPECT_EQ(IsPseudoLegalMove(root_tree, 1, 0, MakeMoveWord(A7, A5, pawn)), 1);
}

TEST(Perft, KingCaptureCountsNothing) {
  // White to move can take the black king: the previous move was illegal.
  LoadFen("4k3/4R3/8/8/8/8/8/4K3 w - -");
  perft_total = 0;
  root_tree->last[1] = root_tree->move_list;
  root_tree->ply_state[1] = root_tree->ply_state[0];
  Perft(root_tree, 1, 1, 1);
  EXPECT_EQ(perft_total, 0u);
  Perft(root_tree, 1, 3, 1);
  EXPECT_EQ(perft_total, 0u);
}

}  // namespace

namespace {

// Fifteen queens a side is a board the readers accept; its piece units must
// not wrap.
TEST(Setup, PieceUnitsOfCrowdedBoards) {
  LoadFen("qqqqqqqq/qqqqqqqk/8/8/8/8/QQQQQQQK/QQQQQQQQ w - -");
  EXPECT_EQ(root_tree->pos.white_pieces, 135);
  EXPECT_EQ(root_tree->pos.black_pieces, 135);
  root_tree->ply_state[1] = root_tree->ply_state[0];
  const Move capture = MakeMoveWord(A2, A7, queen, queen);
  MakeMove(root_tree, 1, capture, 1);
  EXPECT_EQ(root_tree->pos.black_pieces, 126);
  UnmakeMove(root_tree, 1, capture, 1);
  EXPECT_EQ(root_tree->pos.black_pieces, 135);
}

}  // namespace
