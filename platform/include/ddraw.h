// ddraw.h — DirectDraw's objects as zel holds them: the DirectDraw object, its surfaces and
// their clippers.
//
// Header only, and only what zel calls today: the painting itself (surface creation, blits,
// device contexts of surfaces, colour keys) is declared with the code that paints.
#pragma once

#include <unknwn.h>
#include <windows.h>

DEFINE_GUID(IID_IDirectDraw, 0x6C14DB80, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
interface IDirectDraw : public IUnknown {};
ZEL_DECLARE_IID(IDirectDraw, IID_IDirectDraw);

DEFINE_GUID(IID_IDirectDrawSurface, 0x6C14DB81, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
interface IDirectDrawSurface : public IUnknown {};
ZEL_DECLARE_IID(IDirectDrawSurface, IID_IDirectDrawSurface);

DEFINE_GUID(IID_IDirectDrawClipper, 0x6C14DB85, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
interface IDirectDrawClipper : public IUnknown {};
ZEL_DECLARE_IID(IDirectDrawClipper, IID_IDirectDrawClipper);

typedef IDirectDraw* LPDIRECTDRAW;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;
