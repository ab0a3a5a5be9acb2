/* Verification speed: each recorded game of tests/replays and each demo of DATA/DEMOS
   verified whole, again and again, as game-seconds played per CPU-second of the process
   (the `game_x` counter: 1000 means a ten-minute game is proved in 0.6 s of one core).
   Five repetitions of each give the median. The file is read once, outside the timing. */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/verify.h"
#include "support/files.h"

namespace {

void bm_verify(benchmark::State &state, const std::string &bytes)
{
   VERIFY_REPORT report;
   double game_seconds = 0;
   for (auto _ : state) {
      verify_replay(bytes.data(), bytes.size(), &report);
      benchmark::DoNotOptimize(report.valid);
      game_seconds += report.game_seconds;
   }
   if (!report.valid)
      state.SkipWithError(report.reason.c_str());
   state.counters["game_x"] = benchmark::Counter(game_seconds, benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char **argv)
{
   /* the game's DATA/, as the verifier finds it from the working directory */
   if (chdir(SNOWHOLD_SOURCE_DIR) != 0)
      return 1;
   std::string why;
   if (!start_verifier(&why)) {
      fprintf(stderr, "verify_bench: %s\n", why.c_str());
      return 1;
   }
   std::vector<std::string> files = files_in_folder("tests/replays", ".replay");
   for (const std::string &demo : files_in_folder("DATA/DEMOS", ".replay"))
      files.push_back(demo);
   for (const std::string &file : files) {
      std::string bytes;
      int missing;
      if (!read_whole_file(file, &bytes, &missing, &why)) {
         fprintf(stderr, "verify_bench: %s: %s\n", file.c_str(), why.c_str());
         return 1;
      }
      benchmark::RegisterBenchmark(("verify/" + file).c_str(), bm_verify, bytes)
         ->MeasureProcessCPUTime()
         ->Unit(benchmark::kMillisecond)
         ->Repetitions(5)
         ->ReportAggregatesOnly(true);
   }
   benchmark::Initialize(&argc, argv);
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   return 0;
}
