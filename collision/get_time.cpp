#include "collision/get_time.h"
