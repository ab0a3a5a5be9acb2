/* The overlap test with its contact point, against a per-pixel loop that finds the same
   pixel, on the same random pairs: half-solid masks (a contact is found almost at once) and
   sparse pairs whose only shared pixel is the last one the word scan reaches (the whole
   overlap is scanned). Prints the median times and the ratios at the end. */
#include "collision/pmask.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

enum { HALF_SOLID = 0, SPARSE = 1 };

/* A game tests a handful of masks again and again; 16 pairs (256 KB at 256 x 256) stay in
   the level-2 cache as those do, and still vary the offsets and contents. */
const int PAIRS = 16;
const int X1 = 100, Y1 = 50; /* mask1's place on the screen */

struct Pair {
   PMASK *a, *b;
   int dx, dy;
};

/* The contact rule one pixel at a time: bands between the word boundaries of either mask,
   left to right; rows bottom-up; leftmost shared pixel of the first row with one. */
int per_pixel_collision_position(const PMASK *m1, const PMASK *m2, int x1, int y1, int x2,
                                 int y2, int *result)
{
   int left = std::max(x1, x2), right = std::min(x1 + m1->w, x2 + m2->w);
   int top = std::max(y1, y2), bottom = std::min(y1 + m1->h, y2 + m2->h);

   for (int band = left; band < right;) {
      int end = std::min(right, std::min(x1 + ((band - x1) / 32 + 1) * 32,
                                         x2 + ((band - x2) / 32 + 1) * 32));
      for (int y = bottom - 1; y >= top; y--)
         for (int x = band; x < end; x++)
            if (_get_pmask_pixel(m1, x - x1, y - y1) && _get_pmask_pixel(m2, x - x2, y - y2)) {
               result[0] = x;
               result[1] = y;
               return 1;
            }
      band = end;
   }
   return 0;
}

PMASK *random_mask(std::mt19937 &rng, int size, int percent)
{
   PMASK *m = create_pmask(size, size);
   clear_pmask(m);
   for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++)
         set_pmask_pixel(m, x, y, (int)(rng() % 100) < percent);
   return m;
}

/* Sparse pair: no shared pixel but one at the rightmost column of the overlap, in its top
   row: the last band, the last row the scan visits there. */
void make_worst_case(Pair &p, int size)
{
   for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++)
         if (_get_pmask_pixel(p.a, x, y))
            set_pmask_pixel(p.b, x - p.dx, y - p.dy, 0);
   int right = std::min(size, p.dx + size) - 1, top = std::max(0, p.dy);
   set_pmask_pixel(p.a, right, top, 1);
   set_pmask_pixel(p.b, right - p.dx, top - p.dy, 1);
}

const std::vector<Pair> &pairs(int kind, int size)
{
   static std::map<std::pair<int, int>, std::vector<Pair>> cache;
   std::vector<Pair> &list = cache[{kind, size}];
   if (!list.empty())
      return list;
   std::mt19937 rng(1000 * kind + size);
   for (int i = 0; i < PAIRS; i++) {
      Pair p;
      int percent = kind == SPARSE ? 10 : 50;
      p.a = random_mask(rng, size, percent);
      p.b = random_mask(rng, size, percent);
      /* near-full overlaps, misaligned by 1..7 pixels either way */
      p.dx = (int)(rng() % 7) + 1;
      if (rng() & 1)
         p.dx = -p.dx;
      p.dy = (int)(rng() % 9) - 4;
      if (kind == SPARSE)
         make_worst_case(p, size);
      int ours[2] = {0, 0}, reference[2] = {0, 0};
      int hit = check_pmask_collision_position(p.a, p.b, X1, Y1, X1 + p.dx, Y1 + p.dy, ours);
      if (hit != per_pixel_collision_position(p.a, p.b, X1, Y1, X1 + p.dx, Y1 + p.dy,
                                              reference) ||
          (hit && (ours[0] != reference[0] || ours[1] != reference[1]))) {
         fprintf(stderr, "pmask_bench: the two tests disagree on pair %d\n", i);
         exit(1);
      }
      list.push_back(p);
   }
   return list;
}

void bm_pmask_overlap(benchmark::State &state)
{
   const std::vector<Pair> &list = pairs((int)state.range(0), (int)state.range(1));
   size_t i = 0;
   for (auto _ : state) {
      const Pair &p = list[i++ % PAIRS];
      int point[2];
      int hit = check_pmask_collision_position(p.a, p.b, X1, Y1, X1 + p.dx, Y1 + p.dy, point);
      benchmark::DoNotOptimize(hit);
      benchmark::DoNotOptimize(point);
   }
}

void bm_per_pixel_overlap(benchmark::State &state)
{
   const std::vector<Pair> &list = pairs((int)state.range(0), (int)state.range(1));
   size_t i = 0;
   for (auto _ : state) {
      const Pair &p = list[i++ % PAIRS];
      int point[2];
      int hit =
          per_pixel_collision_position(p.a, p.b, X1, Y1, X1 + p.dx, Y1 + p.dy, point);
      benchmark::DoNotOptimize(hit);
      benchmark::DoNotOptimize(point);
   }
}

void sizes(benchmark::internal::Benchmark *b)
{
   b->ArgNames({"sparse", "size"});
   for (int kind : {HALF_SOLID, SPARSE})
      for (int size : {16, 64, 256})
         b->Args({kind, size});
}

BENCHMARK(bm_pmask_overlap)->Apply(sizes);
BENCHMARK(bm_per_pixel_overlap)->Apply(sizes);

/* Prints as usual and keeps each run's median (or only) CPU time for the closing table:
   on a shared machine the wall clock also counts the time other programs held the core. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
   std::map<std::string, std::map<std::string, double>> ns; /* args -> function -> ns */
   std::vector<std::string> order;                           /* args as first run */

   void ReportRuns(const std::vector<Run> &runs) override
   {
      ConsoleReporter::ReportRuns(runs);
      for (const Run &run : runs) {
         int single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
         if (run.error_occurred || !(single || run.aggregate_name == "median"))
            continue;
         if (!ns.count(run.run_name.args))
            order.push_back(run.run_name.args);
         double to_ns = run.time_unit == benchmark::kSecond        ? 1e9
                        : run.time_unit == benchmark::kMillisecond ? 1e6
                        : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                                   : 1.0;
         ns[run.run_name.args][run.run_name.function_name] = run.GetAdjustedCPUTime() * to_ns;
      }
   }

   void Finalize() override
   {
      ConsoleReporter::Finalize();
      printf("\nmedian CPU time per test\n%-22s %14s %14s %10s\n", "pairs", "ours ns",
             "per-pixel ns", "ratio");
      for (const std::string &args : order) {
         std::map<std::string, double> &row = ns[args];
         if (!row.count("bm_pmask_overlap") || !row.count("bm_per_pixel_overlap"))
            continue;
         int size = atoi(args.c_str() + args.find("size:") + 5);
         std::string label =
             args.find("sparse:1") != std::string::npos ? "worst case " : "half-solid ";
         label += std::to_string(size) + "x" + std::to_string(size);
         printf("%-22s %14.1f %14.1f %9.1fx\n", label.c_str(), row["bm_pmask_overlap"],
                row["bm_per_pixel_overlap"],
                row["bm_per_pixel_overlap"] / row["bm_pmask_overlap"]);
      }
   }
};

} // namespace

int main(int argc, char **argv)
{
   /* medians of five repetitions unless the command line says otherwise */
   std::vector<char *> args(argv, argv + argc);
   static char repetitions[] = "--benchmark_repetitions=5";
   static char aggregates[] = "--benchmark_report_aggregates_only=true";
   int given = 0;
   for (int i = 1; i < argc; i++)
      given |= strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
   if (!given) {
      args.push_back(repetitions);
      args.push_back(aggregates);
   }
   int count = (int)args.size();
   benchmark::Initialize(&count, args.data());
   if (benchmark::ReportUnrecognizedArguments(count, args.data()))
      return 1;
   RatioReporter reporter;
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   return 0;
}
