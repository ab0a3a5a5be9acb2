/* score_page: the world table as one HTML page, for a browser or a phone: rank, name,
   score, level, date and a link to each replay, with its stylesheet inside and nothing
   fetched from elsewhere. */
#ifndef SNOWHOLD_SERVER_SCORE_PAGE_H
#define SNOWHOLD_SERVER_SCORE_PAGE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "server/score_store.h"

/* The text with &, <, >, " and ' as HTML entities, safe in an element and an attribute. */
std::string escape_html(const std::string &text);

/* The page of the entries given (best first, ranks filled), of `total` in the table. */
std::string render_score_page(const std::vector<SCORE_ENTRY> &entries, int64_t total);

#endif
