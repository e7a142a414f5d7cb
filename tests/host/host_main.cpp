// tuvrak_host: runs one plug-in search from the shell and prints one line per
// host message.
//   tuvrak_host PLUGIN HASH_KB FEN|startpos MOVES|- depth:N|time:S|infinite
//               [VARIATIONS] [PONDER 0|1] [STOP_AFTER_MS]
// MOVES are coordinate moves joined by commas ("e2e4,e7e5").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/host/test_host.h"

using testhost::Message;

// Every message gets its number and both words; the fields that follow depend on the number, and
// one outside 340 to 344 gets none.
static void PrintMessage(const Message& m) {
  printf("%d w10=%u w08=%u", m.message, m.word10, m.word08);
  switch (m.message) {
    case 340:
    case 341: {
      const testhost::LineReport line = testhost::DecodeLine(m.record);
      printf(" flags=0x%x score=%d:%d line=", line.flags, line.kind, line.value);
      for (const std::string& move : line.moves) printf(" %s", move.c_str());
      for (int v = 0; v < line.variation_count; v++) {
        printf(" | %d:%d", line.variation_kinds[v], line.variation_values[v]);
        for (const std::string& move : line.variations[v]) printf(" %s", move.c_str());
      }
      break;
    }
    case 342:
      printf(" number=%d count=%d move=%s", testhost::Get16(m.record, 0x14),
             testhost::Get16(m.record, 0x16), testhost::HostMoveText(&m.record[0x18]).c_str());
      break;
    case 343:
      printf(" nodes=%u tablebase=%u", testhost::Get32(m.record, 0x14), testhost::Get32(m.record, 0x1c));
      break;
    case 344:
      printf(" depth=%d deepest=%d", testhost::Get16(m.record, 0x14), testhost::Get16(m.record, 0x16));
      break;
    default:
      break;
  }
  printf("\n");
}

int main(int argc, char** argv) {
  // Five arguments are required, so argc is at least 6 with the program name. Exit status 2 means
  // bad usage and 1 a plug-in that failed to load or initialise; a finished run exits 0 whatever
  // Think returned.
  if (argc < 6) {
    fprintf(stderr,
            "usage: %s PLUGIN HASH_KB FEN|startpos MOVES|- depth:N|time:S|infinite "
            "[VARIATIONS] [PONDER] [STOP_AFTER_MS]\n",
            argv[0]);
    return 2;
  }
  testhost::TestHost host;
  const std::string error = host.Load(argv[1]);
  if (!error.empty()) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (const int r = host.Initialise(atoi(argv[2]))) {
    fprintf(stderr, "Eng1 returned %d\n", r);
    return 1;
  }
  testhost::ThinkRequest request;
  // For "startpos" the FEN stays empty, which BuildThinkRecord turns into the start position flag
  // at 0x58.
  if (std::string(argv[3]) != "startpos") request.fen = argv[3];
  if (std::string(argv[4]) != "-") {
    std::stringstream moves(argv[4]);
    std::string move;
    while (std::getline(moves, move, ',')) request.moves.push_back(move);
  }
  const std::string mode = argv[5];
  // rfind with position 0 matches a prefix only, and the offset skips it: "depth:12" gives 12.
  // Text with neither prefix, not just "infinite", selects mode 4.
  if (mode.rfind("depth:", 0) == 0) {
    request.mode = 2;
    request.depth = atoi(mode.c_str() + 6);
  } else if (mode.rfind("time:", 0) == 0) {
    request.mode = 0;
    request.time_left = atoi(mode.c_str() + 5);
  } else {
    request.mode = 4;
  }
  if (argc > 6) request.variations = atoi(argv[6]);
  if (argc > 7) request.ponder = atoi(argv[7]) != 0;
  const int stop_after = argc > 8 ? atoi(argv[8]) : 0;

  // The host stops the search from its second thread.
  std::thread stopper;
  if (stop_after > 0)
    stopper = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(stop_after));
      host.eng3();
    });
  const int result = host.Think(request);
  // Joining waits out the full delay even if the search ended sooner. It also ensures that eng3
  // has returned before eng2 runs and before the captured host goes out of scope.
  if (stopper.joinable()) stopper.join();
  // Messages are printed in arrival order, but only after the search has ended.
  for (const Message& m : host.TakeMessages()) PrintMessage(m);
  printf("result %d\n", result);
  host.eng2();
  return 0;
}
