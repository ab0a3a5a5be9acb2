/* The program's entry: Allegro on Linux needs no wrapper around main. */
#include "game/game.h"

int main(void)
{
   return snowhold_main();
}
END_OF_MAIN()
