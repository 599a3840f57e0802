// dv_support.h — what every graph that carries DV needs before it renders the stream.
//
// Used by the capture and the DV camcorder kinds on the Java thread that builds their graph.
// No state, no lock.
#pragma once

#include <windows.h>

// The outside DV decoder registers itself for "dvsd" through a value under the current user's
// key SOFTWARE\GNU\ffdshow; while that value is not 0 it takes DV streams away from the
// platform's "DV Video Decoder". Writes 0 there ("disabled ffdshow for DV", or "failed to
// disable ffdshow for DV" when the write fails). True when nothing failed: a key that cannot
// be opened or a failed write gives false; a missing or zero value needs no change (true).
bool DisableFfdshowForDV();
