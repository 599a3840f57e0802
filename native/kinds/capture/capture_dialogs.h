// capture_dialogs.h — which configuration dialogs a capture device has (the Video for Windows
// dialogs, the filter's pages, the stream-format pages of its capture and preview pins, the
// pages of crossbar, TV tuner and TV audio in front of it) and opening one of them.
//
// No state, no lock; runs on the calling Java thread, which blocks while a dialog is open.
// The filter handed in stays the caller's.
#pragma once

#include <dshow.h>
#include <windows.h>

// CaptureDialogCode: one value per dialog, also the bits of the mask.
enum CaptureDialogCode : int {
  kDialogVfwSource = 1,
  kDialogVfwFormat = 2,
  kDialogVfwDisplay = 4,
  kDialogFilter = 8,
  kDialogCaptureFormat = 16,
  kDialogPreviewFormat = 32,
  kDialogCrossbar = 64,
  kDialogSecondCrossbar = 128,
  kDialogTVTuner = 256,
  kDialogTVAudio = 512,
};

// The device selector: 1 the audio device; any value with bit 0 clear the video device; 3
// asks for the Video for Windows bits only.
constexpr int kSelectorAudio = 1;
constexpr int kSelectorVfwOnly = 3;

int GetDialogCaps(ICaptureGraphBuilder2* builder, IBaseFilter* filter, int selector);
// Opens the dialog owned by the top-level window of exactly that title (none for null). The
// frame's or dialog's result, or the failure of the lookup; an unknown code prints "no
// dialog" and answers 0.
HRESULT ShowDeviceDialog(ICaptureGraphBuilder2* builder, IBaseFilter* filter, int selector, int code,
                         const char* title);
