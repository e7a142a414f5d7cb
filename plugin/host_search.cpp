// The host's search driver. The engine's own Search, SearchRoot and
// QuiescenceSearch run unchanged; the plug-in's search host turns their
// reports into host messages and the host's stop flag into the core's abort.
#include "platform/platform.h"
#include "plugin/plugin.h"
#include "tablebase/tablebase.h"

int variations_wanted = 1;
int64_t nps_estimate = 0;
int stopped_ponder_value = 0, stopped_ponder_plies = -100;

namespace {

constexpr int kMaxIteration = 60;

// Polled by the search every so many nodes on the host's thread: the host's
// flags become the core's.
void PollHost(SearchTree*, int) { PollHostFlags(); }

void ShowRootMove(SearchTree* tree, int, int index) {
  ReportRootMove(root_moves[index].move, index + 1, root_move_count);
  ReportNodes(tree->nodes_searched);
}

void NewBestLine(SearchTree* tree, int value) {
  const PrincipalVariation* line = &tree->best_line[0];
  // The search's count, as the root's other reports give it: a helper's own
  // block holds only its share of a shared root.
  ReportNodes(__atomic_load_n(&root_tree->nodes_searched, __ATOMIC_RELAXED));
  ReportLine(line->path_moves + 1, line->pathl, value);
}

// The host's stop, as opposed to the clock's, ended this search.
int stopped_by_host = 0;

// The search has stopped for good: the host hears nothing more of it.
inline int Stopped() { return time_abort || abort_search || host_stop.load(std::memory_order_relaxed); }

}  // namespace

void PollHostFlags() {
  // The parallel build's time check reads the mode itself, under its lock.
  if (!search_host.time_check)
    pondering = static_cast<uint8_t>(infinite_search.load(std::memory_order_relaxed));
  if (host_stop.load(std::memory_order_relaxed) && !time_abort) {
    time_abort = 1;
    stopped_by_host = 1;
  }
}

void UpdateSpeedEstimate(const SearchTree* tree) {
  if (tree->egtb_probes) return;
  nps_estimate = nps_estimate ? (nodes_per_second + 9 * nps_estimate) / 10 : nodes_per_second;
}

void InstallPluginSearchHost() {
  search_host = SearchHost{};
  search_host.poll_input = PollHost;
  search_host.show_root_move = ShowRootMove;
  search_host.new_best_line = NewBestLine;
  analyze_mode = annotate_mode = booking = auto232 = 0;
  thinking = puzzling = 0;
  search_nodes_limit = 0;
  search_time_limit = 0;
  search_move = 0;
  time_type = 1;
  swindle_mode = 1;
  noise_level = 100000;
}

// The empty root: mated or stalemated, reported as a line without moves.
int ReportEmptyRoot(SearchTree* tree, int side) {
  const int v = IsSquareAttacked(tree, KingSquare(tree, side), !side) ? -32767 : draw_score[side];
  tree->best_line[0].pathl = 0;
  ReportNodes(1);
  ReportLine(nullptr, 0, v);
  return v;
}

// Shared start of both drivers: clocks, draw scores, table age, counters.
void StartHostIterations(SearchTree* tree, int side) {
  stopped_by_host = 0;
  pondering = static_cast<uint8_t>(infinite_search.load());
  if (nps_estimate == 0) nps_estimate = 150000LL * thread_count;
  StartSearchState(tree, side);
  StartIterationState(tree);
  start_time = ReadClock(time_type);
}

int HostIterate(int side) {
  SearchTree* tree = root_tree;
  StartHostIterations(tree, side);
  BuildRootMoveList(side);
  search_tablebase_pieces = root_drawn && swindle_mode ? 0 : tablebase_pieces;
  if (root_move_count == 0) {
    iteration_value = ReportEmptyRoot(tree, side);
    return iteration_value;
  }

  tree->best_line[0] = last_pv;
  if (last_pv.path_depth > 1) {
    root_alpha = root_value = iteration_value = last_value - 40;
    root_beta = last_value + 40;
  } else {
    root_alpha = root_value = iteration_value = -32769;
    root_beta = 32769;
  }
  output_started = 0;
#if TUVRAK_SMP
  // A root the tables decide needs no helpers.
  int table_value;
  const int decided = search_tablebase_pieces && tree->pos.TotalPieces <= tablebase_pieces &&
                      RootTablebaseTrust(tree) && !tablebase_root_blocked &&
                      ProbeTablebase(tree, 1, side, &table_value);
  if (!decided) StartHelperThreads();
#endif

  for (iteration_depth = 1;
       infinite_search.load() || root_move_count != 1 || iteration_depth <= 4;) {
    ReportDepth(iteration_depth);
    InstallPrincipalVariation(tree, side);
    nodes_between_time_checks =
        tree->nodes_searched > 5000 ? static_cast<int>(nodes_per_second / 10) : 500;
    if (nodes_between_time_checks < 1) nodes_between_time_checks = 1;
    int v = root_value;
    if (!host_stop.load()) v = SearchIteration(tree, side);
    if (root_alpha < root_value && root_value < root_beta) iteration_value = root_value;
    SortRootMovesByNodes(tree, side);
    const int elapsed = ReadClock(time_type) - start_time;
    nodes_per_second = elapsed > 10 ? static_cast<int64_t>(tree->nodes_searched * 100 / elapsed) : 10000;
    root_alpha = root_value = v - 40;
    root_beta = v + 40;
    if (search_depth_limit && iteration_depth >= search_depth_limit) break;
    if (Stopped()) break;
    if (timed_search.load() && ReadClock(time_type) - start_time >= time_limit) break;
    if (iteration_depth + 1 > kMaxIteration) break;
    iteration_depth++;
  }

  const int elapsed = ReadClock(time_type) - start_time;
  if (elapsed > 10) nodes_per_second = static_cast<int64_t>(tree->nodes_searched * 100 / elapsed);
  UpdateSpeedEstimate(tree);
  if (tree->evaluations == 0) tree->evaluations = 1;
  last_pv = tree->best_line[0];
  StopHelperThreads();
  return iteration_value;
}

int StartHostSearch(const uint8_t* think) {
  if (depth_record) host::Put16(depth_record, host::kDepthDepth, 0);
  search_start_ticks = ReadTickCount();
  int wanted = static_cast<int16_t>(host::Get16(think, host::kThinkVariations));
  // The line record has room for 64 variations.
  if (wanted < 1) wanted = 1;
  if (wanted > host::kMaxVariations) wanted = host::kMaxVariations;
  variations_wanted = wanted;
  ResetVariationState();
  if (host_stop.load()) return 0;
  files_closed = 0;
  hash_cleared = 0;
  const int ponder = static_cast<int16_t>(host::Get16(think, host::kThinkPonder)) == 2;
  const int infinite = static_cast<int16_t>(host::Get16(think, host::kThinkMode)) == 4;
  int result;
  if ((ponder || infinite) && !ponder_hit.load()) {
    infinite_search = 1;
    timed_search = 0;
    // An Eng10 since the look at ponder_hit is not undone.
    if (ponder_hit.load()) {
      infinite_search = 0;
      timed_search = 1;
    }
    result = variations_wanted > 1 ? HostIterateLines(wtm) : HostIterate(wtm);
    // Searched out (the last iteration, or a decided position) before the
    // host said anything: the host still thinks it is analysing, so the
    // answer waits for its stop or its ponder hit. A depth the host set is
    // the end it asked for.
    const int depth_reached = search_depth_limit && iteration_depth >= search_depth_limit;
    if (!Stopped() && !depth_reached) WaitForHostCall();
    // The stop reaches the search as its abort: only a clock's stop
    // leaves the value unremembered.
    if (host_stop.load() && (!time_abort || stopped_by_host)) {
      stopped_ponder_value = iteration_value;
      stopped_ponder_plies = game_ply_count;
      result = iteration_value;
    }
  } else {
    infinite_search = 0;
    timed_search = 1;
    result = variations_wanted > 1 ? HostIterateLines(wtm) : HostIterate(wtm);
  }
  infinite_search = 0;
  timed_search = 0;
  last_value = result;
  return result;
}
