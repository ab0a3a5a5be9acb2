#include "game/particle.h"
