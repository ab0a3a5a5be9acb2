/* Fuzzes the MIDI check with arbitrary bytes and hands what it accepts to Allegro's MIDI
   loader from memory, then to its player: play_midi scans the tracks for instruments
   (no sound driver is installed, so nothing sounds) and midi_seek runs the player over
   the first 2000 beats, event by event, as the timer would. Allegro's timers cannot be
   installed without a system driver: a timer that never fires stands in, so that the
   player runs only inside midi_seek. */
#include <stdint.h>

#include "support/datacheck.h"
#include "tests/fuzz/fuzzlib.h"

static int install_no_int(void (*)(void), long)
{
   return 0;
}

static void remove_no_int(void (*)(void))
{
}

static TIMER_DRIVER silent_timer = {0, "", "", "silent", NULL, NULL, install_no_int, remove_no_int,
                                    NULL, NULL, NULL, NULL, NULL};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   start_fuzz_allegro();
   timer_driver = &silent_timer;
   const char *reason = NULL;
   if (!accepted(check_midi_bytes(data, size, &reason), &reason))
      return 0;
   MIDI *m = load_midi_bytes(data, size, &reason);
   CHECK(m);
   CHECK(m->divisions >= 1);
   CHECK(play_midi(m, FALSE) == 0);
   midi_seek(2000);
   stop_midi();
   destroy_midi(m);
   return 0;
}
