/*
 * Halves the leftover space per axis, never below zero: 800 on 1000 gives 100, 1200 on 1000 gives
 * 0.
 */
#include "Centering.h"

#include <algorithm>

POINT CenteredOrigin(SIZE frame, SIZE area) {
    return {std::max(0L, (area.cx - frame.cx) / 2), std::max(0L, (area.cy - frame.cy) / 2)};
}
