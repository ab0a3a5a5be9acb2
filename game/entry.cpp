/* The program's entry: Allegro on Linux needs no wrapper around main. */
#include "game/game.h"

int main(int argc, char **argv)
{
   return snowhold_main(argc, argv);
}
END_OF_MAIN()
