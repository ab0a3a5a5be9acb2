#include "game/verify.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "game/game.h"
#include "game/intro.h"
#include "game/replay_session.h"
#include "game/snowattack.h"
#include "support/hires_counter.h"
#include "support/sha256.h"

/* The rates config.txt ships with: the only ones a world table compares. */
enum { SHIPPED_DRAW_RATE = 20000, SHIPPED_LOGIC_RATE = 10000 };

static struct {
   int tried;
   int started;
   std::string why;
   BITMAP *buffer; /* the game's frame: the level takes its size from it */
} verifier;

static int refuse_start(const std::string &why)
{
   verifier.why = why;
   return FALSE;
}

static int start_once(void)
{
   set_uformat(U_ASCII);
   if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
      return refuse_start(std::string("cannot start Allegro: ") + allegro_error);
   /* as the game draws: a picture's mask colour, and so its pixel mask, follows the depth */
   set_color_depth(32);
   verifier.buffer = create_bitmap(GAME_FRAME_W, GAME_FRAME_H);
   if (!verifier.buffer)
      return refuse_start("no memory for the game's frame");
   clear_bitmap(verifier.buffer);
   /* no hooks are set (game/host): no screen is shown to, no sound system plays */
   std::string why;
   if (!check_snowattak_files(&why))
      return refuse_start(why);
   return TRUE;
}

int start_verifier(std::string *why)
{
   if (!verifier.tried) {
      verifier.tried = TRUE;
      verifier.started = start_once();
   }
   *why = verifier.why;
   return verifier.started;
}

/* What the file says of itself, before it is played: the version, the settings, the
   result and the game time from its first clock reading to its last. */
static void describe_recording(REPLAY_READER *r, VERIFY_REPORT *report)
{
   int64_t value;
   report->game_version = r->game_version;
   report->draw_rate = find_replay_setting(r, "draw_rate", &value) ? (int)value : 0;
   report->logic_rate = find_replay_setting(r, "logic_rate", &value) ? (int)value : 0;
   report->cpu_mode = find_replay_setting(r, "cpu_mode", &value) ? (int)value : 0;
   report->level = r->result.level;
   report->score = r->result.score;
   report->life = r->result.life;
   report->shots = r->result.shots;
   report->busted = r->result.busted;
   int64_t first = -1, last = -1;
   REPLAY_EVENT e;
   while (next_replay_event(r, &e))
      if (e.kind == REPLAY_TIME) {
         if (first < 0)
            first = e.ticks;
         last = e.ticks;
      }
   rewind_replay_reader(r);
   report->game_seconds = first < 0 ? 0 : (double)(last - first) / (double)hires_counter_frequency();
}

int verify_replay(const void *data, size_t size, VERIFY_REPORT *report)
{
   *report = VERIFY_REPORT{};
   report->valid = FALSE;
   report->sha256 = sha256_hex(data, size);
   std::string why;
   if (!start_verifier(&why)) {
      report->reason = "the verifier cannot start: " + why;
      return FALSE;
   }
   char reason[400] = "";
   REPLAY_READER *r = create_replay_reader_from_memory(data, size, NULL, reason, sizeof reason);
   if (!r) {
      report->reason = reason;
      return FALSE;
   }
   describe_recording(r, report);

   GAME_ENV record, *env = &record;
   init_game_env(&env);
   env->buffer = verifier.buffer;
   std::string notice;
   if (!open_replay_playback_from(r, env, NULL, &why, &notice)) {
      report->reason = why;
      return FALSE;
   }
   int done = 0;
   snowattak_drawing = FALSE;
   start_replay();
   proceed_intro(env->buffer, &done);
   run_level_sequence(&env, &done);
   const REPLAY_RESULT result = replay_result_of(env, done);
   const int outcome = end_replay_playback(&result);
   snowattak_drawing = TRUE;

   report->steps = replay_logic_steps();
   report->jumped = env->jumped ? TRUE : FALSE;
   if (outcome == REPLAY_MATCHED) {
      report->valid = TRUE;
      return TRUE;
   }
   if (outcome == REPLAY_DIVERGED)
      report->reason = "diverged at step " + std::to_string(replay_divergence_step()) + ": " + replay_divergence();
   else
      report->reason = "the playback was left before its end";
   return FALSE;
}

/* A JSON string: quotes, backslashes and control characters escaped, and every byte
   that is not part of well-formed UTF-8 written as U+FFFD, so that any file name gives
   valid JSON. */
static std::string json_string(const std::string &text)
{
   std::string out = "\"";
   const unsigned char *p = (const unsigned char *)text.data();
   const size_t n = text.size();
   for (size_t i = 0; i < n;) {
      const unsigned c = p[i];
      if (c == '"' || c == '\\') {
         out += '\\';
         out += (char)c;
         i++;
         continue;
      }
      if (c < 0x20 || c == 0x7F) {
         char escaped[8];
         snprintf(escaped, sizeof escaped, "\\u%04x", c);
         out += escaped;
         i++;
         continue;
      }
      if (c < 0x80) {
         out += (char)c;
         i++;
         continue;
      }
      /* the length of the sequence c starts and the least value it may hold */
      const int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
      uint32_t value = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
      int whole = length > 0 && i + length <= n;
      for (int k = 1; whole && k < length; k++) {
         if ((p[i + k] & 0xC0) != 0x80)
            whole = FALSE;
         value = value << 6 | (p[i + k] & 0x3F);
      }
      /* no overlong forms, no surrogates, nothing past U+10FFFF */
      if (whole && ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
                    (length == 4 && (value < 0x10000 || value > 0x10FFFF))))
         whole = FALSE;
      if (whole) {
         out.append(text, i, length);
         i += length;
      } else {
         out += "\\ufffd";
         i++;
      }
   }
   return out + "\"";
}

std::string verify_report_json(const std::string &file, const VERIFY_REPORT *report)
{
   char seconds[64];
   snprintf(seconds, sizeof seconds, "%.3f", report->game_seconds);
   std::string json = "{\"file\":" + json_string(file) + ",\"valid\":" + (report->valid ? "true" : "false");
   if (!report->valid)
      json += ",\"reason\":" + json_string(report->reason);
   json += ",\"score\":" + std::to_string(report->score) + ",\"level\":" + std::to_string(report->level) +
           ",\"life\":" + std::to_string(report->life) + ",\"shots\":" + std::to_string(report->shots) +
           ",\"busted\":" + std::to_string(report->busted) + ",\"steps\":" + std::to_string(report->steps) +
           ",\"game_seconds\":" + seconds + ",\"game_version\":" + json_string(report->game_version) +
           ",\"rates\":{\"draw_usec\":" + std::to_string(report->draw_rate) +
           ",\"logic_usec\":" + std::to_string(report->logic_rate) + ",\"cpu_mode\":" + std::to_string(report->cpu_mode) +
           "},\"sha256\":" + json_string(report->sha256) + ",\"jumped\":" + (report->jumped ? "true" : "false") + "}";
   return json;
}

int is_table_game(const VERIFY_REPORT *report)
{
   return report->valid && report->draw_rate == SHIPPED_DRAW_RATE && report->logic_rate == SHIPPED_LOGIC_RATE &&
                !report->jumped
             ? TRUE
             : FALSE;
}
