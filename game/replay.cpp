/*
 * Writes and reads a replay: a header, the game version and named settings, then a compact stream
 * of clock, input and checksum events, an end mark, the game's result and a CRC-32. Writer and
 * reader push every event through the same REPLAY_CODER, which turns it into a code relative to
 * earlier events; the writer also folds codes repeating one a few events back into runs. The
 * writer streams to a temporary file, patches length and event count in at finish, sums the file
 * and commits it. The reader checks and decodes the whole file on opening, then rewinds and serves
 * events one ahead.
 */
#include "game/replay.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/files.h"

/* ---- the layout ---------------------------------------------------------------------- */

static const char REPLAY_MAGIC[8] = {'S', 'N', 'O', 'W', 'R', 'E', 'P', 'L'};

// Little-endian fields after the eight magic bytes; the length and event count are written as zero
// and patched by finish_replay_writer.
enum {
   OFFSET_VERSION = 8,     /* u16 */
   OFFSET_LENGTH = 10,     /* u32: the whole file, checksum included */
   OFFSET_EVENTS = 14,     /* u32: events in the stream */
   FIXED_HEADER = 18,
   CHECKSUM_SIZE = 4
};

/* The first byte of every token of the stream. */
enum {
   // Tags 0x80 to 0xBF hold a long clock reading: the low six bits of its excess in the tag, the
   // rest in a varint.
   TAG_TIME_LONG = 0x80,  /* 0x00-0x7F: a clock reading whose residual fits in the tag */
   TAG_INPUT = 0xC0,      /* 0xC0-0xDF: a snapshot; the low five bits say what changed */
   TAG_REPEAT = 0xE0,
   TAG_CHECK = 0xE1,
   TAG_INPUT_WIDE = 0xE2, /* a snapshot whose mask, a varint, has a bit past the fifth */
   // Any tag from 0xE3 to 0xFE is damage to the reader.
   TAG_END = 0xFF
};

/* the fields of INPUT in the order of REPLAY_CODE.changed's bits */
enum { FIELD_KEYS, FIELD_MOUSE_X, FIELD_MOUSE_Y, FIELD_MOUSE_B, FIELD_QUIT, FIELD_FOCUS, FIELDS };

/* the masks a TAG_INPUT byte holds; wider ones take TAG_INPUT_WIDE */
static const unsigned NARROW_MASKS = 0x20;

/* a difference of two ints; anything wider is damage */
static const int64_t INT_STEP_MAX = (int64_t)1 << 33;

/* ---- checksum: CRC-32 as zlib and PNG compute it (polynomial 0xEDB88320) ------------- */

struct CRC_TABLE {
   uint32_t entry[256];
};

// Each entry is the CRC of one byte after eight shift-and-xor steps, so update_crc can take a
// whole byte at a time.
static CRC_TABLE make_crc_table(void)
{
   CRC_TABLE t;
   for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++)
         c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.entry[n] = c;
   }
   return t;
}

/* Carries a running CRC-32 over more bytes; start from 0. */
static uint32_t update_crc(uint32_t crc, const unsigned char *bytes, size_t size)
{
   // Built once, on the first call.
   static const CRC_TABLE table = make_crc_table();
   // The inversions before and after each call let several calls chained from 0 give the same sum
   // as one call over all the bytes.
   crc = ~crc;
   for (size_t i = 0; i < size; i++)
      crc = table.entry[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
   return ~crc;
}

/* ---- numbers ------------------------------------------------------------------------- */

static uint64_t zigzag(int64_t v)
{
   // Maps 0, -1, 1, -2, 2 to 0, 1, 2, 3, 4, so small differences of either sign make short
   // varints.
   return ((uint64_t)v << 1) ^ (v < 0 ? ~(uint64_t)0 : 0);
}

static int64_t unzigzag(uint64_t z)
{
   // ~(z & 1) + 1 is all ones for odd z and zero for even z, so z=1 gives -1 and z=4 gives 2.
   return (int64_t)((z >> 1) ^ (~(z & 1) + 1));
}

// Least significant byte first, the order of the header fields.
static void put_u32(unsigned char *p, uint32_t v)
{
   for (int i = 0; i < 4; i++)
      p[i] = (unsigned char)(v >> (8 * i));
}

static uint32_t get_u32(const unsigned char *p)
{
   return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void set_reason(char *reason, size_t size, const char *format, ...)
{
   // A null or zero-sized buffer means the caller wants no text.
   if (!reason || size == 0)
      return;
   va_list ap;
   va_start(ap, format);
   vsnprintf(reason, size, format, ap);
   va_end(ap);
}

// Game versions: 1 to REPLAY_NAME_MAX bytes from 0x20 to 0x7E; a byte of 0x80 or above is refused
// whether char is signed or not.
static int is_printable_name(const char *s)
{
   size_t n = strlen(s);
   if (n < 1 || n > REPLAY_NAME_MAX)
      return FALSE;
   for (size_t i = 0; i < n; i++)
      if (s[i] < 0x20 || s[i] > 0x7E)
         return FALSE;
   return TRUE;
}

// Setting keys: 1 to REPLAY_NAME_MAX of lower-case letters, digits and underscores.
static int is_setting_key(const char *s)
{
   size_t n = strlen(s);
   if (n < 1 || n > REPLAY_NAME_MAX)
      return FALSE;
   for (size_t i = 0; i < n; i++)
      if (!((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= '0' && s[i] <= '9') || s[i] == '_'))
         return FALSE;
   return TRUE;
}

/* ---- the coder: one event and its code, both ways ------------------------------------ */

static void init_coder(REPLAY_CODER *c)
{
   // All zero: no ticks, step 0, an all-zero input, no predicted advances and an empty history;
   // writer, reader and every rewind start here.
   memset(c, 0, sizeof *c);
}

static int same_code(const REPLAY_CODE *a, const REPLAY_CODE *b)
{
   // Every code is zeroed before it is filled, so unused v slots are zero and comparing all of
   // them compares the codes.
   if (a->kind != b->kind || a->changed != b->changed)
      return FALSE;
   for (int i = 0; i < FIELDS; i++)
      if (a->v[i] != b->v[i])
         return FALSE;
   return TRUE;
}

static const REPLAY_CODE *code_back(const REPLAY_CODER *c, int period)
{
   // Needs 1 <= period <= REPLAY_PERIOD_MAX and period <= index, which record_event and read_token
   // check; with the largest period it is the very slot apply_code overwrites next.
   return &c->history[(c->index - period) % REPLAY_PERIOD_MAX];
}

/* Where the next clock reading's advance is predicted in REPLAY_CODER.advance. */
static int reading_slot(const REPLAY_CODER *c)
{
   // The count of clock readings since the last input, with every reading from the last slot on
   // sharing that slot.
   return c->readings < REPLAY_SLOTS - 1 ? c->readings : REPLAY_SLOTS - 1;
}

static uint64_t int_step(int now, int before)
{
   // Widened to 64 bits before subtracting, so INT_MAX minus INT_MIN cannot overflow.
   return zigzag((int64_t)now - before);
}

/* The code of an event after the events the coder has seen. */
static REPLAY_CODE code_event(const REPLAY_CODER *c, const REPLAY_EVENT *e)
{
   REPLAY_CODE code;
   memset(&code, 0, sizeof code);
   code.kind = e->kind;
   if (e->kind == REPLAY_TIME) {
      // The reading's excess over the advance last seen at this position after the same two input
      // shapes: readings steadily 16 ticks apart give 0 from the second on. The sum wraps modulo
      // 2^64, so a clock going backward still decodes exactly.
      code.v[0] = (uint64_t)e->ticks - c->ticks - c->advance[c->shape[0]][c->shape[1]][reading_slot(c)];
   } else if (e->kind == REPLAY_INPUT) {
      const INPUT *now = &e->input, *was = &c->input;
      // Keys and buttons as XOR masks, the other fields as zigzag differences, so a field that did
      // not change gives 0.
      const uint64_t diff[FIELDS] = {
         (uint64_t)(now->keys ^ was->keys), int_step(now->mouse_x, was->mouse_x),
         int_step(now->mouse_y, was->mouse_y), (uint64_t)(uint32_t)(now->mouse_b ^ was->mouse_b),
         int_step(now->quit, was->quit), int_step(now->focus_away, was->focus_away)};
      // Only nonzero differences are kept, packed in field order, with changed marking which: a
      // change of keys and mouse_y gives changed 0x5, with v[0] and v[1].
      int n = 0;
      for (int f = 0; f < FIELDS; f++)
         if (diff[f]) {
            code.changed |= 1u << f;
            code.v[n++] = diff[f];
         }
   } else {
      // The step as its rise over the previous check's step, which record_event keeps from being
      // negative.
      code.v[0] = (uint64_t)e->step - c->step;
      code.v[1] = e->state;
   }
   return code;
}

/* An int field moved by a zigzag difference; FALSE when it leaves the int range. */
static int step_int(int *field, uint64_t z)
{
   const int64_t d = unzigzag(z);
   // Bounding d first keeps the 64-bit sum from overflowing; a real difference of two ints stays
   // below 2^32.
   if (d > INT_STEP_MAX || d < -INT_STEP_MAX)
      return FALSE;
   const int64_t v = *field + d;
   if (v > INT_MAX || v < INT_MIN)
      return FALSE;
   *field = (int)v;
   return TRUE;
}

/* Applies a code to the coder, writing the event it stands for. The one place both
   sides move their predictions, so they cannot drift apart. FALSE, with the reason,
   for a code no writer makes: a field pushed out of its range. */
static int apply_code(REPLAY_CODER *c, const REPLAY_CODE *code, REPLAY_EVENT *e, const char **why)
{
   memset(e, 0, sizeof *e);
   e->kind = code->kind;
   if (code->kind == REPLAY_TIME) {
      // The advance just seen replaces the prediction, so the next reading at the same position
      // and shape is predicted to advance the same.
      uint64_t *advance = &c->advance[c->shape[0]][c->shape[1]][reading_slot(c)];
      const uint64_t delta = *advance + code->v[0];
      c->ticks += delta;
      *advance = delta;
      // Stops at REPLAY_SHAPES - 1; the next input copies this count into shape[0].
      if (c->readings < REPLAY_SHAPES - 1)
         c->readings++;
      e->ticks = (int64_t)c->ticks;
   } else if (code->kind == REPLAY_INPUT) {
      // Works on a copy, so a rejected code leaves c->input untouched.
      INPUT in = c->input;
      int n = 0;
      for (int f = 0; f < FIELDS; f++) {
         if (!(code->changed >> f & 1))
            continue;
         const uint64_t d = code->v[n++];
         int ok = TRUE;
         if (f == FIELD_KEYS || f == FIELD_MOUSE_B) {
            // An XOR mask must fit 32 bits.
            ok = d <= 0xFFFFFFFFu;
            if (f == FIELD_KEYS)
               in.keys ^= (unsigned)d;
            else
               in.mouse_b = (int)((unsigned)in.mouse_b ^ (unsigned)d);
         } else {
            int *field = f == FIELD_MOUSE_X   ? &in.mouse_x
                         : f == FIELD_MOUSE_Y ? &in.mouse_y
                         : f == FIELD_QUIT    ? &in.quit
                                              : &in.focus_away;
            ok = step_int(field, d);
         }
         if (!ok) {
            *why = "an input value out of range";
            return FALSE;
         }
      }
      c->input = in;
      // The reading counts of the last two gaps between inputs become the shape selecting the next
      // predictions, and counting starts over.
      c->shape[1] = c->shape[0];
      c->shape[0] = c->readings;
      c->readings = 0;
      e->input = in;
   } else {
      // Refuses a rise that would carry the step past INT64_MAX.
      if (code->v[0] > (uint64_t)INT64_MAX - c->step) {
         *why = "a checksum's step out of range";
         return FALSE;
      }
      c->step += code->v[0];
      e->step = (int64_t)c->step;
      e->state = code->v[1];
   }
   // Every code applied enters the history, whether written, read, or covered by a run, so a later
   // run can look back into an earlier one.
   c->history[c->index % REPLAY_PERIOD_MAX] = *code;
   c->index++;
   return TRUE;
}

/* ---- writing ------------------------------------------------------------------------- */

/* Keeps the first failure; later calls see it and give up. */
static int fail_writer(REPLAY_WRITER *w, const char *format, ...)
{
   // Only the first message is kept, so the cause survives the failures that follow it.
   if (!w->error[0]) {
      va_list ap;
      va_start(ap, format);
      vsnprintf(w->error, sizeof w->error, format, ap);
      va_end(ap);
   }
   // The temporary file is discarded on every failure; record and finish then refuse with "has
   // failed".
   discard_temp_file(&w->out);
   return FALSE;
}

static int put_bytes(REPLAY_WRITER *w, const void *bytes, size_t n)
{
   /* a game that runs for days must not fill the disk before it finishes */
   if (w->bytes + (int64_t)n > w->byte_limit)
      return fail_writer(w, "the replay %s is over %lld bytes", w->file_name, (long long)w->byte_limit);
   // On failure the file's own error number names the cause.
   if (!write_temp_file(&w->out, bytes, n))
      return fail_writer(w, "cannot write %s: %s", w->file_name, strerror(w->out.error));
   w->bytes += (int64_t)n;
   return TRUE;
}

static int put_varint(REPLAY_WRITER *w, uint64_t v)
{
   unsigned char buf[10];
   size_t n = 0;
   // Seven bits per byte, low bits first, the high bit set on all but the last: 300 becomes 0xAC
   // 0x02. Ten bytes cover 64 bits.
   while (v >= 0x80) {
      buf[n++] = (unsigned char)(v | 0x80);
      v >>= 7;
   }
   buf[n++] = (unsigned char)v;
   return put_bytes(w, buf, n);
}

static int put_byte(REPLAY_WRITER *w, unsigned b)
{
   const unsigned char c = (unsigned char)b;
   return put_bytes(w, &c, 1);
}

static int put_name(REPLAY_WRITER *w, const char *name)
{
   // A varint length and the bytes, with no terminator.
   const size_t n = strlen(name);
   return put_varint(w, n) && put_bytes(w, name, n);
}

static int put_code(REPLAY_WRITER *w, const REPLAY_CODE *code)
{
   if (code->kind == REPLAY_TIME) {
      // The excess is taken as signed and zigzagged. Below 0x80 it is the tag byte itself;
      // otherwise z - 0x80 is split, low six bits into the tag and the rest into a varint: z=200
      // gives tag 0x88 and varint 1.
      const uint64_t z = zigzag((int64_t)code->v[0]);
      if (z < 0x80)
         return put_byte(w, (unsigned)z);
      return put_byte(w, TAG_TIME_LONG | (unsigned)((z - 0x80) & 0x3F)) && put_varint(w, (z - 0x80) >> 6);
   }
   if (code->kind == REPLAY_INPUT) {
      // Masks below 0x20 ride in the tag's low five bits; any mask with the focus bit takes the
      // wide tag and a varint mask.
      const int put = code->changed < NARROW_MASKS ? put_byte(w, TAG_INPUT | code->changed)
                                                   : put_byte(w, TAG_INPUT_WIDE) && put_varint(w, code->changed);
      if (!put)
         return FALSE;
      // One varint per set bit, in field order, as read_token reads them.
      for (int i = 0, n = __builtin_popcount(code->changed); i < n; i++)
         if (!put_varint(w, code->v[i]))
            return FALSE;
      return TRUE;
   }
   // The state goes as eight raw bytes, least significant first.
   unsigned char state[8];
   for (int i = 0; i < 8; i++)
      state[i] = (unsigned char)(code->v[1] >> (8 * i));
   return put_byte(w, TAG_CHECK) && put_varint(w, code->v[0]) && put_bytes(w, state, 8);
}

static int put_run(REPLAY_WRITER *w)
{
   // Writes the open run, if any, as TAG_REPEAT, its period and its length; run_period is cleared
   // first so a run is written at most once.
   if (!w->run_period)
      return TRUE;
   const int period = w->run_period;
   w->run_period = 0;
   return put_byte(w, TAG_REPEAT) && put_varint(w, (uint64_t)period) && put_varint(w, w->run_length);
}

REPLAY_WRITER *create_replay_writer(const char *file_name, const char *game_version,
                                    const REPLAY_SETTING *settings, int count, char *reason,
                                    size_t reason_size)
{
   // The length limit keeps the strcpy below inside file_name.
   if (!file_name || !file_name[0] || strlen(file_name) >= sizeof ((REPLAY_WRITER *)0)->file_name) {
      set_reason(reason, reason_size, "a replay needs a file name of 1 to 4095 bytes");
      return NULL;
   }
   if (!game_version || !is_printable_name(game_version)) {
      set_reason(reason, reason_size, "a replay's game version is 1 to %d printable characters",
                 REPLAY_NAME_MAX);
      return NULL;
   }
   // settings may be null only when count is 0.
   if (count < 0 || count > REPLAY_SETTINGS_MAX || (count > 0 && !settings)) {
      set_reason(reason, reason_size, "a replay holds 0 to %d settings", REPLAY_SETTINGS_MAX);
      return NULL;
   }
   for (int i = 0; i < count; i++) {
      if (!is_setting_key(settings[i].key)) {
         set_reason(reason, reason_size, "setting key '%.40s' is not 1 to %d of a-z, 0-9 and _",
                    settings[i].key, REPLAY_NAME_MAX);
         return NULL;
      }
      // Each key is compared with every earlier one; at most REPLAY_SETTINGS_MAX keys.
      for (int j = 0; j < i; j++)
         if (!strcmp(settings[i].key, settings[j].key)) {
            set_reason(reason, reason_size, "setting '%s' is given twice", settings[i].key);
            return NULL;
         }
   }

   REPLAY_WRITER *w = (REPLAY_WRITER *)calloc(1, sizeof *w);
   if (!w) {
      report_no_memory("REPLAY_WRITER", "REPLAY_WRITER", 1, __LINE__, __FILE__);
      set_reason(reason, reason_size, "no memory for a replay writer");
      return NULL;
   }
   strcpy(w->file_name, file_name);
   // put_bytes refuses any write that would pass this limit.
   w->byte_limit = REPLAY_FILE_MAX;
   std::string why;
   if (!open_temp_file(&w->out, file_name, &why)) {
      set_reason(reason, reason_size, "cannot write %s: %s", file_name, why.c_str());
      free(w);
      return NULL;
   }
   init_coder(&w->coder);

   // The length and event count stay zero here until finish_replay_writer knows them.
   unsigned char fixed[FIXED_HEADER] = {0};
   memcpy(fixed, REPLAY_MAGIC, sizeof REPLAY_MAGIC);
   fixed[OFFSET_VERSION] = REPLAY_FORMAT_VERSION & 0xFF;
   fixed[OFFSET_VERSION + 1] = REPLAY_FORMAT_VERSION >> 8;
   // Header, game version, setting count, then each key with its zigzagged value: the order
   // check_body reads them in.
   int ok = put_bytes(w, fixed, sizeof fixed) && put_name(w, game_version) && put_varint(w, (uint64_t)count);
   for (int i = 0; ok && i < count; i++)
      ok = put_name(w, settings[i].key) && put_varint(w, zigzag(settings[i].value));
   if (!ok) {
      // A failing put has already discarded the temporary file and kept its message in w->error.
      set_reason(reason, reason_size, "%s", w->error);
      destroy_replay_writer(w);
      return NULL;
   }
   return w;
}

/* The run is the cheap path: an event equal to the one a period back only counts. A
   run starts once some period has matched the latest RUN_START events, the longest
   streak (then the shortest period) winning. */
static int record_event(REPLAY_WRITER *w, const REPLAY_EVENT *e)
{
   enum { RUN_START = 3 };

   // A null file means finish already committed the replay or an earlier failure discarded it.
   if (!w->out.file)
      return fail_writer(w, w->finished ? "the replay %s is already finished" : "the replay %s has failed",
                         w->file_name);
   if (w->coder.index >= REPLAY_EVENTS_MAX)
      return fail_writer(w, "the replay %s is over %d events long", w->file_name, REPLAY_EVENTS_MAX);
   // Check steps may not fall, since the code stores the rise as unsigned.
   if (e->kind == REPLAY_CHECK && (e->step < 0 || (uint64_t)e->step < w->coder.step))
      return fail_writer(w, "checksum step %lld is below the previous one", (long long)e->step);

   REPLAY_CODER *c = &w->coder;
   // Coded against the coder before this event; apply_code moves it on below.
   const REPLAY_CODE code = code_event(c, e);
   int best = 0;
   // streak[p] counts the events in a row whose code matched the one p back, and any mismatch
   // resets it. Only a strictly larger streak replaces best, so ties go to the shorter period;
   // best 0 means none, streak[0] never being written and staying zero.
   for (int p = 1; p <= REPLAY_PERIOD_MAX; p++) {
      w->streak[p] = p <= c->index && same_code(&code, code_back(c, p)) ? w->streak[p] + 1 : 0;
      if (w->streak[p] > w->streak[best])
         best = p;
   }

   int ok = TRUE;
   // While a run is open, every event matching its period only lengthens it, even when another
   // period streaks longer.
   if (w->run_period && w->streak[w->run_period]) {
      w->run_length++;
   } else {
      // The open run, if any, ended: write it, then open a new run once some streak reaches
      // RUN_START, this event being its first, or else write the code. With codes A B A B A, the
      // fifth gives period 2 a streak of 3 and opens a run of length 1.
      ok = put_run(w);
      if (ok && best && w->streak[best] >= RUN_START) {
         w->run_period = best;
         w->run_length = 1;
      } else if (ok) {
         ok = put_code(w, &code);
      }
   }
   REPLAY_EVENT decoded;
   const char *why = "";
   // Applied whether written or counted in a run, so the writer's coder moves exactly as the
   // reader's will.
   if (!apply_code(c, &code, &decoded, &why))
      return fail_writer(w, "cannot record %s", why);
   return ok;
}

// Each record call wraps one value in a zeroed event and leaves the rest to record_event.
int record_replay_time(REPLAY_WRITER *writer, int64_t ticks)
{
   REPLAY_EVENT e;
   memset(&e, 0, sizeof e);
   e.kind = REPLAY_TIME;
   e.ticks = ticks;
   return record_event(writer, &e);
}

int record_replay_input(REPLAY_WRITER *writer, const INPUT *in)
{
   REPLAY_EVENT e;
   memset(&e, 0, sizeof e);
   e.kind = REPLAY_INPUT;
   e.input = *in;
   return record_event(writer, &e);
}

// step may not be below the previous check's step; state is kept as given.
int record_replay_check(REPLAY_WRITER *writer, int64_t step, uint64_t state)
{
   REPLAY_EVENT e;
   memset(&e, 0, sizeof e);
   e.kind = REPLAY_CHECK;
   e.step = step;
   e.state = state;
   return record_event(writer, &e);
}

/* The checksum covers the header as patched, so it is summed from the file itself. */
static int sum_written_file(REPLAY_WRITER *w, int64_t length, uint32_t *crc)
{
   unsigned char buf[65536];
   int64_t left = length;

   *crc = 0;
   // Read back from the start, so the sum covers the header as patched.
   if (fseek(w->out.file, 0, SEEK_SET) != 0)
      return FALSE;
   while (left > 0) {
      const size_t n = fread(buf, 1, left < (int64_t)sizeof buf ? (size_t)left : sizeof buf, w->out.file);
      // A short file or a read error stops the sum.
      if (n == 0)
         return FALSE;
      *crc = update_crc(*crc, buf, n);
      left -= (int64_t)n;
   }
   // Back to the end, so the checksum lands after the body.
   return fseek(w->out.file, 0, SEEK_END) == 0;
}

int finish_replay_writer(REPLAY_WRITER *writer, const REPLAY_RESULT *result)
{
   REPLAY_WRITER *w = writer;

   if (!w->out.file)
      return fail_writer(w, w->finished ? "the replay %s is already finished" : "the replay %s has failed",
                         w->file_name);
   // Writes a run still open, the end mark, then the five result fields as zigzag varints.
   if (!put_run(w) || !put_byte(w, TAG_END))
      return FALSE;
   const int fields[5] = {result->level, result->score, result->life, result->shots, result->busted};
   for (int i = 0; i < 5; i++)
      if (!put_varint(w, zigzag(fields[i])))
         return FALSE;

   // Every byte written so far, the fixed header included.
   const int64_t body = w->bytes;
   if (body + CHECKSUM_SIZE > w->byte_limit)
      return fail_writer(w, "the replay %s is too large", w->file_name);
   unsigned char patch[8];
   // The length covers the checksum still to come; the event count includes events covered by
   // runs.
   put_u32(patch, (uint32_t)(body + CHECKSUM_SIZE));
   put_u32(patch + 4, (uint32_t)w->coder.index);
   uint32_t crc;
   // A flush before the seek sends buffered body bytes to the file, and one after the patch lets
   // the sum read it back.
   if (fflush(w->out.file) != 0 || fseek(w->out.file, OFFSET_LENGTH, SEEK_SET) != 0 ||
       fwrite(patch, 1, sizeof patch, w->out.file) != sizeof patch || fflush(w->out.file) != 0 ||
       !sum_written_file(w, body, &crc))
      return fail_writer(w, "cannot write %s: %s", w->file_name, strerror(errno));
   unsigned char sum[CHECKSUM_SIZE];
   put_u32(sum, crc);
   // put_bytes counts these four bytes too, so w->bytes ends equal to the file's length.
   if (!put_bytes(w, sum, sizeof sum))
      return FALSE;
   /* checked to the disk, readable by all as a saved picture is, then in place */
   std::string why;
   if (!commit_temp_file(&w->out, TRUE, &why, NULL))
      return fail_writer(w, "cannot write %s: %s", w->file_name, why.c_str());
   w->finished = TRUE;
   return TRUE;
}

void destroy_replay_writer(REPLAY_WRITER *writer)
{
   // Frees the writer in any state, discarding the temporary file of an unfinished replay.
   if (!writer)
      return;
   discard_temp_file(&writer->out);
   free(writer);
}

/* ---- reading ------------------------------------------------------------------------- */

/* A cursor over the checked bytes; end stops before the checksum. */
typedef struct CURSOR {
   const unsigned char *data;
   // pos is the next byte to read; end stops before the checksum, so it is never read as stream.
   size_t pos, end;
   const char *why; /* the first damage found, or null */
} CURSOR;

static int damaged(CURSOR *c, const char *why)
{
   // Only the first damage is kept, so the earliest cause is reported.
   if (!c->why)
      c->why = why;
   return FALSE;
}

/* the same for read_token's results */
static int damaged_token(CURSOR *c, const char *why)
{
   damaged(c, why);
   return -1;
}

static int get_byte(CURSOR *c, unsigned *b)
{
   if (c->pos >= c->end)
      return damaged(c, "the stream runs past the end");
   *b = c->data[c->pos++];
   return TRUE;
}

static int get_varint(CURSOR *c, uint64_t *v)
{
   *v = 0;
   // Seven bits per byte, low first; the tenth byte may only carry bit 63, so anything wider is
   // damage rather than wrapping.
   for (int shift = 0; shift < 64; shift += 7) {
      unsigned b;
      if (!get_byte(c, &b))
         return FALSE;
      if (shift == 63 && b > 1)
         break;
      *v |= (uint64_t)(b & 0x7F) << shift;
      if (!(b & 0x80))
         return TRUE;
   }
   return damaged(c, "a number longer than 64 bits");
}

static int get_name(CURSOR *c, char out[REPLAY_NAME_MAX + 1])
{
   uint64_t n;
   if (!get_varint(c, &n))
      return FALSE;
   // The length is checked against the bytes left before copying, so a damaged length cannot read
   // past end.
   if (n < 1 || n > REPLAY_NAME_MAX || n > c->end - c->pos)
      return damaged(c, "a name of a wrong length");
   memcpy(out, c->data + c->pos, n);
   out[n] = 0;
   c->pos += n;
   return TRUE;
}

/* Reads the next token's code into *code: 1 for an event or the first of a run, 0 at
   the end mark, -1 for damage (c->why). */
static int read_token(REPLAY_READER *r, CURSOR *c, REPLAY_CODE *code)
{
   unsigned tag;
   memset(code, 0, sizeof *code);
   if (!get_byte(c, &tag))
      return -1;
   // Every tag below 0xC0 is a clock reading.
   if (tag < TAG_INPUT) {
      uint64_t z = tag;
      if (tag >= TAG_TIME_LONG) {
         uint64_t high;
         if (!get_varint(c, &high))
            return -1;
         // Keeps 0x80 + ((high << 6) | low) inside 64 bits.
         if (high > (~(uint64_t)0 - 0x80) >> 6)
            return damaged_token(c, "a clock reading out of range");
         z = 0x80 + ((high << 6) | (tag & 0x3F));
      }
      code->kind = REPLAY_TIME;
      // v[0] is the signed excess again, as put_code took it.
      code->v[0] = (uint64_t)unzigzag(z);
      return 1;
   }
   if (tag < TAG_REPEAT || tag == TAG_INPUT_WIDE) {
      code->kind = REPLAY_INPUT;
      // A narrow tag's mask is its low five bits; for 0xE2 it is replaced by a varint that may set
      // any of the six fields.
      code->changed = tag & (NARROW_MASKS - 1);
      if (tag == TAG_INPUT_WIDE) {
         uint64_t mask;
         if (!get_varint(c, &mask))
            return -1;
         if (mask >= 1u << FIELDS)
            return damaged_token(c, "an input mask with a field no snapshot has");
         code->changed = (unsigned)mask;
      }
      for (int i = 0, n = __builtin_popcount(code->changed); i < n; i++)
         if (!get_varint(c, &code->v[i]))
            return -1;
      return 1;
   }
   if (tag == TAG_REPEAT) {
      uint64_t period, length;
      if (!get_varint(c, &period) || !get_varint(c, &length))
         return -1;
      if (period < 1 || period > REPLAY_PERIOD_MAX)
         return damaged_token(c, "a run with a period out of range");
      // The run's first event copies the code period back, which must already exist.
      if ((int64_t)period > r->coder.index)
         return damaged_token(c, "a run that looks back past the start");
      // A run may not claim more events than the header count still leaves.
      if (length < 1 || length > (uint64_t)(r->event_count - r->coder.index))
         return damaged_token(c, "a run past the last event");
      r->run_period = (int)period;
      // This token yields the run's first event; decode_next takes the rest from the history.
      r->run_left = length - 1;
      *code = *code_back(&r->coder, r->run_period);
      return 1;
   }
   if (tag == TAG_CHECK) {
      code->kind = REPLAY_CHECK;
      if (!get_varint(c, &code->v[0]))
         return -1;
      // The eight state bytes must lie before the checksum.
      if (c->end - c->pos < 8)
         return damaged_token(c, "the stream runs past the end");
      for (int i = 0; i < 8; i++)
         code->v[1] |= (uint64_t)c->data[c->pos + i] << (8 * i);
      c->pos += 8;
      return 1;
   }
   if (tag == TAG_END)
      return 0;
   return damaged_token(c, "an unknown event tag");
}

/* Decodes the event at r->index into r->next (REPLAY_END after the last). FALSE, with
   c->why, for damage. */
static int decode_next(REPLAY_READER *r, CURSOR *c)
{
   REPLAY_CODE code;
   // Inside a run each event repeats the code period back; since each repeat enters the history, a
   // period-2 run alternates two codes.
   if (r->run_left > 0) {
      code = *code_back(&r->coder, r->run_period);
      r->run_left--;
   } else {
      const int got = read_token(r, c, &code);
      if (got < 0)
         return FALSE;
      if (got == 0) {
         // At the end mark the decoded count must equal the header's count exactly; next then
         // becomes REPLAY_END.
         if (r->coder.index != r->event_count)
            return damaged(c, "fewer events than the header counts");
         memset(&r->next, 0, sizeof r->next);
         r->next.kind = REPLAY_END;
         return TRUE;
      }
   }
   // Checked before applying, so the event count never passes the header's.
   if (r->coder.index >= r->event_count)
      return damaged(c, "more events than the header counts");
   const char *why = NULL;
   if (!apply_code(&r->coder, &code, &r->next, &why))
      return damaged(c, why);
   return TRUE;
}

static void rewind_stream(REPLAY_READER *r)
{
   init_coder(&r->coder);
   // stream_start is set by check_body before any rewind.
   r->pos = r->stream_start;
   r->run_period = 0;
   r->run_left = 0;
   r->index = 0;
}

/* Everything past the fixed header, down to the checksum. */
static const char *check_body(REPLAY_READER *r)
{
   // Starts past the fixed header; check_replay has already checked the version, exact length and
   // CRC.
   CURSOR c = {r->data, FIXED_HEADER, r->size - CHECKSUM_SIZE, NULL};
   uint64_t count;

   if (!get_name(&c, r->game_version))
      return c.why;
   if (!is_printable_name(r->game_version))
      return "a game version that is not printable";
   if (!get_varint(&c, &count))
      return c.why;
   if (count > REPLAY_SETTINGS_MAX)
      return "too many settings";
   r->setting_count = (int)count;
   for (int i = 0; i < r->setting_count; i++) {
      REPLAY_SETTING *s = &r->settings[i];
      uint64_t z;
      if (!get_name(&c, s->key) || !get_varint(&c, &z))
         return c.why;
      if (!is_setting_key(s->key))
         return "a setting key that is not a-z, 0-9 and _";
      for (int j = 0; j < i; j++)
         if (!strcmp(s->key, r->settings[j].key))
            return "a setting given twice";
      s->value = unzigzag(z);
   }

   // The stream starts where the settings end; every rewind comes back here.
   r->stream_start = c.pos;
   rewind_stream(r);
   // Decodes every event once, so damage anywhere is found now and later decoding of the same
   // bytes cannot fail.
   do {
      if (!decode_next(r, &c))
         return c.why;
   } while (r->next.kind != REPLAY_END);

   int fields[5];
   // Results were written as zigzagged ints, so anything wider is damage.
   for (int i = 0; i < 5; i++) {
      uint64_t z;
      if (!get_varint(&c, &z))
         return c.why;
      const int64_t v = unzigzag(z);
      if (v < INT_MIN || v > INT_MAX)
         return "a result out of range";
      fields[i] = (int)v;
   }
   // Nothing may lie between the last result field and the checksum.
   if (c.pos != c.end)
      return "bytes between the result and the checksum";
   r->result = {fields[0], fields[1], fields[2], fields[3], fields[4]};
   // Leaves the reader at the first event, already decoded into next.
   rewind_replay_reader(r);
   return NULL;
}

void rewind_replay_reader(REPLAY_READER *reader)
{
   rewind_stream(reader);
   // next always holds the event next_replay_event hands out next, and pos lies past the bytes
   // decoded so far.
   CURSOR c = {reader->data, reader->stream_start, reader->size - CHECKSUM_SIZE, NULL};
   /* decoded once already when the file was checked: this cannot fail */
   decode_next(reader, &c);
   reader->pos = c.pos;
}

/* Takes over data (malloc'd) whatever the outcome. */
static REPLAY_READER *check_replay(unsigned char *data, size_t size, const char *game_version, char *reason,
                                   size_t reason_size)
{
   // Only the bytes present are compared, so a short start of a replay is reported as truncated
   // rather than as not a replay; an empty file is not one.
   const size_t magic_seen = size < sizeof REPLAY_MAGIC ? size : sizeof REPLAY_MAGIC;
   if (memcmp(data, REPLAY_MAGIC, magic_seen) != 0 || size == 0) {
      set_reason(reason, reason_size, "not a Snowhold replay");
      free(data);
      return NULL;
   }
   if (size < FIXED_HEADER) {
      set_reason(reason, reason_size, "truncated: %zu bytes, not even a whole header", size);
      free(data);
      return NULL;
   }
   // Little-endian, as the writer stores it.
   const unsigned version = data[OFFSET_VERSION] | data[OFFSET_VERSION + 1] << 8;
   const uint32_t length = get_u32(data + OFFSET_LENGTH);
   const uint32_t events = get_u32(data + OFFSET_EVENTS);
   int whole = FALSE;
   // Checked in order, each only if the ones before passed: version, exact size, minimal length,
   // CRC over all but the last four bytes, event count.
   if (version != REPLAY_FORMAT_VERSION) {
      set_reason(reason, reason_size, "format version %u; this game reads version %d", version,
                 REPLAY_FORMAT_VERSION);
   } else if (size < length) {
      set_reason(reason, reason_size, "truncated: %zu of %lu bytes", size, (unsigned long)length);
   } else if (size > length) {
      set_reason(reason, reason_size, "%zu byte%s after the end of the replay", size - length,
                 size - length == 1 ? "" : "s");
   } else if (length < FIXED_HEADER + CHECKSUM_SIZE) {
      set_reason(reason, reason_size, "damaged: a length of %lu bytes", (unsigned long)length);
   } else if (get_u32(data + size - CHECKSUM_SIZE) != update_crc(0, data, size - CHECKSUM_SIZE)) {
      set_reason(reason, reason_size, "damaged: the checksum does not match");
   } else if (events > REPLAY_EVENTS_MAX) {
      set_reason(reason, reason_size, "damaged: %lu events, more than %d", (unsigned long)events,
                 REPLAY_EVENTS_MAX);
   } else {
      whole = TRUE;
   }
   if (!whole) {
      free(data);
      return NULL;
   }

   REPLAY_READER *r = (REPLAY_READER *)calloc(1, sizeof *r);
   if (!r) {
      report_no_memory("REPLAY_READER", "REPLAY_READER", 1, __LINE__, __FILE__);
      set_reason(reason, reason_size, "no memory for a replay reader");
      free(data);
      return NULL;
   }
   r->data = data;
   r->size = size;
   r->event_count = events;
   // Reads the version, the settings, every event and the result.
   const char *why = check_body(r);
   if (why) {
      set_reason(reason, reason_size, "damaged: %s", why);
      // Frees data along with the reader.
      destroy_replay_reader(r);
      return NULL;
   }
   // A null game_version accepts a replay from any version.
   if (game_version && strcmp(game_version, r->game_version) != 0) {
      set_reason(reason, reason_size, "recorded by Snowhold %s; this is Snowhold %s", r->game_version,
                 game_version);
      destroy_replay_reader(r);
      return NULL;
   }
   return r;
}

REPLAY_READER *create_replay_reader_from_memory(const void *data, size_t size, const char *game_version,
                                                char *reason, size_t reason_size)
{
   // Null data is accepted only with size 0.
   if (!data && size > 0) {
      set_reason(reason, reason_size, "no bytes to read");
      return NULL;
   }
   if (size > REPLAY_FILE_MAX) {
      set_reason(reason, reason_size, "larger than %d bytes", REPLAY_FILE_MAX);
      return NULL;
   }
   // Copied, since check_replay takes over and frees its buffer; at least one byte, so empty input
   // still gets a real pointer.
   unsigned char *copy = (unsigned char *)malloc(size ? size : 1);
   if (!copy) {
      report_no_memory("copy", "unsigned char", (int)size, __LINE__, __FILE__);
      set_reason(reason, reason_size, "no memory for %zu bytes", size);
      return NULL;
   }
   if (size)
      memcpy(copy, data, size);
   return check_replay(copy, size, game_version, reason, reason_size);
}

int read_replay_bytes(const char *file_name, unsigned char **data, size_t *size, char *reason, size_t reason_size)
{
   *data = NULL;
   *size = 0;
   std::string bytes;
   int error;
   if (!file_name) {
      // A null file name reads standard input, up to REPLAY_FILE_MAX bytes.
      const int read = read_outside_stream(STDIN_FILENO, REPLAY_FILE_MAX, &bytes, &error);
      if (read == FILE_TOO_LARGE)
         set_reason(reason, reason_size, "larger than %d bytes", REPLAY_FILE_MAX);
      else if (read != FILE_READ)
         set_reason(reason, reason_size, "cannot read: %s", strerror(error));
      if (read != FILE_READ)
         return FALSE;
   } else {
      /* the one reader of outside files: a named pipe is refused, not waited on */
      const int read = read_outside_file(file_name, REPLAY_FILE_MAX, &bytes, &error);
      if (read == FILE_MISSING || read == FILE_UNREADABLE)
         set_reason(reason, reason_size, "cannot open: %s", strerror(error));
      else if (read != FILE_READ)
         set_reason(reason, reason_size, "%s", describe_read_result(read, error, REPLAY_FILE_MAX).c_str());
      if (read != FILE_READ)
         return FALSE;
   }
   *data = (unsigned char *)malloc(bytes.size() ? bytes.size() : 1);
   if (!*data) {
      report_no_memory("data", "unsigned char", (int)bytes.size(), __LINE__, __FILE__);
      set_reason(reason, reason_size, "no memory for %zu bytes", bytes.size());
      return FALSE;
   }
   memcpy(*data, bytes.data(), bytes.size());
   *size = bytes.size();
   return TRUE;
}

REPLAY_READER *create_replay_reader(const char *file_name, const char *game_version, char *reason,
                                    size_t reason_size)
{
   // Here a null name is refused rather than read from standard input.
   if (!file_name) {
      set_reason(reason, reason_size, "no file name");
      return NULL;
   }
   unsigned char *data;
   size_t size;
   if (!read_replay_bytes(file_name, &data, &size, reason, reason_size))
      return NULL;
   return check_replay(data, size, game_version, reason, reason_size);
}

int find_replay_setting(const REPLAY_READER *reader, const char *key, int64_t *value)
{
   // A linear search; *value is left alone when the key is absent.
   for (int i = 0; i < reader->setting_count; i++)
      if (!strcmp(reader->settings[i].key, key)) {
         *value = reader->settings[i].value;
         return TRUE;
      }
   return FALSE;
}

int next_replay_event(REPLAY_READER *reader, REPLAY_EVENT *event)
{
   *event = reader->next;
   if (reader->next.kind == REPLAY_END)
      return FALSE;
   // index counts events handed out.
   reader->index++;
   CURSOR c = {reader->data, reader->pos, reader->size - CHECKSUM_SIZE, NULL};
   /* the whole stream was decoded once when the file was checked: this cannot fail */
   decode_next(reader, &c);
   reader->pos = c.pos;
   return TRUE;
}

/* Hands back the next event when it is of this kind; else FALSE, consuming nothing. */
static int take_replay_event(REPLAY_READER *reader, int kind, REPLAY_EVENT *event)
{
   // The kind is tested before next_replay_event, so a mismatch leaves the reader where it was.
   return reader->next.kind == kind && next_replay_event(reader, event);
}

int take_replay_time(REPLAY_READER *reader, int64_t *ticks)
{
   REPLAY_EVENT e;
   if (!take_replay_event(reader, REPLAY_TIME, &e))
      return FALSE;
   *ticks = e.ticks;
   return TRUE;
}

int take_replay_input(REPLAY_READER *reader, INPUT *in)
{
   REPLAY_EVENT e;
   if (!take_replay_event(reader, REPLAY_INPUT, &e))
      return FALSE;
   *in = e.input;
   return TRUE;
}

int take_replay_check(REPLAY_READER *reader, int64_t step, uint64_t state)
{
   REPLAY_EVENT e;
   // A check differing in step or state is left in place and gives FALSE, as an event of another
   // kind does.
   return reader->next.step == step && reader->next.state == state && take_replay_event(reader, REPLAY_CHECK, &e);
}

void destroy_replay_reader(REPLAY_READER *reader)
{
   if (!reader)
      return;
   // The reader owns data, which check_replay took over.
   free(reader->data);
   free(reader);
}
