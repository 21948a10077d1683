#pragma once
// Where a window goes when it is centred on the screen.

#include <windows.h>

// The top left corner that centres `frame` on an area of `area`, on each axis; a frame larger
// than the area keeps its top left corner on the area's.
POINT CenteredOrigin(SIZE frame, SIZE area);
