#include "collision/collist.h"
