/*
 * Serves Allegro's PACKFILE calls from a byte block the caller owns, through a table of callbacks
 * that each get the MEMORY_PACK record as userdata. Reads move a cursor over the block. One
 * pushed-back byte, held apart from the cursor, is given out first by getc, fread and seek. The
 * write callbacks only fail, and fclose frees the record but never the bytes.
 */
#include "support/mempack.h"

#include <stdlib.h>
#include <string.h>

#include "support/common.h"

typedef struct MEMORY_PACK {
   const unsigned char *data;
   size_t size;
   // The cursor into data; it never passes size, because every advance is capped at size - at.
   size_t at;
   int ungot; /* a byte given back by pf_ungetc, or EOF */
} MEMORY_PACK;

static int memory_fclose(void *userdata)
{
   free(userdata);
   return 0;
}

static int memory_getc(void *userdata)
{
   MEMORY_PACK *m = (MEMORY_PACK *)userdata;
   // The pushed-back byte comes out before the cursor moves, so after an ungetc the next getc
   // returns it without touching at.
   if (m->ungot != EOF) {
      const int c = m->ungot;
      m->ungot = EOF;
      return c;
   }
   if (m->at >= m->size)
      return EOF;
   return m->data[m->at++];
}

static int memory_ungetc(int c, void *userdata)
{
   MEMORY_PACK *m = (MEMORY_PACK *)userdata;
   // Masked to one byte, so a stored value never equals EOF. The cursor stays put, and a second
   // ungetc replaces the first.
   m->ungot = c & 0xff;
   return c;
}

static long memory_fread(void *p, long n, void *userdata)
{
   MEMORY_PACK *m = (MEMORY_PACK *)userdata;
   unsigned char *out = (unsigned char *)p;
   long done = 0;

   if (n <= 0)
      return 0;
   if (m->ungot != EOF) {
      out[done++] = (unsigned char)m->ungot;
      m->ungot = EOF;
   }
   // at never passes size, so this subtraction cannot wrap. A request beyond the end is cut to
   // what is left: asking for 10 bytes with 4 left gives 4.
   const size_t left = m->size - m->at;
   size_t want = (size_t)(n - done);
   if (want > left)
      want = left;
   if (want) {
      memcpy(out + done, m->data + m->at, want);
      m->at += want;
   }
   return done + (long)want;
}

static int memory_putc(int c, void *userdata)
{
   (void)c;
   (void)userdata;
   return EOF;
}

static long memory_fwrite(const void *p, long n, void *userdata)
{
   (void)p;
   (void)n;
   (void)userdata;
   return 0;
}

/* Allegro seeks forward only, by offset bytes from here */
static int memory_fseek(void *userdata, int offset)
{
   MEMORY_PACK *m = (MEMORY_PACK *)userdata;
   if (offset < 0)
      return -1;
   // A pending pushed-back byte counts as the first byte skipped.
   if (m->ungot != EOF && offset > 0) {
      m->ungot = EOF;
      offset--;
   }
   const size_t left = m->size - m->at;
   // A seek past the end stops at the end, after which feof reports true.
   m->at += (size_t)offset < left ? (size_t)offset : left;
   return 0;
}

static int memory_feof(void *userdata)
{
   MEMORY_PACK *m = (MEMORY_PACK *)userdata;
   return m->ungot == EOF && m->at >= m->size;
}

static int memory_ferror(void *userdata)
{
   (void)userdata;
   return 0;
}

static const PACKFILE_VTABLE memory_vtable = {
   memory_fclose, memory_getc, memory_ungetc, memory_fread, memory_putc,
   memory_fwrite, memory_fseek, memory_feof, memory_ferror,
};

PACKFILE *open_memory_pack(const unsigned char *data, size_t size)
{
   MEMORY_PACK *m = (MEMORY_PACK *)malloc(sizeof(MEMORY_PACK));
   if (!m) {
      report_no_memory("m", "MEMORY_PACK", 1, __LINE__, __FILE__);
      return NULL;
   }
   m->data = data;
   // With no data the size is taken as 0, so every read gives EOF and the null pointer is never
   // read.
   m->size = data ? size : 0;
   m->at = 0;
   m->ungot = EOF;
   PACKFILE *f = pack_fopen_vtable(&memory_vtable, m);
   // pack_fopen_vtable did not take the record, so it is freed here. On success, pack_fclose frees
   // it through memory_fclose.
   if (!f)
      free(m);
   return f;
}
