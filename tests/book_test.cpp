// Opening book and learning: the bytes the builder writes, its counts and
// messages, the move choice, the book commands, book, result and position
// learning, the imports, and damaged files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "tests/game_test_util.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

const char* const kTinyPgn =
    "[Event \"a\"]\n[Site \"x\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n\n"
    "[Event \"b\"]\n[Site \"y\"]\n[Result \"0-1\"]\n\n1. e4 c5 0-1\n\n"
    "[Event \"c\"]\n[Site \"z\"]\n[Result \"1/2-1/2\"]\n\n1. d4 d5 1/2-1/2\n";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t WordAt(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

void CloseFile(FILE*& f) {
  if (f) fclose(f);
  f = nullptr;
}

// Each test works in a directory of its own, which is also bookpath; the
// book and learning files are closed before and after.
class BookTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tuvrak_book_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    saved_dir_ = fs::current_path();
    fs::current_path(dir_);
    std::snprintf(bookpath, sizeof(bookpath), "%s", dir_.c_str());
    CloseAll();
    StartTestGame();
    AllocateHashTables(16, 15);
    ClearHashTables();
    std::memset(&last_pv, 0, sizeof(last_pv));
    display_options = 0xCFF;
    batch_mode = 1;
    search_depth_limit = search_time_limit = 0;
    time_remaining = opponent_time_remaining = 180000;
    moves_to_time_control = tc_moves = 60;
    tc_time = 180000;
    moves_out_of_book = 0;
    learning = 7;
    book_random = 1;
    book_width = 5;
    book_accept_mask = ~3;
    book_reject_mask = 3;
    show_book = 0;
    tournament_mode = 0;
    program_rating = opponent_rating = 2500;
    root_tree->best_line[0] = PrincipalVariation{};
  }
  void TearDown() override {
    CloseAll();
    fs::current_path(saved_dir_);
    fs::remove_all(dir_);
    std::strcpy(bookpath, ".");
    batch_mode = 0;
    search_depth_limit = 0;
    learning = 7;
  }
  static void CloseAll() {
    CloseBookFiles();
    CloseFile(books_file);
    CloseFile(computer_book_file);
    CloseFile(book_learn_file);
    CloseFile(position_file);
    CloseFile(position_learn_file);
    selection_book_file = nullptr;
  }
  void Write(const std::string& file, const std::string& text) const {
    std::ofstream(dir_ / file, std::ios::binary) << text;
  }
  std::string Bytes(const std::string& file) const { return ReadBytes(dir_ / file); }
  // Builds book.bin from text; the output of the build.
  std::string Build(const std::string& pgn, const std::string& options = "60") {
    Write("games.pgn", pgn);
    return RunCommand("book create games.pgn " + options).out;
  }
  // The learning files, as start-up opens them.
  void OpenLearningFiles() {
    book_learn_file = fopen("book.lrn", "a");
    position_file = fopen("position.bin", "wb+");
    const unsigned char head[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    fwrite(head, 1, 8, position_file);
    fflush(position_file);
    position_learn_file = fopen("position.lrn", "a");
  }
  // The record of a move (SAN) of the side to move in the game position.
  const BookRecord* Record(const std::string& san) {
    SearchTree* tree = root_tree;
    const Move move = ParseMoveText(0, tree, san.c_str(), wtm, 1, 0);
    EXPECT_NE(move, 0u) << san;
    if (!ReadBookCluster(book_file, tree->pos.hash_key, &cluster_)) return nullptr;
    tree->ply_state[1] = tree->ply_state[0];
    return FindBookRecord(tree, 1, wtm, move, &cluster_);
  }
  // The book choice in the game position, with its output.
  CommandRun Choose() {
    root_tree->ply_state[1] = root_tree->ply_state[0];
    PrepareEvaluation(root_tree, wtm);
    testing::internal::CaptureStdout();
    const int result = ChooseBookMove(root_tree, wtm, 0);
    return {result, testing::internal::GetCapturedStdout()};
  }
  Move Chosen() const { return root_tree->best_line[1].path_moves[1]; }
  Move MoveOf(const char* san) { return ParseMoveText(0, root_tree, san, wtm, 1, 0); }
  // The game position is one the engine can search.
  void ExpectSearchRuns() {
    ValidatePosition(root_tree, 0, 0, "book test");
    root_tree->ply_state[1] = root_tree->ply_state[0];
    FILE* const book = book_file;
    book_file = nullptr;
    search_depth_limit = 2;
    testing::internal::CaptureStdout();
    Iterate(wtm, 1, 0);
    testing::internal::GetCapturedStdout();
    book_file = book;
    EXPECT_GT(root_tree->best_line[0].pathl, 0);
    EXPECT_TRUE(IsLegalMove(root_tree, 1, wtm, root_tree->best_line[0].path_moves[1]));
  }

  fs::path dir_, saved_dir_;
  BookCluster cluster_;
};

TEST_F(BookTest, TinyCollectionGivesTheExactFile) {
  const std::string out = Build(kTinyPgn);
  EXPECT_NE(out.find("parsed 7 moves (3 games).\n"), std::string::npos) << out;
  EXPECT_NE(out.find("book contains 6 unique positions.\n"), std::string::npos);
  EXPECT_NE(out.find("deepest book line was 3 plies.\n"), std::string::npos);
  EXPECT_NE(out.find("merging sorted files (1) (10K/dot)\n"), std::string::npos);
  const std::string bytes = Bytes("book.bin");
  ASSERT_EQ(bytes.size(), 131212u);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x0E\x00\x11\x00", 4));
  // Four clusters: the start position (e4, d4), after e4 (e5, c5), after
  // e4 e5 (Nf3), after d4 (d5); each at an offset inside the file.
  int clusters = 0;
  uint32_t records = 0;
  for (int i = 0; i < 32768; i++) {
    const uint32_t offset = WordAt(bytes, 4 * i);
    if (offset == 0xFFFFFFFFu) continue;
    clusters++;
    ASSERT_GE(offset, 131072u);
    records += WordAt(bytes, offset);
  }
  EXPECT_EQ(clusters, 4);
  EXPECT_EQ(records, 6u);
  // e4: played twice, White won one and Black the other; learn 0.0, no CAP.
  const BookRecord* e4 = Record("e4");
  ASSERT_NE(e4, nullptr);
  EXPECT_EQ(BookPlayed(*e4), 2);
  EXPECT_EQ(BookStatus(*e4), kWhiteWon | kBlackWon);
  unsigned char raw[20];
  EncodeBookRecord(*e4, raw);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw) + 8, 12),
            std::string("\x02\x00\x00\xA0\x00\x00\x00\x00\x00\x00\xFF\xFF", 12));
  const size_t at = bytes.find(std::string(reinterpret_cast<char*>(raw), 20));
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(e4->key >> 48, root_tree->pos.hash_key >> 48);
  const BookRecord* d4 = Record("d4");
  ASSERT_NE(d4, nullptr);
  EXPECT_EQ(BookPlayed(*d4), 1);
  EXPECT_EQ(BookStatus(*d4), kDrawn);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string().rfind("sort.", 0), 0u) << entry.path();
  ExpectSearchRuns();
}

TEST_F(BookTest, FiltersAndFailuresReportTheirCounts) {
  struct Case {
    const char* pgn;
    const char* options;
    std::vector<const char*> texts;
  } cases[] = {
      {kTinyPgn, "60 2", {"discarded 5 moves (minplayed=2).\n", "book contains 1 unique positions.\n"}},
      // For its mover e5 lost its only game; e4 won one and lost one.
      {kTinyPgn, "60 0 50",
       {"discarded 1 moves (win/lose=50.0%).\n", "book contains 5 unique positions.\n"}},
      {kTinyPgn, "2", {"discarded 1 moves (maxply=2).\n", "deepest book line was 2 plies.\n"}},
      {kTinyPgn, "0", {"ERROR - empty input PGN file\n"}},
      {"", "60", {"end-of-file reached\n", "ERROR - empty input PGN file\n"}},
      {"[Site \"a\"]\n\n1. e4 e5 2. Ke3 Nf6 3. d4\n\n[Site \"b\"]\n\n1. d4 d5\n", "60",
       {"ERROR!  move 2: Ke3 is illegal (line 3)\n", "found 1 errors during parsing.\n",
        "parsed 4 moves (2 games).\n"}},
  };
  for (const Case& c : cases) {
    const std::string out = Build(c.pgn, c.options);
    for (const char* text : c.texts) EXPECT_NE(out.find(text), std::string::npos) << c.options << "\n" << out;
    CloseBookFiles();
  }
  const std::string out = RunCommand("book create missing.pgn 60").out;
  EXPECT_EQ(out, "file missing.pgn does not exist.\n");
  EXPECT_NE(RunCommand("book create games.pgn").out.find("usage:  book|books create filename maxply"),
            std::string::npos);
  ExpectSearchRuns();
}

TEST_F(BookTest, TranspositionsAreDistinctMovesAndFlagsAreKept) {
  Build("[Site \"a\"]\n[Result \"1-0\"]\n\n1. Nf3 Nf6 2. Nc3?! 1-0\n\n"
        "[Site \"b\"]\n[Result \"*\"]\n\n1. Nc3 Nf6 2. Nf3 $1 *\n");
  // Both games reach one position; the two last moves are two records.
  // Five clusters: the start, after Nf3, after Nc3, and the two parents.
  EXPECT_EQ(ReadBytes(dir_ / "book.bin").size(), 131072u + 5 * 4 + 6 * 20 + 4u);
  PlayMoves({"Nf3", "Nf6"});
  ASSERT_NE(Record("Nc3"), nullptr);
  const BookRecord nc3 = *Record("Nc3");
  EXPECT_EQ(BookStatus(nc3), kBad | kGood | kWhiteWon);
  StartTestGame();
  PlayMoves({"Nc3", "Nf6"});
  ASSERT_NE(Record("Nf3"), nullptr);
  const BookRecord nf3 = *Record("Nf3");
  EXPECT_EQ(BookStatus(nf3), 0);  // "*": no result bit
  EXPECT_NE(nf3.key, nc3.key);
  EXPECT_EQ(nf3.key & 0xFFFFFFFFFFFFull, nc3.key & 0xFFFFFFFFFFFFull);
}

// Over 4,000,000 moves: two sort runs merged. Every move is in the book
// once as often as it was played, clusters in order, keys sorted in each.
TEST_F(BookTest, TwoRunMergeKeepsEveryMoveSlow) {
  {
    std::ofstream pgn(dir_ / "many.pgn");
    uint64_t seed = 12345;
    for (int g = 0; g < 70000; g++) {
      SetStandardStartPosition(&root_tree->ply_state[0]);
      int side = 1;
      pgn << "[Site \"" << g << "\"]\n[Result \"1-0\"]\n\n";
      for (int ply = 0; ply < 60; ply++) {
        root_tree->ply_state[1] = root_tree->ply_state[0];
        const std::vector<Move> legal = LegalMoves(root_tree, 1, side);
        if (legal.empty()) break;
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const Move m = legal[(seed >> 33) % legal.size()];
        pgn << FormatMoveSAN(m, root_tree, 0, side) << (ply % 10 == 9 ? "\n" : " ");
        MakeMoveRoot(root_tree, m, side);
        side = !side;
      }
      pgn << "1-0\n\n";
    }
  }
  const std::string out = RunCommand("book create many.pgn 60").out;
  EXPECT_NE(out.find("merging sorted files (2) (10K/dot)\n"), std::string::npos) << out.substr(0, 500);
  EXPECT_NE(out.find("found 0 errors during parsing.\n"), std::string::npos);
  const size_t parsed_at = out.find("parsed ");
  ASSERT_NE(parsed_at, std::string::npos);
  const long parsed = std::atol(out.c_str() + parsed_at + 7);
  EXPECT_GT(parsed, 4000000);
  CloseBookFiles();
  const std::string bytes = Bytes("book.bin");
  long played = 0, records = 0;
  int last_cluster = -1;
  for (int i = 0; i < 32768; i++) {
    const uint32_t offset = WordAt(bytes, 4 * i);
    if (offset == 0xFFFFFFFFu) continue;
    ASSERT_LT(offset + 4, bytes.size());
    EXPECT_GT(i, last_cluster);
    last_cluster = i;
    const uint32_t count = WordAt(bytes, offset);
    uint64_t previous = 0;
    for (uint32_t r = 0; r < count; r++) {
      const BookRecord record =
          DecodeBookRecord(reinterpret_cast<const unsigned char*>(bytes.data()) + offset + 4 + 20 * r);
      EXPECT_EQ(BookClusterNumber(record.key), i);
      EXPECT_GT(record.key, previous);
      previous = record.key;
      played += BookPlayed(record);
      records++;
    }
  }
  EXPECT_EQ(played, parsed);
  EXPECT_NE(out.find("book contains " + std::to_string(records) + " unique positions.\n"),
            std::string::npos);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string().rfind("sort.", 0), 0u) << entry.path();
}

TEST_F(BookTest, ParseBookFlagsReadsEveryAnnotation) {
  const std::pair<const char*, int> cases[] = {
      {"??", 0x01}, {"?", 0x02}, {"=", 0x04}, {"!", 0x08}, {"!!", 0x10},
      {"?!", 0x0A}, {"!?", 0x0A}, {"", 0},    {"x", 0},    {"!!??", 0x11}};
  for (const auto& [text, flags] : cases) EXPECT_EQ(ParseBookFlags(text), flags) << text;
}

TEST_F(BookTest, FenTagSetsUpOnlyItsOwnGame) {
  // The first game starts from a set-up position with Black to move; the
  // second is an ordinary game and must not replay from that position.
  const std::string out =
      Build("[Site \"a\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n\n1... Kd7 2. e4 Ke6\n\n"
            "[Site \"b\"]\n\n1. e4 e5\n");
  EXPECT_NE(out.find("found 0 errors during parsing.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("parsed 5 moves (2 games).\n"), std::string::npos) << out;
  EXPECT_EQ(initial_position_text[0], 0);
  StartTestGame();
  ASSERT_NE(Record("e4"), nullptr);
  ExpectSearchRuns();
}

TEST_F(BookTest, PlaysTheBookMoveAndItsReply) {
  Build(kTinyPgn);
  const CommandRun run = Choose();
  EXPECT_EQ(run.result, 1);
  EXPECT_NE(run.out.find("               book moves {e4}\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("               book   0.0s     66%    e4 "), std::string::npos) << run.out;
  EXPECT_EQ(Chosen(), MoveOf("e4"));
  EXPECT_EQ(root_tree->best_line[1].pathl, 2);
  // The reply is a book move of the position after e4.
  PlayMoves({"e4"});
  const Move reply = root_tree->best_line[1].path_moves[2];
  EXPECT_TRUE(reply == MoveOf("e5") || reply == MoveOf("c5"));
  EXPECT_EQ(FindBookPonderMove(root_tree, wtm) != 0, true);
  // Out of the book.
  PlayMoves({"e5", "Nf3", "Nc6"});
  EXPECT_EQ(Choose().result, 0);
  ExpectSearchRuns();
}

// Book moves are not played into a repetition, nor four moves out of book.
TEST_F(BookTest, NoBookMoveWhenARootMoveRepeatsOrLongOutOfBook) {
  Build(kTinyPgn);
  PlayMoves({"Nf3", "Nf6", "Ng1", "Ng8"});
  // Back in the start position, where e4 and d4 are book moves, but Nf3
  // would repeat the position after 1. Nf3.
  EXPECT_EQ(Choose().result, 0);
  StartTestGame();
  moves_out_of_book = 4;
  EXPECT_EQ(Choose().result, 0);
  moves_out_of_book = 3;
  EXPECT_EQ(Choose().result, 1);
}

TEST_F(BookTest, ChoiceStepsThatDecideTheMove) {
  // d4 is marked "!" in a drawn game; e4 won three times.
  const char* const pgn =
      "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n[Site \"b\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n"
      "[Site \"c\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n[Site \"d\"]\n[Result \"1/2-1/2\"]\n\n1. d4! 1/2-1/2\n";
  Build(pgn);
  struct Case {
    const char* name;
    int random, width, accept;
    int result;
    const char* move;
    bool book_line;
  } cases[] = {
      // The "!" move is the only one of the "!" subset: forced.
      {"forced random", 1, 5, ~3, 1, "d4", true},
      {"forced without a search", 0, 5, ~3, 1, "d4", false},
      // Without "!" in the accept mask, d4 still carries its own bits;
      // e4's won bit makes it acceptable as well.
      {"width one", 1, 1, kWhiteWon, 1, "e4", true},
      {"width zero plays nothing", 1, 0, ~3, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    book_random = c.random;
    book_width = c.width;
    book_accept_mask = c.accept;
    root_tree->best_line[1] = PrincipalVariation{};
    const CommandRun run = Choose();
    EXPECT_EQ(run.result, c.result) << c.name << "\n" << run.out;
    if (c.move) {
      EXPECT_EQ(Chosen(), MoveOf(c.move)) << c.name;
    }
    EXPECT_EQ(run.out.find("book   0.0s") != std::string::npos, c.book_line) << c.name << run.out;
  }
}

// Choosing a move to ponder in tournament mode searches the moves the book
// lacks; with a width of 0 no book move is listed, and where one reply is
// all there is the book gives nothing rather than an empty line.
TEST_F(BookTest, PonderChoiceWithNoListedMoveGivesNoBookLine) {
  Build("[Site \"a\"]\n[Result \"0-1\"]\n\n1. e4 f6 2. Qh5+ g6 0-1\n");
  PlayMoves({"e4", "f6", "Qh5+"});
  tournament_mode = 1;
  puzzling = 1;
  book_width = 0;
  root_tree->best_line[1] = PrincipalVariation{};
  const CommandRun run = Choose();
  puzzling = 0;
  tournament_mode = 0;
  EXPECT_EQ(run.result, 0) << run.out;
  book_width = 1;
  const CommandRun listed = Choose();
  EXPECT_EQ(listed.result, 1) << listed.out;
  EXPECT_EQ(Chosen(), MoveOf("g6"));
  ExpectSearchRuns();
}

// Twenty "!" moves: squared sort values with the bonuses sum past 2^31, so
// a 32-bit total would always pick the first; every draw here is by weight.
TEST_F(BookTest, WideListsOfGoodMovesAreDrawnByWeight) {
  const char* const moves[] = {"a3", "a4", "b3", "b4", "c3", "c4", "d3", "d4", "e3", "e4",
                               "f3", "f4", "g3", "g4", "h3", "h4", "Na3", "Nc3", "Nf3", "Nh3"};
  std::string pgn;
  for (const char* m : moves)
    pgn += std::string("[Site \"a\"]\n[Result \"1-0\"]\n\n1. ") + m + "! 1-0\n\n";
  Build(pgn);
  book_width = 99;
  std::set<Move> chosen;
  for (int i = 0; i < 40; i++) {
    ASSERT_EQ(Choose().result, 1);
    chosen.insert(Chosen());
  }
  EXPECT_GT(chosen.size(), 3u);
}

TEST_F(BookTest, BuildThatCannotCreateItsFileSaysSo) {
  fs::create_directory(dir_ / "book.bin");
  const std::string out = Build(kTinyPgn);
  EXPECT_EQ(out, "unable to create book file [book.bin].\n");
  EXPECT_EQ(book_file, nullptr);
  EXPECT_TRUE(fs::is_directory(dir_ / "book.bin"));
  // During a search a build waits.
  thinking = 1;
  EXPECT_EQ(RunCommand("book create games.pgn 60").result, 2);
  thinking = 0;
  ExpectSearchRuns();
}

// A build that fails, whatever the reason, leaves book.bin and books.bin
// byte for byte as they were, learned values included, and the old book
// still in use; nothing of the build is left in the directory.
TEST_F(BookTest, FailedBuildLeavesTheOldBooksByteForByte) {
  Build(kTinyPgn);
  RunCommand("books create games.pgn 60");
  CloseBookFiles();
  book_file = fopen("book.bin", "rb+");
  BookRecord* e4 = const_cast<BookRecord*>(Record("e4"));
  ASSERT_NE(e4, nullptr);
  e4->learn = 0.25f;
  RewriteBookCluster(book_file, cluster_);
  const std::string book = Bytes("book.bin"), books = Bytes("books.bin");
  // A collection whose book would differ from the old one.
  Write("games.pgn", std::string(kTinyPgn) + "\n[Site \"d\"]\n\n1. c4 c5\n");
  Write("empty.pgn", "");
  Write("locked.pgn", "[Site \"a\"]\n");
  fs::permissions("locked.pgn", fs::perms::none);
  fs::create_directory("folder.pgn");
  ASSERT_EQ(mkfifo("fifo.pgn", 0600), 0);
  const bool root = geteuid() == 0;
  struct Case {
    const char* line;
    const char* message;
    bool sort_blocked = false;
    long offset_limit = INT32_MAX;
    rlim_t file_size_limit = RLIM_INFINITY;
  } cases[] = {
      {"book create games.pgn sixty", "usage:  book|books create filename maxply"},
      {"books create games.pgn 60 two", "usage:  book|books create filename maxply"},
      {"book create games.pgn 60 0 half", "usage:  book|books create filename maxply"},
      {"book create games.pgn -1", "usage:  book|books create filename maxply"},
      {"book create games.pgn 0", "ERROR - empty input PGN file\n"},
      {"books create games.pgn 0", "ERROR - empty input PGN file\n"},
      {"book create empty.pgn 60", "end-of-file reached\nS  <done>\nERROR - empty input PGN file\n"},
      {"book create folder.pgn 60", "folder.pgn is a directory, not read.\n"},
      {"book create fifo.pgn 60", "fifo.pgn is not a regular file, not read.\n"},
      {"books create /dev/zero 60", "/dev/zero is not a regular file, not read.\n"},
      // Root reads it all the same, and finds no move in it.
      {"book create locked.pgn 60",
       root ? "ERROR - empty input PGN file\n" : "locked.pgn cannot be opened (Permission denied)"},
      {"book create games.pgn 60", "ERROR.  unable to open sort output file\n", true},
      {"books create games.pgn 60", "ERROR.  unable to open sort output file\n", true},
      {"book create games.pgn 60", "ERROR!  book too large", false, kBookIndexBytes},
      // A full disk: the book's file cannot grow past 100,000 bytes.
      {"book create games.pgn 60", "ERROR!  write failed, disk probably full.\n", false, INT32_MAX,
       100000},
  };
  signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    if (c.sort_blocked) fs::create_directory("sort.1");
    book_cluster_offset_limit = c.offset_limit;
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = c.file_size_limit;
    setrlimit(RLIMIT_FSIZE, &limited);
    const std::string out = RunCommand(c.line).out;
    setrlimit(RLIMIT_FSIZE, &saved);
    book_cluster_offset_limit = INT32_MAX;
    if (c.sort_blocked) fs::remove("sort.1");
    EXPECT_NE(out.find(c.message), std::string::npos) << c.line << "\n" << out;
    EXPECT_EQ(out.find("book contains"), std::string::npos) << c.line;
    EXPECT_EQ(Bytes("book.bin"), book) << c.line;
    EXPECT_EQ(Bytes("books.bin"), books) << c.line;
    // The old book is still the one played from.
    StartTestGame();
    ASSERT_NE(Record("e4"), nullptr) << c.line;
    EXPECT_EQ(Record("e4")->learn, 0.25f) << c.line;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"book.bin", "books.bin", "games.pgn", "empty.pgn",
                                           "locked.pgn", "folder.pgn", "fifo.pgn"}))
        << c.line;
  }
  signal(SIGXFSZ, SIG_DFL);
  fs::permissions("locked.pgn", fs::perms::owner_all);
  // The same collection with nothing in the way builds the new book.
  const std::string built = RunCommand("book create games.pgn 60").out;
  EXPECT_NE(built.find("book contains 8 unique positions.\n"), std::string::npos) << built;
  EXPECT_NE(Bytes("book.bin"), book);
  ExpectSearchRuns();
}

// The index holds signed 32-bit offsets: a book whose next cluster would
// start beyond the furthest offset is not built (here with the furthest
// offset lowered to where the tiny book's last cluster starts).
TEST_F(BookTest, BookPastWhatItsIndexCanHoldIsNotBuilt) {
  Build(kTinyPgn);
  const std::string book = Bytes("book.bin");
  uint32_t last_cluster = 0;
  for (int i = 0; i < kBookClusters; i++)
    if (WordAt(book, 4 * i) != 0xFFFFFFFFu) last_cluster = std::max(last_cluster, WordAt(book, 4 * i));
  book_cluster_offset_limit = last_cluster - 1;
  const std::string out = RunCommand("book create games.pgn 60").out;
  EXPECT_NE(out.find("ERROR!  book too large: 5 unique positions fill " +
                     std::to_string(last_cluster) + " bytes, more than its index can address (" +
                     std::to_string(last_cluster - 1) + ");\n        the build stopped at cluster "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("lower maxply, raise minplay or build\n        from a smaller collection.\n"),
            std::string::npos);
  EXPECT_NE(out.find("ERROR!  book not built, book.bin is unchanged.\n"), std::string::npos);
  // A cluster right at the furthest offset is still written.
  book_cluster_offset_limit = last_cluster;
  const std::string fits = RunCommand("book create games.pgn 60").out;
  book_cluster_offset_limit = INT32_MAX;
  EXPECT_NE(fits.find("book contains 6 unique positions.\n"), std::string::npos) << fits;
  EXPECT_EQ(Bytes("book.bin"), book);
  ExpectSearchRuns();
}

// "books create" replaces the selection book that the program reads: the
// handles of the old one read the new one.
TEST_F(BookTest, SelectionBookKeepsTheLargestPercentageUpToAHundred) {
  Write("sel.pgn", "[Site \"a\"]\n\n1. e4 {play 30}\n\n[Site \"b\"]\n\n1. e4 {play 50}\n\n"
                   "[Site \"c\"]\n\n1. d4 {play 200}\n\n[Site \"d\"]\n\n1. c4 {play -5}\n");
  const std::string out = RunCommand("books create sel.pgn 60").out;
  EXPECT_NE(out.find("ERROR!  {play 200} (line 11) is not a percentage, 100 is used\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ERROR!  {play -5} (line 15) is not a percentage, 0 is used\n"),
            std::string::npos);
  const struct {
    const char* move;
    int played;
  } expected[] = {{"e4", 50}, {"d4", 100}, {"c4", 0}};
  for (const auto& e : expected) {
    ASSERT_NE(Record(e.move), nullptr) << e.move;
    EXPECT_EQ(BookPlayed(*Record(e.move)), e.played) << e.move;
  }
  // A book built from the same collection counts the games and says nothing.
  EXPECT_EQ(RunCommand("book create sel.pgn 60").out.find("percentage"), std::string::npos);
  ASSERT_NE(Record("e4"), nullptr);
  EXPECT_EQ(BookPlayed(*Record("e4")), 2);
  CloseBookFiles();
  selection_book_file = books_file = fopen("books.bin", "rb");
  Write("sel.pgn", "[Site \"a\"]\n\n1. Nf3 {play 90}\n");
  RunCommand("books create sel.pgn 60");
  std::swap(book_file, selection_book_file);
  ASSERT_NE(Record("Nf3"), nullptr);
  EXPECT_EQ(BookPlayed(*Record("Nf3")), 90);
  EXPECT_EQ(Record("e4"), nullptr);
  std::swap(book_file, selection_book_file);
  EXPECT_EQ(books_file, selection_book_file);
  CloseFile(books_file);
  selection_book_file = nullptr;
}

// A game whose FEN tag is refused is passed over whole, counted as an
// error; the games around it are booked as they are.
TEST_F(BookTest, GameWithARefusedFenTagIsSkipped) {
  const std::string out =
      Build("[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n"
            "[Site \"b\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K2X w - - 0 1\"]\n[Result \"0-1\"]\n\n"
            "1. c4 e6 0-1\n\n"
            "[Site \"c\"]\n[Result \"1/2-1/2\"]\n\n1. d4 d5 1/2-1/2\n");
  EXPECT_NE(out.find("bad character 'X' on the board\nERROR!  FEN tag refused (line 7), the game "
                     "is skipped\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("found 1 errors during parsing.\n"), std::string::npos);
  EXPECT_NE(out.find("parsed 4 moves (3 games).\n"), std::string::npos);
  EXPECT_NE(out.find("book contains 4 unique positions.\n"), std::string::npos);
  EXPECT_EQ(Record("c4"), nullptr);
  ASSERT_NE(Record("e4"), nullptr);
  EXPECT_EQ(BookStatus(*Record("e4")), kWhiteWon);
  PlayMoves({"e4", "e5"});
  EXPECT_EQ(Record("c4"), nullptr);
  ExpectSearchRuns();
}

TEST_F(BookTest, BuildRefusesTheBookAsItsOwnCollection) {
  Build(kTinyPgn);
  const std::string before = ReadBytes(dir_ / "book.bin");
  ASSERT_EQ(before.size(), 131212u);
  const std::string out = RunCommand("book create ./book.bin 60").out;
  EXPECT_NE(out.find("ERROR  ./book.bin is the book being built, not a game collection.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadBytes(dir_ / "book.bin"), before);
  ExpectSearchRuns();
}

TEST_F(BookTest, ScreeningLeavesNothingWhenEveryMoveIsBad) {
  Build("[Site \"a\"]\n[Result \"0-1\"]\n\n1. e4? 0-1\n\n[Site \"b\"]\n[Result \"0-1\"]\n\n1. d4?? 0-1\n");
  show_book = 1;
  const CommandRun run = Choose();
  EXPECT_EQ(run.result, 0);
  EXPECT_NE(run.out.find("  after screening, the following moves can be played\n"), std::string::npos);
  EXPECT_NE(run.out.find("    e4? "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("    d4??"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("book moves {"), std::string::npos);
}

TEST_F(BookTest, RestrictedSearchChoosesAmongTheBookMoves) {
  Build(kTinyPgn);
  RunCommand("book random 0");
  search_depth_limit = 3;
  const CommandRun run = Choose();
  search_depth_limit = 0;
  EXPECT_EQ(run.result, 1) << run.out;
  // Only e4 survives the screening (d4 never won for White).
  EXPECT_EQ(root_tree->best_line[0].path_moves[1], MoveOf("e4")) << run.out;
  EXPECT_EQ(booking, 0);
  ExpectSearchRuns();
}

TEST_F(BookTest, SelectionBookMovesComeFirst) {
  Build(kTinyPgn);
  // A selection book that gives Nf3 ninety percent: unknown to book.bin, it
  // becomes a book move that was never played.
  Write("sel.pgn", "[Site \"a\"]\n\n1. Nf3 {play 90}\n");
  RunCommand("books create sel.pgn 60");
  selection_book_file = book_file;
  book_file = fopen("book.bin", "rb+");
  show_book = 1;
  const CommandRun run = Choose();
  EXPECT_EQ(run.result, 1) << run.out;
  EXPECT_EQ(Chosen(), MoveOf("Nf3")) << run.out;
  EXPECT_NE(run.out.find("   Nf3!         0    0  "), std::string::npos) << run.out;
  CloseFile(selection_book_file);
}

TEST_F(BookTest, DamagedBooksGiveNoMovesAndNoCrash) {
  Build(kTinyPgn);
  CloseBookFiles();
  const std::string good = Bytes("book.bin");
  // The start position's cluster.
  int number = BookClusterNumber(root_tree->pos.hash_key);
  const uint32_t offset = WordAt(good, 4 * number);
  auto with_word = [&](size_t at, uint32_t v) {
    std::string b = good;
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<char>(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool message;  // a negative offset is how an empty cluster is written
  } cases[] = {
      {"negative count", with_word(offset, 0x80000000u), true},
      {"count past the end", with_word(offset, 1000), true},
      {"offset past the end", with_word(4 * number, 0x7FFFFFF0u), true},
      {"negative offset", with_word(4 * number, 0xFFFFFFF0u), false},
      {"truncated in the records", good.substr(0, offset + 10), true},
      {"truncated in the index", good.substr(0, 1000), true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    Write("bad.bin", c.bytes);
    book_file = fopen("bad.bin", "rb+");
    const CommandRun run = Choose();
    EXPECT_EQ(run.result, 0) << c.name;
    EXPECT_EQ(run.out.find("ERROR!  book") != std::string::npos, c.message) << c.name << run.out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(FindBookPonderMove(root_tree, wtm), 0u) << c.name;
    testing::internal::GetCapturedStdout();
    CloseBookFiles();
  }
  // A good book again: the moves are there.
  book_file = fopen("book.bin", "rb+");
  EXPECT_EQ(Choose().result, 1);
  ExpectSearchRuns();
}

// Learned values and CAP words of a damaged book, or weights far past any
// use, still give a choice by the flags (and nothing undefined on the way).
TEST_F(BookTest, DamagedRecordValuesStillChooseByTheFlags) {
  Build(kTinyPgn);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float e4_learn, d4_learn;
    int32_t e4_CAP, d4_CAP;
    float freq;
    int result;  // e4 is the move when there is one
  } cases[] = {
      {"learned value not a number", nan, nan, kNoCAP, kNoCAP, 0.5f, 1},
      {"largest floats", 3e38f, -3e38f, kNoCAP, kNoCAP, 0.5f, 1},
      {"extreme CAP words", 0, 0, INT32_MAX, INT32_MIN + 1, 0.5f, 1},
      {"huge frequency weight", 0, 0, kNoCAP, kNoCAP, 1e20f, 1},
      {"e4 learned to minus infinity", -inf, 0, kNoCAP, kNoCAP, 0.5f, 0},
  };
  show_book = 1;
  for (const Case& c : cases) {
    for (const char* san : {"e4", "d4"}) {
      BookRecord* r = const_cast<BookRecord*>(Record(san));
      ASSERT_NE(r, nullptr);
      r->learn = san[0] == 'e' ? c.e4_learn : c.d4_learn;
      r->CAP = san[0] == 'e' ? c.e4_CAP : c.d4_CAP;
      RewriteBookCluster(book_file, cluster_);
    }
    book_weight_freq = c.freq;
    root_tree->best_line[1] = PrincipalVariation{};
    const CommandRun run = Choose();
    EXPECT_EQ(run.result, c.result) << c.name << "\n" << run.out;
    if (c.result) {
      EXPECT_EQ(Chosen(), MoveOf("e4")) << c.name;
    }
  }
  show_book = 0;
  book_weight_freq = 0.5f;
  ExpectSearchRuns();
}

TEST_F(BookTest, BookCommands) {
  Build(kTinyPgn);
  CloseBookFiles();
  // "on" with the version check of start-up; "off" leaves no alias open.
  EXPECT_NE(RunCommand("book on").out.find("book file enabled.\n"), std::string::npos);
  ASSERT_NE(book_file, nullptr);
  books_file = selection_book_file = fopen("book.bin", "rb");
  EXPECT_EQ(RunCommand("book off").out, "book file disabled.\n");
  EXPECT_EQ(book_file, nullptr);
  EXPECT_EQ(books_file, nullptr);
  EXPECT_EQ(selection_book_file, nullptr);
  // One handle known by every name is closed once, and closed.
  book_file = books_file = selection_book_file = fopen("book.bin", "rb");
  const int descriptor = fileno(book_file);
  CloseBookFiles();
  EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
  EXPECT_EQ(books_file, nullptr);
  std::string old = Bytes("book.bin");
  old[old.size() - 2] = 16;
  Write("book.bin", old);
  EXPECT_EQ(RunCommand("book on").out, "\nERROR!  book.bin not made by version 17.0 or later\n");
  EXPECT_EQ(book_file, nullptr);
  fs::remove(dir_ / "book.bin");
  EXPECT_NE(RunCommand("book on").out.find("unable to open book file"), std::string::npos);
  EXPECT_EQ(book_file, nullptr);
  // A directory is no book, nor is anything that may never end.
  fs::create_directory(dir_ / "book.bin");
  EXPECT_EQ(RunCommand("book on").out,
            dir_.string() + "/book.bin is a directory, not read.\nbook is disabled\n");
  EXPECT_EQ(book_file, nullptr);
  fs::remove(dir_ / "book.bin");
  fs::create_symlink("/dev/zero", dir_ / "book.bin");
  EXPECT_EQ(RunCommand("book on").out,
            dir_.string() + "/book.bin is not a regular file, not read.\nbook is disabled\n");
  EXPECT_EQ(book_file, nullptr);
  fs::remove(dir_ / "book.bin");

  struct Case {
    const char* line;
    const char* out;
  } cases[] = {
      {"book random 0", "play best book line after search.\n"},
      {"book random 1", "choose from book moves randomly (using weights.)\n"},
      {"book random 7", "valid options are 0-1.\n"},
      {"book random", "usage:  book random <n>\n"},
      {"book trigger 30", "search book moves if the most popular was not played\nat least 30 times.\n"},
      {"book width 3", "choose from 3 best moves.\n"},
      {"book mask other !", "usage:  book mask accept|reject value\n"},
      {"book mask accept !", ""},
      {"book frobnicate", "usage:  book [option] [filename] [maxply] [minplay]\n"},
      {"learn 5", "book learning enabled\nresult learning enabled\nposition learning disabled\n"},
      {"show book", "show book statistics\n"},
      {"show b", "don't show book statistics\n"},
      {"show", "usage:  show book\n"},
      {"bookw freq 0.7", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCommand(c.line).out, c.out) << c.line;
  EXPECT_EQ(book_random, 7);
  EXPECT_EQ(book_trigger, 30);
  EXPECT_EQ(book_width, 3);
  EXPECT_EQ(book_accept_mask, kGood);
  EXPECT_EQ(book_reject_mask, 3);
  EXPECT_EQ(learning, 5);
  EXPECT_FLOAT_EQ(book_weight_freq, 0.7f);
  RunCommand("book mask reject !");
  EXPECT_EQ(book_accept_mask, 0);
  EXPECT_EQ(book_reject_mask, kGood);
  const std::string weights = RunCommand("bookw").out;
  EXPECT_NE(weights.find("frequency (freq)..............0.70\n"), std::string::npos) << weights;
  EXPECT_NE(weights.find("CAP (CAP score)...............0.30\n"), std::string::npos);
  book_weight_freq = 0.5f;
  book_trigger = 20;
}

// A game in the game file: the program White, e4 e5 Nf3 from the book.
class LearnTest : public BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    Build(kTinyPgn);
    OpenLearningFiles();
    StartTestGame();
    PlayMoves({"e4", "e5", "Nf3"});
  }
  float LearnedAt(const std::vector<std::string>& before, const char* san) {
    SetStartPosition(&root_tree->ply_state[0]);
    wtm = 1;
    for (const std::string& m : before) {
      const Move move = MoveOf(m.c_str());
      MakeMoveRoot(root_tree, move, wtm);
      wtm = !wtm;
    }
    const BookRecord* r = Record(san);
    return r ? r->learn : -12345.0f;
  }
};

TEST_F(LearnTest, LearnBookCondensesTheValuesAndSpreadsThem) {
  const int values[10] = {10, 40, 35, 30, 25, 20, 20, 20, 20, 20};
  for (int n = 1; n <= 10; n++) {
    moves_out_of_book = n;
    LearnBook(0, root_tree, 1, values[n - 1], 10, 0);
  }
  EXPECT_EQ(learning & 1, 1);  // not yet
  moves_out_of_book = 11;
  testing::internal::CaptureStdout();
  LearnBook(0, root_tree, 1, 0, 10, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("LearnBook() executed\n"), std::string::npos);
  EXPECT_EQ(learning & 1, 0);
  // Mean 24 at depth 10, equal ratings: 24 x (10 x 0.025) = 6 centipawns.
  fflush(book_learn_file);
  const std::string lrn = Bytes("book.lrn");
  EXPECT_NE(lrn.find("[White \"unknown\"]\n[Black \"Tuvrak 17.14\"]\n[Date \""), std::string::npos);
  EXPECT_NE(lrn.find("\n e4 e5 Nf3 {6 10 0}\n"), std::string::npos) << lrn;
  // The game position is the game's again.
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(root_tree->pos.board[F3], knight);
  // 0.06 pawns at the last book positions, x 0.75 before each choice.
  EXPECT_FLOAT_EQ(LearnedAt({}, "e4"), 0.06f * 0.75f);
  EXPECT_FLOAT_EQ(LearnedAt({"e4"}, "e5"), -0.06f);
  EXPECT_FLOAT_EQ(LearnedAt({"e4", "e5"}, "Nf3"), 0.06f);
  EXPECT_FLOAT_EQ(LearnedAt({}, "d4"), 0.0f);
  ExpectSearchRuns();
}

TEST_F(LearnTest, LearnBookPicksBestWorstOrMean) {
  struct Case {
    std::vector<int> values;
    int learned_depth_10;  // the learned value at depth 10 before scaling
  } cases[] = {
      {{10, 20, 30, 40}, 40},
      {{40, 30, 20, 10}, 10},
      {{-10, -20, -30, -40}, -40},
      // Neither best nor worst is kept to the end: the mean, truncated.
      {{-10, -40, -35, -30}, -28},
  };
  for (const Case& c : cases) {
    std::memset(book_learn_values, 0, sizeof(book_learn_values));
    for (size_t i = 0; i < c.values.size(); i++) {
      book_learn_values[i] = c.values[i];
      book_learn_depths[i] = 10;
    }
    learning |= 1;
    moves_out_of_book = static_cast<int>(c.values.size());
    testing::internal::CaptureStdout();
    LearnBook(1, root_tree, 1, 0, 0, 0);
    testing::internal::GetCapturedStdout();
    fflush(book_learn_file);
    const float scale = c.learned_depth_10 < 0 ? 0.1f : 0.025f;
    const int expected = static_cast<int>(c.learned_depth_10 * (10 * scale));
    const std::string tail = " {" + std::to_string(expected) + " 10 0}\n";
    const std::string lrn = Bytes("book.lrn");
    EXPECT_EQ(lrn.substr(lrn.size() - tail.size()), tail) << lrn;
  }
  // One move out of book: executed, nothing learned.
  learning |= 1;
  moves_out_of_book = 1;
  const size_t before = Bytes("book.lrn").size();
  testing::internal::CaptureStdout();
  LearnBook(1, root_tree, 1, 50, 5, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "LearnBook() executed\n");
  EXPECT_EQ(Bytes("book.lrn").size(), before);
  EXPECT_EQ(learning & 1, 0);
}

TEST_F(LearnTest, LearnResultMarksTheLosersLastChoice) {
  testing::internal::CaptureStdout();
  LearnResult(root_tree, 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("LearnResult() executed\n"), std::string::npos);
  EXPECT_EQ(learning & 4, 0);
  // White's last position with two playable moves was the start.
  EXPECT_FLOAT_EQ(LearnedAt({}, "e4"), -999.0f);
  EXPECT_FLOAT_EQ(LearnedAt({"e4", "e5"}, "Nf3"), 0.0f);
  fflush(book_learn_file);
  EXPECT_NE(Bytes("book.lrn").find("]\n e4 {-99900 10 0}\n"), std::string::npos) << Bytes("book.lrn");
  // e4 no longer counts as playable, and the choice marks it.
  StartTestGame();
  show_book = 1;
  const CommandRun run = Choose();
  EXPECT_NE(run.out.find("    e4? "), std::string::npos) << run.out;
  ExpectSearchRuns();
}

TEST_F(LearnTest, PositionLearningRule) {
  struct Case {
    int previous, value, out_of_book;
    bool recorded;
  } cases[] = {
      {-150, -190, 0, true}, {-250, -1000, 0, false}, {0, -32, 0, false},
      {0, -33, 0, true},     {100, 0, 11, false},     {100, 0, 10, true},
  };
  int count = 0;
  for (const Case& c : cases) {
    moves_out_of_book = c.out_of_book;
    testing::internal::CaptureStdout();
    RecordPositionLearning(c.previous, root_tree, wtm, c.value);
    const std::string out = testing::internal::GetCapturedStdout();
    count += c.recorded;
    EXPECT_EQ(out.find("learning position") != std::string::npos, c.recorded) << c.previous;
    EXPECT_EQ(static_cast<int>(WordAt(Bytes("position.bin"), 0)), count);
  }
}

TEST_F(LearnTest, StoreWritesTheEntryBytesAndTheRecord) {
  StartTestGame();
  const CommandRun run = RunCommand("store 1.5");
  EXPECT_EQ(run.out, "learning position, wtm=1  value=150\n");
  const std::string bin = Bytes("position.bin");
  ASSERT_GE(bin.size(), 24u);
  EXPECT_EQ(WordAt(bin, 0), 1u);
  EXPECT_EQ(WordAt(bin, 4), 0u);
  EXPECT_EQ(WordAt(bin, 8), (3600u << 17) | (150 + 65536));
  EXPECT_EQ(WordAt(bin, 12), 0x18000000u);
  const uint64_t key = static_cast<uint64_t>(WordAt(bin, 20)) << 32 | WordAt(bin, 16);
  EXPECT_EQ(key, root_tree->pos.hash_key);
  EXPECT_EQ(Bytes("position.lrn").substr(Bytes("position.lrn").find("setboard")),
            "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq\n{150 0 3600}\n");
  // Black to move: the key is complemented, and a search finds the entry.
  PlayMoves({"e4"});
  RunCommand("store -2");
  const std::string two = Bytes("position.bin");
  const uint64_t black_key = static_cast<uint64_t>(WordAt(two, 36)) << 32 | WordAt(two, 32);
  EXPECT_EQ(black_key, ~root_tree->pos.hash_key);
  EXPECT_NE(Bytes("position.lrn").find("setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR/ b KQkq\n{-200 0 3600}\n"),
            std::string::npos);
  for (const char* line : {"store 400", "store -320.01", "store 1e300"})
    EXPECT_EQ(RunCommand(line).out, "ERROR.  -32 <= score <= 32 is an acceptable value\n") << line;
  // A word that is no number stores nothing (it was read as 0).
  const std::string before = Bytes("position.bin");
  for (const char* line : {"store nan", "store abc", "store 1.5x", "store", "store inf"})
    EXPECT_EQ(RunCommand(line).out, "usage:  store <value>\n") << line;
  EXPECT_EQ(Bytes("position.bin"), before);
  RunCommand("bookw eval 1e300");
  EXPECT_FLOAT_EQ(book_weight_eval, 0.1f);
  ExpectSearchRuns();
}

// Every combination of side to move, castling rights and en-passant square
// goes through "store", position.lrn and "import" and comes back as the same
// position: the imported entries are the stored ones byte for byte, and each
// written setboard line, typed at the console, sets up the position again.
TEST_F(LearnTest, PositionRecordsOfEveryFieldCombinationReadBack) {
  const char* const rights[] = {"K", "Q", "k", "q"};
  struct Stored {
    std::string fen;
    uint64_t key;
    PlyState state;
  };
  std::vector<Stored> stored;
  for (int side = 0; side < 2; side++) {
    for (int castling = 0; castling < 16; castling++) {
      for (int enpassant = 0; enpassant < 2; enpassant++) {
        std::string field;
        for (int i = 0; i < 4; i++)
          if (castling & 1 << i) field += rights[i];
        // The pawn beside the one that moved two squares can take it.
        std::string fen = side ? "r3k2r/8/8/3pP3/8/8/8/R3K2R w " : "r3k2r/8/8/8/3Pp3/8/8/R3K2R b ";
        fen += (field.empty() ? "-" : field) + " " + (enpassant ? (side ? "d6" : "d3") : "-");
        RunCommand("setboard " + fen);
        ASSERT_EQ(wtm, side) << fen;
        ASSERT_EQ(root_tree->ply_state[0].enpassant != 0, enpassant == 1) << fen;
        stored.push_back({fen, root_tree->pos.hash_key, root_tree->ply_state[0]});
        EXPECT_EQ(RunCommand("store 0.5").out, "learning position, wtm=" + std::to_string(side) +
                                                   "  value=50\n")
            << fen;
      }
    }
  }
  const std::string bin = Bytes("position.bin"), lrn = Bytes("position.lrn");
  ASSERT_EQ(bin.size(), 8 + 16 * stored.size());
  // The record the program wrote, typed back.
  size_t at = 0;
  for (const Stored& s : stored) {
    at = lrn.find("setboard ", at);
    ASSERT_NE(at, std::string::npos);
    const std::string line = lrn.substr(at, lrn.find('\n', at) - at);
    at += line.size();
    const CommandRun typed = RunCommand(line);
    EXPECT_EQ(typed.out.find("bad"), std::string::npos) << line << "\n" << typed.out;
    EXPECT_EQ(root_tree->pos.hash_key, s.key) << s.fen << "\n" << line;
    EXPECT_EQ(root_tree->ply_state[0].w_castle, s.state.w_castle) << line;
    EXPECT_EQ(root_tree->ply_state[0].b_castle, s.state.b_castle) << line;
    EXPECT_EQ(root_tree->ply_state[0].enpassant, s.state.enpassant) << line;
  }
  Write("all.pos", "position\n" + lrn);
  const CommandRun run = RunCommand("import all.pos clear");
  EXPECT_NE(run.out.find("added 64 new positions to position.bin\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("bad"), std::string::npos) << run.out;
  EXPECT_EQ(Bytes("position.bin"), bin);
  EXPECT_EQ(Bytes("position.lrn"), "position\n" + lrn);
  ExpectSearchRuns();
}

// A head that names entries beyond the end of position.bin is damage: the
// file is taken as new, not grown to the entry the head names.
TEST_F(LearnTest, PositionHeadPastTheFileIsDamage) {
  const auto head = [](uint32_t count, uint32_t last) {
    std::string b(8, '\0');
    for (int i = 0; i < 4; i++) {
      b[i] = static_cast<char>(count >> (8 * i));
      b[4 + i] = static_cast<char>(last >> (8 * i));
    }
    return b;
  };
  const std::string two_entries(32, '\x11');
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
    uint32_t entry;  // where the next record goes
  } cases[] = {
      {"last entry far past the end", head(1000, 999) + two_entries, true, 0},
      {"one entry more than the file", head(3, 2) + two_entries, true, 0},
      {"last past the end", head(2, 5) + two_entries, true, 0},
      {"half an entry", head(2, 1) + two_entries.substr(0, 24), true, 0},
      {"both entries in the file", head(2, 1) + two_entries, false, 2},
      {"a full ring's count", head(65536, 1) + std::string(16 * 65536, '\x11'), false, 2},
  };
  for (const Case& c : cases) {
    fclose(position_file);
    Write("position.bin", c.bytes);
    position_file = fopen("position.bin", "rb+");
    const CommandRun run = RunCommand("store 1");
    EXPECT_EQ(run.out.find("position.bin head is damaged, the file is taken as new") !=
                  std::string::npos,
              c.damaged)
        << c.name << "\n" << run.out;
    const std::string bin = Bytes("position.bin");
    EXPECT_EQ(bin.size(), std::max<size_t>(c.bytes.size(), 8 + 16 * (c.entry + 1))) << c.name;
    EXPECT_EQ(WordAt(bin, 4), c.entry) << c.name;
    EXPECT_EQ(WordAt(bin, 8 + 16 * c.entry), (3600u << 17) | (100 + 65536)) << c.name;
  }
}

TEST_F(LearnTest, LearnedPositionsGoIntoTheTableBeforeASearch) {
  StartTestGame();
  PlayMoves({"e4"});
  RunCommand("store -2");
  ClearHashTables();
  CloseBookFiles();
  root_tree->ply_state[1] = root_tree->ply_state[0];
  search_depth_limit = 1;
  testing::internal::CaptureStdout();
  Iterate(wtm, 1, 0);
  testing::internal::GetCapturedStdout();
  int alpha = -32000, beta = 32000, threat = 0;
  EXPECT_EQ(HashProbe(root_tree, 1, 60, wtm, &alpha, &beta, &threat), 3);
  EXPECT_EQ(alpha, -200);
}

TEST_F(LearnTest, PositionRingKeepsTheNewestEntries) {
  // A damaged head is a new file.
  fseek(position_file, 0, SEEK_SET);
  const unsigned char bad[8] = {0x10, 0, 0, 0x80, 7, 0, 0, 0};
  fwrite(bad, 1, 8, position_file);
  fflush(position_file);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 65537; i++) RecordPositionLearning(100, root_tree, wtm, i % 50);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("learning position, wtm=0  value=0\n"
                      "ERROR!  position.bin head is damaged, the file is taken as new\n"
                      "learning position, wtm=0  value=1\n",
                      0),
            0u)
      << out.substr(0, 200);
  const std::string bin = Bytes("position.bin");
  EXPECT_EQ(bin.size(), 8u + 16 * 65536);
  EXPECT_EQ(WordAt(bin, 0), 65536u);
  EXPECT_EQ(WordAt(bin, 4), 0u);
  // Entry 0 holds the 65,537th value (65536 % 50 = 36).
  EXPECT_EQ(WordAt(bin, 8) & 0x1FFFF, 36u + 65536);
}

TEST_F(LearnTest, ImportsOfBookLearningPositionsAndCAPScores) {
  // Book learning: e4 with 50 centipawns for White, a lost game, and a value
  // that no search gives.
  Write("old.lrn", "[White \"a\"]\n[Black \"b\"]\n[Date \"2020.01.01\"]\n e4 {50 10 0}\n"
                   "[White \"c\"]\n[Black \"" + std::string(68, 'x') + "\"]\n[Date \"2020.01.01\"]\n"
                   " e4 e5 {99900 10 0}\n"
                   "[White \"a\"]\n[Black \"" + std::string(68, 'x') + "\"]\n[Date \"2020.01.01\"]\n"
                   " e4 {2000000000 10 0}\n");
  CommandRun run = RunCommand("import old.lrn");
  EXPECT_NE(run.out.find("\nadded 2 learned book lines to book.bin\n"), std::string::npos) << run.out;
  EXPECT_EQ(std::strlen(pgn_tags.black), 63u);
  // The value far outside any score was passed over: e4 keeps what the
  // first record taught it, 0.5f, IEEE bytes 00 00 00 3F.
  const BookRecord* e4 = Record("e4");
  ASSERT_NE(e4, nullptr);
  unsigned char raw[20];
  EncodeBookRecord(*e4, raw);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw) + 12, 4), std::string("\x00\x00\x00\x3F", 4));
  // The second record: Black lost; its last choice was e5 or c5 after e4.
  EXPECT_FLOAT_EQ(LearnedAt({"e4"}, "e5"), -999.0f);
  StartTestGame();
  ExpectSearchRuns();

  // Position learning with "clear": the files hold the imported records.
  Write("old.pos", "position\n[White \"a\"]\n[Black \"b\"]\n[Date \"2020.01.01\"]\n"
                   "setboard rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR/ b KQkq e3\n{-70 0 600}\n"
                   "[White \"a\"]\n[Black \"b\"]\n[Date \"2020.01.01\"]\n"
                   "setboard 4k3/8/8/8/8/8/8/4K3/ w\n{99999999 0 600}\n");
  run = RunCommand("import old.pos clear");
  EXPECT_NE(run.out.find("added 1 new positions to position.bin\n      1 total positions in position.bin\n"),
            std::string::npos)
      << run.out;
  const std::string lrn = Bytes("position.lrn");
  EXPECT_EQ(lrn.rfind("position\n[White \"a\"]\n", 0), 0u) << lrn;
  EXPECT_NE(lrn.find("b KQkq e3\n{-70 0 600}\n"), std::string::npos);
  EXPECT_EQ(WordAt(Bytes("position.bin"), 8), (600u << 17) | (65536 - 70));

  // CAP scores from EPD, with the faulty lines reported.
  Write("cap.epd",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 35; pm e4; acd 12;\n"
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - pm e4; acd 12;\n"
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 35; pm Ke5; acd 12;\n"
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNZ w KQkq - ce 5; pm d4; acd 3;\n");
  run = RunCommand("import cap.epd");
  // A refused position leaves the score off the start position's d4.
  EXPECT_NE(run.out.find("ERROR  CAP input line with a bad position\nline number 4\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("ERROR  CAP input line with no ce field\nline number 2\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("ERROR  bad move in CAP input file\nline number 3  pm=/Ke5/  wtm=1\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("updated   1 book CAP scores.\nprocessed 4 book CAP scores.\n"), std::string::npos);
  StartTestGame();
  ASSERT_NE(Record("e4"), nullptr);
  EXPECT_EQ(Record("e4")->CAP, 35);
  ASSERT_NE(Record("d4"), nullptr);
  EXPECT_EQ(Record("d4")->CAP, kNoCAP);
  ExpectSearchRuns();
}

// An import replays its lines through the learning routines (each record's
// three tag lines are read as lines, whatever they hold); afterwards the
// game starts from the book with the user's own learning and ratings.
TEST_F(LearnTest, ImportLeavesTheBookAndTheSettingsAsTheyWere) {
  Write("old.lrn", "[White \"a\"]\n[Black \"b\"]\n[Date \"2020.01.01\"]\n e4 {50 10 300}\n"
                   "[White \"a\"]\n[Black \"b\"]\n[Date \"2020.01.01 12:00\"]\n e4 c5 {99900 10 0}\n");
  learning = 2;
  program_rating = 2400;
  opponent_rating = 2200;
  const CommandRun run = RunCommand("import old.lrn");
  EXPECT_NE(run.out.find("\nadded 2 learned book lines to book.bin\n"), std::string::npos) << run.out;
  EXPECT_EQ(learning, 2);
  EXPECT_EQ(program_rating, 2400);
  EXPECT_EQ(opponent_rating, 2200);
  EXPECT_EQ(moves_out_of_book, 0);
  EXPECT_EQ(wtm, 1);
  const CommandRun chosen = Choose();
  EXPECT_EQ(chosen.result, 1) << chosen.out;
  EXPECT_EQ(Chosen(), MoveOf("e4"));
  ExpectSearchRuns();
  EXPECT_FLOAT_EQ(LearnedAt({}, "e4"), 0.5f);
  EXPECT_FLOAT_EQ(LearnedAt({"e4"}, "c5"), -999.0f);
}

// "import" counts the lines the book learned, not the records it read; a
// move number is no half-move; each record's tags are its own, however long
// the line that holds them.
TEST_F(LearnTest, ImportCountsWhatTheBookLearned) {
  const std::string head = "[White \"a\"]\n[Black \"b\"]\n[Date \"2020.01.01\"]\n";
  const std::string long_name(75, 'w');
  struct Case {
    const char* name;
    std::string text;
    bool book_open;
    int added;
    std::vector<const char*> messages;
  } cases[] = {
      {"move numbers", head + " 1. e4 e5 2. Nf3 {50 10 0}\n", true, 1, {}},
      {"move numbers joined to the moves", head + " 1.e4 1...c5 {-50 10 0}\n", true, 1, {}},
      {"an illegal first move", head + " Ke2 e5 {50 10 0}\n" + head + " e4 {50 10 0}\n", true, 1,
       {"ERROR  Ke2 is not a move in learned line 1, the line ends before it\n"}},
      {"no book.bin", head + " e4 {50 10 0}\n" + head + " e4 e5 {99900 10 0}\n", false, 0, {}},
      // After 1. d4 Black had d5 alone.
      {"a loser without a choice", head + " d4 d5 {99900 10 0}\n", true, 0, {}},
      {"a name longer than a tag line",
       head + " e4 {50 10 0}\n[White \"" + long_name + "\"]\n[Black \"c\"]\n[Date \"x\"]\n e4 {50 10 0}\n",
       true, 2, {}},
  };
  for (const Case& c : cases) {
    Write("old.lrn", c.text);
    FILE* const book = book_file;
    if (!c.book_open) book_file = nullptr;
    const size_t lrn_before = Bytes("book.lrn").size();
    const CommandRun run = RunCommand("import old.lrn");
    book_file = book;
    EXPECT_NE(run.out.find("\nadded " + std::to_string(c.added) + " learned book lines to book.bin\n"),
              std::string::npos)
        << c.name << "\n" << run.out;
    for (const char* m : c.messages) EXPECT_NE(run.out.find(m), std::string::npos) << c.name << run.out;
    // Each line learned is written to book.lrn again, under its own tags.
    const std::string added = Bytes("book.lrn").substr(lrn_before);
    size_t records = 0;
    for (size_t at = added.find("[White "); at != std::string::npos; at = added.find("[White ", at + 1))
      records++;
    EXPECT_EQ(records, static_cast<size_t>(c.added)) << c.name << "\n" << added;
    if (c.name[2] == 'n') {
      EXPECT_NE(added.rfind("[White \"" + long_name.substr(0, 63) + "\"]\n[Black \"c\"]\n"),
                std::string::npos)
          << added;
    }
  }
  StartTestGame();
  ExpectSearchRuns();
}

// What "import" refuses to read: the program's own open files, devices,
// FIFOs and directories; nothing spins or waits.
TEST_F(LearnTest, ImportRefusesWhatIsNoLearningFile) {
  FILE* const log = log_file;
  log_file = fopen("log.001", "w+");
  fputs("[White \"a\"]\n", log_file);
  fflush(log_file);
  fs::create_directory("folder.lrn");
  ASSERT_EQ(mkfifo("fifo.lrn", 0600), 0);
  const struct {
    const char* name;
    const char* out;
  } cases[] = {
      {"log.001", "log.001 is this program's own log or game file, not read.\n"},
      {"book.bin", "book.bin is this program's own book file, not read.\n"},
      {"/dev/zero", "/dev/zero is not a regular file, not read.\n"},
      {"/dev/full", "/dev/full is not a regular file, not read.\n"},
      {"fifo.lrn", "fifo.lrn is not a regular file, not read.\n"},
      {"folder.lrn", "folder.lrn is a directory, not read.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunCommand(std::string("import ") + c.name).out, c.out);
  fclose(log_file);
  log_file = log;
  ExpectSearchRuns();
}

// A learning file that cannot be written (a full disk) is reported once;
// learning goes on. position.bin may not grow past 100,000 bytes, and the
// text files are /dev/full.
TEST_F(LearnTest, FailedLearningWritesAreReportedOnce) {
  StartTestGame();
  for (FILE** f : {&book_learn_file, &position_learn_file}) {
    fclose(*f);
    *f = fopen("/dev/full", "a");
    ASSERT_NE(*f, nullptr);
  }
  std::string big(8 + 16 * 10000, '\0');
  big[0] = 0x10, big[1] = 0x27, big[4] = 0x0F, big[5] = 0x27;  // 10,000 entries, the last 9,999
  fclose(position_file);
  Write("position.bin", big);
  position_file = fopen("position.bin", "rb+");
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 100000;
  setrlimit(RLIMIT_FSIZE, &limited);
  const std::string first = RunCommand("store 1").out;
  const std::string second = RunCommand("store 2").out;
  PlayMoves({"e4", "e5", "Nf3"});
  testing::internal::CaptureStdout();
  LearnResult(root_tree, 1);
  learning |= 4;
  LearnResult(root_tree, 1);
  const std::string learned = testing::internal::GetCapturedStdout();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(first,
            "learning position, wtm=1  value=100\n"
            "ERROR!  unable to write position.bin, learning is not recorded in it.\n"
            "ERROR!  unable to write position.lrn, learning is not recorded in it.\n");
  EXPECT_EQ(second, "learning position, wtm=1  value=200\n");
  EXPECT_EQ(learned,
            "LearnResult() executed\n"
            "ERROR!  unable to write book.lrn, learning is not recorded in it.\n"
            "LearnResult() executed\n");
  // The head still names only the entries that are there.
  EXPECT_EQ(Bytes("position.bin"), big);
  ExpectSearchRuns();
}

TEST_F(LearnTest, PositionImportThatCannotCreateItsFilesLeavesNoneOpen) {
  Write("old.pos", "position\n");
  std::snprintf(bookpath, sizeof(bookpath), "%s", (dir_ / "missing").c_str());
  const CommandRun run = RunCommand("import old.pos clear");
  EXPECT_NE(run.out.find("unable to open position learning file [" + (dir_ / "missing").string() +
                         "/position.lrn].\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(position_file, nullptr);
  EXPECT_EQ(position_learn_file, nullptr);
  // Nothing to write to: recording does nothing.
  EXPECT_EQ(RunCommand("store 1").out, "");
  ExpectSearchRuns();
}

TEST_F(LearnTest, ImportRefusesTheLiveFilesAndMissingOnes) {
  fclose(book_learn_file);
  book_learn_file = fopen((dir_ / "book.lrn").c_str(), "a");
  const char* refused =
      "ERROR  you must not import either book.lrn or position.lrn\n"
      "       if you really want to do this, first rename them to\n"
      "       another filename and import those files.\n";
  for (const char* name : {"book.lrn", "position.lrn", "./book.lrn"})
    EXPECT_EQ(RunCommand(std::string("import ") + name).out, refused) << name;
  const std::string spelled = (dir_ / "." / "position.lrn").string();
  EXPECT_EQ(RunCommand("import " + spelled).out, refused);
  EXPECT_EQ(RunCommand("import nothere.lrn").out, "unable to open nothere.lrn for input\n");
  // Damaged learning files: reported, and the game position is sound after.
  Write("bad.lrn", "[White \"a\"]\n[Black \"b\"]\n[Date \"x\"]\n e4 Ke5 {10 1 0}\n"
                   "[White \"a\"]\n[Black \"b\"]\n[Date \"x\"]\n e4 {1");
  const std::string bad = RunCommand("import bad.lrn").out;
  EXPECT_NE(bad.find("ERROR  Ke5 is not a move in learned line 1, the line ends before it\n"),
            std::string::npos)
      << bad;
  EXPECT_NE(bad.find("ERROR  learned line 2 has no value, the import ends\n"), std::string::npos);
  Write("bad.pos", "position\n[White \"a\"]\n[Black \"b\"]\n[Date \"x\"]\nsetbord 8/8\n{11 0 60}\n"
                   "[White \"a\"]\n[Black \"b\"]\n[Date \"x\"]\nsetboard k7/8/K7/8/8/8/8/8/ w\n"
                   "{22 0 60}\n"
                   "[White \"a\"]\n[Black \"b\"]\n[Date \"x\"]\nsetboard k7/8/K7/8/8/8/8/Z7/ w\n"
                   "{33 0 60}\n"
                   "[White \"a\"]\n[Black \"b\"]\n[Date \"x\"]\nsetboard k7/8/1K6/8/8/8/8/8/ w\n");
  const long lrn_before = static_cast<long>(Bytes("position.lrn").size());
  const std::string pos = RunCommand("import bad.pos").out;
  EXPECT_NE(pos.find("ERROR.  missing setboard command in file.\n"), std::string::npos) << pos;
  // The records without a position or with a refused one add nothing (their
  // values would land on whatever position the board held); the others are
  // still read, and the last, without a value, ends the file.
  EXPECT_NE(pos.find("added 1 new positions to position.bin\n"), std::string::npos) << pos;
  const std::string added = Bytes("position.lrn").substr(lrn_before);
  EXPECT_EQ(added.find("setboard "), added.rfind("setboard ")) << added;
  EXPECT_NE(added.find("setboard k7/8/K7/8/8/8/8/8/ w \n{22 0 60}\n"), std::string::npos) << added;
  StartTestGame();
  ExpectSearchRuns();
  EXPECT_EQ(RunCommand("import").out, "usage:  import <filename> [clear]\n");
}

}  // namespace
