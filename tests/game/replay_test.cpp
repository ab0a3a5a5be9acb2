// Replay files: the bytes of a small recording worked out by hand, round trips of long
// mixed streams, what a player asks for and where it parts from the recording, damaged
// files, writing failures, and the size of a ten-minute game.
#include "game/replay.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/testlib.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const REPLAY_SETTING rates[] = {{"cpu_mode", -1}, {"draw_rate", 20000}, {"logic_rate", 10000}};
const REPLAY_RESULT a_result = {3, 120, 97, 40, 31};

REPLAY_EVENT time_event(int64_t ticks)
{
   REPLAY_EVENT e = {};
   e.kind = REPLAY_TIME;
   e.ticks = ticks;
   return e;
}

REPLAY_EVENT input_event(unsigned keys, int x, int y, int b, int quit, int focus_away = 0)
{
   REPLAY_EVENT e = {};
   e.kind = REPLAY_INPUT;
   e.input = {keys, x, y, b, quit, focus_away};
   return e;
}

REPLAY_EVENT check_event(int64_t step, uint64_t state)
{
   REPLAY_EVENT e = {};
   e.kind = REPLAY_CHECK;
   e.step = step;
   e.state = state;
   return e;
}

int record(REPLAY_WRITER *w, const REPLAY_EVENT &e)
{
   if (e.kind == REPLAY_TIME)
      return record_replay_time(w, e.ticks);
   if (e.kind == REPLAY_INPUT)
      return record_replay_input(w, &e.input);
   return record_replay_check(w, e.step, e.state);
}

::testing::AssertionResult same_event(const REPLAY_EVENT &want, const REPLAY_EVENT &got)
{
   if (same_replay_event(&want, &got))
      return ::testing::AssertionSuccess();
   const INPUT &a = want.input, &b = got.input;
   return ::testing::AssertionFailure()
          << "kind " << want.kind << "/" << got.kind << ", ticks " << want.ticks << "/" << got.ticks
          << ", keys " << a.keys << "/" << b.keys << ", mouse " << a.mouse_x << "," << a.mouse_y << "/"
          << b.mouse_x << "," << b.mouse_y << ", buttons " << a.mouse_b << "/" << b.mouse_b << ", quit "
          << a.quit << "/" << b.quit << ", focus away " << a.focus_away << "/" << b.focus_away << ", step "
          << want.step << "/" << got.step;
}

/* Writes events to path with the three rates; fails the test on any error. */
void write_replay(const std::string &path, const std::vector<REPLAY_EVENT> &events,
                  const REPLAY_RESULT &result = a_result)
{
   char reason[256] = "";
   REPLAY_WRITER *w = create_replay_writer(path.c_str(), "1.0.0", rates, 3, reason, sizeof reason);
   ASSERT_NE(nullptr, w) << reason;
   for (const REPLAY_EVENT &e : events)
      ASSERT_TRUE(record(w, e)) << w->error;
   ASSERT_TRUE(finish_replay_writer(w, &result)) << w->error;
   destroy_replay_writer(w);
}

/* Reads every event of a replay that must be accepted. */
std::vector<REPLAY_EVENT> read_replay(const std::string &path)
{
   char reason[256] = "";
   std::vector<REPLAY_EVENT> events;
   REPLAY_READER *r = create_replay_reader(path.c_str(), "1.0.0", reason, sizeof reason);
   EXPECT_NE(nullptr, r) << reason;
   if (!r)
      return events;
   REPLAY_EVENT e;
   while (next_replay_event(r, &e))
      events.push_back(e);
   EXPECT_EQ(REPLAY_END, e.kind);
   EXPECT_EQ(r->event_count, (int64_t)events.size());
   destroy_replay_reader(r);
   return events;
}

/* The refusal of bytes as a replay: "" when they are accepted. */
std::string refusal(const Bytes &bytes)
{
   char reason[256] = "";
   REPLAY_READER *r = create_replay_reader_from_memory(bytes.data(), bytes.size(), NULL, reason, sizeof reason);
   if (r) {
      destroy_replay_reader(r);
      return "";
   }
   EXPECT_NE('\0', reason[0]);
   EXPECT_EQ(nullptr, strchr(reason, '\n'));
   return reason;
}

Bytes file_bytes(const std::string &path)
{
   const std::string s = read_file(path);
   return Bytes(s.begin(), s.end());
}

std::vector<std::string> dir_entries(const std::string &dir)
{
   std::vector<std::string> names;
   DIR *d = opendir(dir.c_str());
   while (struct dirent *ent = d ? readdir(d) : NULL)
      if (strcmp(ent->d_name, ".") && strcmp(ent->d_name, ".."))
         names.push_back(ent->d_name);
   if (d)
      closedir(d);
   return names;
}

/* Sets the length field and the checksum of bytes changed by hand. */
void reseal(Bytes &b)
{
   const uint32_t n = (uint32_t)b.size();
   for (int i = 0; i < 4; i++)
      b[10 + i] = (unsigned char)(n >> (8 * i));
   const uint32_t crc = slow_crc(b.data(), b.size() - 4);
   for (int i = 0; i < 4; i++)
      b[b.size() - 4 + i] = (unsigned char)(crc >> (8 * i));
}

/* A replay from a stream given as bytes: header with version "1.0.0" and no settings,
   the stream, then (unless left out) an end mark and the result {3, 120, 97, 40, 31},
   and a checksum. */
Bytes hand_made(uint32_t events, const Bytes &stream, bool end = true)
{
   Bytes b = {'S', 'N', 'O', 'W', 'R', 'E', 'P', 'L', 1, 0, 0, 0, 0, 0};
   for (int i = 0; i < 4; i++)
      b.push_back((unsigned char)(events >> (8 * i)));
   const Bytes header = {5, '1', '.', '0', '.', '0', 0};
   const Bytes tail = end ? Bytes{0xFF, 0x06, 0xF0, 0x01, 0xC2, 0x01, 0x50, 0x3E, 0, 0, 0, 0} : Bytes{0, 0, 0, 0};
   b.insert(b.end(), header.begin(), header.end());
   b.insert(b.end(), stream.begin(), stream.end());
   b.insert(b.end(), tail.begin(), tail.end());
   reseal(b);
   return b;
}

class Replay : public ::testing::Test {
 protected:
   std::string dir = make_temp_dir();
   std::string path = dir + "/game.replay";
   void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(Replay, SmallRecordingHasTheBytesWorkedOutByHand)
{
   const REPLAY_EVENT snap = input_event(1u << INPUT_LEFT, 5, -3, 0, 0);
   const REPLAY_EVENT snap_moved = input_event(1u << INPUT_LEFT, 6, -3, 0, 0);
   const std::vector<REPLAY_EVENT> events = {
      snap,       time_event(1000), time_event(1010), snap,
      time_event(2000), time_event(2005), snap_moved, time_event(3000), time_event(3010),
      snap_moved, time_event(4000), time_event(4010), check_event(1000, 0x0123456789ABCDEFull),
      snap_moved, time_event(5000), time_event(5010), snap_moved, time_event(6000), time_event(6010),
      snap_moved, time_event(7000), time_event(7010)};
   write_replay(path, events);

   const Bytes want = {
      'S', 'N', 'O', 'W', 'R', 'E', 'P', 'L', 1, 0, 112, 0, 0, 0, 22, 0, 0, 0, // magic, version, length, events
      5, '1', '.', '0', '.', '0', 3,                                         // game version, 3 settings
      8, 'c', 'p', 'u', '_', 'm', 'o', 'd', 'e', 0x01,                       // -1
      9, 'd', 'r', 'a', 'w', '_', 'r', 'a', 't', 'e', 0xC0, 0xB8, 0x02,      // 20000
      10, 'l', 'o', 'g', 'i', 'c', '_', 'r', 'a', 't', 'e', 0xA0, 0x9C, 0x01, // 10000
      0xC7, 0x02, 0x0A, 0x05, // keys ^ 2, x +5, y -3 from the zero snapshot
      0x90, 0x1D,             // +1000 from tick 0: zigzag 2000 = 128 + 16 + 29 * 64
      0x14,                   // +10
      0xC0,                   // the same snapshot; the pass before had two readings
      0xBC, 0x1C,             // +990, a place never seen after a pass of two: 128 + 60 + 28 * 64
      0x0A,                   // +5
      0xC2, 0x02,             // x +1
      0x86, 0x1D,             // +990: a first pass after two passes of two
      0x14,                   // +10
      0xC0,
      0x09,                   // +990 where +995 was: -5
      0x00,                   // +10 as before
      0xE1, 0xE8, 0x07, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, // step 1000 and its state
      0xC0, 0x00, 0x00, 0xC0, 0x00, // all as predicted: a snapshot and readings a period of 3 apart
      0xE0, 0x03, 0x04,       // which makes a run of the next four events
      0xFF,                   // end of the stream
      0x06, 0xF0, 0x01, 0xC2, 0x01, 0x50, 0x3E}; // level 3, score 120, life 97, shots 40, busted 31
   ASSERT_EQ(112u, want.size() + 4);
   const Bytes got = file_bytes(path);
   ASSERT_EQ(112u, got.size());
   EXPECT_EQ(want, Bytes(got.begin(), got.end() - 4));
   const uint32_t crc = got[108] | got[109] << 8 | got[110] << 16 | (uint32_t)got[111] << 24;
   EXPECT_EQ(slow_crc(got.data(), 108), crc);

   const std::vector<REPLAY_EVENT> back = read_replay(path);
   ASSERT_EQ(events.size(), back.size());
   for (size_t i = 0; i < events.size(); i++)
      EXPECT_TRUE(same_event(events[i], back[i])) << "event " << i;
}

TEST_F(Replay, AChangeOfFocusTakesTheWideSnapshotToken)
{
   const std::vector<REPLAY_EVENT> events = {input_event(2, 0, 0, 0, 0, 1), input_event(2, 0, 0, 0, 0, 1),
                                             input_event(2, 0, 0, 0, 0, 0)};
   write_replay(path, events);
   const Bytes got = file_bytes(path);
   const Bytes stream = {0xE2, 0x21, 0x02, 0x02, /* keys ^ 2, focus +1 */
                         0xC0, 0xE2, 0x20, 0x01, /* nothing changed; focus -1 */
                         0xFF};
   EXPECT_NE(got.end(), std::search(got.begin(), got.end(), stream.begin(), stream.end()));
   const std::vector<REPLAY_EVENT> back = read_replay(path);
   ASSERT_EQ(events.size(), back.size());
   for (size_t i = 0; i < events.size(); i++)
      EXPECT_TRUE(same_event(events[i], back[i])) << "event " << i;
}

/* A long stream of every shape: steady stretches that runs cover, runs broken at each
   place, jittery clocks going back and far, extreme inputs, checksums. */
std::vector<REPLAY_EVENT> mixed_stream(int count)
{
   std::vector<REPLAY_EVENT> events;
   int64_t t = 1000000;
   INPUT in = {0, 400, 300, 0, 0, 0};
   srand(1);
   while ((int)events.size() < count) {
      const int shape = rand() % 6;
      const int length = 1 + rand() % 300;
      const int period = 1 + rand() % 70;
      if (shape == 0) { /* a steady pattern, repeated exactly */
         const size_t start = events.size();
         for (int i = 0; i < period; i++) {
            if (rand() % 3 == 0) {
               events.push_back(input_event(in.keys, in.mouse_x, in.mouse_y, in.mouse_b, in.quit, in.focus_away));
            } else {
               t += rand() % 3 == 0 ? 0 : 10000;
               events.push_back(time_event(t));
            }
         }
         for (int i = 0; i < length; i++) {
            REPLAY_EVENT e = events[start + i % period];
            if (e.kind == REPLAY_TIME)
               e.ticks += (int64_t)(i / period + 1) * (t - events[start].ticks + 10000);
            events.push_back(e);
         }
         t = events.back().kind == REPLAY_TIME ? events.back().ticks : t;
         for (size_t i = events.size(); i-- > start;)
            if (events[i].kind == REPLAY_TIME) {
               t = events[i].ticks;
               break;
            }
      } else if (shape == 1) { /* jitter, and now and then a jump back or far ahead */
         for (int i = 0; i < length; i++) {
            const int r = rand() % 100;
            t += r == 0 ? -(int64_t)rand() * 1000 : r == 1 ? (int64_t)rand() << 20 : rand() % 5000;
            events.push_back(time_event(t));
         }
      } else if (shape == 2) { /* a player at work */
         for (int i = 0; i < length; i++) {
            in.mouse_x += rand() % 41 - 20;
            in.mouse_y += rand() % 41 - 20;
            if (rand() % 10 == 0)
               in.mouse_b ^= 1 << rand() % 3;
            if (rand() % 10 == 0)
               in.keys ^= 1u << rand() % 32;
            if (rand() % 20 == 0)
               in.focus_away ^= 1;
            events.push_back(input_event(in.keys, in.mouse_x, in.mouse_y, in.mouse_b, in.quit, in.focus_away));
            t += 100000 + rand() % 1000;
            events.push_back(time_event(t));
         }
      } else if (shape == 3) { /* the ends of every field's range */
         const int ends[] = {INT_MIN, INT_MAX, 0, -1};
         in = {rand() % 2 ? 0xFFFFFFFFu : 0u, ends[rand() % 4], ends[rand() % 4], ends[rand() % 4],
               ends[rand() % 4], ends[rand() % 4]};
         events.push_back(input_event(in.keys, in.mouse_x, in.mouse_y, in.mouse_b, in.quit, in.focus_away));
         t = rand() % 2 ? INT64_MAX - rand() % 3 : INT64_MIN + rand() % 3;
         events.push_back(time_event(t));
      } else if (shape == 4) {
         const int64_t step = events.empty() ? 0 : (int64_t)events.size() * 10;
         events.push_back(check_event(step, (uint64_t)rand() << 40 ^ (uint64_t)rand()));
         events.push_back(check_event(step, 0)); /* the same step twice is allowed */
      } else { /* the same snapshot over and over, as in a held pause */
         for (int i = 0; i < length; i++)
            events.push_back(input_event(in.keys, in.mouse_x, in.mouse_y, in.mouse_b, in.quit, in.focus_away));
      }
   }
   return events;
}

TEST_F(Replay, LongMixedStreamComesBackAsWritten)
{
   const std::vector<REPLAY_EVENT> events = mixed_stream(200000);
   const REPLAY_RESULT result = {INT_MIN, INT_MAX, -5, 0, 7};
   write_replay(path, events, result);

   char reason[256] = "";
   REPLAY_READER *r = create_replay_reader(path.c_str(), NULL, reason, sizeof reason);
   ASSERT_NE(nullptr, r) << reason;
   EXPECT_STREQ("1.0.0", r->game_version);
   int64_t value = 0;
   EXPECT_TRUE(find_replay_setting(r, "cpu_mode", &value));
   EXPECT_EQ(-1, value);
   EXPECT_TRUE(find_replay_setting(r, "logic_rate", &value));
   EXPECT_EQ(10000, value);
   EXPECT_FALSE(find_replay_setting(r, "logic", &value));
   EXPECT_EQ(INT_MIN, r->result.level);
   EXPECT_EQ(INT_MAX, r->result.score);
   EXPECT_EQ(-5, r->result.life);
   EXPECT_EQ(7, r->result.busted);
   ASSERT_EQ((int64_t)events.size(), r->event_count);
   REPLAY_EVENT e;
   for (size_t i = 0; i < events.size(); i++) {
      ASSERT_EQ((int64_t)i, r->index);
      ASSERT_TRUE(next_replay_event(r, &e)) << "event " << i;
      ASSERT_TRUE(same_event(events[i], e)) << "event " << i;
   }
   EXPECT_FALSE(next_replay_event(r, &e));
   EXPECT_FALSE(next_replay_event(r, &e));
   EXPECT_EQ(REPLAY_END, e.kind);
   destroy_replay_reader(r);
}

TEST_F(Replay, PlayerTakesWhatTheGameAsksForAndLearnsWhereItDiffers)
{
   write_replay(path, {time_event(50), input_event(1, 2, 3, 0, 0), check_event(1000, 77), time_event(60)});
   char reason[256] = "";
   REPLAY_READER *r = create_replay_reader(path.c_str(), "1.0.0", reason, sizeof reason);
   ASSERT_NE(nullptr, r) << reason;
   int64_t ticks = -1;
   INPUT in = {};

   /* asking for the wrong kind consumes nothing */
   EXPECT_EQ(REPLAY_TIME, peek_replay_kind(r));
   EXPECT_FALSE(take_replay_input(r, &in));
   EXPECT_FALSE(take_replay_check(r, 1000, 77));
   EXPECT_EQ(0, r->index);
   EXPECT_TRUE(take_replay_time(r, &ticks));
   EXPECT_EQ(50, ticks);

   EXPECT_FALSE(take_replay_time(r, &ticks));
   EXPECT_EQ(1, r->index);
   EXPECT_TRUE(take_replay_input(r, &in));
   EXPECT_EQ(2, in.mouse_x);

   /* a checksum must match in step and state */
   EXPECT_FALSE(take_replay_check(r, 1000, 78));
   EXPECT_FALSE(take_replay_check(r, 999, 77));
   EXPECT_EQ(2, r->index);
   EXPECT_TRUE(take_replay_check(r, 1000, 77));

   EXPECT_TRUE(take_replay_time(r, &ticks));
   EXPECT_EQ(60, ticks);
   /* past the end the game asks for more than was recorded */
   EXPECT_EQ(REPLAY_END, peek_replay_kind(r));
   EXPECT_FALSE(take_replay_time(r, &ticks));
   EXPECT_FALSE(take_replay_input(r, &in));
   EXPECT_EQ(4, r->index);
   destroy_replay_reader(r);
}

TEST_F(Replay, EveryTruncationAndEveryFlippedByteIsRefused)
{
   write_replay(path, {time_event(123456789), input_event(3, 100, 200, 1, 0), time_event(123456999),
                       check_event(0, 42), input_event(3, 100, 200, 1, 0), time_event(123457999)});
   const Bytes whole = file_bytes(path);
   ASSERT_EQ("", refusal(whole));

   for (size_t n = 0; n < whole.size(); n++) {
      const std::string why = refusal(Bytes(whole.begin(), whole.begin() + n));
      const std::string expected = n == 0 ? "not a Snowhold replay" : "truncated: ";
      EXPECT_EQ(0u, why.find(expected)) << n << " bytes: " << why;
   }
   for (size_t i = 0; i < whole.size(); i++)
      for (unsigned flip : {0x01u, 0x80u, 0xFFu}) {
         Bytes b = whole;
         b[i] ^= flip;
         EXPECT_NE("", refusal(b)) << "byte " << i << " ^ " << flip;
      }
}

TEST_F(Replay, DamagedFilesAreRefusedWithTheirReason)
{
   write_replay(path, {time_event(10), input_event(0, 1, 1, 0, 0), time_event(20)});
   const Bytes good = file_bytes(path);
   auto changed = [&](size_t at, unsigned char value) {
      Bytes b = good;
      b[at] = value;
      return b;
   };
   auto plus = [&](const Bytes &extra) {
      Bytes b = good;
      b.insert(b.end(), extra.begin(), extra.end());
      return b;
   };
   Bytes sealed_junk = plus({0, 0, 0, 0});
   sealed_junk[sealed_junk.size() - 5] = 0x77;
   reseal(sealed_junk);

   struct Case {
      Bytes bytes;
      std::string reason;
      const char *why;
   };
   const Case cases[] = {
      {Bytes(), "not a Snowhold replay", "empty"},
      {changed(0, 's'), "not a Snowhold replay", "wrong magic"},
      {Bytes{'G', 'I', 'F', '8', '9', 'a'}, "not a Snowhold replay", "another kind of file"},
      {changed(8, 2), "format version 2; this game reads version 1", "a later format"},
      {changed(9, 1), "format version 257; this game reads version 1", "the version's high byte"},
      {plus({0}), "1 byte after the end of the replay", "one byte of junk"},
      {plus(good), std::to_string(good.size()) + " bytes after the end of the replay", "two replays in one"},
      {changed(good.size() - 1, good.back() ^ 0x10), "damaged: the checksum does not match", "checksum"},
      {changed(good.size() - 6, 0x7F), "damaged: the checksum does not match", "a result byte"},
      {changed(20, 0x41), "damaged: the checksum does not match", "the game version"},
      {sealed_junk, "damaged: bytes between the result and the checksum", "junk sealed in"},
      {hand_made(1, {0x00, 0x00}), "damaged: more events than the header counts", "counted short"},
      {hand_made(3, {0x00, 0x00}), "damaged: fewer events than the header counts", "counted long"},
      {hand_made(1, {0xE3}), "damaged: an unknown event tag", "a tag no version has"},
      {hand_made(2, {0x00, 0xE0, 0x02, 0x01}), "damaged: a run that looks back past the start", "run"},
      {hand_made(5, {0x00, 0xE0, 0x01, 0x05}), "damaged: a run past the last event", "long run"},
      {hand_made(2, {0x00, 0xE0, 0x41, 0x01}), "damaged: a run with a period out of range", "period 65"},
      {hand_made(2, {0x00, 0xE0, 0x00, 0x01}), "damaged: a run with a period out of range", "period 0"},
      {hand_made(2, {0x00, 0xE0, 0x01, 0x00}), "damaged: a run past the last event", "an empty run"},
      {hand_made(2, {0xC2, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0xC2, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F}),
       "damaged: an input value out of range", "the pointer pushed past INT_MAX"},
      {hand_made(1, {0xC1, 0x80, 0x80, 0x80, 0x80, 0x10}), "damaged: an input value out of range",
       "keys past 32 bits"},
      {hand_made(1, {0xE2, 0x40, 0x02}), "damaged: an input mask with a field no snapshot has",
       "a wide mask past the focus field"},
      {hand_made(1, {0xE2, 0x21, 0x02}, false), "damaged: the stream runs past the end",
       "a wide snapshot cut short"},
      {hand_made(1, {0xE2, 0x21, 0x02, 0x02}), "", "keys 2 and the focus away, in the wide form"},
      {hand_made(1, {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       "damaged: a clock reading out of range", "a residual past 64 bits"},
      {hand_made(1, {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       "damaged: a number longer than 64 bits", "a number of eleven bytes"},
      {hand_made(1, {0x00}, false), "damaged: the stream runs past the end", "no end mark"},
      {hand_made(1, {0xE1, 0x01, 0x00, 0x00}, false), "damaged: the stream runs past the end",
       "a checksum cut short"},
      {hand_made(0, {}), "", "no events at all"},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.reason, refusal(c.bytes)) << c.why;
}

TEST_F(Replay, WriterRefusesWhatItCannotRecord)
{
   const REPLAY_SETTING twice[] = {{"draw_rate", 1}, {"draw_rate", 2}};
   const REPLAY_SETTING bad_key[] = {{"Draw-Rate", 1}};
   const REPLAY_SETTING empty_key[] = {{"", 1}};
   const REPLAY_SETTING many[REPLAY_SETTINGS_MAX + 1] = {};
   const std::string long_name(5000, 'x');
   struct Case {
      std::string file;
      const char *version;
      const REPLAY_SETTING *settings;
      int count;
      const char *reason_starts;
   };
   const Case cases[] = {
      {"", "1.0.0", NULL, 0, "a replay needs a file name"},
      {dir + "/" + long_name, "1.0.0", NULL, 0, "a replay needs a file name"},
      {path, "", NULL, 0, "a replay's game version is"},
      {path, "1.0.0\n", NULL, 0, "a replay's game version is"},
      {path, "12345678901234567890123456789012", NULL, 0, "a replay's game version is"},
      {path, "1.0.0", twice, 2, "setting 'draw_rate' is given twice"},
      {path, "1.0.0", bad_key, 1, "setting key 'Draw-Rate' is not"},
      {path, "1.0.0", empty_key, 1, "setting key '' is not"},
      {path, "1.0.0", many, REPLAY_SETTINGS_MAX + 1, "a replay holds 0 to 32 settings"},
      {path, "1.0.0", NULL, -1, "a replay holds 0 to 32 settings"},
      {dir + "/no/such/folder.replay", "1.0.0", NULL, 0, "cannot create "},
   };
   for (const Case &c : cases) {
      char reason[256] = "";
      REPLAY_WRITER *w = create_replay_writer(c.file.c_str(), c.version, c.settings, c.count, reason, sizeof reason);
      EXPECT_EQ(nullptr, w) << c.reason_starts;
      EXPECT_EQ(0u, std::string(reason).find(c.reason_starts)) << reason;
      destroy_replay_writer(w);
   }
   EXPECT_TRUE(dir_entries(dir).empty());
}

TEST_F(Replay, OnlyAFinishedReplayReplacesTheFileThere)
{
   std::ofstream(path) << "the previous game";
   char reason[256] = "";

   /* a game that never finishes (a crash, a failure) leaves the previous file alone */
   REPLAY_WRITER *w = create_replay_writer(path.c_str(), "1.0.0", rates, 3, reason, sizeof reason);
   ASSERT_NE(nullptr, w) << reason;
   for (int i = 0; i < 100000; i++)
      ASSERT_TRUE(record_replay_time(w, (int64_t)i * i));
   EXPECT_EQ(2u, dir_entries(dir).size());
   destroy_replay_writer(w);
   EXPECT_EQ("the previous game", read_file(path));
   EXPECT_EQ(1u, dir_entries(dir).size());

   w = create_replay_writer(path.c_str(), "1.0.0", rates, 3, reason, sizeof reason);
   ASSERT_NE(nullptr, w) << reason;
   EXPECT_TRUE(record_replay_check(w, 1000, 1));
   EXPECT_FALSE(record_replay_check(w, 999, 1));
   EXPECT_NE(nullptr, strstr(w->error, "checksum step 999 is below the previous one")) << w->error;
   EXPECT_FALSE(record_replay_time(w, 5)) << "a failed writer stays failed";
   EXPECT_FALSE(finish_replay_writer(w, &a_result));
   EXPECT_NE(nullptr, strstr(w->error, "checksum step 999")) << "the first failure is kept: " << w->error;
   destroy_replay_writer(w);
   EXPECT_EQ("the previous game", read_file(path));
   EXPECT_EQ(1u, dir_entries(dir).size());

   w = create_replay_writer(path.c_str(), "1.0.0", rates, 3, reason, sizeof reason);
   ASSERT_NE(nullptr, w) << reason;
   EXPECT_TRUE(record_replay_time(w, 5));
   EXPECT_TRUE(finish_replay_writer(w, &a_result)) << w->error;
   EXPECT_FALSE(record_replay_time(w, 6));
   EXPECT_FALSE(finish_replay_writer(w, &a_result));
   EXPECT_NE(nullptr, strstr(w->error, "already finished")) << w->error;
   destroy_replay_writer(w);
   EXPECT_EQ(1u, dir_entries(dir).size());
   EXPECT_EQ(1u, read_replay(path).size());
}

TEST_F(Replay, WritingFailuresAreReportedAndLeaveNothingBehind)
{
   char reason[256] = "";

   /* the file cannot grow: writes fail with EFBIG once the buffer goes out */
   struct rlimit old_limit;
   ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
   struct rlimit small = old_limit;
   small.rlim_cur = 5000;
   signal(SIGXFSZ, SIG_IGN);
   REPLAY_WRITER *w = create_replay_writer(path.c_str(), "1.0.0", rates, 3, reason, sizeof reason);
   ASSERT_NE(nullptr, w) << reason;
   ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
   int recorded = 0;
   srand(2);
   while (recorded < 100000 && record_replay_time(w, rand()))
      recorded++;
   const int finished = finish_replay_writer(w, &a_result);
   setrlimit(RLIMIT_FSIZE, &old_limit);
   EXPECT_LT(recorded, 100000) << "a failed write went unnoticed";
   EXPECT_FALSE(finished);
   EXPECT_NE(nullptr, strstr(w->error, "cannot write")) << w->error;
   EXPECT_NE(nullptr, strstr(w->error, strerror(EFBIG))) << w->error;
   destroy_replay_writer(w);
   EXPECT_TRUE(dir_entries(dir).empty());

   /* a game that outgrows the limit is dropped as soon as it does, not when it ends */
   w = create_replay_writer(path.c_str(), "1.0.0", rates, 3, reason, sizeof reason);
   ASSERT_NE(nullptr, w) << reason;
   w->byte_limit = 300;
   recorded = 0;
   while (recorded < 100000 && record_replay_time(w, rand()))
      recorded++;
   EXPECT_LT(recorded, 300) << "every noisy reading costs at least a byte";
   EXPECT_NE(nullptr, strstr(w->error, "is over 300 bytes")) << w->error;
   EXPECT_TRUE(dir_entries(dir).empty()) << "the partial file is removed at once";
   EXPECT_FALSE(finish_replay_writer(w, &a_result));
   destroy_replay_writer(w);

   /* the place is taken by a folder: the file cannot be renamed there */
   const std::string folder = dir + "/taken";
   ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
   w = create_replay_writer(folder.c_str(), "1.0.0", rates, 3, reason, sizeof reason);
   ASSERT_NE(nullptr, w) << reason;
   EXPECT_TRUE(record_replay_time(w, 1));
   EXPECT_FALSE(finish_replay_writer(w, &a_result));
   EXPECT_EQ(0u, std::string(w->error).find("cannot put the replay in place as " + folder + ": ")) << w->error;
   destroy_replay_writer(w);
   EXPECT_EQ(std::vector<std::string>{"taken"}, dir_entries(dir));
}

/* How the passes of a sleeping level loop fall in a ten-minute game at 100 logic steps
   and 50 frames a second. */
enum Schedule {
   STEADY,   /* frames in every other logic pass, a virtual clock, the input held still */
   SHARED,   /* frames in every other logic pass (the rates are multiples), a real clock */
   SEPARATE  /* every frame in a pass of its own, 150 passes a second: the worst case */
};

/* A ten-minute game as the level loop makes it: a pass reads the clock as it wakes,
   takes one input snapshot, then in a logic step reads the clock once in each of the
   five particle stores, once more after a frame and once before it sleeps. The clock is
   a real one: wake-ups late by 30 to 150 us, and each piece of work taking as long as it
   took in a real game measured on this machine (the first store, the flakes, 9 to
   120 us; the others under 4 us). The player moves the pointer in half of the passes,
   clicks a button or lets it go every 50th pass and changes the arrow keys every 200th.
   A level checksum every 1000 logic steps. Returns the file's size. */
long ten_minute_game(const std::string &path, Schedule schedule)
{
   char reason[256] = "";
   REPLAY_WRITER *w = create_replay_writer(path.c_str(), "1.0.0", rates, 3, reason, sizeof reason);
   EXPECT_NE(nullptr, w) << reason;
   if (!w)
      return -1;
   const bool steady = schedule == STEADY;
   const int64_t start = 31536000LL * 10000000; /* a year of uptime, in ticks */
   const int64_t end = start + 600LL * 10000000;
   const int store_work[5][2] = {{85, 1200}, {3, 10}, {3, 9}, {7, 38}, {6, 40}};
   int64_t now = start, next_logic = start, next_draw = start + (schedule == SEPARATE ? 50000 : 0);
   int64_t steps = 0;
   INPUT in = {0, 400, 300, 0, 0, 0};
   int ok = TRUE;
   srand(3);
   auto work = [&](int low, int high) { return steady ? 0 : low + rand() % (high - low + 1); };

   while (ok && now < end) {
      const bool logic = next_logic <= next_draw;
      const bool draw = next_draw <= next_logic;
      now = std::max(now, std::min(next_logic, next_draw)) + work(300, 1500);
      ok = record_replay_time(w, now);
      if (!steady) {
         if (rand() % 2) {
            in.mouse_x += rand() % 31 - 15;
            in.mouse_y += rand() % 31 - 15;
         }
         if (rand() % 50 == 0)
            in.mouse_b ^= 1;
         if (rand() % 200 == 0)
            in.keys ^= 1u << (INPUT_LEFT + rand() % 2);
      }
      ok = ok && record_replay_input(w, &in);
      if (logic) {
         now += work(20, 200);
         for (int store = 0; store < 5 && ok; store++) {
            ok = record_replay_time(w, now);
            now += work(store_work[store][0], store_work[store][1]);
         }
         if (++steps % 1000 == 0)
            ok = ok && record_replay_check(w, steps, (uint64_t)steps * 0x9E3779B97F4A7C15ull);
         next_logic += 100000;
      }
      if (draw) {
         now += work(2000, 15000);
         ok = ok && record_replay_time(w, now);
         next_draw += 200000;
      }
      now += work(5, 50);
      ok = ok && record_replay_time(w, now);
   }
   EXPECT_TRUE(ok) << w->error;
   EXPECT_TRUE(finish_replay_writer(w, &a_result)) << w->error;
   const long events = (long)w->coder.index;
   destroy_replay_writer(w);
   EXPECT_EQ(events, (long)read_replay(path).size());
   const long size = (long)file_bytes(path).size();
   printf("ten-minute game, %s: %ld events, %ld bytes\n",
          schedule == STEADY ? "steady" : schedule == SHARED ? "shared passes" : "separate passes", events, size);
   return size;
}

TEST_F(Replay, TenMinuteGameStaysUnderAMegabyte)
{
   const long shared = ten_minute_game(path, SHARED);
   const long separate = ten_minute_game(path, SEPARATE);
   const long steady = ten_minute_game(path, STEADY);
   RecordProperty("shared_bytes", (int)shared);
   RecordProperty("separate_bytes", (int)separate);
   RecordProperty("steady_bytes", (int)steady);
   EXPECT_GT(shared, 0);
   EXPECT_LT(shared, 1000000);
   EXPECT_LT(separate, 1000000);
   /* only the checksums break the runs of a steady game */
   EXPECT_GT(steady, 0);
   EXPECT_LT(steady, 4000);
}

} // namespace
