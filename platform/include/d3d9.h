// d3d9.h — Direct3D 9. zel calls none of it; vmr9.h's VMR-9 interfaces name its surface and
// device types, so a file that includes vmr9.h includes this first, as on Windows.
//
// Header only, empty here: the platform's vmr9.h declares only the VMR-9 interfaces zel uses,
// none of which take a Direct3D type.
#pragma once

#include <windows.h>
