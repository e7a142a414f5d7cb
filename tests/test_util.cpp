/*
 * Starts one engine tree for the whole test process and gives the tests ways to set up positions,
 * list moves, read data and prepare child processes. InitializeTestEngine must run before LoadFen,
 * which writes through root_tree into the position and ply 0 that LegalMoves can then search. The
 * text, file and child-process helpers do not touch the engine's state.
 */
#include "tests/test_util.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frontend/frontend.h"

static SearchTree* test_tree;

void InitializeTestEngine() {
  InstallConsoleSearchHost();
  RegisterOwnFiles();
  InitializeCoreTables();
  test_tree = new SearchTree();
  std::memset(test_tree, 0, sizeof(SearchTree));
  root_tree = test_tree;
  InitializeSearchTree(root_tree);
  SetStartPosition(&root_tree->ply_state[0]);
}

int LoadFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side, castle = "-", ep = "-";
  in >> board >> side >> castle >> ep;
  Position* pos = &root_tree->pos;
  // Clearing the whole struct also clears any padding, which SamePosition compares.
  std::memset(pos, 0, sizeof(Position));
  int sq = 56;
  for (char c : board) {
    if (c == '/') {
      // After a full rank sq already stands on the next one, hence the minus 1: after rank 8 it is
      // 64, and (63 / 8 - 1) * 8 = 48, which is a7.
      sq = ((sq - 1) / 8 - 1) * 8;
      continue;
    }
    if (c >= '1' && c <= '8') {
      sq += c - '0';
      continue;
    }
    // The place in this string plus 1 is the piece code, so P is 1, K is 3 and Q is 7; the blank
    // keeps code 4 unused. Black men get the negative code.
    const char* letters = "PNK BRQ";
    const char* p = std::strchr(letters, std::toupper(c));
    const int code = static_cast<int>(p - letters) + 1;
    pos->board[sq++] = static_cast<int8_t>(std::isupper(c) ? code : -code);
  }
  PlyState* ps = &root_tree->ply_state[0];
  *ps = PlyState{};
  for (char c : castle) {
    if (c == 'K') ps->w_castle |= 1;
    if (c == 'Q') ps->w_castle |= 2;
    if (c == 'k') ps->b_castle |= 1;
    if (c == 'q') ps->b_castle |= 2;
  }
  const int side_to_move = side == "w" ? 1 : 0;
  if (ep.size() == 2 && ep[0] >= 'a' && ep[0] <= 'h') {
    const int s = Square(ep[0] - 'a', ep[1] - '1');
    // Keep the square only where a pawn can take (the engine's convention).
    const int behind = side_to_move ? s - 8 : s + 8;
    // With Black to move and e3 given, behind is e4, and a black pawn on d4 or f4 keeps the
    // square. The file test stops a step from the a or h file wrapping to another rank.
    for (int d : {-1, 1}) {
      const int f = File(behind) + d;
      if (f >= 0 && f <= 7 && pos->board[behind + d] == (side_to_move ? 1 : -1))
        ps->enpassant = static_cast<uint8_t>(s);
    }
  }
  RebuildBitboards(ps);
  wtm = side_to_move;
  return side_to_move;
}

std::string FenFromLetters(const char letters[64], int white_to_move) {
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const char c = letters[rank * 8 + file];
      if (!c) {
        empty++;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty), empty = 0;
      fen += c;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  return fen + (white_to_move ? " w - -" : " b - -");
}

std::string TestDataPath(const std::string& file) {
  return std::string(TUVRAK_TEST_DATA) + "/" + file;
}

// A case line is a FEN, then fields such as ";D1 20;D2 400". A # line names only the next case.
std::vector<PerftCase> ReadPerftSuite(const std::string& path) {
  std::vector<PerftCase> cases;
  std::ifstream in(path);
  std::string line, comment;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      comment = line.substr(1);
      continue;
    }
    PerftCase c;
    const size_t semi = line.find(';');
    c.fen = line.substr(0, semi);
    c.name = comment;
    comment.clear();
    // The text starts at the semicolon, so the first token is empty and fails the parse below, as
    // does any field not of the form D and a number.
    std::istringstream rest(line.substr(semi));
    std::string tok;
    while (std::getline(rest, tok, ';')) {
      std::istringstream t(tok);
      std::string depth;
      uint64_t n;
      if (!(t >> depth >> n) || depth.size() < 2 || depth[0] != 'D') continue;
      const size_t d = std::stoul(depth.substr(1));
      if (c.counts.size() < d) c.counts.resize(d, 0);
      c.counts[d - 1] = n;
    }
    cases.push_back(c);
  }
  return cases;
}

std::vector<Move> LegalMoves(SearchTree* tree, int ply, int side) {
  Move list[kMaxMovesPerPly];
  Move* end = GenerateCaptures(tree, ply, side, list);
  end = GenerateNonCaptures(tree, ply, side, end);
  std::vector<Move> legal;
  for (Move* m = list; m < end; m++) {
    MakeMove(tree, ply, *m, side);
    // Read after the move is made, because a king move changes this square.
    const int k = side ? tree->pos.white_king : tree->pos.black_king;
    if (!IsSquareAttacked(tree, k, !side)) legal.push_back(*m);
    UnmakeMove(tree, ply, *m, side);
  }
  return legal;
}

bool SamePosition(const Position& a, const Position& b) {
  return std::memcmp(&a, &b, sizeof(Position)) == 0;
}

ChildCommand MakeChildCommand(const std::string& program,
                              const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment) {
  ChildCommand c;
  for (char** e = environ; *e; e++)
    if (std::strncmp(*e, "TUVRAK_", 7) != 0) c.env_text.push_back(*e);
  for (const std::string& e : environment) c.env_text.push_back(e);
  c.argv_text.push_back(program);
  c.argv_text.insert(c.argv_text.end(), arguments.begin(), arguments.end());
  // Pointers are taken only once both text vectors are complete, since growth would move the
  // strings. A copied ChildCommand would still point into the original's texts; a moved one stays
  // valid.
  for (std::string& e : c.env_text) c.envp.push_back(e.data());
  c.envp.push_back(nullptr);
  for (std::string& a : c.argv_text) c.argv.push_back(a.data());
  c.argv.push_back(nullptr);
  return c;
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::filesystem::path MakeScratchDirectory(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X characters in name itself. On failure the returned path is empty,
  // which callers can test.
  if (!mkdtemp(name.data())) return {};
  return name;
}
