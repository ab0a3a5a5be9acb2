/* pmask: 1-bit collision masks of sprites, stored in word columns of 32 pixels, with a
   pixel-exact overlap test that can report the first contact pixel. */
#ifndef SNOWHOLD_COLLISION_PMASK_H
#define SNOWHOLD_COLLISION_PMASK_H

/* Nothing to set up; start-up calls it once before any mask is made. */
void install_pmask(void);

#endif
