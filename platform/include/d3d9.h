// d3d9.h — Direct3D 9. zel calls none of it; vmr9.h's VMR-9 interfaces name its surface and
// device types, so a file that includes vmr9.h includes this first, as on Windows.
//
// Header only: the platform has no Direct3D, so the one type vmr9.h names (the surface of an
// alpha bitmap given as a Direct3D surface, which the platform's mixer refuses) is declared and
// never defined.
#pragma once

#include <windows.h>

interface IDirect3DSurface9;
