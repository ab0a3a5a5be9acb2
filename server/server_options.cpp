/*
 * Turns the score server's argv into SERVER_OPTIONS and supplies the help text and the default
 * state folder. parse_server_options first writes every default, then walks the arguments once.
 * Numeric options go through one table, each checked by parse_int against its own bounds, while
 * --listen and --database take the next argument as their value. server_help_text calls
 * server_state_dir to show the default database path.
 */
#include "server/server_options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "support/common.h"

/* A whole number from lo to hi; FALSE for anything else. */
static int parse_int(const char *text, int lo, int hi, int *out)
{
   char *end = NULL;
   // strtol reports overflow only through errno, so errno is cleared first; the test below then
   // rejects an empty string, trailing characters such as "12x", overflow, and values outside
   // lo..hi.
   errno = 0;
   const long v = strtol(text, &end, 10);
   if (!*text || *end || errno || v < lo || v > hi)
      return FALSE;
   *out = (int)v;
   return TRUE;
}

static int parse_listen(const std::string &text, SERVER_OPTIONS *o)
{
   // The last colon splits host from port, so "[::1]:8080" gives host "[::1]" and port 8080; a
   // leading colon, meaning an empty host, is refused.
   const size_t colon = text.rfind(':');
   if (colon == std::string::npos || colon == 0)
      return FALSE;
   std::string host = text.substr(0, colon);
   // Brackets around an IPv6 host are dropped, so "[::1]" becomes "::1".
   if (host.size() > 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
   o->host = host;
   return parse_int(text.c_str() + colon + 1, 1, 65535, &o->port);
}

int parse_server_options(int argc, char **argv, SERVER_OPTIONS *o, std::string *why)
{
   // sysconf returns -1 when the count is unknown, and workers then falls back to 1.
   const long cores = sysconf(_SC_NPROCESSORS_ONLN);
   o->host = "127.0.0.1";
   o->port = 8080;
   o->database = "";
   o->workers = cores > 0 ? (int)cores : 1;
   o->queue = 16;
   o->cpu_seconds = 30;
   o->rate = 10;
   o->threads = 64;
   o->timeout_seconds = 10;
   o->help = o->version = o->verify_worker = FALSE;

   struct NUMBER {
      const char *name;
      int *value, lo, hi;
   } numbers[] = {
      {"--workers", &o->workers, 1, 256},         {"--queue", &o->queue, 0, 100000},
      {"--cpu-seconds", &o->cpu_seconds, 1, 3600}, {"--rate", &o->rate, 0, 1000000},
      {"--threads", &o->threads, 2, 4096},        {"--timeout", &o->timeout_seconds, 1, 3600},
   };
   for (int i = 1; i < argc; i++) {
      const std::string arg = argv[i];
      // The option's value is the following argument, taken even if it starts with "--", so
      // "--database --help" names a file called "--help".
      const char *value = i + 1 < argc ? argv[i + 1] : NULL;
      // --help and --version only set flags and parsing goes on, so an unknown option after them
      // is still an error.
      if (arg == "--help" || arg == "-h") {
         o->help = TRUE;
         continue;
      }
      if (arg == "--version") {
         o->version = TRUE;
         continue;
      }
      if (arg == "--verify-worker") {
         o->verify_worker = TRUE;
         continue;
      }
      int known = FALSE;
      for (const NUMBER &n : numbers) {
         if (arg != n.name)
            continue;
         known = TRUE;
         // A missing value or one outside the table's range ends parsing; for example "--queue -1"
         // fails because that range starts at 0.
         if (!value || !parse_int(value, n.lo, n.hi, n.value)) {
            *why = arg + " needs a whole number from " + std::to_string(n.lo) + " to " + std::to_string(n.hi);
            return FALSE;
         }
         // Consumes the value; a repeated option overwrites the earlier one.
         i++;
      }
      if (known)
         continue;
      if (arg == "--listen") {
         if (!value || !parse_listen(value, o)) {
            *why = "--listen needs HOST:PORT, e.g. 127.0.0.1:8080";
            return FALSE;
         }
         i++;
      } else if (arg == "--database") {
         if (!value || !*value) {
            *why = "--database needs a file or a postgresql:// address";
            return FALSE;
         }
         o->database = value;
         i++;
      } else {
         *why = "unknown option " + arg + " (see --help)";
         return FALSE;
      }
   }
   return TRUE;
}

std::string server_help_text(void)
{
   return "Usage: snowhold-scores [OPTION]...\n"
          "Serves a world table of Snowhold scores: every submitted replay is played back\n"
          "and only a game that plays back to its recorded result is entered.\n"
          "\n"
          "  --listen HOST:PORT   address to listen on (127.0.0.1:8080)\n"
          "  --database WHERE     a SQLite file, or postgresql://... for PostgreSQL\n"
          "                       (" + (server_state_dir().empty() ? std::string("$STATE_DIRECTORY") : server_state_dir()) +
          "/scores.sqlite)\n"
          "  --workers N          replays verified at once (one per core)\n"
          "  --queue N            submissions that may wait for a worker (16); more get 503\n"
          "  --cpu-seconds N      processor time one replay may take (30)\n"
          "  --rate N             submissions a minute per client address, 0 for no limit (10)\n"
          "  --threads N          connections served at once (64)\n"
          "  --timeout N          seconds a read or a write on a connection may take (10)\n"
          "  --help, --version    this text, or the version\n"
          "\n"
          "HTTP: POST /api/v1/scores?name=NAME with a replay file as the body;\n"
          "GET /api/v1/scores?limit=&offset=, /api/v1/scores/ID, /api/v1/scores/ID/replay;\n"
          "the table as a page at /. One line per request on standard error. SIGTERM ends\n"
          "the requests under way, then stops. Exit status: 0 after SIGTERM, 1 when the\n"
          "server cannot start, 2 for a usage error.\n";
}

std::string server_state_dir(void)
{
   const char *state = getenv("STATE_DIRECTORY");
   if (state && *state) {
      std::string first = state;
      // STATE_DIRECTORY may list several folders separated by colons and only the first is used;
      // with no colon, find gives npos and the whole string is kept.
      return first.substr(0, first.find(':'));
   }
   const char *xdg = getenv("XDG_STATE_HOME");
   // A relative XDG_STATE_HOME or HOME is ignored, since only a value starting with '/' is
   // accepted.
   if (xdg && *xdg == '/')
      return std::string(xdg) + "/snowhold-scores";
   const char *home = getenv("HOME");
   if (home && *home == '/')
      return std::string(home) + "/.local/state/snowhold-scores";
   return "";
}
