#include "game/snowattack.h"
