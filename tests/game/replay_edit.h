/* Replays taken apart and written again with their events, result or settings changed:
   how the tests make damaged, tampered and foreign files. */
#ifndef SNOWHOLD_TESTS_GAME_REPLAY_EDIT_H
#define SNOWHOLD_TESTS_GAME_REPLAY_EDIT_H

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "game/replay.h"

namespace {

/* Every event of the replay at path, in order. */
std::vector<REPLAY_EVENT> events_of(const std::string &path)
{
   char reason[256] = "";
   std::vector<REPLAY_EVENT> events;
   REPLAY_READER *r = create_replay_reader(path.c_str(), NULL, reason, sizeof reason);
   EXPECT_NE(nullptr, r) << reason;
   REPLAY_EVENT e;
   while (r && next_replay_event(r, &e))
      events.push_back(e);
   destroy_replay_reader(r);
   return events;
}

typedef std::function<void(std::vector<REPLAY_EVENT> *, REPLAY_RESULT *)> EVENTS_EDIT;
typedef std::function<void(REPLAY_SETTING *, int *)> SETTINGS_EDIT;

/* The replay at `from` written again to `to` with its events, result and settings as the
   edits leave them, and the game version given (null: its own). */
void rewrite(const std::string &from, const std::string &to, const EVENTS_EDIT &edit,
             const SETTINGS_EDIT &edit_settings = [](REPLAY_SETTING *, int *) {}, const char *version = NULL)
{
   char reason[256] = "";
   REPLAY_READER *r = create_replay_reader(from.c_str(), NULL, reason, sizeof reason);
   ASSERT_NE(nullptr, r) << reason;
   std::vector<REPLAY_EVENT> events = events_of(from);
   REPLAY_RESULT result = r->result;
   edit(&events, &result);
   REPLAY_SETTING settings[REPLAY_SETTINGS_MAX];
   int count = r->setting_count;
   memcpy(settings, r->settings, sizeof settings);
   edit_settings(settings, &count);
   REPLAY_WRITER *w = create_replay_writer(to.c_str(), version ? version : r->game_version, settings, count, reason,
                                           sizeof reason);
   destroy_replay_reader(r);
   ASSERT_NE(nullptr, w) << reason;
   for (const REPLAY_EVENT &e : events) {
      if (e.kind == REPLAY_TIME)
         record_replay_time(w, e.ticks);
      else if (e.kind == REPLAY_INPUT)
         record_replay_input(w, &e.input);
      else
         record_replay_check(w, e.step, e.state);
   }
   ASSERT_TRUE(finish_replay_writer(w, &result)) << w->error;
   destroy_replay_writer(w);
}

} // namespace

#endif
