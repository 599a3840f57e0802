// asf_profile.h — configuring a Windows Media writer from a profile given as its XML text.
//
// Used by the kinds that write Windows Media files (capture files) on the Java thread that
// builds the graph. No state, no lock; the writer handed in stays the caller's.
#pragma once

#include <dshowasf.h>
#include <windows.h>

// Loads the profile text with a profile manager and gives it to the writer. S_OK; the failure
// of loading ("Cant load profile") or of applying it ("asf configuration failed"), the writer
// then keeping its previous configuration; E_POINTER for a null writer or text.
HRESULT ConfigureAsfWriterFromProfile(IConfigAsfWriter* writer, const WCHAR* profileText);
