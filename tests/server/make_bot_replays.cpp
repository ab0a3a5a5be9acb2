// Writes distinct valid replays for the score server's tests and its load bench: the test
// bot plays from level 1 at the shipped rates, each game with its own seed, and leaves
// with Escape after a number of turns (a logic period each), so that a game is short and
// cheap to verify. Also changes a replay the way a cheat would.
//   make_bot_replays DIR COUNT [FIRST_SEED [TURNS [KIND]]]
// writes DIR/bot-SEED.replay for COUNT seeds from FIRST_SEED (1000) on, games of TURNS
// turns (300) and a few more for every fifth seed, and prints one line per file: the
// name, the score and the level. KIND: "table" (the default), "rates" (drawn at 25 frames
// a second, not the shipped 50) or "jump" (S+T at the 50th turn).
//   make_bot_replays --change score|input IN OUT
// writes IN again as OUT, its checksum sound, with the score of its result raised by 100,
// or with Escape held in an input snapshot half-way through, as if the game had been left there.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "game/intro.h"
#include "game/replay_session.h"
#include "tests/game/replay_edit.h"
#include "tests/game/snowattack_bot.h"
#include "tests/game/snowattack_fixture.h"

/* On the virtual clock nothing needs real waiting. */
extern "C" void rest(unsigned int) {}

/* IN rewritten as OUT with one change; FALSE when OUT was not written. */
static int change_replay(const std::string &what, const char *in, const char *out)
{
   remove(out);
   rewrite(in, out, [&](std::vector<REPLAY_EVENT> *events, REPLAY_RESULT *result) {
      if (what == "score") {
         result->score += 100;
         return;
      }
      for (size_t i = events->size() / 2; i < events->size(); i++) {
         if ((*events)[i].kind == REPLAY_INPUT) {
            (*events)[i].input.keys |= 1u << INPUT_ESC;
            return;
         }
      }
   });
   FILE *written = fopen(out, "rb");
   if (!written) {
      fprintf(stderr, "make_bot_replays: %s was not written from %s\n", out, in);
      return FALSE;
   }
   fclose(written);
   return TRUE;
}

int main(int argc, char **argv)
{
   if (argc == 5 && std::string(argv[1]) == "--change")
      return change_replay(argv[2], argv[3], argv[4]) ? 0 : 1;
   if (argc < 3) {
      fputs("usage: make_bot_replays DIR COUNT [FIRST_SEED [TURNS [KIND]]]\n"
            "       make_bot_replays --change score|input IN OUT\n",
            stderr);
      return 2;
   }
   const std::string dir = argv[1];
   const int count = atoi(argv[2]);
   const unsigned first = argc > 3 ? (unsigned)strtoul(argv[3], NULL, 10) : 1000;
   const long turns = argc > 4 ? atol(argv[4]) : 300;
   const std::string kind = argc > 5 ? argv[5] : "table";

   HeadlessGame game;
   game.start();
   for (int i = 0; i < count; i++) {
      const unsigned seed = first + (unsigned)i;
      GAME_ENV *env = game.env;
      BITMAP *buffer = env->buffer;
      init_game_env(&env);
      env->buffer = buffer;
      if (kind == "rates")
         env->draw_rate = 40000;
      release_input();
      clear_to_color(env->buffer, 0);
      int done = 0;

      Bot b;
      b.quit_at = turns + (seed % 5) * 37;
      if (kind == "jump") {
         b.jump_at = 50;
         b.jump_spins = 20;
      }
      bot = &b;
      snowattak_pass_hook = play_pass;
      const std::string path = dir + "/bot-" + std::to_string(seed) + ".replay";
      std::string why;
      if (!open_replay_recording(path, env, seed, &why)) {
         fprintf(stderr, "make_bot_replays: %s\n", why.c_str());
         return 1;
      }
      start_replay();
      key[KEY_ESC] = 1; /* leaves the intro at once */
      proceed_intro(env->buffer, &done);
      key[KEY_ESC] = 0;
      run_level_sequence(&env, &done);
      const REPLAY_RESULT result = replay_result_of(env, done);
      release_input();
      snowattak_pass_hook = NULL;
      bot = NULL;
      if (!finish_replay_recording(&result, &why)) {
         fprintf(stderr, "make_bot_replays: %s\n", why.c_str());
         return 1;
      }
      printf("%s %d %d\n", path.c_str(), result.score, result.level);
   }
   game.stop();
   return 0;
}
