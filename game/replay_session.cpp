#include "game/replay_session.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "game/host.h"
#include "game/input.h"
#include "game/screen.h"
#include "support/hires_counter.h"
#include "support/paths.h"

enum { SESSION_NONE, SESSION_RECORDING, SESSION_PLAYING };

enum {
   PENDING_MAX = 32,  /* events a pass may hold back for folding; a longer pass is kept */
   POLL_USEC = 10000, /* how often a waiting playback looks at the keys */
   LAG_MAX_USEC = 250000 /* a playback this far behind its pace starts the pace afresh */
};

/* The settings a replay holds, in the order written. */
static const char *const SETTING_CPU_MODE = "cpu_mode";
static const char *const SETTING_DRAW_RATE = "draw_rate";
static const char *const SETTING_LOGIC_RATE = "logic_rate";
static const char *const SETTING_SEED = "rand_seed";
static const char *const SETTING_RAND_CHECK = "rand_check";

enum { RAND_CHECK_DRAWS = 4 }; /* 15 bits each: 60 bits, a positive setting */

/* The generator's first draws after the seed, as the game takes them (rand15), packed
   into one number: a C library whose rand() makes another sequence gives another. The
   generator is left seeded as start_replay seeds it anyway. */
static int64_t rand_check_of(unsigned seed)
{
   int64_t check = 0;
   srand(seed);
   for (int i = 0; i < RAND_CHECK_DRAWS; i++)
      check = check << 15 | rand15();
   srand(seed);
   return check;
}

static struct {
   int mode;
   int started; /* the taps are set */
   unsigned seed;
   int64_t logic_steps;

   /* recording */
   REPLAY_WRITER *writer;
   REPLAY_EVENT pending[PENDING_MAX]; /* the pass since the latest mark */
   int pending_count;
   int pending_kept; /* TRUE when the pass overflowed and was written: it cannot fold */
   REPLAY_EVENT folded[PENDING_MAX]; /* the pass before this one, when it was folded */
   int folded_count;
   int folded_last;  /* TRUE from a fold until the next pass's mark */

   /* playing back */
   REPLAY_READER *reader;
   GAME_ENV *env;
   const volatile int *close_clicked;
   int speed;
   int anchored;
   int64_t anchor_real, anchor_recorded; /* a real and a recorded tick that go together */
   unsigned live_keys;                   /* the watcher's keys at the previous look */
   int live_buttons;                     /* and the buttons */
   int any_press_leaves;                 /* a demo: any key or button leaves */
   int stopped;                          /* 0, REPLAY_DIVERGED or REPLAY_LEFT */
   int64_t last_ticks;                   /* the latest reading handed back */
   int64_t divergence_step;
   std::string divergence;
} session;

static void remove_taps(void)
{
   set_counter_tap(NULL, FALSE);
   set_input_tap(NULL);
   session.started = FALSE;
}

void close_replay(void)
{
   remove_taps();
   destroy_replay_writer(session.writer);
   session.writer = NULL;
   destroy_replay_reader(session.reader);
   session.reader = NULL;
   session.mode = SESSION_NONE;
}

/* A program that ends on its way (a data file that cannot be loaded) leaves no
   temporary file behind. */
static void close_replay_at_exit(void)
{
   static int registered = FALSE;
   if (!registered)
      atexit(close_replay);
   registered = TRUE;
}

static void begin_session(int mode)
{
   close_replay();
   close_replay_at_exit();
   session.mode = mode;
   session.logic_steps = 0;
   session.pending_count = 0;
   session.pending_kept = FALSE;
   session.folded_count = 0;
   session.folded_last = FALSE;
   session.speed = 0;
   session.anchored = FALSE;
   session.live_keys = 0;
   session.live_buttons = 0;
   session.any_press_leaves = FALSE;
   session.stopped = 0;
   session.last_ticks = 0;
   session.divergence_step = -1;
   session.divergence.clear();
}

/* ---- recording ------------------------------------------------------------------------ */

static void write_event(const REPLAY_EVENT *e)
{
   if (e->kind == REPLAY_TIME)
      record_replay_time(session.writer, e->ticks);
   else if (e->kind == REPLAY_INPUT)
      record_replay_input(session.writer, &e->input);
   else
      record_replay_check(session.writer, e->step, e->state);
}

static void write_pending(void)
{
   for (int i = 0; i < session.pending_count; i++)
      write_event(&session.pending[i]);
   session.pending_count = 0;
}

/* A failed writer keeps its first failure for finish_replay_recording to tell. */
static void note_event(const REPLAY_EVENT *e)
{
   if (session.pending_count == PENDING_MAX) {
      write_pending();
      session.pending_kept = TRUE;
   }
   session.pending[session.pending_count++] = *e;
}

static int64_t record_time(int64_t reading)
{
   REPLAY_EVENT e = {};
   e.kind = REPLAY_TIME;
   e.ticks = reading;
   note_event(&e);
   return reading;
}

static void record_input(INPUT *in)
{
   REPLAY_EVENT e = {};
   e.kind = REPLAY_INPUT;
   e.input = *in;
   note_event(&e);
}

std::string last_replay_path(void)
{
   const std::string dir = player_data_dir();
   return dir.empty() ? "" : join_path(dir, "last.replay");
}

int open_replay_recording(const std::string &path, const GAME_ENV *env, unsigned seed, std::string *why)
{
   const char *const keys[] = {SETTING_CPU_MODE, SETTING_DRAW_RATE, SETTING_LOGIC_RATE, SETTING_SEED,
                               SETTING_RAND_CHECK};
   const int64_t values[] = {env->cpu_mode, env->draw_rate, env->logic_rate, seed, rand_check_of(seed)};
   enum { COUNT = sizeof keys / sizeof keys[0] };
   REPLAY_SETTING settings[COUNT];
   for (int i = 0; i < COUNT; i++) {
      snprintf(settings[i].key, sizeof settings[i].key, "%s", keys[i]);
      settings[i].value = values[i];
   }
   char reason[400] = "";
   begin_session(SESSION_NONE);
   session.writer = create_replay_writer(path.c_str(), SNOWHOLD_VERSION, settings, COUNT, reason, sizeof reason);
   if (!session.writer) {
      *why = reason;
      return FALSE;
   }
   session.mode = SESSION_RECORDING;
   session.seed = seed;
   return TRUE;
}

int finish_replay_recording(const REPLAY_RESULT *result, std::string *why)
{
   if (session.mode != SESSION_RECORDING) {
      *why = "no game is being recorded";
      return FALSE;
   }
   remove_taps();
   write_pending();
   const int finished = finish_replay_writer(session.writer, result);
   if (!finished)
      *why = session.writer->error;
   close_replay();
   return finished;
}

void mark_replay_pass(void)
{
   if (session.mode != SESSION_RECORDING || !session.started)
      return;
   write_pending();
   session.pending_kept = FALSE;
   if (!session.folded_last)
      session.folded_count = 0;
   session.folded_last = FALSE;
}

void fold_replay_pass(void)
{
   if (session.mode != SESSION_RECORDING || !session.started || session.pending_kept)
      return;
   const INPUT *recorded = &session.writer->coder.input;
   for (int i = 0; i < session.pending_count; i++) {
      const REPLAY_EVENT *e = &session.pending[i];
      if (e->kind == REPLAY_CHECK || (e->kind == REPLAY_INPUT && !same_input(&e->input, recorded)))
         return;
   }
   std::copy(session.pending, session.pending + session.pending_count, session.folded);
   session.folded_count = session.pending_count;
   session.folded_last = TRUE;
   session.pending_count = 0;
}

void unfold_replay_pass(void)
{
   if (session.mode != SESSION_RECORDING || !session.started || session.pending_kept)
      return;
   for (int i = 0; i < session.folded_count; i++)
      write_event(&session.folded[i]);
   session.folded_count = 0;
}

/* ---- playing back --------------------------------------------------------------------- */

static const char *kind_name(int kind)
{
   switch (kind) {
   case REPLAY_TIME:
      return "a clock reading";
   case REPLAY_INPUT:
      return "an input snapshot";
   case REPLAY_CHECK:
      return "a checksum of the level state";
   default:
      return "its end";
   }
}

/* From here on the game winds down: the clock stands still, and every snapshot holds
   Escape and the quit flag, which end whatever loop is running. */
static void stop_playback(int why)
{
   if (!session.stopped)
      session.stopped = why;
}

static void diverge(const std::string &what)
{
   if (session.stopped)
      return;
   session.divergence_step = session.reader->index;
   session.divergence = what;
   stop_playback(REPLAY_DIVERGED);
}

/* what: what the game asked for, as "read the clock" */
static void diverge_on_kind(const char *what)
{
   diverge(std::string("the game ") + what + " where the recording holds " + kind_name(peek_replay_kind(session.reader)));
}

static void show_paused(int paused)
{
   BITMAP *frame = session.env ? session.env->buffer : NULL;
   if (!frame || !screen)
      return;
   if (!paused) {
      present_game_frame(frame);
      return;
   }
   BITMAP *copy = create_bitmap(frame->w, frame->h);
   if (!copy)
      return;
   blit(frame, copy, 0, 0, 0, 0, frame->w, frame->h);
   rectfill(copy, copy->w / 2 - 150, 8, copy->w / 2 + 150, 34, makecol(0, 0, 0));
   textout_centre_ex(copy, font, "REPLAY PAUSED - PRESS SPACE", copy->w / 2, 17, makecol(255, 255, 255), -1);
   present_game_frame(copy);
   destroy_bitmap(copy);
}

static void hold_playback(void);

/* Looks at what the watcher does now (`live`: the real keys, not the recording's). */
static void watch_playback_keys(const INPUT *live)
{
   const unsigned before = session.live_keys;
   const int buttons_before = session.live_buttons;
   session.live_keys = live->keys;
   session.live_buttons = live->mouse_b;
   /* keypressed: a key the game has no bit for, typed since the playback began */
   const int any_press = session.any_press_leaves &&
                         ((live->keys & ~before) || (live->mouse_b & ~buttons_before) || keypressed());
   if (input_pressed(live, before, INPUT_ESC) || (session.close_clicked && *session.close_clicked) || any_press) {
      stop_playback(REPLAY_LEFT);
      return;
   }
   if (session.speed == 0)
      return;
   const int speed_keys[3][2] = {{INPUT_1, 1}, {INPUT_2, 2}, {INPUT_4, 4}};
   for (const auto &k : speed_keys)
      if (input_pressed(live, before, k[0]) && session.speed != k[1]) {
         session.speed = k[1];
         session.anchored = FALSE;
      }
   if (input_pressed(live, before, INPUT_SPACE))
      hold_playback();
}

static void look_at_live_keys(void)
{
   INPUT live;
   read_live_input(&live, NULL);
   watch_playback_keys(&live);
}

/* The watcher's hold: Space again goes on; Escape or the close button leave. */
static int update_playback_hold(SCREEN *s, const INPUT *before)
{
   if (input_pressed(s->input, before->keys, INPUT_SPACE)) {
      session.live_keys = s->input->keys;
      return SCREEN_DONE;
   }
   watch_playback_keys(s->input);
   return session.stopped ? SCREEN_DONE : SCREEN_GOES_ON;
}

/* The pace starts afresh from the end of the hold. */
static void hold_playback(void)
{
   show_paused(TRUE);
   INPUT live = {};
   live.keys = session.live_keys;
   SCREEN run = {};
   run.input = &live;
   run.rest_ms = POLL_USEC / 1000;
   run.flags = SCREEN_LIVE;
   run.update = update_playback_hold;
   run_screen(&run);
   session.anchored = FALSE;
   show_paused(FALSE);
}

/* Waits on the real clock until the recorded reading is due at the chosen speed,
   looking at the keys meanwhile. A playback that falls behind (a slow frame) does not
   rush to catch up: the pace starts afresh. `now` is the real clock's reading. */
static void keep_pace(int64_t recorded, int64_t now)
{
   const int64_t ticks_per_usec = hires_counter_frequency() / 1000000;
   for (;;) {
      if (session.speed == 0 || session.stopped)
         return;
      const int64_t due = session.anchor_real + (recorded - session.anchor_recorded) / session.speed;
      if (!session.anchored || recorded < session.anchor_recorded || now - due > LAG_MAX_USEC * ticks_per_usec) {
         session.anchor_real = now;
         session.anchor_recorded = recorded;
         session.anchored = TRUE;
         return;
      }
      if (now >= due)
         return;
      sleep_until_untapped_counter(std::min(due, now + POLL_USEC * ticks_per_usec));
      look_at_live_keys();
      now = read_untapped_counter();
   }
}

static int64_t play_time(int64_t reading)
{
   int64_t ticks;
   if (session.stopped)
      return session.last_ticks;
   if (!take_replay_time(session.reader, &ticks)) {
      diverge_on_kind("read the clock");
      return session.last_ticks;
   }
   session.last_ticks = ticks;
   keep_pace(ticks, reading);
   return ticks;
}

static void play_input(INPUT *in)
{
   watch_playback_keys(in);
   if (!session.stopped && !take_replay_input(session.reader, in))
      diverge_on_kind("took an input snapshot");
   if (session.stopped) {
      *in = INPUT{};
      in->keys = 1u << INPUT_ESC;
      in->quit = 1;
   }
}

/* The value of a setting the game needs, within its range. */
static int take_setting(const REPLAY_READER *r, const char *name, int64_t low, int64_t high, int64_t *value,
                        std::string *why)
{
   if (!find_replay_setting(r, name, value)) {
      *why = std::string("the replay has no ") + name;
      return FALSE;
   }
   if (*value < low || *value > high) {
      *why = std::string("the replay's ") + name + " of " + std::to_string(*value) + " is out of range";
      return FALSE;
   }
   return TRUE;
}

/* Values no game records, that would take the game's arithmetic past its ranges: a
   clock that goes back or leaps more than a week (the level clock's microseconds would
   overflow after ten days), a pointer far off the screen. FALSE with the reason. */
static int check_replay_values(REPLAY_READER *r, std::string *why)
{
   const int64_t week = 7 * 86400 * hires_counter_frequency();
   const int pointer_max = 100000;
   int64_t ticks = 0;
   int readings = 0;
   REPLAY_EVENT e;
   int ok = TRUE;
   while (ok && next_replay_event(r, &e)) {
      const std::string at = " at event " + std::to_string(r->index - 1);
      if (e.kind == REPLAY_TIME) {
         if (e.ticks < 0 || (readings && (e.ticks < ticks || e.ticks - ticks > week))) {
            *why = "damaged: a clock reading that goes back or leaps a week" + at;
            ok = FALSE;
         }
         ticks = e.ticks;
         readings++;
      } else if (e.kind == REPLAY_INPUT && (e.input.mouse_x < -pointer_max || e.input.mouse_x > pointer_max ||
                                            e.input.mouse_y < -pointer_max || e.input.mouse_y > pointer_max)) {
         *why = "damaged: a pointer far off the screen" + at;
         ok = FALSE;
      }
   }
   rewind_replay_reader(r);
   return ok;
}

/* An older replay has no check of the generator and is played on trust. */
static int check_rand(const REPLAY_READER *r, unsigned seed, std::string *why)
{
   int64_t recorded;
   if (find_replay_setting(r, SETTING_RAND_CHECK, &recorded) && recorded != rand_check_of(seed)) {
      *why = "the C library's random generator differs from the recording's";
      return FALSE;
   }
   return TRUE;
}

int open_replay_playback(const std::string &path, GAME_ENV *env, const volatile int *close_clicked,
                         std::string *why, std::string *notice)
{
   char reason[400] = "";
   notice->clear();
   begin_session(SESSION_NONE);
   REPLAY_READER *r = create_replay_reader(path.c_str(), NULL, reason, sizeof reason);
   if (!r) {
      *why = reason;
      return FALSE;
   }
   return open_replay_playback_from(r, env, close_clicked, why, notice);
}

int open_replay_playback_from(REPLAY_READER *r, GAME_ENV *env, const volatile int *close_clicked,
                              std::string *why, std::string *notice)
{
   notice->clear();
   begin_session(SESSION_NONE);
   int64_t cpu_mode, draw_rate, logic_rate, seed;
   if (!take_setting(r, SETTING_CPU_MODE, CPU_MODE_IDLE, 1000, &cpu_mode, why) ||
       !take_setting(r, SETTING_DRAW_RATE, 1, 1000000, &draw_rate, why) ||
       !take_setting(r, SETTING_LOGIC_RATE, 1, 1000000, &logic_rate, why) ||
       !take_setting(r, SETTING_SEED, 0, UINT_MAX, &seed, why) || !check_rand(r, (unsigned)seed, why) ||
       !check_replay_values(r, why)) {
      destroy_replay_reader(r);
      return FALSE;
   }
   /* another version may play the same game; where it does not, the divergence says so */
   if (strcmp(r->game_version, SNOWHOLD_VERSION) != 0)
      *notice = std::string("snowhold: this replay was recorded by Snowhold ") + r->game_version +
                "; this is Snowhold " SNOWHOLD_VERSION;
   env->cpu_mode = (int)cpu_mode;
   env->draw_rate = (int)draw_rate;
   env->logic_rate = (int)logic_rate;
   session.reader = r;
   session.mode = SESSION_PLAYING;
   session.seed = (unsigned)seed;
   session.env = env;
   session.close_clicked = close_clicked;
   return TRUE;
}

void leave_replay_on_any_press(int on)
{
   session.any_press_leaves = on;
   if (on)
      clear_keybuf();
}

void pace_replay_playback(int speed)
{
   session.speed = speed;
   session.anchored = FALSE;
}

static int same_result(const REPLAY_RESULT *a, const REPLAY_RESULT *b)
{
   return a->level == b->level && a->score == b->score && a->life == b->life && a->shots == b->shots &&
          a->busted == b->busted;
}

static std::string describe_result(const REPLAY_RESULT *r)
{
   return "level " + std::to_string(r->level) + ", score " + std::to_string(r->score) + ", life " +
          std::to_string(r->life) + ", shots " + std::to_string(r->shots) + ", busted " + std::to_string(r->busted);
}

int end_replay_playback(const REPLAY_RESULT *result)
{
   if (session.mode != SESSION_PLAYING)
      return REPLAY_DIVERGED;
   remove_taps();
   const REPLAY_READER *r = session.reader;
   if (!session.stopped && peek_replay_kind(r) != REPLAY_END)
      diverge_on_kind("ended");
   if (!session.stopped && !same_result(result, &r->result))
      diverge("the game ended at " + describe_result(result) + "; the recording at " + describe_result(&r->result));
   const int outcome = session.stopped ? session.stopped : REPLAY_MATCHED;
   close_replay();
   return outcome;
}

int64_t replay_divergence_step(void)
{
   return session.divergence_step;
}

const std::string &replay_divergence(void)
{
   return session.divergence;
}

/* ---- both ----------------------------------------------------------------------------- */

void start_replay(void)
{
   if (session.mode == SESSION_NONE)
      return;
   srand(session.seed);
   session.started = TRUE;
   if (session.mode == SESSION_RECORDING) {
      set_counter_tap(record_time, FALSE);
      set_input_tap(record_input);
   } else {
      set_counter_tap(play_time, TRUE);
      set_input_tap(play_input);
   }
}

int replay_is_playing(void)
{
   return session.mode == SESSION_PLAYING && session.started;
}

void rest_unless_replaying(int ms)
{
   if (!replay_is_playing())
      rest(ms);
}

REPLAY_RESULT replay_result_of(const GAME_ENV *env, int done)
{
   REPLAY_RESULT r = {env->level, env->score, env->life, env->shots, env->busted};
   if (game_is_won(env, done))
      r.level = env->level - 1;
   return r;
}

int64_t replay_logic_steps(void)
{
   return session.logic_steps;
}

int count_replay_logic_step(void)
{
   if (session.mode == SESSION_NONE || !session.started)
      return FALSE;
   session.logic_steps++;
   return session.logic_steps % REPLAY_CHECK_STEPS == 0;
}

void check_replay_state(uint64_t state)
{
   if (session.mode == SESSION_RECORDING && session.started) {
      REPLAY_EVENT e = {};
      e.kind = REPLAY_CHECK;
      e.step = session.logic_steps;
      e.state = state;
      note_event(&e);
   } else if (replay_is_playing() && !session.stopped &&
              !take_replay_check(session.reader, session.logic_steps, state)) {
      if (peek_replay_kind(session.reader) == REPLAY_CHECK)
         diverge("the level state at logic step " + std::to_string(session.logic_steps) +
                 " differs from the recording's at its step " + std::to_string(session.reader->next.step));
      else
         diverge_on_kind("summed the level state");
   }
}
