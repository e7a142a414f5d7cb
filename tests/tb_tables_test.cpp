// Tests on the tables tbgen builds before them (a CTest fixture): every
// legal three-man position against Gaviota's tables, compressed copies read
// through a one-entry cache, and known mates found by the console program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tablebase/catalogue.h"
#include "tablebase/tablebase.h"
#include "tests/tb_encoder.h"
#include "tests/tb_files_util.h"
#include "tests/test_util.h"

extern "C" {
#include <gtb-probe.h>
}

namespace {

const std::string kTables = TUVRAK_TB_TABLES;

bool HaveTable(const std::string& kind) { return std::filesystem::exists(kTables + "/" + kind + ".nbw"); }

void StartGaviota() {
  static bool started = false;
  if (started) return;
  started = true;
  // Debian's 3-man tables in the scheme its library reads by default.
  static const char** paths = tbpaths_add(tbpaths_init(), "/usr/share/gaviotatb/gtb4");
  tb_init(0, tb_CP4, paths);
  tbcache_init(1 << 22, 0);
}

// Attacks of a lone piece, blocked only by the other men.
bool PieceAttacks(int type, int white, int from, int to, int blocker_a, int blocker_b) {
  const int df = File(to) - File(from), dr = Rank(to) - Rank(from);
  if (from == to) return false;
  switch (type) {
    case pawn: return dr == (white ? 1 : -1) && std::abs(df) == 1;
    case knight: return (std::abs(df) == 1 && std::abs(dr) == 2) || (std::abs(df) == 2 && std::abs(dr) == 1);
    case king: return std::abs(df) <= 1 && std::abs(dr) <= 1;
    default: break;
  }
  const bool straight = df == 0 || dr == 0, diagonal = std::abs(df) == std::abs(dr);
  if (!((straight && type != bishop) || (diagonal && type != rook))) return false;
  const int step = ((dr > 0) - (dr < 0)) * 8 + ((df > 0) - (df < 0));
  for (int s = from + step; s != to; s += step)
    if (s == blocker_a || s == blocker_b) return false;
  return true;
}

struct OracleRun {
  uint64_t positions = 0, wrong = 0;
  std::string first_wrong;
};

// Every legal position of king and one piece against king, the piece
// White's or Black's, either side to move: the engine's probe against
// Gaviota's distance to mate.
OracleRun CompareWithGaviota(int type) {
  StartGaviota();
  OracleRun run;
  Position* pos = &root_tree->pos;
  root_tree->ply_state[1] = PlyState{};
  static const unsigned char kGaviotaPiece[8] = {0, tb_PAWN, tb_KNIGHT, tb_KING, 0, tb_BISHOP, tb_ROOK, tb_QUEEN};
  for (int owner = 0; owner < 2; owner++)  // 1: the piece is White's
    for (int wk = 0; wk < 64; wk++)
      for (int bk = 0; bk < 64; bk++) {
        if (std::abs(File(wk) - File(bk)) <= 1 && std::abs(Rank(wk) - Rank(bk)) <= 1) continue;
        for (int sq = 0; sq < 64; sq++) {
          if (sq == wk || sq == bk || (type == pawn && (Rank(sq) == 0 || Rank(sq) == 7))) continue;
          const int own_king = owner ? wk : bk, their_king = owner ? bk : wk;
          const bool gives_check = PieceAttacks(type, owner, sq, their_king, own_king, -1);
          for (int stm = 0; stm < 2; stm++) {  // 1: White to move
            if (gives_check && stm == owner) continue;  // the side not to move is in check
            Bitboard* boards[2][8] = {
                {nullptr, &pos->b_pawn, &pos->b_knight, nullptr, nullptr, &pos->b_bishop, &pos->b_rook, &pos->b_queen},
                {nullptr, &pos->w_pawn, &pos->w_knight, nullptr, nullptr, &pos->w_bishop, &pos->w_rook, &pos->w_queen}};
            pos->w_pawn = pos->w_knight = pos->w_bishop = pos->w_rook = pos->w_queen = 0;
            pos->b_pawn = pos->b_knight = pos->b_bishop = pos->b_rook = pos->b_queen = 0;
            *boards[owner][type] = SquareBit(sq);
            pos->white_king = static_cast<int8_t>(wk);
            pos->black_king = static_cast<int8_t>(bk);
            int score = 0;
            const int found = ProbeTablebase(root_tree, 1, stm, &score);

            unsigned white_squares[3] = {static_cast<unsigned>(wk), tb_NOSQUARE, tb_NOSQUARE};
            unsigned black_squares[3] = {static_cast<unsigned>(bk), tb_NOSQUARE, tb_NOSQUARE};
            unsigned char white_pieces[3] = {tb_KING, tb_NOPIECE, tb_NOPIECE};
            unsigned char black_pieces[3] = {tb_KING, tb_NOPIECE, tb_NOPIECE};
            (owner ? white_squares : black_squares)[1] = static_cast<unsigned>(sq);
            (owner ? white_pieces : black_pieces)[1] = kGaviotaPiece[type];
            unsigned info = 0, plies = 0;
            const int known = tb_probe_hard(stm ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE, tb_NOSQUARE, tb_NOCASTLE,
                                            white_squares, black_squares, white_pieces, black_pieces, &info, &plies);
            int expected = draw_score[stm];
            if (info == tb_WMATE || info == tb_BMATE) {
              const bool mover_wins = (info == tb_WMATE) == (stm == 1);
              expected = mover_wins ? 32767 - static_cast<int>(plies) : static_cast<int>(plies) - 32768;
            }
            run.positions++;
            if (!known || !found || score != expected) {
              if (!run.wrong++)
                run.first_wrong = "owner " + std::to_string(owner) + " wk " + std::to_string(wk) + " bk " +
                                  std::to_string(bk) + " sq " + std::to_string(sq) + " stm " + std::to_string(stm) +
                                  ": engine " + (found ? std::to_string(score) : "none") + ", gaviota " +
                                  std::to_string(expected);
            }
          }
        }
      }
  return run;
}

class GeneratedTables : public testing::Test {
 protected:
  void SetUp() override {
    saved_draw_[0] = draw_score[0], saved_draw_[1] = draw_score[1];
    draw_score[0] = -3, draw_score[1] = 4;  // a draw reads as the mover's draw score
  }
  void TearDown() override {
    draw_score[0] = saved_draw_[0], draw_score[1] = saved_draw_[1];
    RegisterWithCache("/nonexistent", 0);
  }
  int saved_draw_[2];
};

TEST_F(GeneratedTables, EveryThreeManPositionMatchesGaviota) {
  ASSERT_EQ(RegisterWithCache(kTables, 4 << 20), HaveTable("kqkr") ? 4 : 3);
  const std::pair<const char*, int> kinds[] = {
      {"kpk", pawn}, {"knk", knight}, {"kbk", bishop}, {"krk", rook}, {"kqk", queen}};
  for (const auto& [name, type] : kinds) {
    const OracleRun run = CompareWithGaviota(type);
    EXPECT_GT(run.positions, 300000u) << name;
    EXPECT_EQ(run.wrong, 0u) << name << ": " << run.first_wrong;
  }
  // Through a one-entry cache every block is read again and again.
  RegisterWithCache(kTables, 8260);
  const OracleRun run = CompareWithGaviota(pawn);
  EXPECT_EQ(run.wrong, 0u) << "kpk, one entry: " << run.first_wrong;
}

TEST_F(GeneratedTables, CompressedCopiesReadTheSameThroughOneEntry) {
  if (!HaveTable("kqkr")) GTEST_SKIP() << "kqkr is not generated in this build";
  RegisterWithCache(kTables, 4 << 20);
  std::vector<int> plain[2];
  for (int side = 0; side < 2; side++)
    for (uint32_t i = 0; i < tablebase_kinds[19].expected_size[side]; i++)
      plain[side].push_back(LookupTableValue(19, side, i));
  ScratchDir dir;
  WriteWholeFile(dir / "kqkr_nbw.emd", EncodeTable(ReadWholeFile(kTables + "/kqkr.nbw")));
  WriteWholeFile(dir / "kqkrnbb.emd", EncodeTable(ReadWholeFile(kTables + "/kqkr.nbb")));
  ASSERT_EQ(RegisterWithCache(dir.path.string(), 8260), 4);
  EXPECT_GT(decode_memory_bytes, 0u);
  for (int side = 0; side < 2; side++) {
    uint64_t wrong = 0;
    for (uint32_t i = 0; i < plain[side].size(); i++) wrong += LookupTableValue(19, side, i) != plain[side][i];
    EXPECT_EQ(wrong, 0u) << "side " << side;
    // The coded blocks are taken, not stored raw.
    EXPECT_LT(std::filesystem::file_size(dir / (side ? "kqkrnbb.emd" : "kqkr_nbw.emd")),
              plain[side].size());
  }
}

TEST_F(GeneratedTables, KqkrLongestMateIsThirtyFiveMoves) {
  // Known since the first computed tables: the queen mates the rook's side
  // in at most 35 moves, and some positions take all of them.
  if (!HaveTable("kqkr")) GTEST_SKIP() << "kqkr is not generated in this build";
  RegisterWithCache(kTables, 4 << 20);
  int longest_win = 0, longest_defence = 0;  // plies
  for (int side = 0; side < 2; side++)
    for (uint32_t i = 0; i < tablebase_kinds[19].expected_size[side]; i++) {
      const int v = LookupTableValue(19, side, i);
      if (v == kUnknownValue || v == 0) continue;
      if (side == 0 && v > 0) longest_win = std::max(longest_win, 32767 - (2 * v - 32766));
      if (side == 1 && v < 0) longest_defence = std::max(longest_defence, 2 * v + 32764 + 32768);
    }
  EXPECT_EQ(longest_win, 69);      // mate on the 35th move
  EXPECT_EQ(longest_defence, 70);  // the rook's side to move, mated after 35 moves
}

// Runs the console program in a scratch directory on the given input (fed
// by a shell command that reads the file "input", when given).
std::string RunConsole(const ScratchDir& dir, const std::string& input, const std::string& shell_prefix = "",
                       const std::string& feed = "cat input") {
  std::ofstream(dir / "input") << input;
  const std::string command = "cd '" + dir.path.string() + "' && (" + feed + ") | (" + shell_prefix +
                              "env -i PATH=/usr/bin:/bin '" + TUVRAK_PROGRAM + "') 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

TEST(ConsoleTables, KnownMatesAndDraws) {
  struct Case {
    const char* fen;
    const char* expected;  // a score the search prints
  };
  // Values known from outside: king and queen mate in 10, king and rook in
  // 16, the pawn wins in 28 moves; the rook pawn with the king in front is
  // a draw.
  const Case cases[] = {
      {"8/8/8/5k2/8/8/1Q6/K7 w - -", "  Mat10 "},
      {"8/8/8/8/8/2k5/1R6/K7 w - -", "  Mat16 "},
      {"8/8/8/1k6/8/8/K5P1/8 w - -", "  Mat28 "},
      {"k7/8/K7/P7/8/8/8/8 w - -", "Drawn at root, trying for swindle.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_symlink(kTables, dir.path / "TB");
    const std::string out =
        RunConsole(dir, std::string("egtb\nsetboard ") + c.fen + "\nsd 10\ngo\nquit\n");
    EXPECT_NE(out.find("EGTB access enabled\nusing tbpath=./TB\n"), std::string::npos) << out;
    EXPECT_NE(out.find(HaveTable("kqkr") ? "4 piece tablebase files found" : "3 piece tablebase files found"),
              std::string::npos);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.fen << "\n" << out;
  }
}

TEST(ConsoleTables, TheBestLineThroughTheTablesEndsInMate) {
  // After "setboard" and again for "egtb": ten White moves, the last one
  // mate, cut into lines of at most 80 characters.
  ScratchDir dir;
  std::filesystem::create_symlink(kTables, dir.path / "TB");
  const std::string out = RunConsole(dir, "egtb\nsetboard 8/8/8/5k2/8/8/1Q6/K7 w - -\negtb\negtb !\nquit\n");
  size_t at = out.find("piece tablebase files found\n");
  ASSERT_NE(at, std::string::npos) << out;
  for (int shown = 0; shown < 3; shown++) {
    const size_t start = out.find("1. ", at);
    const size_t end = out.find("#\n", start);
    ASSERT_NE(end, std::string::npos) << out;
    const std::string line = out.substr(start, end + 1 - start);
    EXPECT_NE(line.find(" 10. Q"), std::string::npos) << line;
    EXPECT_EQ(line.find(" 11. "), std::string::npos) << line;
    const size_t cut = line.find('\n');
    EXPECT_TRUE(cut != std::string::npos && cut <= 80) << line;
    if (shown == 2) {
      EXPECT_NE(line.find('!'), std::string::npos) << line;  // unique best moves marked
    }
    at = end;
  }
}

TEST(ConsoleTables, EgtbTypedDuringASearchWaitsForIt) {
  // In xboard mode lines are read during the search. With the limit below
  // the kind, the search does not probe but every node is in the tables;
  // the line once walked there overwrote the keys the search unmakes with,
  // and the program failed its consistency check after the move.
  ScratchDir dir;
  std::filesystem::create_symlink(kTables, dir.path / "TB");
  const std::string out =
      RunConsole(dir, "xboard\negtb\negtb 2\nnew\nsetboard 8/8/8/8/8/2k5/1R6/K7 w - -\nst 3\ngo\n", "",
                 "cat input; sleep 1; printf 'egtb\\n'; sleep 4; printf 'quit\\n'");
  EXPECT_NE(out.find("command not legal now.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nmove "), std::string::npos) << out;
  EXPECT_EQ(out.find("called from"), std::string::npos) << out;
}

TEST(ConsoleTables, CorruptedFileEndsTheProgramWithItsMessage) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path / "TB");
  WritePlainTable(dir / "TB/krk.nbb", 28645, [](uint64_t) { return 0; });
  const std::string out = RunConsole(dir, "egtb\nquit\n");
  EXPECT_NE(out.find("*** ./TB/krk.nbb corrupted\n"), std::string::npos) << out;
  const std::string command = "cd '" + dir.path.string() + "' && printf 'egtb\\n' | env -i '" +
                              std::string(TUVRAK_PROGRAM) + "' >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
}

// When the 1 MB fallback cannot be had either, the cache is off and says
// so. The address space is limited step by step until the program still
// starts but neither buffer fits.
TEST(ConsoleTables, CacheOffWhenNoBufferCanBeHad) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "an address-space limit leaves the sanitizer no room for its shadow";
#endif
  ScratchDir dir;
  std::string found;
  for (int limit = 4096; limit < 32768 && found.empty(); limit += 128) {
    const std::string out = RunConsole(dir, "cache 3M\nquit\n", "ulimit -v " + std::to_string(limit) + "; ");
    if (out.find("EGTB cache memory") != std::string::npos && out.find("cache off") != std::string::npos)
      found = out;
  }
  EXPECT_NE(found.find("ERROR:  unable to malloc specified cache size, using default\n"
                       "ERROR:  unable to malloc default cache size, EGTB cache off\n"
                       "EGTB cache memory = 0K bytes.\n"),
            std::string::npos)
      << found;
}

}  // namespace
