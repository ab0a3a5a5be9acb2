/*
 * Serves the world table over HTTP: a POST of a replay is rate-limited, size-checked, looked up by
 * its SHA-256, verified in the pool, checked as a table game and stored; GETs list the table, one
 * entry or its replay, and "/" renders the HTML page. Every JSON answer, errors included, goes out
 * through answer, and the library's own errors are given the same shape by the error handler.
 */
#include "server/score_api.h"

#include <ctype.h>
#include <stdio.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "game/player_name.h"
#include "game/verify.h"
#include "server/score_page.h"
#include "support/common.h"
#include "support/hires_counter.h"
#include "support/sha256.h"

using nlohmann::json;

static json entry_json(const SCORE_ENTRY &e)
{
   return json{{"id", e.id},         {"rank", e.rank},   {"name", e.name},
               {"score", e.score},   {"level", e.level}, {"date", score_date(e.submitted)}};
}

static void answer(httplib::Response &res, int status, const json &body)
{
   res.status = status;
   /* the names are the players' own text: replace what is not UTF-8 instead of throwing */
   res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", "application/json");
}

static void answer_error(httplib::Response &res, int status, const std::string &error)
{
   answer(res, status, json{{"error", error}});
}

/* A decimal number of at most 18 digits, nothing else; -1 for anything else. */
static int64_t parse_count(const std::string &text)
{
   // Eighteen digits keep n below 10^18, inside int64_t, so the loop cannot overflow; an empty
   // text, a sign or a space gives -1.
   if (text.empty() || text.size() > 18)
      return -1;
   int64_t n = 0;
   for (char c : text) {
      if (c < '0' || c > '9')
         return -1;
      n = n * 10 + (c - '0');
   }
   return n;
}

/* one text for a body too large, whichever of the handler or the library refuses it */
static std::string too_large_text(void)
{
   return "a replay is at most " + std::to_string(TABLE_REPLAY_MAX) + " bytes";
}

static void log_failure(const char *what, const std::string &why)
{
   fprintf(stderr, "%s: %s\n", what, why.c_str());
}

static void submit_score(SCORE_SERVICE *service, const httplib::Request &req, httplib::Response &res)
{
   int retry = 0;
   // The rate limit comes first, so an oversized, duplicate or refused submission still spends the
   // address's token.
   if (!take_submission(service->limit, req.remote_addr, read_monotonic_ms(), &retry)) {
      res.set_header("Retry-After", std::to_string(retry));
      answer_error(res, 429, "too many submissions from this address: try again in " + std::to_string(retry) + " s");
      return;
   }
   // set_payload_max_length makes the library refuse larger bodies too; both refusals use
   // too_large_text.
   if (req.body.size() > TABLE_REPLAY_MAX) {
      answer_error(res, 413, too_large_text());
      return;
   }
   char name[PLAYER_NAME_MAX + 1];
   clean_player_name(req.get_param_value("name").c_str(), name);

   std::string why;
   SCORE_ENTRY entry;
   const std::string hash = sha256_hex(req.body.data(), req.body.size());
   // A replay already in the table is answered with its entry and 200 without being verified
   // again.
   int found = find_score_by_hash(service->store, hash, &entry, &why);
   if (found == STORE_FOUND) {
      answer(res, 200, entry_json(entry));
      return;
   }
   if (found == STORE_ERROR) {
      log_failure("submit_score", why);
      answer_error(res, 500, "the table cannot be read now");
      return;
   }

   VERIFY_REPORT report = VERIFY_REPORT();
   // Only VERIFY_BUSY and VERIFY_FAILED answer here; any other result goes on to the report.
   switch (run_verification(service->pool, req.body, &report, &why)) {
   case VERIFY_BUSY:
      res.set_header("Retry-After", std::to_string(service->busy_retry_seconds));
      answer_error(res, 503, "the server is verifying as many replays as it can: try again later");
      return;
   case VERIFY_FAILED:
      log_failure("submit_score", why);
      answer_error(res, 422, why);
      return;
   }
   if (!report.valid) {
      answer_error(res, 422, report.reason);
      return;
   }
   // A valid game can still be refused: jumped chooses the detail, otherwise the rates were not
   // the shipped ones.
   if (!is_table_game(&report)) {
      answer(res, 422, json{{"error", "not a table game"},
                            {"detail", report.jumped ? "the game jumped to level 10 with S+T"
                                                     : "the game was not played at the shipped rates"}});
      return;
   }

   SCORE_ENTRY add;
   add.id = add.rank = 0;
   add.name = name;
   add.score = report.score;
   add.level = report.level;
   // id and rank are zero here; the answer uses the entry add_score gives back.
   add.submitted = (int64_t)time(NULL);
   add.sha256 = hash;
   int created = FALSE;
   // When add_score reports created FALSE, the entry it gives back is answered with 200 and no
   // Location header.
   if (!add_score(service->store, &add, req.body, &entry, &created, &why)) {
      log_failure("submit_score", why);
      answer_error(res, 500, "the entry cannot be stored now");
      return;
   }
   if (created)
      res.set_header("Location", "/api/v1/scores/" + std::to_string(entry.id));
   answer(res, created ? 201 : 200, entry_json(entry));
}

static void list_table(SCORE_SERVICE *service, const httplib::Request &req, httplib::Response &res)
{
   // Defaults are 100 and 0; a parameter present but not a plain number parses to -1 and is
   // refused below, e.g. limit=10x or offset=-5.
   int64_t limit = 100, offset = 0;
   if (req.has_param("limit"))
      limit = parse_count(req.get_param_value("limit"));
   if (req.has_param("offset"))
      offset = parse_count(req.get_param_value("offset"));
   // limit is at most SCORE_LIST_MAX here, so the cast to int below keeps its value.
   if (limit < 1 || limit > SCORE_LIST_MAX) {
      answer_error(res, 400, "limit must be a whole number from 1 to " + std::to_string(SCORE_LIST_MAX));
      return;
   }
   if (offset < 0) {
      answer_error(res, 400, "offset must be a whole number, 0 or more");
      return;
   }
   std::vector<SCORE_ENTRY> entries;
   int64_t total = 0;
   std::string why;
   if (!list_scores(service->store, offset, (int)limit, &entries, &total, &why)) {
      log_failure("list_table", why);
      answer_error(res, 500, "the table cannot be read now");
      return;
   }
   json scores = json::array();
   for (const SCORE_ENTRY &e : entries)
      scores.push_back(entry_json(e));
   answer(res, 200, json{{"total", total}, {"offset", offset}, {"limit", limit}, {"scores", scores}});
}

/* The entry the path's number names; FALSE when it answered already (404, 500). */
static int entry_of_path(SCORE_SERVICE *service, const httplib::Request &req, httplib::Response &res,
                         SCORE_ENTRY *entry, std::string *replay)
{
   // matches[1] holds the digits the route's pattern captured; more than 18 of them give -1, which
   // is answered as no entry.
   const int64_t id = parse_count(req.matches[1]);
   std::string why;
   const int found = id < 0 ? STORE_NONE : get_score(service->store, id, entry, replay, &why);
   // Only one of the two answers can be written, as found has a single value; STORE_FOUND writes
   // none and leaves the answer to the caller.
   if (found == STORE_NONE)
      answer_error(res, 404, "no entry " + std::string(req.matches[1]));
   if (found == STORE_ERROR) {
      log_failure("entry_of_path", why);
      answer_error(res, 500, "the table cannot be read now");
   }
   return found == STORE_FOUND ? TRUE : FALSE;
}

/* The download name: "snowhold-ID-SCORE-NAME.replay", the name's characters other than
   letters, digits, '-' and '_' as '_'. */
static std::string replay_file_name(const SCORE_ENTRY &e)
{
   std::string name;
   for (char c : e.name)
      name += (isalnum((unsigned char)c) || c == '-' || c == '_') ? c : '_';
   return "snowhold-" + std::to_string(e.id) + "-" + std::to_string(e.score) + "-" + name + ".replay";
}

static void show_page(SCORE_SERVICE *service, httplib::Response &res)
{
   std::vector<SCORE_ENTRY> entries;
   int64_t total = 0;
   std::string why;
   // The page always shows the top SCORE_PAGE_ROWS from offset 0; a failure answers in plain text,
   // not JSON, as the page is for browsers.
   if (!list_scores(service->store, 0, SCORE_PAGE_ROWS, &entries, &total, &why)) {
      log_failure("show_page", why);
      res.status = 500;
      res.set_content("The table cannot be read now.\n", "text/plain; charset=utf-8");
      return;
   }
   res.set_content(render_score_page(entries, total), "text/html; charset=utf-8");
}

void add_score_routes(httplib::Server *http, SCORE_SERVICE *service)
{
   http->set_payload_max_length(TABLE_REPLAY_MAX);
   http->Post("/api/v1/scores", [service](const httplib::Request &req, httplib::Response &res) {
      submit_score(service, req, res);
   });
   http->Get("/api/v1/scores", [service](const httplib::Request &req, httplib::Response &res) {
      list_table(service, req, res);
   });
   // The pattern takes digits only, so other paths under /api/v1/scores/ fall to the library's
   // 404.
   http->Get(R"(/api/v1/scores/([0-9]+))", [service](const httplib::Request &req, httplib::Response &res) {
      SCORE_ENTRY e;
      if (entry_of_path(service, req, res, &e, NULL))
         answer(res, 200, entry_json(e));
   });
   http->Get(R"(/api/v1/scores/([0-9]+)/replay)", [service](const httplib::Request &req, httplib::Response &res) {
      SCORE_ENTRY e;
      std::string replay;
      if (!entry_of_path(service, req, res, &e, &replay))
         return;
      res.set_header("Content-Disposition", "attachment; filename=\"" + replay_file_name(e) + "\"");
      // Content-Disposition makes browsers save the replay under replay_file_name's name.
      res.set_content(replay, "application/octet-stream");
   });
   http->Get("/", [service](const httplib::Request &, httplib::Response &res) { show_page(service, res); });
   /* the library's own answers (404, 413, 400) get a JSON body like the others */
   http->set_error_handler([](const httplib::Request &, httplib::Response &res) {
      // A handler that already wrote a body, such as entry_of_path's 404, keeps it; only the
      // library's empty answers are filled.
      if (!res.body.empty())
         return;
      const std::string what = res.status == 404   ? "no such resource"
                               : res.status == 413 ? too_large_text()
                               : res.status < 500  ? "a request this server cannot take"
                                                   : "the server failed on this request";
      answer_error(res, res.status, what);
   });
}
