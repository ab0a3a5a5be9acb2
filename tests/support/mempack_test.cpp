// The memory PACKFILE through Allegro's own pack_* calls: reads stop at the end with EOF,
// a byte given back comes first, a seek goes forward and stops at the end.
#include "support/mempack.h"

#include <gtest/gtest.h>

#include "tests/testlib.h"

namespace {

TEST(MemoryPack, ReadsLikeAFileAndEndsWithEof)
{
   start_headless_allegro();
   const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
   PACKFILE *f = open_memory_pack(bytes, sizeof bytes);
   ASSERT_NE(nullptr, f);
   EXPECT_EQ(0x0201, pack_igetw(f));
   EXPECT_EQ(3, pack_ungetc(3, f)) << "a byte given back";
   unsigned char out[8] = {0};
   EXPECT_EQ(3, pack_fread(out, 3, f)) << "the byte given back, then 3 and 4";
   EXPECT_EQ(3, out[0]);
   EXPECT_EQ(4, out[2]);
   EXPECT_EQ(0, pack_fseek(f, 100)) << "a seek past the end stops there";
   EXPECT_TRUE(pack_feof(f));
   EXPECT_EQ(EOF, pack_getc(f));
   EXPECT_EQ(0, pack_fread(out, 8, f));
   EXPECT_EQ(EOF, pack_putc(1, f)) << "read-only";
   EXPECT_EQ(0, pack_fclose(f));
}

TEST(MemoryPack, EmptyAndNullBlocks)
{
   start_headless_allegro();
   PACKFILE *f = open_memory_pack(NULL, 5);
   ASSERT_NE(nullptr, f);
   EXPECT_TRUE(pack_feof(f)) << "a null block holds nothing, whatever its size says";
   EXPECT_EQ(EOF, pack_getc(f));
   EXPECT_EQ(EOF, pack_igetl(f));
   pack_fclose(f);
}

} // namespace
