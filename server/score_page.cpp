/*
 * Builds the world table's HTML page as one string: a fixed head with the inline STYLE, a summary
 * sentence, then one table row per entry with a link to its replay route. escape_html guards the
 * players' names, the only free text on the page; the other cells are numbers and score_date's
 * text.
 */
#include "server/score_page.h"

std::string escape_html(const std::string &text)
{
   std::string out;
   // The output is at least as long as the input, so this reserves the least it will need.
   out.reserve(text.size());
   for (char c : text) {
      switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
      }
   }
   return out;
}

static const char STYLE[] =
   "body{margin:0;padding:1em;font-family:sans-serif;background:#0b1d33;color:#eef4fb}"
   "h1{font-size:1.5em;margin:0 0 .2em}p{margin:0 0 1em;color:#9fb6cf}"
   "table{border-collapse:collapse;width:100%;max-width:48em}"
   "th,td{padding:.35em .5em;text-align:left;border-bottom:1px solid #23405f}"
   "th{color:#ffd24a;font-weight:normal}td.n{text-align:right;font-variant-numeric:tabular-nums}"
   "tr:nth-child(even) td{background:#11294a}a{color:#8fd0ff}"
   "@media (max-width:30em){th.l,td.l{display:none}body{padding:.5em}}";

std::string render_score_page(const std::vector<SCORE_ENTRY> &entries, int64_t total)
{
   std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Snowhold world table</title><style>";
   page += STYLE;
   page += "</style></head><body><h1>Snowhold world table</h1><p>";
   // Example: 100 entries of 2500 give "The best 100 of 2500 games"; with all shown, a total of 1
   // reads "1 game" and 0 reads "0 games".
   page += entries.size() < (size_t)total ? "The best " + std::to_string(entries.size()) + " of " +
                                               std::to_string(total) + " games, each proved by its replay."
                                          : std::to_string(total) + (total == 1 ? " game" : " games") +
                                               ", each proved by its replay.";
   // The Date column has class l so the stylesheet's narrow-screen rule can hide it on phones.
   page += "</p>\n<table><thead><tr><th class=\"n\">Rank</th><th>Name</th><th class=\"n\">Score</th>"
           "<th class=\"n\">Level</th><th class=\"l\">Date</th><th>Replay</th></tr></thead><tbody>\n";
   for (const SCORE_ENTRY &e : entries) {
      const std::string id = std::to_string(e.id);
      page += "<tr><td class=\"n\">" + std::to_string(e.rank) + "</td><td>" + escape_html(e.name) +
              "</td><td class=\"n\">" + std::to_string(e.score) + "</td><td class=\"n\">" + std::to_string(e.level) +
              "</td><td class=\"l\">" + score_date(e.submitted) + "</td><td><a href=\"/api/v1/scores/" + id +
              "/replay\" download>replay</a></td></tr>\n";
   }
   page += "</tbody></table></body></html>\n";
   return page;
}
