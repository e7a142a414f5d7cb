// Engine settings commands: the hash table sizes, the directories of the
// book, log and tablebase files, the extension amounts, the null-move
// reductions, the evaluation scales, the draw score, the output threshold,
// swindle mode and the trace level.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"

// Shown by "extensions" only; the search has no singular extension.
int singular = 45;

namespace {

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

}  // namespace

// Sizes beyond 32 bits are common on today's machines, so everything is
// 64-bit and saturates rather than wraps.
uint64_t ParseSizeWord(const char* word) {
  uint64_t size = 0;
  for (const char* c = word; *c >= '0' && *c <= '9'; c++)
    size = SaturatingMultiply(size, 10) > UINT64_MAX - 9 ? UINT64_MAX
                                                          : size * 10 + (*c - '0');
  if (std::strpbrk(word, "Kk")) size = SaturatingMultiply(size, 1024);
  if (std::strpbrk(word, "Mm")) size = SaturatingMultiply(size, 1048576);
  return size;
}

int IsSizeWord(const char* word) {
  const size_t digits = std::strspn(word, "0123456789");
  if (digits == 0) return 0;
  const char* unit = word + digits + std::strspn(word + digits, "KkMm");
  // The bytes' own letter may follow, as in "64MB".
  if (*unit == 'B' || *unit == 'b') unit++;
  return *unit == 0;
}

namespace {

// The exponent of the largest power of two not above n (n at least 1).
int FloorLog2(uint64_t n) {
  int log = 0;
  while (n >>= 1) log++;
  return log;
}

}  // namespace

namespace {

// "hash" and "hashp": an optional new size, then the report. A word that is
// no size, or a size below the minimum, keeps the tables.
int ResizeTable(uint64_t minimum, const char* error, const char* usage, uint64_t entry_bytes,
                int (*allocate)(int log_entries), const char* label, const uint32_t* entries) {
  if (nargs > 1) {
    if (!IsSizeWord(args[1])) {
      PrintUsage(usage);
      return 1;
    }
    const uint64_t size = ParseSizeWord(args[1]);
    if (size < minimum) {
      PrintUsage(error);
      return 1;
    }
    allocate(FloorLog2(size / entry_bytes));
  }
  PrintMemorySize(label, 0, entry_bytes * *entries);
  return 1;
}

}  // namespace

// One depth-preferred and two always-store entries of 16 bytes each.
int HandleHash(SearchTree*) {
  return ResizeTable(49152, "ERROR.  Minimum hash table size is 48K bytes.\n",
                     "usage:  hash <size>[K|M]\n", 48, AllocateTranspositionTables,
                     "hash table memory = ", &hash_table_size);
}

int HandleHashp(SearchTree*) {
  return ResizeTable(16384, "ERROR.  Minimum pawn hash table size is 16K bytes.\n",
                     "usage:  hashp <size>[K|M]\n", 20, AllocatePawnHashTable,
                     "pawn hash table memory = ", &pawn_hash_size);
}

namespace {

// "logpath", "bookpath", "tbpath". An abbreviation reaches the handler but
// sets nothing: the word must hold the whole keyword. The path is taken from
// the line itself, since a word is cut at 127 characters and a cut path would
// name another directory.
int SetPath(int command_line_only) {
  if (command_line_only && log_file)
    PrintAndLog(4095, "ERROR -- this must be used on command line only\n");
  const char* delimiters = " \t=";
  nargs = SplitWords(input_line, delimiters, args);
  if (nargs < 2) {
    PrintUsage("usage:  bookpath|logpath|tbpath <path>\n");
    return 1;
  }
  const char* text = input_line + std::strspn(input_line, delimiters);
  text += std::strcspn(text, delimiters);
  text += std::strspn(text, delimiters);
  size_t length = std::strcspn(text, delimiters);
  if (std::memchr(text, '(', length)) {
    const char* close = static_cast<const char*>(std::memchr(text, ')', length));
    if (!close) {
      PrintAndLog(4095, "ERROR multiple paths must be enclosed in ( and )\n");
      return 1;
    }
    length = close > text ? static_cast<size_t>(close - text - 1) : 0;
    text++;
  }
  if (length > kPathSize - 1) {
    PrintAndLog(4095, "ERROR path longer than %d characters, not changed\n", kPathSize - 1);
    return 1;
  }
  char path[kPathSize];
  std::memcpy(path, text, length);
  path[length] = 0;
  // An empty directory is the current one, not the root.
  if (!path[0]) std::strcpy(path, ".");
  if (std::strstr(args[0], "bookpath")) {
    std::strcpy(bookpath, path);
  } else if (std::strstr(args[0], "logpath")) {
    std::strcpy(logpath, path);
  } else if (std::strstr(args[0], "tbpath")) {
    std::strcpy(tbpath, path);
    RegisterTablebases();
  }
  return 1;
}

}  // namespace

int HandleLogpath(SearchTree*) { return SetPath(1); }
int HandleBookpath(SearchTree*) { return SetPath(1); }
int HandleTbpath(SearchTree*) {
  // The tables are registered again, under a search that probes them.
  if (thinking || pondering) return 2;
  return SetPath(0);
}

namespace {

struct Extension {
  const char* name;
  int* amount;
};

}  // namespace

int HandleExtensions(SearchTree*) {
  const Extension kinds[] = {{"incheck", &incheck},     {"onerep", &onerep},
                             {"pushpp", &pushpp},       {"recapture", &recapture},
                             {"singular", &singular},   {"threat", &threat}};
  // Without a kind word the command only shows the amounts; a missing
  // amount is none.
  if (nargs > 1) {
    double plies = 0;
    if (nargs > 2 && !ReadDecimalInRange(args[2], -1e9, 1e9, &plies)) {
      PrintUsage("usage:  extensions [<kind> <plies>]\n");
      return 1;
    }
    if (!(plies > 0)) plies = 0;
    if (plies > 1) plies = 1;
    for (const Extension& kind : kinds)
      if (MatchKeyword(kind.name, args[1])) *kind.amount = static_cast<int>(plies * 60);
  }
  PrintAndLog(1, "one-reply extension..................%4.2f\n", onerep / 60.0);
  PrintAndLog(1, " in-check extension..................%4.2f\n", incheck / 60.0);
  PrintAndLog(1, "recapture extension..................%4.2f\n", recapture / 60.0);
  PrintAndLog(1, "   pushpp extension..................%4.2f\n", pushpp / 60.0);
  PrintAndLog(1, "mate thrt extension..................%4.2f\n", threat / 60.0);
  PrintAndLog(1, " singular extension..................%4.2f\n", singular / 60.0);
  return 1;
}

int HandleSelective(SearchTree*) {
  // Reductions in plies: a negative one would make the null-move search as
  // deep as the node, one past the deepest search reduces nothing more, and
  // the maximum is not below the minimum.
  int min = 0, max = 0;
  if (nargs < 3 || !ReadIntInRange(args[1], 0, kMaxPly, &min) ||
      !ReadIntInRange(args[2], 0, kMaxPly, &max) || min > max) {
    PrintAndLog(4095, "usage: selective min max\n");
  } else {
    null_depth_min = (min + 1) * 60;
    null_depth_max = (max + 1) * 60;
  }
  PrintAndLog(4095, "null depth set to %d/%d (min/max)\n", null_depth_min / 60 - 1,
              null_depth_max / 60 - 1);
  return 1;
}

namespace {

void PrintScoreRows(const int* values, int count, int per_row, const char* separator) {
  for (int i = 0; i < count; i++) {
    if (i && i % per_row == 0) PrintAndLog(128, "%s", separator);
    PrintAndLog(128, "%3d ", values[i]);
  }
}

}  // namespace

int HandleEvaluation(SearchTree* tree) {
  if (nargs < 3) {
    PrintUsage("see 'help evaluation' for details on using this command\n");
    return 1;
  }
  struct Parameter {
    const char* name;
    int* value;
  };
  const Parameter parameters[] = {{"asymmetry", &asymmetry}, {"bscale", &bscale},
                                  {"kscale", &kscale},       {"ppscale", &ppscale},
                                  {"pscale", &pscale},       {"tropism", &tropism}};
  // Tenfold either way keeps the scaled tables far from the mate scores and
  // from overflow; far beyond it the search no longer settles on a score.
  constexpr int kMostPercent = 1000;
  const char* word = args[1];
  int found = 0;
  for (const Parameter& p : parameters)
    if (MatchKeyword(p.name, word)) {
      int value = 0;
      if (!ReadIntInRange(args[2], -kMostPercent, kMostPercent, &value)) {
        printf("ERROR  %s must be from %d to %d\n", p.name, -kMostPercent, kMostPercent);
        fflush(stdout);
        return 1;
      }
      *p.value = value;
      found = 1;
      break;
    }
  if (!found) printf("unknown option %s\n", word);
  // The game phase is read from the root's castling rights at ply 1.
  tree->ply_state[1] = tree->ply_state[0];
  PrepareEvaluation(tree, !wtm);
  if (MatchKeyword("kscale", word) || MatchKeyword("asymmetry", word)) {
    PrintAndLog(128, "modified king-safety values:\nwhite: ");
    PrintScoreRows(white_king_safety_scores, 64, 16, "\n       ");
    PrintAndLog(128, "\n\nblack: ");
    PrintScoreRows(black_king_safety_scores, 64, 16, "\n       ");
    PrintAndLog(128, "\n");
  } else if (MatchKeyword("tropism", word)) {
    PrintAndLog(128, "modified king-tropism values:\n");
    // From a tropism sum of 0 up.
    PrintScoreRows(tropism_scores + 8, 32, 16, "\n");
    PrintAndLog(128, "\n");
  } else if (MatchKeyword("bscale", word)) {
    PrintAndLog(128, "modified blocked_pawn values:\n");
    PrintScoreRows(blocked_pawn_scores, 9, 9, "");
    PrintAndLog(128, "\n");
  }
  fflush(stdout);
  return 1;
}

int HandleDrawscore(SearchTree*) {
  // A few pawns either way: near a mate score the search no longer tells a
  // draw from a mate, and far beyond it the sums overflow.
  constexpr int kMostDrawScore = 500;
  int value = drawscore;
  if (nargs > 2 ||
      (nargs == 2 && !ReadIntInRange(args[1], -kMostDrawScore, kMostDrawScore, &value))) {
    PrintUsage("usage:  drawscore <n>\n");
    return 1;
  }
  drawscore = value;
  printf("draw score set to %7.2f pawns.\n", drawscore / 100.0);
  fflush(stdout);
  return 1;
}

int HandleNoise(SearchTree*) {
  if (nargs < 2 || !ReadIntInRange(args[1], 0, INT_MAX, &noise_level)) {
    PrintUsage("usage:  noise <n>\n");
    return 1;
  }
  PrintAndLog(4095, "noise level set to %d.\n", noise_level);
  return 1;
}

int HandleSwindle(SearchTree*) {
  if (!std::strcmp(args[1], "on")) {
    swindle_mode = 1;
  } else if (!std::strcmp(args[1], "off")) {
    swindle_mode = 0;
  } else {
    PrintUsage("usage:  swindle on|off\n");
  }
  return 1;
}

int HandleTrace(SearchTree*) {
  printf("Sorry, but I can't display traces unless compiled with -DTRACE\n");
  if (nargs < 2 || !ReadIntInRange(args[1], 0, kMaxPly, &trace_level)) {
    printf("usage:  trace <depth>\n");
  } else {
    printf("trace=%d\n", trace_level);
  }
  fflush(stdout);
  return 1;
}

