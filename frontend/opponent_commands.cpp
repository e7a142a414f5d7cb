// Opponent and chess-server settings: the opponent lists and the settings a
// listed name brings, the ratings and the draw score taken from them, the
// computer notice, the kibitz, whisper and channel levels, and the auto232
// printer link.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "frontend/frontend.h"
#include "platform/platform.h"


namespace {

constexpr int kNameSize = 20;  // 19 characters and the terminator

struct OpponentList {
  const char* short_name;  // the name in commands
  const char* heading;
  const char* long_name;   // in the removed and added messages
  const char* full_name;   // in the full-list error
  int capacity;
  int count;
  char (*names)[kNameSize];
};

// Server accounts of grandmasters who were world champions or title
// challengers; the other lists start empty and are filled from the rc file.
char gm_names[512][kNameSize] = {"anand",    "karpov", "kasparov", "kramnik", "topalov",
                                 "ivanchuk", "shirov", "short",    "gelfand", "kamsky"};
constexpr int kBuiltInGrandmasters = 10;
char im_names[512][kNameSize];
char special_names[512][kNameSize];
char computer_names[512][kNameSize];
char blocker_names[512][kNameSize];
char auto_kibitz_names[64][kNameSize];

OpponentList gm_list = {"GM", "GM List:\n", "GM", "GM", 512, kBuiltInGrandmasters, gm_names};
OpponentList im_list = {"IM", "IM List:\n", "IM", "IM", 512, 0, im_names};
OpponentList special_list = {"S", "special List:\n", "special", "special", 512, 0,
                             special_names};
OpponentList computer_list = {"C", "computer list:\n", "computer", "C", 512, 0, computer_names};
OpponentList blocker_list = {"B", "blocker List:\n", "blocker", "blocker", 512, 0,
                             blocker_names};
OpponentList auto_kibitz_list = {"AK", "auto kibitz list:\n", "auto kibitz", "AK", 64, 0,
                                 auto_kibitz_names};

OpponentList* const kLists[] = {&gm_list,       &im_list,      &special_list,
                                &computer_list, &blocker_list, &auto_kibitz_list};

int FindName(const OpponentList* list, const char* name) {
  for (int i = 0; i < list->count; i++)
    if (!std::strcmp(list->names[i], name)) return i;
  return -1;
}

void AddName(OpponentList* list, const char* name) {
  std::strcpy(list->names[list->count++], name);
}

void ChangeList(OpponentList* list, const char* word) {
  const char* name = word + 1;
  if (word[0] == '-') {
    const int at = FindName(list, name);
    if (at < 0) return;
    for (int i = at; i < list->count - 1; i++) std::strcpy(list->names[i], list->names[i + 1]);
    list->count--;
    PrintAndLog(4095, "%s removed from %s list.\n", name, list->long_name);
  } else if (word[0] == '+') {
    const int present = FindName(list, name) >= 0;
    if (present) PrintAndLog(4095, "Warning: %s is already in %s list.\n", name, list->short_name);
    if (list->count >= list->capacity) {
      PrintAndLog(4095, "ERROR!  %s list is full at %d entries\n", list->full_name,
                  list->capacity);
    } else if (!present) {
      if (std::strlen(name) > kNameSize - 1) {
        PrintAndLog(4095, "ERROR!  %s is longer than %d characters, not added to %s list.\n",
                    name, kNameSize - 1, list->long_name);
        return;
      }
      AddName(list, name);
      PrintAndLog(4095, "%s added to %s list.\n", name, list->long_name);
    }
  } else if (!std::strcmp(word, "clear")) {
    list->count = 0;
  } else if (list == &gm_list) {
    PrintUsage("error, name must be preceeded by +/- flag.\n");
  } else {
    PrintAndLog(4095, "error, name must be preceeded by +/- flag.\n");
  }
}

// What a titled player's list brings: a narrower book, earlier resignation
// and draw offers, and no kibitzing.
struct TitledSettings {
  const OpponentList* list;
  const char* message;
  int book_width, most_resign_threshold, resign_count, accept_draws, trojan_check;
};

const TitledSettings kTitled[] = {
    {&gm_list, "playing a GM!\n", 3, 6, 4, 1, 0},
    {&special_list, "playing a special player!\n", 4, 9, 5, 0, 1},
    {&im_list, "playing an IM!\n", 4, 9, 5, 1, 0},
};

// "name" comes with every game: a blocker's factor applies to the scale it
// found, never on top of itself, and is taken back for the next opponent
// unless the scale was changed since.
struct BlockerScale {
  bool applied;
  int before, after;
};
BlockerScale blocker_scale = {false, 0, 0};

void ScaleForBlocker(bool blocker) {
  if (blocker_scale.applied && bscale == blocker_scale.after) bscale = blocker_scale.before;
  blocker_scale.applied = blocker;
  if (!blocker) return;
  blocker_scale.before = bscale;
  bscale = bscale * 3 / 2;
  blocker_scale.after = bscale;
}

// The settings of every list that holds the name, in this order.
void ApplyOpponentLists(const char* name) {
  ScaleForBlocker(FindName(&blocker_list, name) >= 0);
  if (FindName(&auto_kibitz_list, name) >= 0) kibitz_level = 4;
  if (FindName(&computer_list, name) >= 0) {
    PrintAndLog(128, "playing a computer!\n");
    computer_opponent = 1;
    book_width = 2;
    usage_percent = 0;
    book_weight_freq = 1.0f;
    book_weight_eval = 0.1f;
    book_weight_learn = 0.2f;
  }
  for (const TitledSettings& t : kTitled) {
    if (FindName(t.list, name) < 0) continue;
    PrintAndLog(128, "%s", t.message);
    book_width = t.book_width;
    if (resign_threshold > t.most_resign_threshold)
      resign_threshold = static_cast<int8_t>(t.most_resign_threshold);
    resign_count = static_cast<uint8_t>(t.resign_count);
    draw_count = 8;
    if (t.accept_draws) accept_draws = 1;
    if (t.trojan_check) trojan_check = 1;
    kibitz_level = 0;
  }
}

int SetLevel(int* level, const char* usage) {
  if (nargs < 2 || !ReadIntInRange(args[1], 0, INT_MAX, level)) PrintUsage(usage);
  return 1;
}

}  // namespace

int HandleName(SearchTree*) {
  if (nargs < 2) {
    PrintUsage("usage:  name <name>\n");
    return 1;
  }
  // The opponent is taken to be the side to move. Tags hold 63 characters.
  char* opponent = wtm ? pgn_tags.white : pgn_tags.black;
  char* program = wtm ? pgn_tags.black : pgn_tags.white;
  snprintf(opponent, sizeof(pgn_tags.white), "%s", args[1]);
  snprintf(program, sizeof(pgn_tags.white), "Tuvrak %s", kVersionText);
  PrintAndLog(4095, "Tuvrak %s vs %s\n", kVersionText, args[1]);
  char name[kWordSize];
  std::strcpy(name, args[1]);
  for (char* c = name; *c; c++) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  if (tournament_mode == 1) return 1;
  ApplyOpponentLists(name);
  return 1;
}

int HandleList(SearchTree*) {
  OpponentList* list = nullptr;
  for (OpponentList* l : kLists)
    if (!std::strcmp(args[1], l->short_name)) list = l;
  if (!list) return 1;
  if (nargs < 3) {
    PrintAndLog(4095, "%s", list->heading);
    for (int i = 0; i < list->count; i++) PrintAndLog(4095, "%s\n", list->names[i]);
    return 1;
  }
  for (int i = 2; i < nargs; i++) ChangeList(list, args[i]);
  return 1;
}

int HandleRating(SearchTree*) {
  // Ratings as rating lists have them; the book learning scales by them.
  constexpr int kMostRating = 5000;
  int own = 0, opponent = 0;
  if (nargs < 3 || !ReadIntInRange(args[1], 0, kMostRating, &own) ||
      !ReadIntInRange(args[2], 0, kMostRating, &opponent)) {
    PrintUsage("usage:  rating <tuvrak> <opponent>\n");
    return 1;
  }
  program_rating = own;
  opponent_rating = opponent;
  if (program_rating == 0 && opponent_rating == 0) {
    program_rating = 2500;
    opponent_rating = 2300;
  }
  const long difference = static_cast<long>(program_rating) - opponent_rating;
  if (computer_opponent)
    drawscore = 0;
  else if (difference < 0)
    drawscore = 20;
  else if (difference < 100)
    drawscore = 0;
  else if (difference < 300)
    drawscore = -20;
  else if (difference < 500)
    drawscore = -30;
  else
    drawscore = -50;
  if (log_file) {
    fprintf(log_file, "Tuvrak's rating: %d.\n", program_rating);
    fprintf(log_file, "opponent's rating: %d.\n", opponent_rating);
    FlushLog();
  }
  return 1;
}

int HandleComputer(SearchTree*) {
  PrintAndLog(128, "playing a computer!\n");
  computer_opponent = 1;
  accept_draws = 1;
  book_width = 1;
  usage_percent = 0;
  selection_book_file = computer_book_file ? computer_book_file : books_file;
  return 1;
}

int HandleKibitz(SearchTree*) { return SetLevel(&kibitz_level, "usage:  kibitz <level>\n"); }

int HandleWhisper(SearchTree*) { return SetLevel(&whisper_level, "usage:  whisper <level>\n"); }

int HandleChannel(SearchTree*) {
  nargs = SplitWords(input_line, " \t;", args);
  int channel = 0;
  if (nargs < 2 || !ReadIntInRange(args[1], 0, INT_MAX, &channel)) {
    PrintUsage("usage:  channel <n> [title]\n");
    return 1;
  }
  if (channel) tell_channel = channel;
  // '*' begins the lines meant for the server; the title holds 31 characters.
  int n = 0;
  for (const char* c = args[2]; *c && n < static_cast<int>(sizeof(channel_title)) - 1; c++)
    if (*c != '*') channel_title[n++] = *c;
  channel_title[n] = 0;
  return 1;
}

int HandleAuto232(SearchTree*) {
  if (auto232_file) {
    fclose(auto232_file);
    auto232_file = nullptr;
    auto232 = 0;
    PrintUsage("auto232 disabled\n");
    return 1;
  }
  // The printer link's device: a path from the environment, else a file
  // "PRN" in the working directory. Earlier games' lines are kept.
  const char* device = getenv("TUVRAK_AUTO232_DEVICE");
  if (!device || !device[0]) device = "PRN";
  // Moves appended to a file being read as input would be read back.
  if (const char* kind = FindOwnFile(device)) {
    printf("ERROR  %s is this program's own %s, auto232 stays disabled\n", device, kind);
    fflush(stdout);
    return 1;
  }
  auto232_file = fopen(device, "a");
  if (!auto232_file) {
    printf("ERROR  unable to open auto232 device %s, auto232 stays disabled\n", device);
    fflush(stdout);
    return 1;
  }
  auto232 = 1;
  PrintUsage("auto232 enabled\n");
  book_width = 3;
  tournament_mode = 1;
  return 1;
}

int HandleDelay(SearchTree*) {
  // The program waits that long before each move it sends: a minute at most.
  if (nargs < 2 || !ReadIntInRange(args[1], 0, 60000, &auto232_delay)) {
    PrintUsage("usage:  delay <n>\n");
    return 1;
  }
  PrintAndLog(4095, "auto232 delay value set to %d ms.\n", auto232_delay);
  return 1;
}
