// olectl.h — OLE controls: the standard property frame.
//
// Owned by the user interface (platform/user/property_frame.cpp). This platform has no screen
// to show a frame on: OleCreatePropertyFrame records the frame it was asked to show (caption,
// objects, page CLSIDs) for the control surface (control/ui.h) and returns at once, as if the
// user had closed it straight away. Any thread may call it.
#pragma once

#include <ocidl.h>
#include <windef.h>

// E_POINTER when objects or pages are counted but their array is null; otherwise S_OK.
STDAPI OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                              LPUNKNOWN* ppUnk, ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD dwReserved,
                              LPVOID pvReserved);

// Connection-point results (IConnectionPoint).
#define CONNECT_E_NOCONNECTION _HRESULT_TYPEDEF_(0x80040200L)
#define CONNECT_E_CANNOTCONNECT _HRESULT_TYPEDEF_(0x80040202L)
