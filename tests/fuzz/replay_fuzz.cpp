/* Fuzzes the replay reader with arbitrary bytes, read twice: as they come, and sealed
   (the length and the checksum made right, so that the stream's parser sees damage the
   checksum would otherwise stop). A refusal must come with a one-line reason, and a
   sealed file is never refused for its length or checksum. What is accepted must hand
   back exactly the number of events its header counts, in kinds the stream knows, and
   then stay at the end; recorded again by the writer, those events and the settings and
   result must read back the same. */
#include "game/replay.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "tests/fuzz/fuzzlib.h"
#include "tests/testlib.h"

/* Bytes 10-13 say the size, the last four the checksum of all before them. */
static std::vector<uint8_t> seal(const uint8_t *data, size_t size)
{
   std::vector<uint8_t> b(data, data + size);
   if (size < 22)
      return b;
   for (int i = 0; i < 4; i++)
      b[10 + i] = (uint8_t)(size >> (8 * i));
   const uint32_t crc = slow_crc(b.data(), size - 4);
   for (int i = 0; i < 4; i++)
      b[size - 4 + i] = (uint8_t)(crc >> (8 * i));
   return b;
}

/* The file for the second recording, removed after every reading; on tmpfs where
   there is one, as the writer syncs every file it finishes. */
static const char *scratch_file(void)
{
   static char name[64] = "";
   if (!name[0])
      snprintf(name, sizeof name, "%s/replay-fuzz-%d.replay", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp",
               (int)getpid());
   return name;
}

static void record_again(const REPLAY_READER *r, const std::vector<REPLAY_EVENT> &events)
{
   char reason[400] = "";
   REPLAY_WRITER *w =
      create_replay_writer(scratch_file(), r->game_version, r->settings, r->setting_count, reason, sizeof reason);
   CHECK(w);
   for (const REPLAY_EVENT &e : events) {
      int ok = e.kind == REPLAY_TIME    ? record_replay_time(w, e.ticks)
               : e.kind == REPLAY_INPUT ? record_replay_input(w, &e.input)
                                        : record_replay_check(w, e.step, e.state);
      CHECK(ok);
   }
   CHECK(finish_replay_writer(w, &r->result));
   destroy_replay_writer(w);

   REPLAY_READER *again = create_replay_reader(scratch_file(), r->game_version, reason, sizeof reason);
   CHECK(again);
   CHECK(again->event_count == r->event_count);
   CHECK(again->setting_count == r->setting_count);
   for (int i = 0; i < r->setting_count; i++) {
      int64_t value;
      CHECK(find_replay_setting(again, r->settings[i].key, &value) && value == r->settings[i].value);
   }
   CHECK(!memcmp(&again->result, &r->result, sizeof r->result));
   REPLAY_EVENT e;
   for (const REPLAY_EVENT &want : events) {
      CHECK(next_replay_event(again, &e));
      CHECK(same_replay_event(&want, &e));
   }
   CHECK(!next_replay_event(again, &e));
   destroy_replay_reader(again);
   unlink(scratch_file());
}

static void read_through(const uint8_t *data, size_t size, int sealed)
{
   char reason[400] = "";
   REPLAY_READER *r = create_replay_reader_from_memory(data, size, NULL, reason, sizeof reason);
   if (!r) {
      CHECK(reason[0] != '\0' && strchr(reason, '\n') == NULL);
      if (sealed && size >= 22)
         CHECK(strncmp(reason, "truncated", 9) != 0 && !strstr(reason, "checksum does not match") &&
               !strstr(reason, "after the end of the replay"));
      return;
   }

   std::vector<REPLAY_EVENT> events;
   REPLAY_EVENT e;
   while (next_replay_event(r, &e)) {
      CHECK(e.kind == REPLAY_TIME || e.kind == REPLAY_INPUT || e.kind == REPLAY_CHECK);
      CHECK(e.kind != REPLAY_CHECK || e.step >= 0);
      events.push_back(e);
      CHECK(r->index == (int64_t)events.size());
   }
   CHECK(e.kind == REPLAY_END && peek_replay_kind(r) == REPLAY_END);
   CHECK((int64_t)events.size() == r->event_count);
   CHECK(!next_replay_event(r, &e));

   record_again(r, events);
   destroy_replay_reader(r);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   read_through(data, size, 0);
   const std::vector<uint8_t> sealed = seal(data, size);
   read_through(sealed.data(), sealed.size(), 1);
   return 0;
}
