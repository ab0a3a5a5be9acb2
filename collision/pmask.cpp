#include "collision/pmask.h"

void install_pmask(void)
{
}
