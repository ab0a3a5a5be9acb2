/*
 * Sends one replay to a world score table and turns the table's reply into one line for the
 * player. run_submit_command loads the settings to pick the server and the name,
 * submit_replay_file reads the replay within TABLE_REPLAY_MAX bytes, and submit_replay posts the
 * raw bytes with libcurl to the server's scores path, with the name in the query. keep_answer
 * gathers the reply body up to SUBMIT_ANSWER_MAX, and read_answer parses it as JSON. Each outcome
 * of a submission fills answer->message, and TRUE comes back only when the table reports the
 * entry.
 */
#include "app/submit.h"

#include <allegro.h>
#include <curl/curl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "app/endscreen.h"
#include "app/settings.h"
#include "game/verify.h"
#include "support/common.h"
#include "support/files.h"

/* The answer's body, cut off (and the transfer stopped) past SUBMIT_ANSWER_MAX. */
static size_t keep_answer(char *data, size_t size, size_t count, void *to)
{
   // Returning less than n makes libcurl stop the transfer with CURLE_WRITE_ERROR, which
   // submit_replay reports as an answer too long.
   std::string *body = (std::string *)to;
   const size_t n = size * count;
   if (body->size() + n > SUBMIT_ANSWER_MAX)
      return 0;
   body->append(data, n);
   return n;
}

static std::string endpoint(const std::string &server, const std::string &name, CURL *curl)
{
   std::string base = server;
   // Trailing slashes go so that the path joins with exactly one: a server ending in "//" gives
   // the same address as one ending in none.
   while (!base.empty() && base.back() == '/')
      base.pop_back();
   // The name is percent-encoded for the query, so "a b" becomes "a%20b"; a failed escape leaves
   // the name empty in the address.
   char *escaped = curl_easy_escape(curl, name.c_str(), (int)name.size());
   std::string url = base + "/api/v1/scores?name=" + (escaped ? escaped : "");
   curl_free(escaped);
   return url;
}

/* The player's line for an answer of the table. */
static void read_answer(const std::string &body, SUBMIT_ANSWER *a)
{
   // Parsing without exceptions gives a discarded value for a malformed body, so has_entry is
   // false and the refusal branch names the status.
   const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
   const bool has_entry = j.is_object() && j.contains("rank") && j["rank"].is_number_integer() &&
                          j.contains("id") && j["id"].is_number_integer() && j.contains("score") &&
                          j["score"].is_number_integer();
   // 201 reads as a new entry and 200 as one sent before; any other status, or a body without
   // integer rank, id and score, counts as a refusal.
   if ((a->status == 201 || a->status == 200) && has_entry) {
      a->entered = TRUE;
      a->id = j["id"].get<int64_t>();
      a->rank = j["rank"].get<int64_t>();
      a->score = j["score"].get<int>();
      a->message = std::string(a->status == 201 ? "Entered in the world table" : "Already in the world table") +
                   " at rank " + std::to_string(a->rank) + " (score " + std::to_string(a->score) + ")";
      return;
   }
   // The reason prefers the server's error and detail strings, joined as "error: detail", and
   // falls back to the bare status.
   std::string error = j.is_object() && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>()
                                                                                       : "";
   if (j.is_object() && j.contains("detail") && j["detail"].is_string())
      error += ": " + j["detail"].get<std::string>();
   if (error.empty())
      error = "the server answered " + std::to_string(a->status);
   /* one line, whatever the server sent */
   for (char &c : error)
      if ((unsigned char)c < 32)
         c = ' ';
   // Capping the reason at 200 bytes keeps the message one short line.
   if (error.size() > 200)
      error.resize(200);
   a->message = "Refused by the world table: " + error;
}

int submit_replay(const std::string &server, const std::string &replay, const std::string &name,
                  SUBMIT_ANSWER *answer)
{
   *answer = SUBMIT_ANSWER{FALSE, 0, 0, 0, 0, ""};
   static std::once_flag started;
   // libcurl's global setup runs once per process, however many submissions follow.
   std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
   CURL *curl = curl_easy_init();
   if (!curl) {
      answer->message = "Cannot send: libcurl did not start";
      return FALSE;
   }
   const std::string url = endpoint(server, name, curl);
   std::string body;
   char error[CURL_ERROR_SIZE] = "";
   struct curl_slist *headers = curl_slist_append(NULL, "Content-Type: application/octet-stream");
   curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
   // Only http and https are allowed, so the address cannot make libcurl use another protocol.
   curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
   curl_easy_setopt(curl, CURLOPT_POST, 1L);
   // POSTFIELDS does not copy the bytes, so replay must stay alive until curl_easy_perform
   // returns.
   curl_easy_setopt(curl, CURLOPT_POSTFIELDS, replay.data());
   curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)replay.size());
   curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
   curl_easy_setopt(curl, CURLOPT_TIMEOUT, (long)SUBMIT_TIMEOUT_SECONDS);
   // NOSIGNAL keeps libcurl from using signals for its timeout.
   curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
   curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_answer);
   curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
   curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
   curl_easy_setopt(curl, CURLOPT_USERAGENT, "snowhold/" SNOWHOLD_VERSION);
   const CURLcode rc = curl_easy_perform(curl);
   long status = 0;
   // The status stays 0 when no response arrived.
   curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
   curl_slist_free_all(headers);
   curl_easy_cleanup(curl);
   answer->status = (int)status;
   // keep_answer's cap shows up as CURLE_WRITE_ERROR, checked before other errors so that the
   // message names the size.
   if (rc == CURLE_WRITE_ERROR) {
      answer->message = "Cannot use the answer of " + server + ": longer than " +
                        std::to_string(SUBMIT_ANSWER_MAX) + " bytes";
      return FALSE;
   }
   if (rc != CURLE_OK) {
      // libcurl's error buffer, when filled, is more specific than the generic text for the code.
      answer->message = "Cannot reach " + server + ": " + (error[0] ? error : curl_easy_strerror(rc));
      return FALSE;
   }
   read_answer(body, answer);
   return answer->entered;
}

int submit_replay_file(const std::string &server, const std::string &path, const std::string &name,
                       SUBMIT_ANSWER *answer)
{
   *answer = SUBMIT_ANSWER{FALSE, 0, 0, 0, 0, ""};
   std::string replay;
   int error = 0;
   const int result = read_outside_file(path, TABLE_REPLAY_MAX, &replay, &error);
   // A missing path and one that is not a regular file get the same message.
   if (result == FILE_NOT_REGULAR || result == FILE_MISSING) {
      answer->message = "Cannot send " + path + ": not a file";
      return FALSE;
   }
   if (result == FILE_TOO_LARGE) {
      answer->message = "Cannot send " + path + ": more than the " + std::to_string(TABLE_REPLAY_MAX) +
                        " bytes a world table takes";
      return FALSE;
   }
   if (result != FILE_READ) {
      answer->message = "Cannot read " + path + ": " + describe_read_result(result, error, TABLE_REPLAY_MAX);
      return FALSE;
   }
   return submit_replay(server, replay, name, answer);
}

std::string submit_server(const char *chosen, const std::string &from_settings)
{
   // An empty --server counts as not given, so the settings' score_server is used.
   return chosen && *chosen ? std::string(chosen) : from_settings;
}

int run_submit_command(const char *file, const char *server, const char *name)
{
   /* Allegro's configuration reader, for settings.cfg, with no display */
   install_allegro(SYSTEM_NONE, &errno, atexit);
   SETTINGS s;
   init_settings(&s);
   std::string notice;
   const std::string path = settings_file_path();
   // A failed load is printed but does not stop the command: the defaults from init_settings
   // stand.
   if (!path.empty() && !load_settings(&s, path, &notice))
      fprintf(stderr, "%s\n", notice.c_str());
   const std::string to = submit_server(server, s.score_server);
   if (to.empty()) {
      fputs("snowhold: no world table is named: give --server URL, or set score_server in settings.cfg\n", stderr);
      return 1;
   }
   char clean[PLAYER_NAME_MAX + 1];
   // The name is --name, else the saved name, else the login name, then cleaned to at most
   // PLAYER_NAME_MAX characters.
   clean_player_name(name ? name : s.name[0] ? s.name : login_name(), clean);
   SUBMIT_ANSWER answer;
   const int entered = submit_replay_file(to, file, clean, &answer);
   // The exit code follows entered: 0 only when the table holds the game.
   fprintf(entered ? stdout : stderr, "snowhold: %s\n", answer.message.c_str());
   return entered ? 0 : 1;
}
