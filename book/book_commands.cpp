// The book and learning commands: "book"/"books"/"bookc", "bookw", "show
// book", "learn", "import" and "store".
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "book/book_internal.h"
#include "console/console.h"

namespace {

// The first strlen(word) characters must match, so "b", "bo" and "book" all fit "book", while
// "books" does not: its fifth character meets the keyword's end. The test of word[0] is needed
// because comparing zero characters would make an empty word fit every keyword.
int IsPrefixOf(const char* word, const char* keyword) {
  return word[0] && std::strncmp(keyword, word, std::strlen(word)) == 0;
}

// "book on": the books under bookpath, checked as at start-up.
void OpenBooksAgain() {
  book_file = OpenMainBook(1);
  if (!book_file) return;
  // A book of the wrong version leaves book_file null, which is what lets a later "book on" try
  // again.
  if (!BookVersionAccepted(book_file)) {
    PrintAndLog(4095, "\nERROR!  book.bin not made by version 17.0 or later\n");
    fclose(book_file);
    book_file = nullptr;
    return;
  }
  // CloseBookFiles leaves books_file open when it was not the selection book, so the handle may
  // still be good here. A refusal was already said by OpenBookToRead; just the missing file needs
  // a message.
  if (!books_file) {
    int missing;
    books_file = OpenBookToRead("books.bin", "rb", &missing, 1);
    if (!books_file && missing) PrintAndLog(4095, "unable to open book file [%s/books.bin].\n", bookpath);
  }
  selection_book_file = books_file;
  PrintAndLog(4095, "book file enabled.\n");
}

void SetMask(char** words, int count) {
  // strcmp gives non-zero for a difference, so the usage line appears when the word is neither of
  // the two.
  if (count < 3 || (std::strcmp(words[1], "accept") && std::strcmp(words[1], "reject"))) {
    PrintAndLog(4095, "usage:  book mask accept|reject value\n");
    return;
  }
  if (!std::strcmp(words[1], "accept")) {
    book_accept_mask = ParseBookFlags(words[2]);
    // A flag sits in one mask at most, and the latest command wins. With a reject mask of 0x03,
    // "accept ?" sets the accept mask to 0x02 and leaves 0x01 rejected.
    book_reject_mask &= ~book_accept_mask;
  } else {
    book_reject_mask = ParseBookFlags(words[2]);
    book_accept_mask &= ~book_reject_mask;
  }
}

}  // namespace

void RunBookCommand(char** words, int count, const char* output_name, SearchTree* tree) {
  const char* option = count > 0 ? words[0] : "";
  if (!std::strcmp(option, "create")) {
    // BuildBook reads words[1] and words[2] without looking at count, so both must be there before
    // the call.
    if (count < 3) {
      PrintAndLog(4095, "usage:  book|books create filename ");
      PrintAndLog(4095, "maxply [minplay] [win/lose %%]\n");
      return;
    }
    BuildBook(words, count, output_name, tree);
  } else if (!std::strcmp(option, "off")) {
    CloseBookFiles();
    PrintAndLog(4095, "book file disabled.\n");
  } else if (!std::strcmp(option, "on")) {
    // With a book already open nothing is done; opening again would lose the handle in use.
    if (!book_file) OpenBooksAgain();
  } else if (!std::strcmp(option, "mask")) {
    SetMask(words, count);
  } else if (!std::strcmp(option, "random")) {
    if (count < 2 || !ReadIntInRange(words[1], INT_MIN, INT_MAX, &book_random)) {
      PrintAndLog(4095, "usage:  book random <n>\n");
      return;
    }
    if (book_random == 0) PrintAndLog(4095, "play best book line after search.\n");
    else if (book_random == 1) PrintAndLog(4095, "choose from book moves randomly (using weights.)\n");
    else PrintAndLog(4095, "valid options are 0-1.\n");
  } else if (!std::strcmp(option, "trigger")) {
    if (count < 2 || !ReadIntInRange(words[1], 0, INT_MAX, &book_trigger)) {
      PrintAndLog(4095, "usage:  book trigger <n>\n");
      return;
    }
    PrintAndLog(4095, "search book moves if the most popular was not played\n");
    PrintAndLog(4095, "at least %d times.\n", book_trigger);
  } else if (!std::strcmp(option, "width")) {
    if (count < 2 || !ReadIntInRange(words[1], 0, INT_MAX, &book_width)) {
      PrintAndLog(4095, "usage:  book width <n>\n");
      return;
    }
    PrintAndLog(4095, "choose from %d best moves.\n", book_width);
  } else {
    PrintAndLog(4095, "usage:  book [option] [filename] [maxply] [minplay]\n");
  }
}

int HandleBook(SearchTree* tree) {
  // The '=' is not a separator here, so "book mask accept =" keeps its flag for ParseBookFlags;
  // HandleImport does split on it.
  nargs = SplitWords(input_line, " \t;", args);
  // A build replays games on the tree that a running search is using.
  const int create = nargs > 1 && !std::strcmp(args[1], "create");
  if ((thinking || pondering) && create) return 2;
  // The name matters to "create" alone. BuildBook takes a name without "book.bin" in it as a
  // selection book, so "books" and "bookc" store play percentages where "book" stores game counts.
  const char* name = !std::strcmp(args[0], "books")   ? "books.bin"
                     : !std::strcmp(args[0], "bookc") ? "bookc.bin"
                                                      : "book.bin";
  // The games of the collection are played on the game's tree; the game in
  // progress comes back afterwards.
  static GameInProgress game;
  if (create) SetGameAside(&game);
  RunBookCommand(args + 1, nargs - 1, name, tree);
  // This has to follow the build, which ends by setting the tree to the standard start position.
  if (create) PutGameBack(&game);
  return 1;
}

int HandleBookWeights(SearchTree*) {
  if (nargs < 2) {
    PrintBookWeights();
    return 1;
  }
  // A weight past what a float holds is no weight.
  double given = 0;
  if (nargs < 3 || !ReadDecimalInRange(args[2], -1e30, 1e30, &given)) {
    printf("usage:  bookw [freq|eval|learn|CAP <value>]\n");
    fflush(stdout);
    return 1;
  }
  // The cast cannot overflow: the range check stops at 1e30, and a float reaches about 3.4e38.
  const float value = static_cast<float>(given);
  if (!std::strcmp(args[1], "freq")) book_weight_freq = value;
  else if (!std::strcmp(args[1], "eval")) book_weight_eval = value;
  else if (!std::strcmp(args[1], "learn")) book_weight_learn = value;
  else if (!std::strcmp(args[1], "CAP")) book_weight_CAP = value;
  return 1;
}

int HandleShowBook(SearchTree*) {
  if (nargs < 2) {
    PrintAndLog(4095, "usage:  show book\n");
    return 1;
  }
  if (!IsPrefixOf(args[1], "book")) return 1;
  show_book = !show_book;
  PrintAndLog(4095, show_book ? "show book statistics\n" : "don't show book statistics\n");
  return 1;
}

// With no number the settings are just printed. Bit 1 is book learning, 2 position learning and 4
// result learning, so "learn 5" turns on book and result learning and turns position learning off.
int HandleLearn(SearchTree*) {
  // The three learning bits and nothing else.
  if (nargs == 2 && !ReadIntInRange(args[1], 0, 7, &learning)) {
    printf("usage:  learn <n>\n");
    fflush(stdout);
    return 1;
  }
  PrintAndLog(4095, learning & 1 ? "book learning enabled\n" : "book learning disabled\n");
  PrintAndLog(4095, learning & 4 ? "result learning enabled\n" : "result learning disabled\n");
  PrintAndLog(4095, learning & 2 ? "position learning enabled\n" : "position learning disabled\n");
  return 1;
}

int HandleImport(SearchTree* tree) {
  nargs = SplitWords(input_line, " \t;=", args);
  if (nargs < 2) {
    printf("usage:  import <filename> [clear]\n");
    return 1;
  }
  // The command word is dropped, so the importer finds the file name in words[0].
  ImportLearning(args + 1, tree, nargs - 1);
  return 1;
}

// Records a score typed in pawns for the current position, by calling RecordPositionLearning with
// a made-up fall in the score.
int HandleStore(SearchTree* tree) {
  double pawns = 0;
  if (nargs < 2 || !ReadDecimalInRange(args[1], -DBL_MAX, DBL_MAX, &pawns)) {
    printf("usage:  store <value>\n");
    return 1;
  }
  const double centipawns = pawns * 100;
  // A huge input can become infinite when multiplied by 100. It fails this test, so it never
  // reaches the cast to int, where it would be undefined.
  if (!(centipawns > -32001 && centipawns < 32001)) {
    PrintAndLog(4095, "ERROR.  -32 <= score <= 32 is an acceptable value\n");
    return 1;
  }
  const int v = static_cast<int>(centipawns);
  // The position learning bit is not restored below: it stays on after the command.
  learning |= 2;
  PrincipalVariation* line = &tree->best_line[0];
  // The line's first move, its depth and the out-of-book count are replaced for the one call and
  // put back after it, so the game's own state is unchanged.
  const Move saved_move = line->path_moves[1];
  const uint8_t saved_depth = line->path_depth;
  const int saved_out = moves_out_of_book;
  line->path_moves[1] = 0;
  line->path_depth = 60;
  moves_out_of_book = 0;
  // The previous score is set 100 centipawns above the new one, but not below 0. "store 1.5"
  // passes 250 and 150; "store -2" passes 0 and -200.
  RecordPositionLearning(v + 100 > 0 ? v + 100 : 0, tree, wtm, v);
  line->path_moves[1] = saved_move;
  line->path_depth = saved_depth;
  moves_out_of_book = saved_out;
  return 1;
}
