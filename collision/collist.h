/* collist: a sweep-and-prune broad phase over axis-aligned boxes. A list owns its item
   array; each item borrows a caller's object (`data`), whose box the update callback
   copies in once per pass. Overlapping pairs go to a pair callback, up to 128 at a time.
   Small lists are swept once along y; from 1600 items the list is cut into horizontal
   strips of equal item counts, each swept along x.

   Running out of memory never crashes or changes the list: the operation reports one
   line on stderr and leaves the list exactly as it was. create_collist then returns null,
   the add operations return 0, and a collision pass returns -1 before it refreshes
   anything (no callback is called). */
#ifndef SNOWHOLD_COLLISION_COLLIST_H
#define SNOWHOLD_COLLISION_COLLIST_H

#include <stdint.h>

/* A box spanning x .. x + w and y .. y + h. Null data marks the item for removal. */
typedef struct COLLIST_ITEM {
   float x;
   float y;
   float w;
   float h;
   void *data;
} COLLIST_ITEM;

/* Fills the item's four box fields from item->data (the item arrives with the box of its
   previous refresh), or sets data to null to drop the item. It is also called with null
   data for an item marked by remove_from_collist_during_callback, and must then leave
   data null. */
typedef void (*COLLIST_UPDATE_CALLBACK)(COLLIST_ITEM *item);

typedef struct COLLIST {
   int32_t count;                    /* items in use */
   int32_t capacity;                 /* slots allocated: 0 or a multiple of 16 */
   COLLIST_ITEM *items;              /* null until the first add; sorted by y after
                                        every update with a sort mode other than -1 */
   COLLIST_UPDATE_CALLBACK callback; /* null: boxes stay as they were added */
} COLLIST;

#define COLLIST_BATCH 128

/* One batch of pairs, refilled for every call of the pair callback and valid only
   during it. pairs[i][0] and pairs[i][1] are the data of the two items. */
typedef struct COLLIST_PAIRS {
   intptr_t user; /* the value given to the collision pass */
   void *pairs[COLLIST_BATCH][2];
} COLLIST_PAIRS;

/* Receives the first n pairs of the block; a non-zero answer asks the sweep to stop. */
typedef int (*COLLIST_PAIR_CALLBACK)(int n, COLLIST_PAIRS *block);

/* An empty list (count 0, capacity 0, no items); null if no memory. */
COLLIST *create_collist(COLLIST_UPDATE_CALLBACK callback);

/* Frees the items and the list; null is fine. The callers' objects are untouched. */
void destroy_collist(COLLIST *list);

/* Appends an item for `data` and lets the update callback fill its box (the box starts
   as 0,0,0,0); if the callback clears data, the item is taken out again. The item array
   grows 16 slots at a time. 1 on success (also when dropped), 0 if no memory. */
int add_to_collist(COLLIST *list, void *data);

/* Appends a copy of *item without calling the update callback; an item with null data
   is not kept. 1 on success, 0 if no memory. */
int add_to_collist_coldata(COLLIST *list, const COLLIST_ITEM *item);

/* Removes every item whose data is `data`. Keeps the order of the rest. */
void remove_from_collist(COLLIST *list, void *data);

/* Removes every item whose data is one of the n pointers in `data`. Sorts `data` in
   place, ascending as unsigned addresses. Keeps the order of the rest; the item array
   never shrinks. Must not be called from inside a callback of this list. */
void remove_n_from_collist(COLLIST *list, int n, void **data);

/* For use inside a callback, where the list must not change size: moves the item's box
   far away (x = y = 1e18, w = h = 0) and clears its data, so that the next update drops
   it. A sweep under way passes over the item from then on and still finds every pair of
   the other items. */
void remove_from_collist_during_callback(COLLIST_ITEM *item);

/* Refreshes every item through the update callback (exactly once per item, on the slot
   where it ends up), drops the items whose data is cleared, then sorts by y with the C
   library's quicksort. Returns the number of items dropped. */
int update_collist(COLLIST *list);

/* As update_collist with a sort mode: -1 keeps the order, 1 sorts by moving items past
   their neighbours (cheap when the list is nearly in order; equal items keep their
   order), anything else uses the quicksort. The order is by y, then by data as an
   unsigned address. */
int _update_collist(COLLIST *list, int sort_mode);

/* One collision pass: refresh, sort by y with sort mode 1, then report every pair of
   boxes that overlap by more than an edge, each once. Edges are compared in double, so
   an overlap smaller than a float step still counts. A pair is (data of the item earlier
   in the sweep's order, data of the later one). Returns the number of pairs found
   (with a stop answer, those found until then), or -1 if no memory. */
int do_collist_collisions(COLLIST *list, COLLIST_PAIR_CALLBACK pair_callback, intptr_t user);

/* The pass with a sort mode (-1 means the list is already sorted by y, and must be) and
   a strip count: 0 picks one from the item count (strips from 1600 items up), 1 or less
   sweeps once along y, more cuts the list into that many strips swept along x. With
   strips, a stop answer ends only the current strip; the next is swept all the same, and
   the result adds up every strip's count. The pair callback may be null: pairs are then
   only counted. */
int _do_collist_collisions(COLLIST *list, COLLIST_PAIR_CALLBACK pair_callback, intptr_t user,
                           int sort_mode, int strips);

/* Refreshes with the sort mode and always sweeps once along y; reserved_a, reserved_b and
   strips have no effect. Returns as _do_collist_collisions. */
int _do_collist_collisions_wrap(COLLIST *list, COLLIST_PAIR_CALLBACK pair_callback,
                                intptr_t user, int reserved_a, int reserved_b, int sort_mode,
                                int strips);

#endif
