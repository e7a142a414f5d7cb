// The EPD toolkit on its own: its move generator against published perft
// counts, SAN written and read back for every legal move of those
// positions, EPD records decoded and encoded, and bad lines refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/epdkit/epdkit.h"
#include "tests/test_util.h"

namespace {

// A six-field FEN as an EPD record: the four fields and the clocks.
std::string FenToEpd(const std::string& fen) {
  // Turns the two clocks of a FEN into the operations hmvc and fmvn, since a bare "0 1" after the
  // fourth field is refused as an opcode. The defaults cover a FEN of four fields: reading at the
  // end of the input leaves the strings as they are.
  std::istringstream in(fen);
  std::string board, side, castle, ep, half = "0", full = "1";
  in >> board >> side >> castle >> ep >> half >> full;
  return board + " " + side + " " + castle + " " + ep + " hmvc " + half + "; fmvn " + full + ";";
}

EPDPosition PositionOf(const std::string& fen) {
  // Returns a copy of the position and also leaves it as the kit's current one.
  // KnownTextsOfWellKnownPositions calls it just for that second effect. If the FEN does not
  // decode, the check fails and a zeroed position comes back.
  EPDRecord* r = EPDDecode(FenToEpd(fen).c_str());
  EXPECT_NE(r, nullptr) << fen;
  EPDPosition p{};
  if (r) {
    EXPECT_EQ(EPDSetCurrentFromRecord(r), 1) << fen;
    p = *EPDCurrentPosition();
    EPDReleaseRecord(r);
  }
  return p;
}

const std::vector<PerftCase>& Suite() {
  // The file is read on the first call and then kept, as several tests walk through the same
  // positions.
  static const std::vector<PerftCase> suite = ReadPerftSuite(TestDataPath("perft.epd"));
  return suite;
}

TEST(EPDKitPerft, PublishedCountsUpToTwoHundredThousandLeaves) {
  // If the suite came back empty or cut short, the loops below would pass without testing much, so
  // a minimum size is demanded first.
  ASSERT_GT(Suite().size(), 100u);
  for (const PerftCase& c : Suite()) {
    const EPDPosition p = PositionOf(c.fen);
    for (size_t d = 0; d < c.counts.size(); d++) {
      // Entry d holds the count for depth d + 1, and a 0 marks a depth without a count. Larger
      // counts are left to the slow test below, which begins just above 200000, so no depth is run
      // twice.
      if (c.counts[d] == 0 || c.counts[d] > 200000) continue;
      EXPECT_EQ(EPDPerft(p, static_cast<int>(d + 1)), c.counts[d]) << c.name << " " << c.fen << " depth " << d + 1;
    }
  }
}

TEST(EPDKitPerftSlow, PublishedCountsUpToFiveMillionLeaves) {
  for (const PerftCase& c : Suite()) {
    const EPDPosition p = PositionOf(c.fen);
    for (size_t d = 0; d < c.counts.size(); d++) {
      if (c.counts[d] <= 200000 || c.counts[d] > 5000000) continue;
      EXPECT_EQ(EPDPerft(p, static_cast<int>(d + 1)), c.counts[d]) << c.fen << " depth " << d + 1;
    }
  }
}

// Every legal move's SAN reads back as that move, and so do its other
// spellings: without the check mark, long algebraic and coordinates.
TEST(EPDKitSAN, EveryLegalMoveOfThePerftPositionsRoundTrips) {
  int checks = 0, mates = 0, promotions = 0, castles = 0;
  // The perft positions and every position one move later.
  std::vector<EPDPosition> positions;
  for (const PerftCase& c : Suite()) {
    const EPDPosition p = PositionOf(c.fen);
    positions.push_back(p);
    for (const EPDMove& m : EPDLegalMoves(p, 0)) {
      // The unchanged position is appended first and the move is applied to that copy, so p can
      // serve for the next move.
      positions.push_back(p);
      EPDApplyMove(&positions.back(), m);
    }
  }
  for (const EPDPosition& p : positions) {
    *EPDCurrentPosition() = p;
    // The record is made only for its text, which names the position when a check fails. It is
    // released at once, since the string is a copy.
    EPDRecord* record = EPDRecordFromCurrent();
    const std::string fen = EPDEncode(record);
    EPDReleaseRecord(record);
    // EPDDecodeSAN looks texts up in this list, so it has to be generated for the current position
    // before any text is read back. The vector keeps its own copy of the moves.
    const int count = EPDGenerateMoves();
    const std::vector<EPDMove> moves(EPDMoves(), EPDMoves() + count);
    for (const EPDMove& m : moves) {
      const std::string san = EPDEncodeSAN(m);
      checks += san.back() == '+';
      mates += san.back() == '#';
      promotions += san.find('=') != std::string::npos;
      castles += m.special == 2 || m.special == 3;
      std::string bare = san;
      if (bare.back() == '+' || bare.back() == '#') bare.pop_back();
      std::string coordinate;
      // Squares are numbered by rank and then file from a1 = 0. Square 12 gives 12 % 8 = 4, the
      // letter e, and 12 / 8 = 1, the digit 2, hence e2.
      coordinate += static_cast<char>('a' + m.from % 8);
      coordinate += static_cast<char>('1' + m.from / 8);
      coordinate += static_cast<char>('a' + m.to % 8);
      coordinate += static_cast<char>('1' + m.to / 8);
      // Codes 4 to 7 index the letters n, b, r and q. A promotion from a7 to a8 with code 7 is
      // therefore written a7a8q.
      if (m.special >= 4) coordinate += "nbrq"[m.special - 4];
      std::string long_form = coordinate.substr(0, 2) + (m.captured != kEPDEmpty ? "x" : "-") +
                              coordinate.substr(2);
      // Type 0 is the pawn, which gets no letter. A knight move reads Ng1-f3 and a pawn move
      // e2-e4. Castling takes part in this as a plain king move, such as Ke1-g1.
      if (EPDCellType(m.piece) != 0) long_form = std::string(1, "PNBRQK"[EPDCellType(m.piece)]) + long_form;
      for (const std::string& text : {san, bare, coordinate, long_form}) {
        const EPDMove* back = EPDDecodeSAN(text.c_str());
        ASSERT_NE(back, nullptr) << fen << " " << text;
        // Origin, target and code identify a move fully; the code is needed to tell the four
        // promotions on one square apart.
        EXPECT_TRUE(back->from == m.from && back->to == m.to && back->special == m.special)
            << fen << " " << text;
      }
    }
  }
  // Makes sure that each special kind of text came up at all; otherwise the loop could pass
  // without having tried it.
  EXPECT_GT(checks, 0);
  EXPECT_GT(mates, 0);
  EXPECT_GT(promotions, 0);
  EXPECT_GT(castles, 0);
}

TEST(EPDKitSAN, KnownTextsOfWellKnownPositions) {
  struct Case {
    const char* fen;
    const char* move;  // as read
    const char* san;   // as written
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3", "Nf3"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e4", "e4"},
      // Fool's mate.
      {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "Qh4", "Qh4#"},
      // Two knights on one file: the rank tells them apart.
      {"4k3/8/8/1N6/8/1N6/8/4K3 w - - 0 1", "N5d4", "N5d4"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "0-0-0", "O-O-O"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b8q", "b8=Q+"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "exd6"},
  };
  for (const Case& c : cases) {
    PositionOf(c.fen);
    // The list must belong to the position just set. The texts are read in loose spellings, such
    // as Qh4 without its mark or 0-0-0 with zeros, and are written back in the one standard form.
    EPDGenerateMoves();
    const EPDMove* m = EPDDecodeSAN(c.move);
    ASSERT_NE(m, nullptr) << c.fen << " " << c.move;
    EXPECT_EQ(EPDEncodeSAN(*m), c.san);
  }
  // Ambiguous and impossible texts find nothing.
  PositionOf("4k3/8/8/1N6/8/1N6/8/4K3 w - - 0 1");
  for (const char* text : {"Nd4", "Nd5", "e4", "Kd9", "", "O-O", "xx", "b8=K"})
    EXPECT_EQ(EPDDecodeSAN(text), nullptr) << text;
}

TEST(EPDKitRecords, DecodeAndEncodeKeepEveryOperand) {
  struct Case {
    const char* line;
    const char* encoded;
  } cases[] = {
      {"1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - bm Qd1+; id \"BK.01\";",
       "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - bm Qd1+; id \"BK.01\";"},
      // Blanks are normalised; quoted strings keep theirs and their escapes.
      {"8/8/8/8/8/8/8/K1k5   w  -  -   c0  \"say \\\"hi\\\" \\\\ ; now\" ;pv a1b1   a2 ;",
       "8/8/8/8/8/8/8/K1k5 w - - c0 \"say \\\"hi\\\" \\\\ ; now\"; pv a1b1 a2;"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 noop;",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 noop;"},
      {"4k3/8/8/8/8/8/8/4K3 w Kq -", "4k3/8/8/8/8/8/8/4K3 w Kq -"},
      // A repeated opcode: the first operation stands.
      {"4k3/8/8/8/8/8/8/4K3 w - - ce 10; pv Kd2; ce 20; pv;", "4k3/8/8/8/8/8/8/4K3 w - - ce 10; pv Kd2;"},
  };
  for (const Case& c : cases) {
    EPDRecord* r = EPDDecode(c.line);
    ASSERT_NE(r, nullptr) << c.line;
    EXPECT_EQ(EPDEncode(r), c.encoded);
    EPDReleaseRecord(r);
  }
  EPDRecord* r = EPDDecode("8/8/8/8/8/8/8/K1k5 w - - c0 \"a \\\"b\\\"\"; pv; acd 3;");
  ASSERT_NE(r, nullptr);
  // The stored operand has lost its escapes; they are added again on encoding. Callers therefore
  // work with the plain text.
  EXPECT_STREQ(EPDFirstOperand(r, "c0"), "a \"b\"");
  // An operation without operands has no first operand.
  EXPECT_NE(EPDFindOperation(r, "pv"), nullptr);
  // A null here does not mean that the operation is missing. Callers who need to know whether it
  // exists have to ask EPDFindOperation, as on the line before.
  EXPECT_EQ(EPDFirstOperand(r, "pv"), nullptr);
  // The record already has an acd of 3. The new value takes its place, and the encoded text below
  // holds a single acd.
  EPDAppendInteger(r, "acd", 7);
  EXPECT_STREQ(EPDFirstOperand(r, "acd"), "7");
  EPDDeleteOperation(r, "c0");
  EXPECT_EQ(EPDEncode(r), "8/8/8/8/8/8/8/K1k5 w - - pv; acd 7;");
  EPDReleaseRecord(r);
}

TEST(EPDKitRecords, BadLinesAreRefusedWithTheirReason) {
  const struct {
    const char* line;
    const char* reason;
  } bad[] = {
      {"", "empty line"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq -", "bad piece placement field"},  // seven ranks
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq -", "bad piece placement field"},
      {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "bad piece placement field"},  // short rank
      {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "bad piece placement field"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq -", "bad piece placement field"},  // no such man
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -", "bad active colour field"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx -", "bad castling field"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KKq -", "bad castling field"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w  -", "bad en passant field"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3", "bad en passant field"},  // White to move
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq i6", "bad en passant field"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e", "bad en passant field"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - id \"open", "a string operand has no closing quote"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - id \"x\"", "an operation does not end with ';'"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "an opcode does not begin with a letter"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ;", "an opcode does not begin with a letter"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - abcdefghijklmno 1;",
       "an opcode is longer than 14 characters"},
  };
  for (const auto& c : bad) {
    // Starts with a text that no case expects, so a refusal that forgets to give its reason fails
    // the comparison instead of reading an unset pointer.
    const char* reason = "none given";
    EPDRecord* r = EPDDecode(c.line, &reason);
    EXPECT_EQ(r, nullptr) << c.line;
    EXPECT_STREQ(reason, c.reason) << c.line;
    EPDReleaseRecord(r);
    // The reason is optional: the same line must be refused when the caller does not ask why.
    EXPECT_EQ(EPDDecode(c.line), nullptr) << c.line;
  }
}

// Boards no game reaches but the kit takes: their move lists are whole.
TEST(EPDKitMoves, BoardsWithMoreMovesThanAnyGameReaches) {
  const struct {
    const char* record;
    int moves;
  } cases[] = {
      {"QQQQQQbk/Q4Qpp/Q5QQ/Q6Q/Q6Q/Q6Q/Q6Q/KQQQQQQQ w - - bm Qa2; pv Qa2;", 263},
      // The published maximum of a position that a game can reach.
      {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - -", 218},
  };
  for (const auto& c : cases) {
    EPDRecord* r = EPDDecode(c.record);
    ASSERT_NE(r, nullptr) << c.record;
    ASSERT_EQ(EPDSetCurrentFromRecord(r), 1) << c.record;
    EPDReleaseRecord(r);
    const EPDPosition p = *EPDCurrentPosition();
    ASSERT_EQ(EPDGenerateMoves(), c.moves) << c.record;
    // Three routes have to agree on the number: the kit's shared list, the list returned as a
    // value and the perft count. A list cut off at a fixed size would show up as a difference from
    // the published or expected count.
    EXPECT_EQ(EPDLegalMoves(p, 0).size(), static_cast<size_t>(c.moves));
    EXPECT_EQ(EPDPerft(p, 1), static_cast<uint64_t>(c.moves));
    // Every move's SAN reads back as that move.
    const std::vector<EPDMove> moves(EPDMoves(), EPDMoves() + c.moves);
    for (const EPDMove& m : moves) {
      // The temporary string lives until the end of this statement, which is long enough for the
      // lookup; the pointer that comes back refers to a move and not to the text.
      const EPDMove* back = EPDDecodeSAN(EPDEncodeSAN(m).c_str());
      ASSERT_NE(back, nullptr) << EPDEncodeSAN(m);
      EXPECT_TRUE(back->from == m.from && back->to == m.to && back->special == m.special);
    }
    // Each reply list of the next ply is whole too.
    uint64_t leaves = 0;
    for (const EPDMove& m : moves) {
      EPDPosition next = p;
      EPDApplyMove(&next, m);
      // Sums the replies move by move, so that the perft count at depth 2 is compared with a
      // figure that did not come from the perft function.
      leaves += EPDLegalMoves(next, 0).size();
    }
    EXPECT_EQ(EPDPerft(p, 2), leaves);
  }
}

// The enumeration's depth is bounded: two bare kings at depth 3000 would
// recurse past any stack.
TEST(EPDKitMoves, PerftDepthsBeyondTheLimitAreRefused) {
  EPDRecord* r = EPDDecode("8/8/8/3k4/8/8/3K4/8 w - -");
  ASSERT_NE(r, nullptr);
  const EPDPosition p = r->position;
  EPDReleaseRecord(r);
  // The king on d2 has all eight neighbouring squares, as the other king is too far away to guard
  // one. The zeros on the next lines mean that the depth was refused.
  EXPECT_EQ(EPDPerft(p, 1), 8u);
  EXPECT_EQ(EPDPerft(p, kEPDMaxPerftDepth + 1), 0u);
  EXPECT_EQ(EPDPerft(p, 3000), 0u);
  const std::filesystem::path dir = MakeScratchDirectory("tuvrak_epdkit_");
  const std::string in = (dir / "kk.epd").string(), out = (dir / "out.epd").string();
  std::ofstream(in) << "8/8/8/3k4/8/8/3K4/8 w - -\n";
  // Starts at 1, so that the 0 expected after the refused calls shows that they reset the total
  // and did not simply leave it alone.
  uint64_t total = 1;
  EXPECT_EQ(EPDEnumerateFile(3000, in.c_str(), out.c_str(), &total), 0);
  EXPECT_EQ(EPDEnumerateFile(kEPDMaxPerftDepth + 1, in.c_str(), out.c_str(), &total), 0);
  EXPECT_EQ(total, 0u);
  EXPECT_FALSE(std::filesystem::exists(out));
  testing::internal::CaptureStdout();
  EXPECT_EQ(EPDEnumerateFile(2, in.c_str(), out.c_str(), &total), 1);
  testing::internal::GetCapturedStdout();
  // After five of White's eight moves the black king still has 8 replies. Kc3 and Ke3 take two
  // squares from it and Kd3 takes three, so the sum is 5 * 8 + 6 + 6 + 5 = 57.
  EXPECT_EQ(total, 57u);
  std::filesystem::remove_all(dir);
}

TEST(EPDKitRecords, LegalityOfTheCurrentPosition) {
  struct Case {
    const char* fields;
    int legal;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - -", 1},
      {"8/8/8/8/8/8/8/4K3 w - -", 0},         // no Black king
      {"4k3/8/8/8/8/8/8/3KK3 w - -", 0},      // two White kings
      {"4k2P/8/8/8/8/8/8/4K3 w - -", 0},      // pawn on the last rank
      {"4k3/8/8/8/8/8/8/4K2r w - -", 1},      // White in check, White to move
      {"4k3/8/8/8/8/8/8/4K2r b - -", 0},      // the side not to move in check
  };
  for (const Case& c : cases) {
    EPDRecord* r = EPDDecode(c.fields);
    ASSERT_NE(r, nullptr) << c.fields;
    // Each record decodes, as its fields are well formed. Whether the position is legal is told
    // only by this return value, so code that loads a record must look at it.
    EXPECT_EQ(EPDSetCurrentFromRecord(r), c.legal) << c.fields;
    EPDReleaseRecord(r);
  }
}

TEST(EPDKitGames, PGNOfAGameFromTheStartAndFromASetUpPosition) {
  EPDGame* g = EPDCreateGame();
  // The quotes inside the name must be escaped in the PGN, or the tag would end too early.
  g->tags[kTagWhite] = "A \"quoted\" name";
  g->result = kResultBlack;
  g->tags[kTagResult] = "0-1";
  EPDSetCurrentInitial();
  for (const char* san : {"f3", "e5", "g4", "Qh4#"}) {
    // Each round makes the list, finds the move in it, adds it to the game and then plays it.
    // EPDExecuteUpdate ends the program when the move is not in the list, so the list must fit the
    // current position.
    EPDGenerateMoves();
    const EPDMove* m = EPDDecodeSAN(san);
    ASSERT_NE(m, nullptr) << san;
    EPDAppendGameMove(g, *m);
    EPDExecuteUpdate(*m);
  }
  EXPECT_EQ(EPDGamePGN(g),
            "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n"
            "[White \"A \\\"quoted\\\" name\"]\n[Black \"?\"]\n[Result \"0-1\"]\n\n"
            "1. f3 e5 2. g4 Qh4# 0-1\n\n");
  // Takes back the last of the four moves, which leaves three on the list of executed moves. The
  // game itself was already written out above.
  EPDRetract();
  EXPECT_EQ(EPDExecutedCount(), 3);
  // A move that is not in the list cannot be executed.
  EXPECT_EXIT(EPDExecuteUpdate(EPDMove{0, 0, 63, 3, kEPDEmpty, 0}), testing::ExitedWithCode(1),
              "EPD Fatal error: EPDExecuteUpdate: can't find move.");
  EPDClearExecuted();
  EPDReleaseGame(g);

  EPDGame* s = EPDCreateGame();
  EPDRecord* r = EPDDecode("4k3/8/8/8/8/8/4P3/4K3 b - - fmvn 7;");
  EPDSetCurrentFromRecord(r);
  EPDReleaseRecord(r);
  // The start is stored in the game, which is what brings the SetUp and FEN tags into its PGN. The
  // record gives move number 7 and no hmvc, so the FEN ends in "0 7" and Black's first move is
  // numbered "7...".
  EPDSetGameStart(s, *EPDCurrentPosition());
  EPDGenerateMoves();
  EPDAppendGameMove(s, *EPDDecodeSAN("Kd7"));
  const std::string pgn = EPDGamePGN(s);
  EXPECT_NE(pgn.find("[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 7\"]\n"), std::string::npos) << pgn;
  EXPECT_NE(pgn.find("\n7... Kd7 *\n"), std::string::npos) << pgn;
  EPDReleaseAllGames();
}

}  // namespace
