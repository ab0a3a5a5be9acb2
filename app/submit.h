/* submit: a replay sent to a world score table over HTTP or HTTPS (libcurl), and the
   table's answer as one line for the player. Used by `snowhold --submit` and by the end
   screen's U key. Nothing is ever sent unless the player names a server. */
#ifndef SNOWHOLD_APP_SUBMIT_H
#define SNOWHOLD_APP_SUBMIT_H

#include <stdint.h>

#include <string>

enum {
   SUBMIT_ANSWER_MAX = 64 << 10, /* bytes of an answer read; a longer one is refused */
   SUBMIT_TIMEOUT_SECONDS = 10
};

typedef struct SUBMIT_ANSWER {
   int entered;         /* TRUE when the table holds the game (new or sent before) */
   int status;          /* the HTTP status; 0 when no answer came */
   int64_t id, rank;    /* when entered */
   int score;           /* when entered */
   std::string message; /* one line for the player, in every case */
} SUBMIT_ANSWER;

/* Sends the replay bytes to `server` (its base address, e.g. https://scores.example.org,
   with or without a last '/') under the player's name. TRUE when the game is in the
   table; FALSE otherwise; answer->message says which, and why. */
int submit_replay(const std::string &server, const std::string &replay, const std::string &name,
                  SUBMIT_ANSWER *answer);

/* Reads the replay file (a regular file of at most TABLE_REPLAY_MAX bytes) and sends it.
   FALSE with answer->message when the file cannot be sent or the table refused it. */
int submit_replay_file(const std::string &server, const std::string &path, const std::string &name,
                       SUBMIT_ANSWER *answer);

/* The server a submission goes to: `chosen` (--server) when not empty, else the settings'
   score_server; "" when neither names one. */
std::string submit_server(const char *chosen, const std::string &from_settings);

/* `snowhold --submit FILE [--server URL] [--name NAME]`: sends the file under NAME (else
   the settings' name, else the login name) to URL (else the settings' score_server) and
   prints the table's answer: the rank on standard output, or why not on standard error.
   Needs no display. 0 when the table holds the game, 1 otherwise (no server named, the
   file, the network, a refusal). */
int run_submit_command(const char *file, const char *server, const char *name);

#endif
