// PGN reading: the tokens a game file gives (tags stored by their exact
// names, move numbers taken off, comments, variations and NAGs skipped or,
// on request, mined for a move), the FEN tag, lines of any length, and the
// move reader with its annotations and results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "tests/game_test_util.h"
#include "tests/test_util.h"

namespace {

struct Token {
  int code;
  std::string text;
  bool operator==(const Token& o) const { return code == o.code && text == o.text; }
};

std::ostream& operator<<(std::ostream& out, const Token& t) {
  return out << "{" << t.code << ", \"" << t.text << "\"}";
}

FILE* TextFile(const std::string& text) {
  FILE* f = tmpfile();
  fwrite(text.data(), 1, text.size(), f);
  rewind(f);
  return f;
}

// Every token up to the end of the file; tag lines are shown as "tag".
std::vector<Token> Tokens(const std::string& text, int mode = 0) {
  FILE* f = TextFile(text);
  ReadPGNToken(nullptr, 0);
  std::vector<Token> tokens;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 1000; i++) {
    const int code = ReadPGNToken(f, mode);
    if (code < 0) break;
    tokens.push_back({code, code == 1 ? "tag" : input_line});
  }
  testing::internal::GetCapturedStdout();
  fclose(f);
  return tokens;
}

std::vector<Token> Moves(std::initializer_list<const char*> texts) {
  std::vector<Token> t;
  for (const char* text : texts) t.push_back({0, text});
  return t;
}

void ResetTags() {
  pgn_tags = PGNTags{"?", "?", "????.??.??", "?", "unknown", "", "Tuvrak 17.14", "", "*"};
}

TEST(ReadPGNToken, MoveNumbersNagsAndResultsAreTakenApart) {
  ResetTags();
  EXPECT_EQ(Tokens("1. e4 e5 2.Nf3 $1 Nc6 3. Bb5 a6?! 12... Nf6 *\n"),
            Moves({"e4", "e5", "Nf3", "Nc6", "Bb5", "a6?!", "Nf6"}));
  // 12.e4 delivers e4; 12... alone is skipped; results contain '-' and come
  // back as tokens; castling with zeros stays whole, also behind a number.
  EXPECT_EQ(Tokens("12.e4 12... 13.0-0 0-0-0 1-0\n"), Moves({"e4", "0-0", "0-0-0", "1-0"}));
  EXPECT_EQ(Tokens("1/2-1/2\n0-1\n"), Moves({"1/2-1/2", "0-1"}));
}

TEST(ReadPGNToken, CommentsAndVariations) {
  ResetTags();
  const std::string game =
      "1. e4 {the king's pawn (best by test)} e5 (1... c5 2. Nf3) 2. Nf3\n"
      "{a comment over\nthree lines\n with 3. Bb5} Nc6 (2... d6 (2... Nf6) 3. d4) 3. Bb5\n";
  EXPECT_EQ(Tokens(game), Moves({"e4", "e5", "Nf3", "Nc6", "Bb5"}));
  // Mode 1 also gives the first move of each variation (the rest is its
  // line) and every move of a comment (its other words are no moves).
  const std::vector<Token> mined = {{0, "e4"},  {0, "e5"},  {2, "c5"}, {0, "Nf3"},
                                    {2, "Bb5"}, {0, "Nc6"}, {2, "d6"}, {0, "Bb5"}};
  EXPECT_EQ(Tokens(game, 1), mined);
  // A comment's list of moves, parted by blanks or commas: a comma is no
  // part of a move.
  const std::vector<Token> listed = {{0, "e4"}, {2, "d4"}, {2, "Nf3"}, {0, "e5"},      {2, "Nf6"},
                                     {2, "d6"}, {2, "c5"}, {2, "O-O"}, {2, "exd5+!?"}, {0, "Nf3"}};
  EXPECT_EQ(Tokens("1. e4 {d4, Nf3} e5 {Nf6,d6 or c5,} {O-O exd5+!?} 2. Nf3\n", 1), listed);
  EXPECT_EQ(Tokens("1. e4 {d4, Nf3} e5\n"), Moves({"e4", "e5"}));
  // A comment that holds the position (pgn-extract's --fencomments) lists
  // no move: its en-passant square is none.
  EXPECT_EQ(Tokens("1. e4 { rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1 }\n"
                   "1... e5 {d6}\n",
                   1),
            (std::vector<Token>{{0, "e4"}, {0, "e5"}, {2, "d6"}}));
  // (1... e5 2. Nf3) in mode 1: e5 with 2; in mode 0 nothing.
  EXPECT_EQ(Tokens("(1... e5 2. Nf3)\n", 1), (std::vector<Token>{{2, "e5"}}));
  EXPECT_EQ(Tokens("(1... e5 2. Nf3)\n"), std::vector<Token>{});
  // A comment right after a move on the same word does not swallow it.
  EXPECT_EQ(Tokens("1. e4{best} e5(1... c5) 2. Nf3\n"), Moves({"e4", "e5", "Nf3"}));
}

TEST(ReadPGNToken, OverlongCommentIsAbandoned) {
  std::string text = "1. e4 {never closed\n";
  for (int i = 0; i < 150; i++) text += "words\n";
  text += "e5\n";
  FILE* f = TextFile(text);
  ReadPGNToken(nullptr, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadPGNToken(f, 0), 0);
  EXPECT_STREQ(input_line, "e4");
  EXPECT_EQ(ReadPGNToken(f, 0), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ERROR.  comment spans over 100 lines, starting at line 1\n");
  // Reading goes on after the abandoned comment.
  EXPECT_STREQ(input_line, "words");
  fclose(f);
}

TEST(ReadPGNToken, PlayPercentOfTheBookBuilder) {
  FILE* f = TextFile("1. e4 {play 35} e5 {good} 2. Nf3\n");
  ReadPGNToken(nullptr, 0);
  EXPECT_EQ(ReadPGNToken(f, 0), 0);
  EXPECT_EQ(play_percent, 35);
  EXPECT_EQ(ReadPGNToken(f, 0), 0);
  EXPECT_EQ(play_percent, 0);
  fclose(f);
}

TEST(ReadPGNToken, TagsAreChosenByTheirWholeName) {
  ResetTags();
  const std::string tags =
      "[Event \"Club Championship\"]\n"
      "[EventDate \"2001.??.??\"]\n"
      "[Site \"Here\"]\n"
      "[Date \"2001.02.03\"]\n"
      "[Round \"4\"]\n"
      "[White \"Adams, A.\"]\n"
      "[WhiteTitle \"GM\"]\n"
      "[WhiteFideId \"123\"]\n"
      "[WhiteElo \"2600\"]\n"
      "[Black \"Brown, B.\"]\n"
      "[BlackElo \"2500\"]\n"
      "[BlackTeam \"Blues\"]\n"
      "[Result \"1-0\"]\n"
      "[Annotator \"no quotes]\n"
      "\n1. e4 1-0\n";
  const std::vector<Token> want = {
      {1, "tag"}, {1, "tag"}, {1, "tag"}, {1, "tag"}, {1, "tag"}, {1, "tag"}, {1, "tag"},
      {1, "tag"}, {1, "tag"}, {1, "tag"}, {1, "tag"}, {1, "tag"}, {1, "tag"}, {1, "tag"},
      {0, "e4"},  {0, "1-0"}};
  EXPECT_EQ(Tokens(tags), want);
  EXPECT_STREQ(pgn_tags.event, "Club Championship");
  EXPECT_STREQ(pgn_tags.site, "Here");
  EXPECT_STREQ(pgn_tags.date, "2001.02.03");
  EXPECT_STREQ(pgn_tags.round, "4");
  EXPECT_STREQ(pgn_tags.white, "Adams, A.");
  EXPECT_STREQ(pgn_tags.white_elo, "2600");
  EXPECT_STREQ(pgn_tags.black, "Brown, B.");
  EXPECT_STREQ(pgn_tags.black_elo, "2500");
  EXPECT_STREQ(pgn_tags.result, "1-0");
  // A WhiteElo line alone leaves White as it is.
  ResetTags();
  Tokens("[WhiteElo \"2100\"]\n");
  EXPECT_STREQ(pgn_tags.white, "unknown");
  EXPECT_STREQ(pgn_tags.white_elo, "2100");
  ResetTags();
}

TEST(ReadPGNToken, LongValuesAreCutToTheirFields) {
  ResetTags();
  const std::string long_name(100, 'n');
  Tokens("[White \"" + long_name + "\"]\n[Event \"" + long_name + "\"]\n");
  EXPECT_EQ(std::string(pgn_tags.white), long_name.substr(0, 63));
  EXPECT_EQ(std::string(pgn_tags.event), long_name.substr(0, 31));
  ResetTags();
}

TEST(ReadPGNToken, LinesOfAnyLength) {
  // A line of moves far longer than any buffer: no move is cut in two.
  std::string line;
  std::vector<Token> want;
  for (int i = 0; i < 60; i++) {
    line += std::to_string(i + 1) + ". Nf3 Nf6 ";
    line += std::to_string(i + 1) + "... Ng1 Ng8 ";
    for (const char* m : {"Nf3", "Nf6", "Ng1", "Ng8"}) want.push_back({0, m});
  }
  ASSERT_GT(line.size(), 1000u);
  EXPECT_EQ(Tokens(line + "\n"), want);
}

TEST(ReadPGNToken, EndOfFileAndReset) {
  FILE* f = TextFile("e4\ne5\n");
  ReadPGNToken(nullptr, 0);
  EXPECT_EQ(ReadPGNToken(f, 0), 0);
  EXPECT_EQ(ReadPGNToken(f, 0), 0);
  EXPECT_EQ(ReadPGNToken(f, 0), -1);
  EXPECT_EQ(ReadPGNToken(f, -2), 2);
  EXPECT_EQ(ReadPGNToken(nullptr, 0), 0);
  EXPECT_EQ(ReadPGNToken(f, -2), 0);
  fclose(f);
  // Mode -1 drops the rest of the current line.
  f = TextFile("e4 e5 Nf3\nd4\n");
  ReadPGNToken(nullptr, 0);
  EXPECT_EQ(ReadPGNToken(f, 0), 0);
  EXPECT_STREQ(input_line, "e4");
  EXPECT_EQ(ReadPGNToken(f, -1), 0);
  EXPECT_STREQ(input_line, "d4");
  fclose(f);
}

TEST(ReadPGNToken, OneGameAtATimeThenTheNext) {
  ResetTags();
  FILE* f = TextFile("[Event \"A\"]\n\n1. e4 {d4} *\n\n[Event \"B\"]\n[Site \"S\"]\n\n1. d4 1-0\n");
  ReadPGNToken(nullptr, 0);
  EXPECT_EQ(ReadPGNToken(f, 3), 1);
  EXPECT_EQ(ReadPGNToken(f, 3), 0);
  EXPECT_STREQ(input_line, "e4");
  EXPECT_EQ(ReadPGNToken(f, 4), 2);
  EXPECT_STREQ(input_line, "d4");
  // The next game's first tag line ends this game and is left unread.
  EXPECT_EQ(ReadPGNToken(f, 4), -1);
  EXPECT_EQ(ReadPGNToken(f, 3), -1);
  EXPECT_STREQ(pgn_tags.event, "A");
  EXPECT_EQ(ReadPGNToken(f, 5), 1);
  EXPECT_STREQ(pgn_tags.event, "B");
  EXPECT_EQ(ReadPGNToken(f, 3), 1);
  EXPECT_STREQ(pgn_tags.site, "S");
  EXPECT_EQ(ReadPGNToken(f, 3), 0);
  EXPECT_STREQ(input_line, "d4");
  EXPECT_EQ(ReadPGNToken(f, 3), 0);
  EXPECT_STREQ(input_line, "1-0");
  EXPECT_EQ(ReadPGNToken(f, 3), -1);
  // No game waits at the end of the file.
  EXPECT_EQ(ReadPGNToken(f, 5), -1);
  fclose(f);
  ResetTags();
}

TEST(ReadPGNToken, FenTagSetsUpThePosition) {
  StartTestGame();
  FILE* f = TextFile("[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n\n1... Kd7 *\n");
  ReadPGNToken(nullptr, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadPGNToken(f, 0), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(root_tree->pos.board[E2], pawn);
  EXPECT_EQ(root_tree->pos.board[D1], 0);
  EXPECT_STREQ(initial_position_text, "4k3/8/8/8/8/8/4P3/4K3 b ");
  EXPECT_EQ(ReadPGNToken(f, 0), 0);
  EXPECT_STREQ(input_line, "Kd7");
  fclose(f);
  // A value that does not fit a command line is refused whole.
  StartTestGame();
  f = TextFile("[FEN \"" + std::string(600, '8') + "\"]\n");
  ReadPGNToken(nullptr, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadPGNToken(f, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR.  FEN tag longer than 502 characters, ignored\n");
  EXPECT_EQ(root_tree->pos.board[D1], queen);
  fclose(f);
}

TEST(ParsePGNMove, AnnotationsNumbersAndResults) {
  StartTestGame();
  struct Case {
    const char* token;
    const char* san;  // the move it reads as; "" none, "exit" for -1
  };
  const Case cases[] = {
      {"e4", "e4"},    {"e4!", "e4"},   {"Nf3?!", "Nf3"}, {"d4!!", "d4"},   {"c4??", "c4"},
      {"1.e4", "e4"},  {"1-0", ""},     {"0-1", ""},      {"1/2-1/2", ""},  {"*", ""},
      {"e5", ""},      {"exit", "exit"}, {"$1", ""},      {"Qh5#", ""},
  };
  for (const Case& c : cases) {
    const int move = ParsePGNMove(c.token, root_tree, 0, 1);
    if (!std::strcmp(c.san, "exit")) {
      EXPECT_EQ(move, -1) << c.token;
    } else if (!c.san[0]) {
      EXPECT_EQ(move, 0) << c.token;
    } else {
      ASSERT_GT(move, 0) << c.token;
      EXPECT_STREQ(FormatMoveSAN(static_cast<Move>(move), root_tree, 0, 1), c.san) << c.token;
    }
  }
  // Castling written with zeros, with marks.
  LoadFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  for (const char* t : {"0-0", "0-0!", "O-O", "0-0+"}) {
    const int move = ParsePGNMove(t, root_tree, 0, 1);
    ASSERT_GT(move, 0) << t;
    EXPECT_STREQ(FormatMoveSAN(static_cast<Move>(move), root_tree, 0, 1), "O-O") << t;
  }
  const int long_castle = ParsePGNMove("0-0-0?!", root_tree, 0, 1);
  ASSERT_GT(long_castle, 0);
  EXPECT_STREQ(FormatMoveSAN(static_cast<Move>(long_castle), root_tree, 0, 1), "O-O-O");
}

}  // namespace
