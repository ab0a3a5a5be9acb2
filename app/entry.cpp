/* The program's entry: Allegro on Linux needs no wrapper around main. */
#include <allegro.h>

#include "app/main.h"

int main(int argc, char **argv)
{
   return snowhold_main(argc, argv);
}
END_OF_MAIN()
