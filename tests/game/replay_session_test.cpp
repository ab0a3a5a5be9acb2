// Whole games recorded and played back headless on the virtual clock: the recorded games
// of tests/replays, a bot's games (steady, spinning between steps, waiting on a held S+T)
// recorded and played back, replays changed by hand diverging where they part, the pace
// of a playback, and files that cannot be played.
//
// SNOWHOLD_RECORD_REPLAYS=1 records the games of tests/replays and the demos of
// DATA/DEMOS anew before playing them back (tools/record_replays.sh): for a change of the
// rules made on purpose.
#include "game/replay_session.h"
#include "game/host.h"
#include "game/intro.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/game/replay_edit.h"
#include "tests/game/snowattack_bot.h"
#include "tests/game/snowattack_fixture.h"

/* The virtual clock needs no real waiting: the intro's and the CPU modes' rests return at
   once. */
extern "C" void rest(unsigned int) {}

/* in the sanitizer build, undefined behaviour in a game played back fails the test */
extern "C" const char *__ubsan_default_options(void)
{
   // halt_on_error stops the process at the first report instead of letting the game carry on, and
   // print_stacktrace shows where the undefined behaviour happened.
   return "halt_on_error=1:print_stacktrace=1";
}

namespace {

/* What a whole game leaves in the game record. */
struct Ending {
   // The result is what end_replay_playback compares against the recording, while santa_x and
   // jumped are compared by the tests themselves, and done is what game_is_won reads.
   REPLAY_RESULT result;
   int santa_x, jumped, done;
};

// Each test gets a started headless game and a temporary folder of its own. TearDown closes any
// replay still open and clears the pass hook and the bot pointer before it stops the game, so a
// test that fails in mid-recording does not hand them on.
class Replays : public ::testing::Test {
 protected:
   HeadlessGame game;
   GAME_ENV *env = NULL;
   Bot b;
   int done = 0;
   // The whole folder, with every replay a test wrote into it, is removed in TearDown.
   std::string dir = make_temp_dir();

   void SetUp() override
   {
      game.start();
      env = game.env;
   }
   void TearDown() override
   {
      close_replay();
      snowattak_pass_hook = NULL;
      bot = NULL;
      game.stop();
      std::filesystem::remove_all(dir);
   }

   /* A fresh game record, input and flag, as a new run of the program has them. */
   void restart(void)
   {
      // init_game_env may give env a fresh record, so the drawing buffer from before is put back
      // into it afterwards.
      BITMAP *buffer = env->buffer;
      init_game_env(&env);
      env->buffer = buffer;
      release_input();
      done = 0;
      clear_to_color(env->buffer, 0);
   }

   /* From the intro (left with Escape at once) to the end screen, as the shell runs it. */
   Ending play(int recording, int speed = 0)
   {
      // While recording, Escape is held through the intro so that it is left at once. It is
      // released before the levels begin, so the levels never see it.
      start_replay();
      if (recording)
         key[KEY_ESC] = 1;
      proceed_intro(env->buffer, &done);
      key[KEY_ESC] = 0;
      // The pace is set only on playback and only after the intro. With speed 0 no virtual time
      // passes, and with speed 2 the playback waits half of the recorded span (see the pace test).
      if (!recording)
         pace_replay_playback(speed);
      run_level_sequence(&env, &done);
      release_input();
      // The result is taken from the record as run_level_sequence left it, so a recording and its
      // playback report it the same way.
      return {replay_result_of(env, done), env->santa_x, env->jumped, done};
   }

   /* The bot's game recorded into path: five frames a second, or with `shipped`, at the
      rates and CPU mode config.txt ships with, its sleep moving the clock. */
   Ending record(const std::string &path, const Bot &with, int shipped = FALSE)
   {
      restart();
      // Rates are in microseconds. 200000 gives five frames a second against 100 logic steps at
      // 10000, and the shipped 20000 gives fifty frames.
      env->draw_rate = shipped ? 20000 : 200000;
      env->logic_rate = 10000;
      // Outside the shipped case the CPU mode from init_game_env is kept.
      env->cpu_mode = shipped ? CPU_MODE_IDLE : env->cpu_mode;
      b = with;
      bot = &b;
      // The hook is installed before the recording opens so the bot drives every pass.
      snowattak_pass_hook = play_pass;
      std::string why;
      EXPECT_TRUE(open_replay_recording(path, env, 2007, &why)) << why;
      const Ending end = play(TRUE);
      // The bot is detached before finishing, so a later playback in the same test runs the game
      // without it.
      snowattak_pass_hook = NULL;
      bot = NULL;
      // The result is the one the game itself reported, and playback will be compared against it.
      EXPECT_TRUE(finish_replay_recording(&end.result, &why)) << why;
      return end;
   }

   /* Plays path back; REPLAY_MATCHED, REPLAY_DIVERGED or REPLAY_LEFT. */
   int play_back(const std::string &path, Ending *end = NULL, int speed = 0)
   {
      restart();
      std::string why, notice;
      EXPECT_TRUE(open_replay_playback(path, env, NULL, &why, &notice)) << why;
      // The replay was recorded by this same build, so there must be no version notice.
      EXPECT_EQ("", notice);
      const Ending got = play(FALSE, speed);
      if (end)
         *end = got;
      // end_replay_playback compares the played result with the recorded one and gives MATCHED,
      // DIVERGED or LEFT.
      return end_replay_playback(&got.result);
   }
};

/* The index of the first event of a kind at `from` or after it; -1 for none. */
long first_of_kind(const std::vector<REPLAY_EVENT> &events, int kind, long from)
{
   // A negative from is not guarded: events[i] would be read out of range.
   for (long i = from; i < (long)events.size(); i++)
      if (events[i].kind == kind)
         return i;
   return -1;
}

TEST_F(Replays, TheRecordedGamesPlayBackAsRecorded)
{
   struct Game {
      const char *file;
      Bot bot;
      int won, jumped, shipped;
      const char *what;
   };
   Bot won, lost, jump, demo1, demo2;
   lost.plays = 0;
   jump.jump_at = 300;
   jump.jump_spins = 20000;
   /* the demos the game shows: the first level won and the second begun, left after 50 s;
      the jump to the special level, won */
   demo1.step_usec = 0;
   demo1.quit_at = 5000;
   demo2.step_usec = 0;
   demo2.jump_at = 200;
   demo2.jump_spins = 30;
   const Game games[] = {
      {"tests/replays/won.replay", won, TRUE, 0, FALSE, "won through all ten levels"},
      {"tests/replays/lost.replay", lost, FALSE, 0, FALSE, "lost at the first level"},
      {"tests/replays/jump.replay", jump, TRUE, 1, FALSE, "S+T at the first level, then the tenth won"},
      {"DATA/DEMOS/demo1.replay", demo1, FALSE, 0, TRUE, "demo: the first level won, left in the second"},
      {"DATA/DEMOS/demo2.replay", demo2, TRUE, 1, TRUE, "demo: S+T, then the tenth level won"},
   };
   // Only the first character is looked at, so any value beginning with 1 records anew. When the
   // variable is unset the committed files are played as they stand.
   const bool record_anew = getenv("SNOWHOLD_RECORD_REPLAYS") && *getenv("SNOWHOLD_RECORD_REPLAYS") == '1';
   for (const Game &g : games) {
      const std::string path = source_path(g.file);
      // The file in the source tree is overwritten before it is played back. A fresh recording
      // therefore has to match its own playback too.
      if (record_anew)
         record(path, g.bot, g.shipped);
      const std::vector<REPLAY_EVENT> events = events_of(path);
      // The span between the first and last clock readings gives the length of play. Ticks run at
      // 10,000,000 a second, so a span of 500000000 prints as 50 s.
      long checks = 0;
      int64_t first = -1, last = -1;
      for (const REPLAY_EVENT &e : events) {
         checks += e.kind == REPLAY_CHECK;
         if (e.kind == REPLAY_TIME) {
            first = first < 0 ? e.ticks : first;
            last = e.ticks;
         }
      }

      Ending end;
      const auto start = std::chrono::steady_clock::now();
      // On a divergence the message names the step and the reason, with the file that parted.
      EXPECT_EQ(REPLAY_MATCHED, play_back(path, &end))
         << g.file << ": Replay diverged at step " << replay_divergence_step() << "\n" << replay_divergence();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // g.won is TRUE or FALSE, and game_is_won is expected to give exactly that value.
      EXPECT_EQ(g.won, game_is_won(env, end.done)) << g.what;
      EXPECT_EQ(g.jumped, end.jumped) << g.what;
      EXPECT_GT(checks, 0) << g.what;
      printf("%s (%s): %.0f s of play, %zu events, %ld level checksums, %ld bytes, level %d, score %d, life %d: "
             "played back in %.2f s\n",
             g.file, g.what, (last - first) / 1e7, events.size(), checks, (long)std::filesystem::file_size(path),
             end.result.level, end.result.score, end.result.life, seconds);
   }
}

// It is a global so that the lambda handed to the host needs no capture.
int holds = 0; /* the level's holds, as the music told of them */

TEST_F(Replays, ABotsGameRecordedThenPlayedBackEndsTheSame)
{
   GAME_HOST host = {};
   host.hold_music = [] { holds++; };
   // The host stays set through every case and is cleared after the loop.
   set_game_host(&host);
   struct Case {
      int step_usec;
      long jump_at, jump_spins, quit_at, pause_at;
      const char *what;
   };
   const Case cases[] = {
      {STEP_USEC, 0, 1, 3000, 0, "a step every pass, left with Escape"},
      {500, 0, 1, 3000, 0, "twenty passes a step, as a loop that spins between steps makes them"},
      {STEP_USEC, 200, 200000, 0, 0, "S+T held through 200000 looks at the input, then the tenth level"},
      {STEP_USEC, 0, 1, 3000, 150, "P, a hold, and P again"},
      /* the passes that spun before the one that holds counted their time; that pass counts none */
      {500, 0, 1, 3000, 150, "P after nineteen passes that spun, a hold, and P again"},
   };
   for (const Case &c : cases) {
      Bot with;
      with.step_usec = c.step_usec;
      with.jump_at = c.jump_at;
      with.jump_spins = c.jump_spins;
      with.quit_at = c.quit_at;
      with.pause_at = c.pause_at;
      // Holds are counted afresh for each case. A case with a pause expects two: one from the
      // recording and one from the playback.
      holds = 0;
      const std::string path = dir + "/game.replay";
      const Ending recorded = record(path, with);
      // turns is read before playback, while b still holds the bot as the recording left it.
      const long turns = b.turns;
      const std::vector<REPLAY_EVENT> events = events_of(path);

      Ending back;
      ASSERT_EQ(REPLAY_MATCHED, play_back(path, &back))
         << c.what << ": Replay diverged at step " << replay_divergence_step() << "\n" << replay_divergence();
      EXPECT_EQ(recorded.result.score, back.result.score) << c.what;
      EXPECT_EQ(recorded.result.life, back.result.life) << c.what;
      EXPECT_EQ(recorded.result.level, back.result.level) << c.what;
      EXPECT_EQ(recorded.santa_x, back.santa_x) << c.what;
      EXPECT_EQ(recorded.jumped, back.jumped) << c.what;
      EXPECT_EQ(c.pause_at ? 2 : 0, holds) << c.what << ": one hold recorded and one played back";
      EXPECT_GE(first_of_kind(events, REPLAY_CHECK, 0), 0) << c.what;
      /* a logic step's pass is a snapshot and six readings, and a frame every 20th; the
         passes between steps and the looks at a held S+T leave nothing */
      EXPECT_LT((long)events.size(), 8 * turns + 1000) << c.what;
      printf("%s: %ld turns, %zu events\n", c.what, turns, events.size());
   }
   set_game_host(NULL);
}

TEST_F(Replays, AChangedReplayDivergesWhereItParts)
{
   // Each case names the event index where playback should stop agreeing. A changed key only shows
   // at the next level checksum, while missing or extra events show where the kinds no longer line
   // up.
   const std::string path = dir + "/game.replay", changed = dir + "/changed.replay";
   Bot with;
   with.quit_at = 2500;
   record(path, with);
   const std::vector<REPLAY_EVENT> events = events_of(path);
   const long n = (long)events.size();
   /* a snapshot in the middle of the level, while Santa stands clear of the edges */
   const long snapshot = first_of_kind(events, REPLAY_INPUT, n / 2);
   ASSERT_GT(snapshot, 0);
   const long next_check = first_of_kind(events, REPLAY_CHECK, snapshot);
   ASSERT_GT(next_check, snapshot);

   struct Case {
      EVENTS_EDIT edit;
      long step;
      std::string says;
      const char *what;
   };
   const Case cases[] = {
      {[&](std::vector<REPLAY_EVENT> *e, REPLAY_RESULT *) { e->at(snapshot).input.keys ^= 1u << INPUT_RIGHT; },
       next_check, "the level state at logic step ", "one snapshot with the right arrow changed"},
      {[&](std::vector<REPLAY_EVENT> *e, REPLAY_RESULT *) { e->erase(e->begin() + snapshot); }, snapshot,
       "the game took an input snapshot where the recording holds a clock reading", "one snapshot left out"},
      {[&](std::vector<REPLAY_EVENT> *e, REPLAY_RESULT *) { e->resize(snapshot); }, snapshot,
       "the game took an input snapshot where the recording holds its end", "the stream cut short"},
      {[&](std::vector<REPLAY_EVENT> *e, REPLAY_RESULT *) { e->push_back(e->at(snapshot)); }, n,
       "the game ended where the recording holds an input snapshot", "a snapshot more at the end"},
      {[&](std::vector<REPLAY_EVENT> *, REPLAY_RESULT *r) { r->score += 1; }, n, "the game ended at level 1, score ",
       "another score in the result"},
   };
   for (const Case &c : cases) {
      // Every case overwrites the same changed file, starting again from the untouched recording.
      rewrite(path, changed, c.edit);
      EXPECT_EQ(REPLAY_DIVERGED, play_back(changed)) << c.what;
      EXPECT_EQ(c.step, replay_divergence_step()) << c.what;
      // find returning 0 means the description begins with the expected words.
      EXPECT_EQ(0u, replay_divergence().find(c.says)) << c.what << ": " << replay_divergence();
   }
}

TEST_F(Replays, PlaybackKeepsTheRecordedPaceAndEscapeLeaves)
{
   const std::string path = dir + "/game.replay";
   Bot with;
   with.quit_at = 500;
   record(path, with);
   const std::vector<REPLAY_EVENT> events = events_of(path);
   int64_t first = -1, last = -1;
   for (const REPLAY_EVENT &e : events)
      if (e.kind == REPLAY_TIME) {
         if (first < 0)
            first = e.ticks;
         last = e.ticks;
      }
   // 40000000 ticks is four seconds.
   ASSERT_GT(last - first, 40000000) << "over four seconds of play";

   /* the virtual clock moves only as the playback waits for its readings */
   for (int speed : {0, 1, 2, 4}) {
      const int64_t before = read_untapped_counter();
      EXPECT_EQ(REPLAY_MATCHED, play_back(path, NULL, speed)) << replay_divergence();
      const int64_t waited = read_untapped_counter() - before;
      const int64_t expected = speed ? (last - first) / speed : 0;
      EXPECT_NEAR((double)expected, (double)waited, 10.0) << "speed " << speed;
   }

   restart();
   std::string why, notice;
   ASSERT_TRUE(open_replay_playback(path, env, NULL, &why, &notice)) << why;
   // play leaves Escape alone on playback, so it is still held when the intro starts and ends the
   // playback there.
   key[KEY_ESC] = 1;
   const Ending left = play(FALSE, 1);
   EXPECT_EQ(REPLAY_LEFT, end_replay_playback(&left.result));
   EXPECT_EQ(0, left.result.shots) << "left in the intro, before a level was played";
}

TEST_F(Replays, FilesThatCannotBePlayedAreRefusedWithAReason)
{
   const std::string good = dir + "/good.replay";
   Bot with;
   with.quit_at = 10;
   record(good, with);
   auto settings_changed = [&](const char *file, const SETTINGS_EDIT &change) {
      const std::string path = dir + "/" + file;
      // Every file made this way also carries version 0.9.0. Their refusals must therefore come
      // before any version notice, which older.replay shows is otherwise given.
      rewrite(good, path, [](std::vector<REPLAY_EVENT> *, REPLAY_RESULT *) {}, change, "0.9.0");
      return path;
   };
   auto events_changed = [&](const char *file, const EVENTS_EDIT &change) {
      const std::string path = dir + "/" + file;
      rewrite(good, path, change);
      return path;
   };
   const std::vector<REPLAY_EVENT> events = events_of(good);
   const long middle = (long)events.size() / 2;
   // The reading and the snapshot are both taken from the second half of the stream.
   const long reading = first_of_kind(events, REPLAY_TIME, middle), snapshot = first_of_kind(events, REPLAY_INPUT, middle);
   ASSERT_GT(reading, 0);
   ASSERT_GT(snapshot, 0);
   std::ofstream(dir + "/text.replay") << "score 100\n";
   ASSERT_EQ(0, mkfifo((dir + "/fifo.replay").c_str(), 0600)) << "no writer: an open that waits would hang here";
   // The link resolves to a device and not a regular file, so it has to be refused without being
   // read.
   ASSERT_EQ(0, symlink("/dev/zero", (dir + "/zero.replay").c_str()));
   const std::string whole = read_file(good);
   // Half of the bytes are written, so the message has to give both sizes: n/2 of n.
   std::ofstream(dir + "/cut.replay") << whole.substr(0, whole.size() / 2);

   struct Case {
      std::string path, reason;
   };
   // A refusal happens before a level is played, and its reason is compared whole.
   const Case cases[] = {
      {dir + "/none.replay", "cannot open: No such file or directory"},
      {dir, "is not a regular file"},
      {dir + "/fifo.replay", "is not a regular file"},
      {dir + "/zero.replay", "is not a regular file"},
      {dir + "/text.replay", "not a Snowhold replay"},
      {dir + "/cut.replay", "truncated: " + std::to_string(whole.size() / 2) + " of " + std::to_string(whole.size()) +
                               " bytes"},
      {settings_changed("no_seed.replay",
                        [](REPLAY_SETTING *s, int *count) {
                           // Every setting but rand_seed is kept, compacted in place, and the
                           // count is lowered to match.
                           int kept = 0;
                           for (int i = 0; i < *count; i++)
                              if (strcmp(s[i].key, "rand_seed") != 0)
                                 s[kept++] = s[i];
                           *count = kept;
                        }),
       "the replay has no rand_seed"},
      {settings_changed("other_rand.replay",
                        [](REPLAY_SETTING *s, int *count) {
                           // Flipping the low bit is enough to make the recorded check differ from
                           // this library's.
                           for (int i = 0; i < *count; i++)
                              if (strcmp(s[i].key, "rand_check") == 0)
                                 s[i].value ^= 1;
                        }),
       "the C library's random generator differs from the recording's"},
      {settings_changed("slow.replay", [](REPLAY_SETTING *s, int *) { s[1].value = 0; }),
       "the replay's draw_rate of 0 is out of range"},
      {events_changed("back.replay", [&](std::vector<REPLAY_EVENT> *e, REPLAY_RESULT *) { e->at(reading).ticks -= 20000000; }),
       "damaged: a clock reading that goes back or leaps a week at event " + std::to_string(reading)},
      {events_changed("leap.replay",
                      [&](std::vector<REPLAY_EVENT> *e, REPLAY_RESULT *) {
                         // Every reading from there onward moves eight days ahead, so only the
                         // leap at `reading` is out of line. The 2 s step back in back.replay
                         // breaks the same rule.
                         for (size_t i = reading; i < e->size(); i++)
                            e->at(i).ticks += 8 * 86400 * 10000000LL;
                      }),
       "damaged: a clock reading that goes back or leaps a week at event " + std::to_string(reading)},
      {events_changed("far.replay", [&](std::vector<REPLAY_EVENT> *e,
                                         REPLAY_RESULT *) { e->at(snapshot).input.mouse_y = INT_MIN; }),
       "damaged: a pointer far off the screen at event " + std::to_string(snapshot)},
   };
   for (const Case &c : cases) {
      std::string why, notice;
      restart();
      // restart gives each file a fresh game record, so an earlier refusal leaves nothing behind
      // for the next one.
      EXPECT_FALSE(open_replay_playback(c.path, env, NULL, &why, &notice)) << c.path;
      EXPECT_EQ(c.reason, why) << c.path;
      // Each reason must fit on a single line.
      EXPECT_EQ(std::string::npos, why.find('\n'));
   }

   /* another game version is played, with a notice */
   const std::string older = settings_changed("older.replay", [](REPLAY_SETTING *, int *) {});
   std::string why, notice;
   restart();
   EXPECT_TRUE(open_replay_playback(older, env, NULL, &why, &notice)) << why;
   EXPECT_EQ("snowhold: this replay was recorded by Snowhold 0.9.0; this is Snowhold " SNOWHOLD_VERSION, notice);
   const Ending end = play(FALSE);
   EXPECT_EQ(REPLAY_MATCHED, end_replay_playback(&end.result)) << replay_divergence();
}

TEST_F(Replays, ReplaysChangedAtRandomAreRefusedOrPlayedCleanly)
{
   const std::string path = dir + "/game.replay", changed = dir + "/changed.replay";
   Bot with;
   with.quit_at = 300;
   record(path, with);
   const size_t n = events_of(path).size();
   // The values include the ends of both integer widths, small steps, and 864000000000 ticks,
   // which is one day.
   const int64_t ends[] = {INT64_MIN, INT64_MAX, -1, 0, 1, INT_MIN, INT_MAX, 100000, -100000, 86400LL * 10000000};
   /* not rand(): every playback seeds it */
   std::minstd_rand pick(5);
   int outcomes[3] = {0, 0, 0}, refused = 0;
   for (int round = 0; round < 150; round++) {
      // at picks the event, value picks the amount, and what picks the change: 0 removes the
      // event, 1 repeats it, and 2 to 5 alter a field of its kind.
      const size_t at = pick() % n;
      const int64_t value = ends[pick() % 10];
      const int what = (int)(pick() % 6);
      rewrite(path, changed, [&](std::vector<REPLAY_EVENT> *e, REPLAY_RESULT *) {
         // Where a time is moved by an amount rather than set, the sum goes through uint64_t, so
         // that INT64_MAX plus a large value wraps instead of overflowing a signed integer.
         REPLAY_EVENT &ev = e->at(at);
         if (what == 0)
            e->erase(e->begin() + (long)at);
         else if (what == 1)
            e->insert(e->begin() + (long)at, ev);
         else if (ev.kind == REPLAY_TIME)
            ev.ticks = what == 2 ? value : (int64_t)((uint64_t)ev.ticks + (uint64_t)value);
         else if (ev.kind == REPLAY_CHECK)
            ev.state ^= (uint64_t)value;
         else if (what == 2)
            ev.input.mouse_x = (int)value;
         else if (what == 3)
            ev.input.mouse_y = (int)value;
         else if (what == 4)
            ev.input.keys = (unsigned)value;
         else
            ev.input.mouse_b = (int)value, ev.input.quit ^= 1, ev.input.focus_away ^= 1;
      });
      restart();
      std::string why, notice;
      if (!open_replay_playback(changed, env, NULL, &why, &notice)) {
         // A file refused when it is opened must give a "damaged: " reason, because only its
         // events were changed.
         EXPECT_EQ(0u, why.find("damaged: ")) << why;
         refused++;
         continue;
      }
      const Ending end = play(FALSE);
      const int outcome = end_replay_playback(&end.result);
      // The range is checked before it is used as an index into outcomes.
      ASSERT_TRUE(outcome >= REPLAY_MATCHED && outcome <= REPLAY_LEFT);
      outcomes[outcome]++;
      // Once playback has ended the counter must read the real clock again.
      EXPECT_EQ(read_untapped_counter(), hires_counter_now()) << "the playback's taps are gone";
   }
   printf("150 changed replays: %d refused, %d played as recorded, %d diverged, %d left\n", refused,
          outcomes[REPLAY_MATCHED], outcomes[REPLAY_DIVERGED], outcomes[REPLAY_LEFT]);
   // At least one change must show up as a divergence, so the changes are not all absorbed without
   // notice.
   EXPECT_GT(outcomes[REPLAY_DIVERGED], 0);
}

} // namespace
