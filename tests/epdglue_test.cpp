// The epd commands run in-process through the command interpreter: their
// texts, the positions they hand to the engine, the PGN of the game and the
// file commands on small fixture files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "epdglue/epdglue.h"
#include "platform/epdkit/epdkit.h"
#include "tests/game_test_util.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

// Drives the epd commands through RunCommand and compares their printed text, the engine globals
// and the files they leave. The tests share process-wide state: root_tree, wtm, move_number,
// history_file, the search limits and the glue's default game. SetUp therefore puts a known game
// and known settings in place before each test, and TearDown restores the settings and removes the
// scratch directory. A test that needs another position calls StartTestGame or setboard itself.
class EPDGlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // eg_default_game outlives a single test, so the initialisation runs just for the first test
    // that finds it null. Whatever it prints is captured and dropped, which keeps the test log
    // free of it.
    if (!eg_default_game) {
      testing::internal::CaptureStdout();
      EGInitialize();
      testing::internal::GetCapturedStdout();
    }
    // Each tag becomes a one-character string. The Result tag gets "*" because it has to match the
    // kResultNone set on the next line; a tag left over from an earlier test would show up in the
    // PGN texts compared below.
    for (int i = 0; i < kEPDTagCount; i++) eg_default_game->tags[i].assign(1, i == kTagResult ? '*' : '?');
    eg_default_game->result = kResultNone;
    StartTestGame();
    epd_glue_enabled = 1;
    AllocateHashTables(16, 15);
    display_options = 0;
    batch_mode = 1;
    // Keeps the searches that epdpfga starts down to three plies. ExpectSearchRuns lowers the
    // limit to 2 and does not put 3 back, so a later search in the same test runs at 2.
    search_depth_limit = 3;
    search_time_limit = 0;
    dir_ = MakeScratchDirectory("tuvrak_epd_");
  }
  // Gives back the globals that SetUp changed, for the tests that follow in the same process. This
  // runs after a failed ASSERT too, so the scratch directory goes away in that case as well.
  void TearDown() override {
    batch_mode = 0;
    display_options = 0xCFF;
    search_depth_limit = 0;
    thinking = 0;
    fs::remove_all(dir_);
  }
  // Builds the name and touches nothing on disk, so tests also use it for files that must be
  // missing or that a command is expected to create.
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed to a command. Writing a name a second time replaces its
    // contents.
    std::ofstream(Path(name)) << text;
    return Path(name);
  }
  std::string Read(const std::string& name) { return ReadFileText(dir_ / name); }
  // A closing newline adds no empty last entry, so the size of the result is the number of records
  // in an output file. A file that cannot be opened gives an empty vector.
  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in(Path(name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A short search from the engine's position must run on what a command left.
  void ExpectSearchRuns() {
    ValidatePosition(root_tree, 0, 0, "test");
    // Commands leave castling rights, en passant square and fifty-move count in ply_state[0].
    // Entry 1 is copied from it so that the search does not start with values that belong to an
    // earlier position.
    root_tree->ply_state[1] = root_tree->ply_state[0];
    search_depth_limit = 2;
    testing::internal::CaptureStdout();
    Iterate(wtm, 1, 0);
    testing::internal::GetCapturedStdout();
    // A path length above zero means that the search found a move, so callers must leave a
    // position that has at least one legal move. The second validation then checks that the search
    // put the board back as it was.
    EXPECT_GT(root_tree->best_line[0].pathl, 0);
    ValidatePosition(root_tree, 0, 0, "test");
  }
  fs::path dir_;
};

const char* const kFault = "EG fault: a problem occurred during %s processing\n";

std::string Fault(const char* name) {
  char text[128];
  // The fixed text takes 48 characters, so the buffer leaves room for a command name of up to 79.
  // The result is returned as a string, a copy that does not depend on the local buffer.
  snprintf(text, sizeof(text), kFault, name);
  return text;
}

// The interpreter's result has three values here: 1 when the glue took the line, even if the
// command then failed with a fault text; 0 when the line is no command; and 2 when it has to wait
// for a search to end.
TEST_F(EPDGlueTest, CommandsAreRecognisedExactlyAndAnswerWithTheirTexts) {
  struct Case {
    const char* line;
    int result;
    std::string out;
  } cases[] = {
      {"epdnoop a b c", 1, ""},
      {"epdcert", 1, ""},
      {"epdtest", 1, "This command is not yet implemented.\n" + Fault("epdtest")},
      {"epdtest x", 1, "This command takes no parameters.\n" + Fault("epdtest")},
      {"epdcics host", 1, "This command takes two parameters\n" + Fault("epdcics")},
      {"epdlink host 5000", 1, "This command is not yet implemented.\n" + Fault("epdlink")},
      {"epdlpgn", 1, "This command takes one parameter.\n" + Fault("epdlpgn")},
      {"epdpfop a b", 1, "This command takes three parameters\n" + Fault("epdpfop")},
      {"epdmore epdfoo", 1, "Unknown command: epdfoo\n" + Fault("epdmore")},
      {"epdmore epdnoop", 1,
       "epdnoop: No operation\n\nThis command performs no operation.  It is provided for\n"
       "development purposes.\n"},
      {"epdshow", 1, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"},
  };
  // The whole output is compared, not a part of it, so an extra or missing line fails the case.
  // For a failing command the specific reason comes first and the fault line last.
  for (const Case& c : cases) {
    const CommandRun run = RunCommand(c.line);
    EXPECT_EQ(run.result, c.result) << c.line;
    EXPECT_EQ(run.out, c.out) << c.line;
  }
  // Capitals and a disabled glue leave the line to the interpreter's own words.
  EXPECT_EQ(EGCheckCommand("EPDSHOW"), 0);
  // A longer word that begins with a command name must not match it.
  EXPECT_EQ(EGCheckCommand("epdshowx"), 0);
  EXPECT_EQ(RunCommand("EPDSHOW").result, 0);
  epd_glue_enabled = 0;
  EXPECT_EQ(RunCommand("epdshow").result, 0);
  epd_glue_enabled = 1;
  // During a search the command waits.
  for (uint8_t* flag : {&thinking, &pondering}) {
    *flag = 1;
    // The flag is cleared directly after the run and before the checks, so neither the next round
    // nor a later test starts with a search seemingly in progress.
    const CommandRun run = RunCommand("epdshow");
    *flag = 0;
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(EPDGlueTest, HelpPagesAndEveryParagraph) {
  const CommandRun help = RunCommand("epdhelp");
  EXPECT_EQ(help.out.find("Available EPD glue command list\n-------------------------------\n"
                          "epdapgn: Append PGN game to <file>\n"),
            0u);
  size_t pages = 0;
  // Counts the page headings. After each hit the loop steps one character on, because a search
  // from the same place would find the same heading again; npos ends it.
  for (size_t at = 0; (at = help.out.find("Available EPD glue command list", at)) != std::string::npos; at++) pages++;
  EXPECT_EQ(pages, 3u);
  EXPECT_NE(help.out.find("epdenum: Enumerate to <depth> from <file1> to <file2>\n\n"
                          "Press <return> for more command help\n\nAvailable"),
            std::string::npos);
  EXPECT_NE(help.out.find("epdtest: EPD glue developer testing\n"), std::string::npos);
  // Every command has a heading and a paragraph.
  std::istringstream names(help.out);
  int commands = 0;
  for (std::string line; std::getline(names, line);) {
    // Page headings, rulers and the prompt do not begin with "epd", so what remains is one line
    // per command. The name is the part before the colon, and it is fed back to epdmore.
    if (line.rfind("epd", 0) != 0) continue;
    const std::string name = line.substr(0, line.find(':'));
    const CommandRun more = RunCommand("epdmore " + name);
    EXPECT_EQ(more.out.find(name + ":"), 0u) << name;
    // Four newlines are the least that passes: one for the heading, one for the blank line and two
    // for text. The page of epdnoop has exactly four.
    EXPECT_GT(std::count(more.out.begin(), more.out.end(), '\n'), 3) << name;
    commands++;
  }
  EXPECT_EQ(commands, 26);
  // The first 45 characters hold the 42 of the heading, two newlines and the first letter of the
  // paragraph. This heading has two blanks after the colon, which is why the loop above compares
  // no further than the colon.
  EXPECT_EQ(RunCommand("epdmore epdpfdn").out.substr(0, 45), "epdpfdn:  Process file: data normalization\n\nT");
}

TEST_F(EPDGlueTest, MoveListsOfWellKnownPositions) {
  // Sixteen pawn moves and four knight moves make 20. The expected list is in character order,
  // where capitals come before small letters, so the knight moves stand before a3.
  EXPECT_EQ(RunCommand("epddsml").out,
            "There are 20 moves available.\n"
            " Na3 Nc3 Nf3 Nh3 a3 a4 b3 b4 c3 c4 d3 d4 e3 e4 f3 f4 g3 g4 h3 h4\n");
  // Fool's mate: no moves; a lone king in the corner with one way out.
  PlayMoves({"f3", "e5", "g4", "Qh4"});
  EXPECT_EQ(RunCommand("epddsml").out, "No moves are available.\n");
  // The rook on b1 guards b7 and b8, which leaves the king on a8 just a7. One move needs the
  // singular wording, a different text from the lists of none and of many.
  RunCommand("setboard k7/8/8/8/8/8/8/1R5K b - -");
  EXPECT_EQ(RunCommand("epddsml").out, "There is 1 move available.\n Ka7\n");
  // Kiwipete has 48 moves: the line breaks before 80 characters.
  RunCommand("setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  const std::string out = RunCommand("epddsml").out;
  EXPECT_EQ(out.find("There are 48 moves available.\n"), 0u);
  std::istringstream lines(out);
  std::string line;
  // Takes off the line with the count, so its words are not counted as moves. Each blank-separated
  // word in the remaining lines is one move.
  std::getline(lines, line);
  int sans = 0;
  while (std::getline(lines, line)) {
    EXPECT_LT(line.size(), 80u);
    std::istringstream words(line);
    for (std::string w; words >> w;) sans++;
  }
  EXPECT_EQ(sans, 48);
  EXPECT_NE(out.find("O-O-O"), std::string::npos);
}

TEST_F(EPDGlueTest, TagsAndTheResultMarker) {
  // Command words are split at blanks, so a tag value with a blank is typed with an underscore.
  // The stored value has the blank, as the next check shows.
  EXPECT_EQ(RunCommand("epdstpv Event Club_Championship").out, "");
  EXPECT_EQ(RunCommand("epddtpv Event").out, "[Event \"Club Championship\"]\n");
  // Tag names are compared with their capitals: "event" is refused although "Event" was set just
  // before.
  const CommandRun unknown = RunCommand("epddtpv event");
  EXPECT_EQ(unknown.out,
            "Unknown tag name; available tag names are:\n   Event   Site   Date   Round   White   Black"
            "   Result\n" + Fault("epddtpv"));
  EXPECT_EQ(RunCommand("epddstr").out,
            "[Event \"Club Championship\"]\n[Site \"?\"]\n[Date \"?\"]\n[Round \"?\"]\n[White \"?\"]\n"
            "[Black \"?\"]\n[Result \"*\"]\n");
  // The Result tag and the termination marker always agree.
  PlayMoves({"e4", "e5"});
  // Setting the tag must also change the marker that ends the movetext. Were the two kept apart,
  // the PGN would say 1/2-1/2 in its header and * after the moves.
  RunCommand("epdstpv Result 1/2-1/2");
  const std::string pgn = RunCommand("epddpgn").out;
  EXPECT_NE(pgn.find("[Result \"1/2-1/2\"]"), std::string::npos);
  EXPECT_NE(pgn.find("\n1. e4 e5 1/2-1/2\n"), std::string::npos) << pgn;
  // The value is checked before anything is stored, so the tag still reads 1/2-1/2 after the
  // refusal.
  EXPECT_EQ(RunCommand("epdstpv Result draw").out,
            "A result is one of 1-0, 0-1, 1/2-1/2 and *\n" + Fault("epdstpv"));
  EXPECT_EQ(eg_default_game->tags[kTagResult], "1/2-1/2");
}

TEST_F(EPDGlueTest, GamePGNReadsOnlyTheCurrentGame) {
  PlayMoves({"e4", "e5", "Nf3", "Nc6"});
  EXPECT_NE(RunCommand("epddpgn").out.find("\n1. e4 e5 2. Nf3 Nc6 *\n"), std::string::npos);
  // Taken back: the slots behind the current move are stale.
  RunCommand("undo");
  // Each undo takes back one move of one side: from e4 e5 Nf3 Nc6, two of them leave e4 e5. The
  // texts of Nf3 and Nc6 may still lie in the game file, so the PGN must stop at the current move
  // and not at the end of that file.
  RunCommand("undo");
  EXPECT_NE(RunCommand("epddpgn").out.find("\n1. e4 e5 *\n"), std::string::npos);
  // A pass in the second slot ends the moves.
  StartTestGame();
  PlayMoves({"d4"});
  // Slot 1 is Black's reply to move 1. With White to move at move 2, slots 0 and 1 both lie behind
  // the current move, so the pass is really read and must end the list after d4.
  WriteGameSlot(1, "pass");
  wtm = 1;
  move_number = 2;
  EXPECT_NE(RunCommand("epddpgn").out.find("\n1. d4 *\n"), std::string::npos);
  // Black moves first: from a set-up position (the leading pass skipped) and
  // after "black" at the standard start, as the saved game says.
  struct BlackFirst {
    const char* command;
    std::vector<std::string> moves;
    const char* fen;
    const char* movetext;
  } black_first[] = {
      {"setboard 4k3/8/8/8/8/8/4P3/4K3 b - -", {"Kd7", "e4"}, "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1",
       "\n1... Kd7 2. e4 *\n"},
      {"black", {"e5", "Nf3"}, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
       "\n1... e5 2. Nf3 *\n"},
  };
  // Both ways of letting Black begin must give the SetUp and FEN tags and a movetext that opens
  // with "1...". White's first move then counts as move 2, since Black's move completed move 1.
  for (const BlackFirst& c : black_first) {
    StartTestGame();
    RunCommand(c.command);
    PlayMoves(c.moves);
    const std::string pgn = RunCommand("epddpgn").out;
    EXPECT_NE(pgn.find(std::string("[SetUp \"1\"]\n[FEN \"") + c.fen + "\"]\n"), std::string::npos) << pgn;
    EXPECT_NE(pgn.find(c.movetext), std::string::npos) << pgn;
  }
  // Without a game file there are no moves to read.
  fclose(history_file);
  // The pointer is cleared together with the close, so that the next command sees no file rather
  // than a closed stream. The movetext then shrinks to the result marker.
  history_file = nullptr;
  EXPECT_NE(RunCommand("epddpgn").out.find("\n*\n"), std::string::npos);
}

TEST_F(EPDGlueTest, PositionsCrossBothWays) {
  // Castled (negative status): no rights in the kit.
  root_tree->ply_state[0].w_castle = -4;
  // The value 2 stands for the long side alone, and 1 for the short side, as the repaired record
  // in LoadedRecordsAreCheckedAndRepaired shows. White's negative status must not be read as a set
  // of such bits: -4 has to yield no rights at all.
  root_tree->ply_state[0].b_castle = 2;
  EGPositionToKit(root_tree, 0, 1);
  EXPECT_EQ(EPDCurrentPosition()->castling, kEPDBlackLong);
  // e3 passes unchanged both ways; -1 is the engine's 0.
  RunCommand("setboard rnbqkbnr/pppp1ppp/8/8/3pP3/8/PPP2PPP/RNBQKBNR b KQkq e3");
  // Black's pawn on d4 can take on e3 here, so the en passant square is a real one.
  EGPositionToKit(root_tree, 0, wtm);
  EXPECT_EQ(EPDCurrentPosition()->enpassant, E3);
  ASSERT_EQ(EGPositionFromKit(), 1);
  EXPECT_EQ(root_tree->ply_state[0].enpassant, E3);
  EXPECT_EQ(wtm, 0);
  // The two sides mark "no en passant square" differently, so the value needs translating. Square
  // 0 is a1, which can never be an en passant target, and so it is free to mean none in the
  // engine.
  EPDCurrentPosition()->enpassant = -1;
  ASSERT_EQ(EGPositionFromKit(), 1);
  EXPECT_EQ(root_tree->ply_state[0].enpassant, 0);
  ExpectSearchRuns();
}

// Every legal move crosses both ways: the kit's move is the engine's move of
// the same SAN, and back. Castling both ways, en passant, promotions.
TEST_F(EPDGlueTest, MovesCrossBothWays) {
  // Tallies how often each move code of the kit turned up. Codes 2 and 3 are the castlings and 4
  // to 7 the promotions to knight, bishop, rook and queen.
  int special[8] = {};
  for (const char* fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -",
                          "rnbqkbnr/pppp1ppp/8/8/3pP3/8/PPP2PPP/RNBQKBNR b KQkq e3",
                          "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - -", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -"}) {
    RunCommand(std::string("setboard ") + fen);
    EGPositionToKit(root_tree, 0, wtm);
    const int count = EPDGenerateMoves();
    ASSERT_GT(count, 0) << fen;
    // The kit keeps one shared move list. The loop walks a copy, so it does not depend on what the
    // calls inside it do to that list.
    const std::vector<EPDMove> moves(EPDMoves(), EPDMoves() + count);
    for (const EPDMove& m : moves) {
      const std::string san = EPDEncodeSAN(m);
      // The engine's own parser reads the SAN that the kit wrote, which gives a second,
      // independent route to the move. The conversion under test must reach the same value.
      const Move engine = ParseMoveText(0, root_tree, san.c_str(), wtm, 1, 0);
      EXPECT_EQ(EGKitMoveToEngine(m), engine) << fen << " " << san;
      EPDMove back;
      // The way back is compared by SAN, which names the move uniquely in its position, so no
      // agreement on each field of the kit's move is needed.
      ASSERT_EQ(EGEngineMoveToKit(engine, &back), 1) << fen << " " << san;
      EXPECT_EQ(EPDEncodeSAN(back), san) << fen;
      special[m.special]++;
    }
  }
  // Every code must have occurred at least once. Without this check, a change to the list of
  // positions could drop en passant or a castling unnoticed while the loop above still passed.
  for (int code = 0; code < 8; code++) EXPECT_GT(special[code], 0) << code;
}

TEST_F(EPDGlueTest, LoadedRecordsAreCheckedAndRepaired) {
  // Seven lines, picked by number from 1 on: a good record, one without a Black king, one with too
  // many castling rights, one with an impossible en passant square, one with the wrong side in
  // check, one with 18 queens, and one that does not decode.
  const std::string file = Write("lrec.epd",
                                 "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - hmvc 3; fmvn 9;\n"
                                 "8/8/8/8/8/8/8/4K3 w - -\n"
                                 "4k3/8/8/8/8/8/8/4K2R w KQkq -\n"
                                 "4k3/8/8/3pP3/8/8/8/4K3 w - c6\n"
                                 "4k3/8/8/8/8/8/8/4K2r b - -\n"
                                 "QQQQQQQQ/QQQQQQQQ/QQk5/8/8/8/8/4K3 w - -\n"
                                 "not a record\n");
  ASSERT_EQ(RunCommand("epdlrec " + file + " 1").out, "");
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(root_tree->ply_state[0].rule_50_moves, 3);
  ExpectSearchRuns();
  // The record starts a new game, as a set-up position does: its PGN and
  // the saved game begin there, not with the moves of the game before.
  StartTestGame();
  PlayMoves({"d4", "d5", "c4"});
  ASSERT_EQ(RunCommand("epdlrec " + file + " 1").out, "");
  // The record says fmvn 9, but the game that begins with it is numbered from 1. The PGN below
  // therefore starts with "1..." and not with "9...".
  EXPECT_EQ(move_number, 1);
  PlayMoves({"e5", "e4"});
  const std::string pgn = RunCommand("epddpgn").out;
  EXPECT_NE(pgn.find("[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1\"]\n"), std::string::npos) << pgn;
  EXPECT_NE(pgn.find("\n1... e5 2. e4 *\n"), std::string::npos) << pgn;
  const std::string saved = RunCommand("savegame").out;
  EXPECT_NE(saved.find("1... e5 2. e4"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("d4"), std::string::npos) << saved;
  // Refused with nothing changed: no Black king, the side not to move in
  // check, more men than the engine's lists hold, not a record.
  const Position before = root_tree->pos;
  // These records decode but are refused as positions. The board is compared with a copy taken
  // before the loop, since a check made only after copying into the engine would leave a
  // half-changed position behind.
  for (const char* n : {"2", "5", "6"}) {
    const CommandRun run = RunCommand("epdlrec " + file + " " + n);
    EXPECT_NE(run.out.find("EPD position refused"), std::string::npos) << n << run.out;
    EXPECT_NE(run.out.find(Fault("epdlrec")), std::string::npos);
    EXPECT_TRUE(SamePosition(root_tree->pos, before)) << n;
  }
  EXPECT_EQ(RunCommand("epdlrec " + file + " 7").out,
            "EPD: " + file + " line 7 is not an EPD record (bad piece placement field)\n" + Fault("epdlrec"));
  // Record 8 lies beyond the seven lines, and the others are not positive numbers. All of them
  // give just the fault line, without a message about a record.
  for (const char* n : {"8", "0", "-1", "x"})
    EXPECT_EQ(RunCommand("epdlrec " + file + " " + n).out, Fault("epdlrec")) << n;
  EXPECT_EQ(RunCommand("epdlrec " + Path("missing") + " 1").out, Fault("epdlrec"));
  // Rights without their rook and a square without a pawn to take are dropped.
  ASSERT_EQ(RunCommand("epdlrec " + file + " 3").out, "");
  // Of the claimed KQkq, only the rook on h1 is there. White keeps the short side, value 1, and
  // Black keeps nothing.
  EXPECT_EQ(root_tree->ply_state[0].w_castle, 1);
  EXPECT_EQ(root_tree->ply_state[0].b_castle, 0);
  ExpectSearchRuns();
  ASSERT_EQ(RunCommand("epdlrec " + file + " 4").out, "");
  // White's pawn stands on e5, but Black has no pawn on c5 that could have just passed c6. The
  // square is cleared, which stops the engine from generating a capture of nothing.
  EXPECT_EQ(root_tree->ply_state[0].enpassant, 0);
  ExpectSearchRuns();
}

TEST_F(EPDGlueTest, EnumerationGivesThePublishedCounts) {
  std::string in;
  std::vector<uint64_t> expected;
  for (const PerftCase& c : ReadPerftSuite(TestDataPath("perft.epd"))) {
    // Entry 1 holds the count at depth 2, as entry 0 is depth 1. Positions without that count are
    // left out of the input, so line i of the output belongs to expected[i].
    if (c.counts.size() < 2 || c.counts[1] == 0) continue;
    std::istringstream f(c.fen);
    // Keeps the first four FEN fields and leaves the two clocks out, because in an EPD record
    // everything after the fourth field is read as operations.
    std::string b, s, k, e;
    f >> b >> s >> k >> e;
    in += b + " " + s + " " + k + " " + e + "\n";
    expected.push_back(c.counts[1]);
  }
  const std::string file = Write("in.epd", in);
  const CommandRun run = RunCommand("epdenum 2 " + file + " " + Path("out.epd"));
  const std::vector<std::string> lines = Lines("out.epd");
  ASSERT_EQ(lines.size(), expected.size());
  uint64_t total = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    // The check stops at the name of the acs operation: its value is elapsed time and differs from
    // run to run.
    EXPECT_NE(lines[i].find(" acd 2; acn " + std::to_string(expected[i]) + "; acs "), std::string::npos) << lines[i];
    total += expected[i];
  }
  EXPECT_EQ(run.out, "Enumeration to depth 2 totals " + std::to_string(total) + "\n");
  // Only a depth of digits; the output may not be the input.
  for (const char* depth : {"-1", "x", "2x", "+3"}) {
    const CommandRun bad = RunCommand(std::string("epdenum ") + depth + " " + file + " " + Path("o"));
    EXPECT_EQ(bad.out.find("usage: epdenum"), 0u) << depth;
  }
  // A missing word is a wrong count, whatever is left.
  for (const std::string& line : {"epdenum 2 " + file, "epdenum  " + file + " " + Path("o")})
    EXPECT_EQ(RunCommand(line).out, "This command takes three parameters\n" + Fault("epdenum")) << line;
  const std::string before = Read("in.epd");
  // Opening the output empties it, so the clash has to be noticed before that. The comparison on
  // the next line shows that the input survived.
  EXPECT_NE(RunCommand("epdenum 1 " + file + " " + file).out.find(Fault("epdenum")), std::string::npos);
  EXPECT_EQ(Read("in.epd"), before);
}

TEST_F(EPDGlueTest, FileCommandsOnFixtures) {
  // The first record holds extra blanks, moves in coordinates, moves in SAN, and the word "zz",
  // which is no move. The four commands below each treat these in their own way.
  const std::string in = Write(
      "in.epd",
      "4k3/8/8/8/8/8/4P3/4K3   w - - bm e2e4 Kd2;  ce 12; pv e2-e4 e8d7 Ke2 zz; id \"one\"; c0 \"x\";\n"
      "4k3/8/8/8/8/8/8/4K2R w K - am h1h8; sm O-O;\n");
  // Normalising touches the blanks between fields and operations and nothing else: coordinates
  // such as e2e4 stay as they were typed.
  ASSERT_EQ(RunCommand("epdpfdn " + in + " " + Path("dn.epd")).out, "");
  EXPECT_EQ(Read("dn.epd"),
            "4k3/8/8/8/8/8/4P3/4K3 w - - bm e2e4 Kd2; ce 12; pv e2-e4 e8d7 Ke2 zz; id \"one\"; c0 \"x\";\n"
            "4k3/8/8/8/8/8/8/4K2R w K - am h1h8; sm O-O;\n");
  // Here moves are rewritten as SAN. Those of bm and am are read in the record's position, while
  // those of pv are read one after another: e8d7 becomes Kd7 only because e2-e4 was played first.
  // The text "zz" is kept, and h1h8 gains its check mark.
  ASSERT_EQ(RunCommand("epdpfdr " + in + " " + Path("dr.epd")).out, "");
  EXPECT_EQ(Read("dr.epd"),
            "4k3/8/8/8/8/8/4P3/4K3 w - - bm e4 Kd2; ce 12; pv e4 Kd7 Ke2 zz; id \"one\"; c0 \"x\";\n"
            "4k3/8/8/8/8/8/8/4K2R w K - am Rh8+; sm O-O;\n");
  // Of the operations here only ce and pv survive; bm, am, sm, id and c0 are dropped. A record
  // that loses all its operations is still written with its four fields.
  ASSERT_EQ(RunCommand("epdbfix " + in + " " + Path("bf.epd")).out, "");
  EXPECT_EQ(Read("bf.epd"),
            "4k3/8/8/8/8/8/4P3/4K3 w - - ce 12; pv e2-e4 e8d7 Ke2 zz;\n4k3/8/8/8/8/8/8/4K2R w K -\n");
  ASSERT_EQ(RunCommand("epdpfop id " + in + " " + Path("op.epd")).out, "");
  EXPECT_EQ(Read("op.epd").find("id"), std::string::npos);
  EXPECT_NE(Read("op.epd").find("c0 \"x\";"), std::string::npos);
  // A file that is both input and output is left whole.
  const std::string text = Read("in.epd");
  for (const char* command : {"epdpfdn", "epdpfdr", "epdbfix", "epdpfga"})
    EXPECT_NE(RunCommand(std::string(command) + " " + in + " " + in).out.find(Fault(command)), std::string::npos);
  EXPECT_NE(RunCommand("epdpfop id " + in + " " + in).out.find(Fault("epdpfop")), std::string::npos);
  EXPECT_EQ(Read("in.epd"), text);
  // An undecodable line fails the command after the records before it,
  // and says which line, why, and how much was written.
  const std::string bad = Write("bad.epd", "4k3/8/8/8/8/8/8/4K3 w - -\n4k3/8/8 w - -\n4k3/8/8/8/8/8/8/4K3 b - -\n");
  // The second line has three ranks instead of eight. The record before it is already in the
  // output, and the good one after it is not read any more.
  EXPECT_EQ(RunCommand("epdpfdn " + bad + " " + Path("b.epd")).out,
            "EPD: " + bad + " line 2 is not an EPD record (bad piece placement field); 1 record written to " +
                Path("b.epd") + "\n" + Fault("epdpfdn"));
  EXPECT_EQ(Read("b.epd"), "4k3/8/8/8/8/8/8/4K3 w - -\n");
  EXPECT_EQ(RunCommand("epdbfix " + Path("missing") + " " + Path("b.epd")).out,
            "Can't open " + Path("missing") + " for reading\n" + Fault("epdbfix"));
}

// A record that stops a file is named by its line with the reason, and the
// commands that write say how many records their output holds.
TEST_F(EPDGlueTest, ARecordThatStopsAFileIsNamedByItsLine) {
  const std::string good = "4k3/8/8/8/8/8/4P3/4K3 w - - id \"a\";\n";
  const std::string in = Write("in.epd", good + "4k3/8/8/8/8/8/4P3/4K3 w - - id \"open\n" + good);
  const std::string out = Path("out.epd");
  const std::string at_line_two = "EPD: " + in + " line 2 is not an EPD record (a string operand has no closing quote)";
  const std::string one_written = "; 1 record written to " + out + "\n";
  // Some commands take an argument before the file names, so it is part of the string here. The
  // name for the fault text is cut off at the first blank; without a blank the whole string is the
  // name.
  const std::string writers[] = {"epdbfix", "epdpfdn", "epdpfdr", "epdpfop id", "epdenum 1", "epdpfga"};
  for (const std::string& command : writers) {
    // Each round writes to the same output file. Finding exactly one line every time also shows
    // that a command replaces the file instead of adding to it.
    const CommandRun run = RunCommand(command + " " + in + " " + out);
    const std::string name = command.substr(0, command.find(' '));
    EXPECT_NE(run.out.find(at_line_two + one_written + Fault(name.c_str())), std::string::npos) << command << run.out;
    EXPECT_EQ(Lines("out.epd").size(), 1u) << command;
  }
  // These two commands write no file, so their message ends after the reason, without a count of
  // written records.
  for (const char* command : {"epdscor", "epdpflc"})
    EXPECT_EQ(RunCommand(std::string(command) + " " + in).out, at_line_two + "\n" + Fault(command)) << command;
  // A line too long to read, and a record that the work refuses.
  const std::string long_line = Write("long.epd", std::string(5000, 'x') + "\n" + good);
  EXPECT_EQ(RunCommand("epdpfdn " + long_line + " " + out).out,
            "EPD: " + long_line + " line 1 is longer than 4095 characters; 0 records written to " + out + "\n" +
                Fault("epdpfdn"));
  // The second record lacks a Black king. It decodes, so the line passes the reader and is stopped
  // only when the position is about to be used; hence the different reason.
  const std::string illegal = Write("illegal.epd", good + "8/8/8/8/8/8/8/4K3 w - -\n");
  EXPECT_EQ(RunCommand("epdenum 1 " + illegal + " " + out).out,
            "EPD: " + illegal + " line 2 is not a legal position; 1 record written to " + out + "\n" + Fault("epdenum"));
  EXPECT_NE(RunCommand("epdpfga " + illegal + " " + out).out.find(
                "EPD: " + illegal + " line 2 is not a legal position; 1 record written to " + out + "\n"),
            std::string::npos);
  ExpectSearchRuns();
}

// Every write is checked: a full disk fails the command and says so.
TEST_F(EPDGlueTest, AFullDiskFailsTheCommandsThatWrite) {
  // On Linux every write to this device fails with "no space left", which gives a full disk
  // without filling one. The test stops here on a system that lacks it.
  ASSERT_TRUE(fs::exists("/dev/full"));
  const std::string in = Write("in.epd", "4k3/8/8/8/8/8/4P3/4K3 w - - id \"a\";\n");
  // The expected count is 0 although the input has one good record. A line this short usually fits
  // in a stream's buffer, where the failure appears only on flush or close, and a record lost that
  // way must not count as written.
  const std::string message = "EPD: unable to write /dev/full (No space left on device); 0 records written\n";
  for (const std::string command : {"epdbfix", "epdpfdn", "epdpfdr", "epdpfop id", "epdenum 1", "epdpfga"}) {
    const CommandRun run = RunCommand(command + " " + in + " /dev/full");
    const std::string name = command.substr(0, command.find(' '));
    EXPECT_NE(run.out.find(message + Fault(name.c_str())), std::string::npos) << command << run.out;
  }
  ExpectSearchRuns();
}

// The kit's lists hold every board it takes: 27 queens give 263 moves.
TEST_F(EPDGlueTest, ABoardWithMoreMovesThanAGameReaches) {
  const std::string in = Write("queens.epd", "QQQQQQbk/Q4Qpp/Q5QQ/Q6Q/Q6Q/Q6Q/Q6Q/KQQQQQQQ w - - bm Qa2; pv Qa2;\n");
  const std::string out = Path("out.epd");
  // The limit of 16 men belongs to the engine and not to the kit. Loading into the engine is
  // refused, while the commands that stay within the kit, such as epdenum and epdpfdr, work on the
  // same record.
  EXPECT_EQ(RunCommand("epdlrec " + in + " 1").out,
            "EPD position refused: more than 16 men for one side\n" + Fault("epdlrec"));
  EXPECT_EQ(RunCommand("epdenum 1 " + in + " " + out).out, "Enumeration to depth 1 totals 263\n");
  EXPECT_EQ(RunCommand("epdpfdr " + in + " " + out).out, "");
  // The output equals the input because Qa2 is no legal move, as a white queen already stands on
  // a2. Like "zz" in the fixtures above, a move that cannot be read keeps its text.
  EXPECT_EQ(Read("out.epd"), Read("queens.epd"));
  EXPECT_EQ(RunCommand("epdscor " + in).out.find("total: 1\n"), 0u);
  EXPECT_NE(RunCommand("epdpfga " + in + " " + out).out.find(
                "EPD position refused: more than 16 men for one side\nEPD: " + in +
                " line 1 holds a position the engine cannot play; 0 records written to " + out + "\n"),
            std::string::npos);
  ExpectSearchRuns();
}

TEST_F(EPDGlueTest, EnumerationDepthsAreBounded) {
  const std::string in = Write("kk.epd", "8/8/8/3k4/8/8/3K4/8 w - -\n");
  // An empty file lets the largest permitted depth be tried without counting anything, which shows
  // that 64 itself is still accepted.
  const std::string empty = Write("empty.epd", "");
  for (const char* depth : {"65", "3000", "999999999"})
    EXPECT_EQ(RunCommand(std::string("epdenum ") + depth + " " + in + " " + Path("o.epd")).out,
              "epdenum: a depth of at most 64 plies\n" + Fault("epdenum"))
        << depth;
  // The depth is checked before the output is opened, so a refused command leaves no empty file.
  EXPECT_FALSE(fs::exists(Path("o.epd")));
  EXPECT_EQ(RunCommand("epdenum 64 " + empty + " " + Path("o.epd")).out, "Enumeration to depth 64 totals 0\n");
}

// The link's files are FIFOs that the referee makes: plain files or none
// are refused, and nothing is created.
TEST_F(EPDGlueTest, ALinkNeedsTheRefereesFIFOs) {
  Write("plain.pc0", "");
  Write("plain.pc1", "");
  // Only the first FIFO of this pair exists. Opening a FIFO normally blocks until the other end is
  // opened too, so the missing partner has to be noticed first or the test would hang here.
  ASSERT_EQ(mkfifo(Path("half.pc0").c_str(), 0600), 0);
  const struct {
    const char* base;
    const char* message;
  } cases[] = {
      {"none", "none.pc0 does not exist; the referee makes both FIFOs before the link starts\n"},
      {"plain", "plain.pc0 is not a FIFO; the referee makes both before the link starts\n"},
      {"half", "half.pc1 does not exist; the referee makes both FIFOs before the link starts\n"},
  };
  for (const auto& c : cases) {
    const CommandRun run = RunCommand("epdcomm " + Path(c.base));
    // Each message begins with the file's name, so Path puts the scratch directory in front of it
    // and yields the full path. The begin and end lines are printed around a refused link as well.
    EXPECT_EQ(run.out, "Duplex slave mode begin\nEPD link: " + Path(c.message) + "Duplex slave mode end\n" +
                           Fault("epdcomm"))
        << c.base;
  }
  EXPECT_FALSE(fs::exists(Path("none.pc0")));
  EXPECT_FALSE(fs::exists(Path("none.pc1")));
  EXPECT_FALSE(fs::exists(Path("half.pc1")));
  EXPECT_EQ(Read("plain.pc0"), "");
  ExpectSearchRuns();
}

TEST_F(EPDGlueTest, ScoringAndCooks) {
  const std::string results = Write(
      "results.epd",
      "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - bm Qd1+; acd 4; acn 1000; acs 2; pv Qd1+ Kxd1;\n"
      "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - bm d5; acd 6; acn 500; acs 0; pv Rc4;\n"
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - am Rd8; acd 2; acn 10; acs 0; pv Rd8#; ce 32767;\n");
  // Only record 1 is solved, as its pv begins with the bm move. Record 3 plays Rd8#, the move that
  // am forbids, so the mate mark makes no difference. The nodes add up to 1000 + 500 + 10 = 1510;
  // divided by 3 that is 503.33, and by 2 seconds 755.00 Hz. The unsolved records took 0 seconds,
  // so no frequency line is printed for them.
  EXPECT_EQ(RunCommand("epdscor " + results).out,
            "total: 3\n"
            "total acd: 12   mean total acd: 4.00\n"
            "total acn: 1510   mean total acn: 503.33\n"
            "total acs: 2   mean total acs: 0.67\n"
            "total mean node frequency: 755.00 Hz\n"
            "solve: 1   solve percent: 33.33\n"
            "solve acd: 4   mean solve acd: 4.00\n"
            "solve acn: 1000   mean solve acn: 1000.00\n"
            "solve acs: 2   mean solve acs: 2.00\n"
            "solve mean node frequency: 500.00 Hz\n"
            "unsol: 2   unsol percent: 66.67\n"
            "unsol acd: 8   mean unsol acd: 4.00\n"
            "unsol acn: 510   mean unsol acn: 255.00\n"
            "unsol acs: 0   mean unsol acs: 0.00\n");
  // With no records there is nothing to divide by, so the report ends after the first line.
  EXPECT_EQ(RunCommand("epdscor " + Write("empty.epd", "")).out, "total: 0\n");
  // "bm;" names no best move: avoiding the am move solves the record.
  const std::string no_bm = Write("no_bm.epd", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm; am Rd7; pv Rd8#;\n");
  EXPECT_NE(RunCommand("epdscor " + no_bm).out.find("solve: 1   solve percent: 100.00\n"), std::string::npos);
  // A cook is a winning line that is not among the best moves given. The first two records differ
  // by one point in ce, 30720 against 30719, and just the first is reported. The third plays its
  // own best move.
  const std::string cooks = Write(
      "cooks.epd",
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd7; ce 30720; pv Rd8#; id \"cooked\";\n"
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd7; ce 30719; pv Rd8#;\n"
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#; ce 32767; pv Rd8#;\n"
      // The same move without its mate mark, or in coordinates, is no cook.
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8 Rd7; ce 32767; pv Rd8#;\n"
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm d1d8; ce 32767; pv Rd8#;\n"
      // No best move to miss.
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm; ce 32767; pv Rd8#;\n");
  EXPECT_EQ(RunCommand("epdpflc " + cooks).out, "PFLC: record 1:   cook: Rd8#   ID: cooked\n");
}

// Analysis values from other programs may be any size: a total that would
// pass what it can hold stops the file at that record.
TEST_F(EPDGlueTest, ScoringRefusesTotalsBeyondWhatTheyHold) {
  const std::string fields = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - ";
  // The ends of the signed 64-bit range. One step past either of them has to be refused, in the
  // negative direction too.
  const std::string max = "9223372036854775807", min = "-9223372036854775808";
  const struct {
    std::vector<std::string> operations;
    int line;  // of the record refused
  } cases[] = {
      {{"acn " + max + ";", "acn 1;"}, 2},
      {{"acd " + max + ";", "acd " + max + ";"}, 2},
      {{"acs " + min + ";", "acs -1;"}, 2},
      // The whole file's total holds, the solved records' does not.
      {{"bm Rd8#; pv Rd8#; acn " + max + ";", "acn -10;", "bm Rd8#; pv Rd8#; acn 5;"}, 3},
  };
  // In the last case the file's total goes from the maximum down by 10 and up by 5, which fits.
  // The solved total skips the middle record and would be the maximum plus 5, so record 3 is
  // refused.
  for (const auto& c : cases) {
    std::string text;
    for (const std::string& operations : c.operations) text += fields + operations + "\n";
    const std::string in = Write("big.epd", text);
    EXPECT_EQ(RunCommand("epdscor " + in).out, "EPD: " + in + " line " + std::to_string(c.line) +
                                                    " holds an acd, acn or acs value too large to total\n" +
                                                    Fault("epdscor"))
        << text;
  }
  // The maximum itself is accepted as a value, and adding -1 gives ...806. The test for overflow
  // must look at the sum and not at the size of a single value.
  const std::string fits = Write("fits.epd", fields + "acn " + max + ";\n" + fields + "acn -1;\n");
  EXPECT_NE(RunCommand("epdscor " + fits).out.find("total acn: 9223372036854775806   "), std::string::npos);
}

// Replays a pv in the kit from the record's position: every move legal.
void ExpectLegalVariation(const std::string& line) {
  EPDRecord* r = EPDDecode(line.c_str());
  ASSERT_NE(r, nullptr) << line;
  // Makes the record's position the kit's current one, which the generator, the SAN reader and
  // EPDExecute below all work on. A failed ASSERT leaves just this helper, and the calling test
  // goes on.
  ASSERT_EQ(EPDSetCurrentFromRecord(r), 1);
  EPDOperation* pv = EPDFindOperation(r, "pv");
  ASSERT_NE(pv, nullptr) << line;
  EXPECT_FALSE(pv->operands.empty()) << line;
  for (const EPDOperand& o : pv->operands) {
    // The list has to be made anew before each move, as EPDDecodeSAN looks the text up among the
    // legal moves of the current position. Comparing the encoded move as well demands the exact
    // spelling, with its check or mate mark.
    EPDGenerateMoves();
    const EPDMove* m = EPDDecodeSAN(o.text.c_str());
    ASSERT_NE(m, nullptr) << line << ": " << o.text;
    EXPECT_EQ(EPDEncodeSAN(*m), o.text);
    EPDExecute(*m);
  }
  // Drops the moves played here, so that the next variation starts with an empty list of executed
  // moves.
  EPDClearExecuted();
  EPDReleaseRecord(r);
}

TEST_F(EPDGlueTest, GeneralAnalysisWritesTheSearchOfEveryRecord) {
  const std::string in = Write(
      "pfga.epd",
      "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - bm Qd1+; id \"BK.01\"; pm Qd2;\n"
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - id \"mate in one\";\n"
      "k7/8/8/8/8/8/8/1R5K b - - id \"one move\";\n"
      "6bk/7p/8/8/1p6/5ppn/1P6/B6K w - - id \"one mating move\";\n");
  // A single legal move is the pv without a search; a mating one scores 32766.
  const CommandRun run = RunCommand("epdpfga " + in + " " + Path("out.epd"));
  EXPECT_NE(run.out.find("PFGA: EPD record: 1   ID: BK.01\n"), std::string::npos);
  EXPECT_NE(run.out.find("PFGA: EPD record: 4   ID: one mating move\n"), std::string::npos);
  const std::vector<std::string> lines = Lines("out.epd");
  ASSERT_EQ(lines.size(), 4u) << run.out;
  for (const std::string& line : lines) {
    for (const char* op : {" acd ", " acn ", " acs ", " ce ", " pv "})
      EXPECT_NE(line.find(op), std::string::npos) << line;
    // The first record came in with a pm operation. It belongs to an older analysis and must not
    // stand beside the new pv.
    EXPECT_EQ(line.find(" pm "), std::string::npos) << line;
    ExpectLegalVariation(line);
  }
  EXPECT_NE(lines[0].find("pv Qd1+"), std::string::npos) << lines[0];
  // Mate scores count down from 32767 by the plies to the mate: a mate with the next move gives
  // 32766, and a side that is already mated gets -32767, as the last records of this test show.
  EXPECT_NE(lines[1].find("ce 32766; pv Rd8#;"), std::string::npos) << lines[1];
  // The single-move records show no nodes of an earlier search.
  EXPECT_NE(lines[2].find("acd 1; acn 1; acs 1; ce 0; pv Ka7;"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("acd 1; acn 1; acs 1; ce 32766; pv b3#;"), std::string::npos) << lines[3];
  // The analysis must clear the flag when it ends. If it stayed set, later epd commands would
  // answer with 2 and wait.
  EXPECT_EQ(thinking, 0);
  ExpectSearchRuns();
  // Mated and stalemated: nothing to search, an empty variation.
  const std::string ended = Write("ended.epd",
                                  "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -\n"
                                  "k7/8/1Q6/8/8/8/8/7K b - -\n");
  // Just the result code is checked. What matters is in the output file, where both records must
  // appear although neither side has a move.
  ASSERT_EQ(RunCommand("epdpfga " + ended + " " + Path("ended_out.epd")).result, 1);
  const std::vector<std::string> done = Lines("ended_out.epd");
  ASSERT_EQ(done.size(), 2u);
  EXPECT_NE(done[0].find("ce -32767; pv;"), std::string::npos) << done[0];
  EXPECT_NE(done[1].find("ce 0; pv;"), std::string::npos) << done[1];
}

TEST_F(EPDGlueTest, PGNFilesAreWrittenAndAppended) {
  PlayMoves({"e4", "c5"});
  ASSERT_EQ(RunCommand("epdspgn " + Path("g.pgn")).out, "");
  ASSERT_EQ(RunCommand("epdapgn " + Path("g.pgn")).out, "");
  const std::string text = Read("g.pgn");
  EXPECT_EQ(text.find("[Event \"?\"]"), 0u);
  // Both copies of the game are equal, so the second one must begin exactly halfway. Searching
  // from position 1 skips the heading at the very start.
  EXPECT_EQ(text.find("[Event", 1), text.size() / 2);
  // Saving again replaces both copies with one, so the size falls back to half.
  ASSERT_EQ(RunCommand("epdspgn " + Path("g.pgn")).out, "");
  EXPECT_EQ(Read("g.pgn").size(), text.size() / 2);
  EXPECT_EQ(RunCommand("epdspgn " + Path("no/such/dir.pgn")).out, Fault("epdspgn"));
}

}  // namespace
