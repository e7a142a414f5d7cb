// The probe on positions of the board: which side and orientation it reads,
// the guarded preconditions, the en-passant square only with a capturing
// pawn, and the tablebase commands at the console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/frontend.h"
#include "tablebase/catalogue.h"
#include "tablebase/tablebase.h"
#include "tests/game_test_util.h"
#include "tests/tb_encoder.h"
#include "tests/tb_files_util.h"
#include "tests/test_util.h"

namespace {

constexpr int kKqk = 5, kKpkp = 6, kKrkr = 15;

uint32_t Size(int id, int side) { return tablebase_kinds[id].expected_size[side]; }

PieceSquareList Men(int king, std::initializer_list<std::pair<int, int>> slots) {
  PieceSquareList list{};
  list.squares[15] = king;
  for (const auto& [slot, square] : slots) list.squares[slot] = square;
  return list;
}

class TablebaseProbe : public testing::Test {
 protected:
  void SetUp() override {
    BuildIndexTables();
    saved_draw_[0] = draw_score[0], saved_draw_[1] = draw_score[1];
  }
  void TearDown() override {
    draw_score[0] = saved_draw_[0], draw_score[1] = saved_draw_[1];
    RegisterWithCache("/nonexistent", 0);
  }
  // Probes a FEN position at ply 1, the en-passant square set as given.
  int Probe(const char* fen, int* score, int en_passant = -1) {
    const int side = LoadFen(fen);
    root_tree->ply_state[1] = root_tree->ply_state[0];
    if (en_passant >= 0) root_tree->ply_state[1].enpassant = static_cast<uint8_t>(en_passant);
    return ProbeTablebase(root_tree, 1, side, score);
  }
  CompressedCountReset compressed_count_;
  ScratchDir dir;
  int saved_draw_[2];
};

TEST_F(TablebaseProbe, SideAndOrientation) {
  // Every byte of each file names it: kqk.nbw 1, kqk.nbb 2, krkr.nbw 3.
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 1; });
  WritePlainTable(dir / "kqk.nbb", Size(kKqk, 1), [](uint64_t) { return 2; });
  WritePlainTable(dir / "krkr.nbw", Size(kKrkr, 0), [](uint64_t) { return 3; });
  RegisterWithCache(dir.path.string(), 100000);
  struct Case {
    const char* fen;
    int file_byte;
  };
  const Case cases[] = {
      {"8/8/8/5k2/8/8/1Q6/K7 w - -", 1},  // queen's side to move: kqk.nbw
      {"8/8/8/5k2/8/8/1Q6/K7 b - -", 2},  // lone king to move: kqk.nbb
      {"8/8/8/5K2/8/8/1q6/k7 b - -", 1},  // colours reversed, queen's side to move
      {"8/8/8/5K2/8/8/1q6/k7 w - -", 2},
      {"8/8/8/5k2/8/3r4/1R6/K7 w - -", 3},  // symmetric: either side reads .nbw
      {"8/8/8/5k2/8/3r4/1R6/K7 b - -", 3},
  };
  for (const Case& c : cases) {
    int score = 0;
    ASSERT_EQ(Probe(c.fen, &score), 1) << c.fen;
    EXPECT_EQ(score, 2 * (c.file_byte + 32640) - 32766) << c.fen;
  }
}

TEST_F(TablebaseProbe, ScoresFromStoredValues) {
  // Index of White Ka1 Qb2 against Kf5, White to move, in kqk.nbw.
  const uint32_t index = IndexKqkW(Men(0, {{12, 9}}), Men(37, {}), 127, 0);
  for (const auto& [byte, score] : std::initializer_list<std::pair<uint8_t, int>>{
           {126, 32766}, {1, 32516}, {0x82, -32768}, {0xFF, -32518}, {0x80, 32514}, {0x81, -32516}}) {
    ScratchDir d;
    WriteSparseTable(d / "kqk.nbw", Size(kKqk, 0), {{index, byte}});
    RegisterWithCache(d.path.string(), 100000);
    int got = 0;
    ASSERT_EQ(Probe("8/8/8/5k2/8/8/1Q6/K7 w - -", &got), 1);
    EXPECT_EQ(got, score) << int(byte);
  }
  // A stored draw gives the draw score of the side to move; unknown, none.
  ScratchDir d;
  const uint32_t unknown = IndexKqkW(Men(0, {{12, 2}}), Men(37, {}), 127, 0);
  WriteSparseTable(d / "kqk.nbw", Size(kKqk, 0), {{unknown, 127}});
  WriteSparseTable(d / "kqk.nbb", Size(kKqk, 1), {});
  RegisterWithCache(d.path.string(), 100000);
  draw_score[0] = -7, draw_score[1] = 5;
  int got = 99;
  ASSERT_EQ(Probe("8/8/8/5k2/8/8/1Q6/K7 w - -", &got), 1);
  EXPECT_EQ(got, 5);
  ASSERT_EQ(Probe("8/8/8/5k2/8/8/1Q6/K7 b - -", &got), 1);
  EXPECT_EQ(got, -7);
  EXPECT_EQ(Probe("8/8/8/5k2/8/8/8/K1Q5 w - -", &got), 0);
}

TEST_F(TablebaseProbe, PositionsOutsideTheTablesGiveNothing) {
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 1; });
  RegisterWithCache(dir.path.string(), 100000);
  int score = 0;
  const char* none[] = {
      "8/8/8/5k2/8/8/1Q6/K7 b - -",       // kqk.nbb is not there
      "8/8/8/4k3/8/8/1QQ5/K7 w - -",      // no such table registered
      "8/8/8/4k3/8/8/PPPP4/K7 w - -",     // four pawns of one side
      "8/8/8/4k3/8/8/1QQRRN2/K7 w - -",   // five men besides the kings
      "8/8/8/8/8/8/QK6/k7 w - -",         // kings side by side
  };
  for (const char* fen : none) EXPECT_EQ(Probe(fen, &score), 0) << fen;
  // A pawn on its last rank (a board no move reaches) is refused too.
  WriteSparseTable(dir / "kpk.nbw", Size(1, 0), {});
  RegisterWithCache(dir.path.string(), 100000);
  LoadFen("P7/8/8/4k3/8/8/8/K7 w - -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  EXPECT_EQ(ProbeTablebase(root_tree, 1, 1, &score), 0);
  EXPECT_EQ(Probe("8/P7/8/4k3/8/8/8/K7 w - -", &score), 1);
}

TEST_F(TablebaseProbe, EnPassantSquareOnlyWithAPawnToTakeWith) {
  // Black has just played d7-d5. With a White pawn on e5 the capture is
  // open; with it on a5 the square a FEN may still name means nothing.
  // Both colours hold the same men in kpkp, so the count tree's slot holds
  // the colour-reversed id: White to move reads kpkp.nbb, Black first.
  constexpr int d6 = 43, d5 = 35, e5 = 36, a5 = 32;
  const auto index = [=](int white_pawn, int en_passant) -> uint64_t {
    return IndexKpkpB(Men(63, {{0, d5}}), Men(0, {{0, white_pawn}}), en_passant, 1);
  };
  WriteSparseTable(dir / "kpkp.nbb", Size(kKpkp, 1),
                   {{index(e5, d6), 11}, {index(e5, 127), 22}, {index(a5, 127), 33}});
  RegisterWithCache(dir.path.string(), 100000);
  const auto byte_of = [](int score) { return (score + 32766) / 2 - 32640; };
  int score = 0;
  ASSERT_EQ(Probe("7k/8/8/3pP3/8/8/8/K7 w - -", &score, d6), 1);
  EXPECT_EQ(byte_of(score), 11);
  ASSERT_EQ(Probe("7k/8/8/3pP3/8/8/8/K7 w - -", &score, 0), 1);
  EXPECT_EQ(byte_of(score), 22);
  ASSERT_EQ(Probe("7k/8/8/P2p4/8/8/8/K7 w - -", &score, d6), 1);
  EXPECT_EQ(byte_of(score), 33);
}

// FEN of White king, bishop, knight against Black king and two knights.
std::string KbnknnFen(int wk, int wb, int wn, int bk, int bn1, int bn2) {
  char board[64] = {};
  board[wk] = 'K', board[wb] = 'B', board[wn] = 'N', board[bk] = 'k', board[bn1] = 'n', board[bn2] = 'n';
  return FenFromLetters(board, 1);
}

TEST_F(TablebaseProbe, SixMenPastTwoToThe31) {
  // King, bishop and knight against king and two knights: a legal position
  // whose index lies past 2^31, read from a sparse file through the probe.
  std::string fen;
  uint32_t index = 0;
  for (int step = 0; step < 100000 && index < (1u << 31); step++) {
    const int sq[6] = {step % 64, (step * 7 + 3) % 64, (step * 13 + 5) % 64,
                       (step * 29 + 40) % 64, (step * 37 + 11) % 64, (step * 53 + 60) % 64};
    bool distinct = true;
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < i; j++) distinct &= sq[i] != sq[j];
    if (!distinct || (std::abs(File(sq[0]) - File(sq[3])) <= 1 && std::abs(Rank(sq[0]) - Rank(sq[3])) <= 1))
      continue;
    LoadFen(KbnknnFen(sq[0], sq[1], sq[2], sq[3], sq[4], sq[5]));
    if (IsSquareAttacked(root_tree, root_tree->pos.black_king, 1)) continue;
    index = IndexKbnknnW(Men(sq[0], {{6, sq[1]}, {3, sq[2]}}), Men(sq[3], {{3, sq[4]}, {4, sq[5]}}), 127, 0);
    fen = KbnknnFen(sq[0], sq[1], sq[2], sq[3], sq[4], sq[5]);
  }
  ASSERT_GE(index, 1u << 31);
  WriteSparseTable(dir / "kbnknn.nbw", Size(147, 0), {{index, 9}});
  RegisterWithCache(dir.path.string(), 100000);
  int score = 0;
  ASSERT_EQ(Probe(fen.c_str(), &score), 1) << fen;
  EXPECT_EQ(score, 2 * (9 + 32640) - 32766) << fen;
}

// The console commands, on table files written here.
class TablebaseCommands : public TablebaseProbe {
 protected:
  void SetUp() override {
    TablebaseProbe::SetUp();
    StartTestGame();
    std::strcpy(saved_path_, tbpath);
    tablebases_ready = 0;
  }
  void TearDown() override {
    std::strcpy(tbpath, saved_path_);
    tablebases_ready = 0;
    tablebase_pieces = 0;
    StartTestGame();
    TablebaseProbe::TearDown();
  }
  char saved_path_[kPathSize];
};

TEST_F(TablebaseCommands, EgtbRegistersOnceThenSetsTheLimit) {
  // Every kqk position is a mate in one for the queen, mated for the king.
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 126; });
  WritePlainTable(dir / "kqk.nbb", Size(kKqk, 1), [](uint64_t) { return 0x82; });
  WriteSparseTable(dir / "kqkr.nbb", Size(19, 1), {});
  std::snprintf(tbpath, sizeof tbpath, "%s", dir.path.c_str());
  CommandRun run = RunCommand("egtb");
  EXPECT_EQ(run.out, "EGTB access enabled\nusing tbpath=" + dir.path.string() +
                         "\n4 piece tablebase files found\n");
  EXPECT_EQ(tablebases_ready, 1);
  EXPECT_EQ(tablebase_pieces, 4);
  RunCommand("egtb 6");
  EXPECT_EQ(tablebase_pieces, 5);
  RunCommand("egtb off");
  EXPECT_EQ(tablebase_pieces, 0);
  RunCommand("egtb 3");
  EXPECT_EQ(tablebase_pieces, 3);
  // Ready: "setboard" and "egtb" show the best line through the tables
  // instead of registering again.
  run = RunCommand("setboard 8/8/8/5k2/8/8/1Q6/K7 w - -");
  EXPECT_EQ(run.out.rfind("1. Qh8 Ke4 2. Qg8 ", 0), 0u) << run.out;
  run = RunCommand("egtb");
  EXPECT_EQ(run.out.rfind("1. Qh8 Ke4 2. Qg8 ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("EGTB access enabled"), std::string::npos);
}

TEST_F(TablebaseCommands, EgtbWaitsForARunningSearchBeforeItShowsTheLine) {
  // The line is walked on the tree the search is using: typed during a
  // search it would overwrite the keys the search unmakes with.
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 126; });
  WritePlainTable(dir / "kqk.nbb", Size(kKqk, 1), [](uint64_t) { return 0x82; });
  std::snprintf(tbpath, sizeof tbpath, "%s", dir.path.c_str());
  RunCommand("egtb");
  RunCommand("setboard 8/8/8/5k2/8/8/1Q6/K7 w - -");
  const uint64_t saved_key = root_tree->saved_hash_key[1];
  root_tree->saved_hash_key[1] = 0x1234;
  for (uint8_t* flag : {&thinking, &pondering}) {
    *flag = 1;
    for (const char* line : {"egtb", "egtb !"}) {
      const CommandRun run = RunCommand(line);
      EXPECT_EQ(run.result, 2) << line;
      EXPECT_EQ(run.out, "") << line;
    }
    EXPECT_EQ(root_tree->saved_hash_key[1], 0x1234u);
    // The piece limit is only a setting: it is taken at once.
    EXPECT_EQ(RunCommand("egtb 3").result, 1);
    EXPECT_EQ(tablebase_pieces, 3);
    RunCommand("egtb 4");
    *flag = 0;
  }
  root_tree->saved_hash_key[1] = saved_key;
  const std::string line = RunCommand("egtb").out;
  EXPECT_EQ(line.rfind("1. Qh8 ", 0), 0u) << line;
}

TEST_F(TablebaseCommands, LineStartsFromTheGamePositionAfterEarlierMoves) {
  // Moves played from the start leave both sides' castling rights in the
  // state past the game position; the line walked after a new position or
  // a new game must not castle with them.
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 126; });
  WritePlainTable(dir / "kqk.nbb", Size(kKqk, 1), [](uint64_t) { return 0x82; });
  std::snprintf(tbpath, sizeof tbpath, "%s", dir.path.c_str());
  RunCommand("egtb");
  for (const bool new_game : {false, true}) {
    PlayMoves({"Nf3", "Nf6"});
    if (new_game) {
      StartNewGame(0);
      PlayMoves({"e4"});
    }
    const std::string out = RunCommand("setboard 8/8/8/5k2/8/8/1Q6/K7 w - -").out;
    EXPECT_EQ(out.rfind("1. Qh8 Ke4 2. Qg8 ", 0), 0u) << new_game << "\n" << out;
    EXPECT_EQ(out.find("captured a king"), std::string::npos) << new_game;
    EXPECT_EQ(RunCommand("egtb").out, out) << new_game;
    EXPECT_NE(SearchBriefly(), 0u) << new_game;
    StartTestGame();
  }
}

TEST_F(TablebaseCommands, EgtbCountsTheDecodingMemory) {
  // kqk.nbw in 4 blocks: a 20636-byte decoding record and the 8256-byte
  // decode buffer make 29 kilobytes, rounded up.
  WriteWholeFile(dir / "kqk.nbw.emd", EncodeTable(std::vector<uint8_t>(Size(kKqk, 0), 3)));
  std::snprintf(tbpath, sizeof tbpath, "%s", dir.path.c_str());
  EXPECT_EQ(RunCommand("egtb").out, "EGTB access enabled\nusing tbpath=" + dir.path.string() +
                                        "\n3 piece tablebase files found\n"
                                        "29kb of RAM used for TB indices and decompression tables\n");
}

TEST_F(TablebaseCommands, NothingFoundRegistersAgainNextTime) {
  std::snprintf(tbpath, sizeof tbpath, "%s", dir.path.c_str());
  EXPECT_EQ(RunCommand("egtb").out, "EGTB access enabled\nusing tbpath=" + dir.path.string() +
                                        "\n0 piece tablebase files found\n");
  EXPECT_EQ(tablebases_ready, 0);
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 1; });
  EXPECT_NE(RunCommand("egtb").out.find("3 piece tablebase files found"), std::string::npos);
  EXPECT_EQ(tablebases_ready, 1);
}

TEST_F(TablebaseCommands, TbpathRegistersEachTimeFromTheListInOrder) {
  std::filesystem::create_directory(dir / "A");
  std::filesystem::create_directory(dir / "B");
  WritePlainTable(dir / "A/kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 1; });
  WritePlainTable(dir / "B/kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 2; });
  WritePlainTable(dir / "B/kqk.nbb", Size(kKqk, 1), [](uint64_t) { return 3; });
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  CommandRun run = RunCommand("tbpath ./A,./B");
  std::filesystem::current_path(here);
  EXPECT_EQ(run.out, "3 piece tablebase files found\n");
  EXPECT_STREQ(tbpath, "./A,./B");
  EXPECT_STREQ(tablebase_catalogue[kKqk].file_path[0], "./A/kqk.nbw");
  EXPECT_STREQ(tablebase_catalogue[kKqk].file_path[1], "./B/kqk.nbb");
  std::filesystem::current_path(dir.path);
  run = RunCommand("tbpath=(./B;./A)");
  std::filesystem::current_path(here);
  EXPECT_STREQ(tbpath, "./B;./A");
  EXPECT_STREQ(tablebase_catalogue[kKqk].file_path[0], "./B/kqk.nbw");
  // The position is consistent after the probes: a search runs from it.
  RunCommand("setboard 8/8/8/5k2/8/8/1Q6/K7 w - -");
  batch_mode = 1;
  EXPECT_NE(SearchBriefly(), 0u);
  batch_mode = 0;
}

TEST_F(TablebaseCommands, CacheSizes) {
  const std::pair<const char*, const char*> cases[] = {
      {"cache 3M", "EGTB cache memory = 3M bytes.\n"},
      {"cache 1536K", "EGTB cache memory = 1M bytes.\n"},
      {"cache 100K", "EGTB cache memory = 100K bytes.\n"},
      {"cache 1048576", "EGTB cache memory = 1M bytes.\n"},
  };
  for (const auto& [line, text] : cases) EXPECT_EQ(RunCommand(line).out, text) << line;
  // The tables still read through the new buffer.
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 7; });
  std::snprintf(tbpath, sizeof tbpath, "%s", dir.path.c_str());
  RunCommand("egtb");
  RunCommand("cache 20K");
  int score = 0;
  EXPECT_EQ(Probe("8/8/8/5k2/8/8/1Q6/K7 w - -", &score), 1);
  RunCommand("cache 1M");
}

TEST_F(TablebaseCommands, FatalRegistrationErrorEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WritePlainTable(dir / "kqk.nbb", Size(kKqk, 1) - 1, [](uint64_t) { return 1; });
  std::snprintf(tbpath, sizeof tbpath, "%s", dir.path.c_str());
  EXPECT_EXIT(
      {
        dup2(2, 1);
        std::strcpy(input_line, "egtb");
        ExecuteCommand(root_tree);
      },
      testing::ExitedWithCode(1), "EGTB access enabled\nusing tbpath=.*\n\\*\\*\\* .*/kqk.nbb corrupted\n");
}

}  // namespace
