/* mempack: an Allegro PACKFILE that reads a block of bytes in memory, so that a file
   checked once is the very data Allegro's *_pf loaders read. The bytes stay the caller's
   and must outlive the PACKFILE; the PACKFILE's own record goes with pack_fclose. */
#ifndef SNOWHOLD_SUPPORT_MEMPACK_H
#define SNOWHOLD_SUPPORT_MEMPACK_H

#include <stddef.h>

#include <allegro.h>

/* A read-only PACKFILE over data[0..size); null when there is no memory. Reads past the
   end give EOF, as from a file; writes fail. Close it with pack_fclose. */
PACKFILE *open_memory_pack(const unsigned char *data, size_t size);

#endif
