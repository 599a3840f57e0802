// property_pages.h — a filter's own configuration dialogs in the standard property frame.
//
// Encoders, multiplexers, renderers and capture filters bring property pages; Java asks for
// them through sink and export flags, DSFilter.showFilterPropertyPage and the capture file's
// pages option. Both forms are modal: they return once the frame or dialog has been closed.
// They run on the calling Java thread, which has initialised COM; no state, no lock.
#pragma once

#include <dshow.h>

// Shows the filter's property pages in a frame captioned with the name the filter has in its
// graph. True when the frame was shown; false when the filter has no ISpecifyPropertyPages or
// cannot list its pages. The body of CDSFiltergraph::showPropertyPages.
bool ShowFilterPropertyFrame(IBaseFilter* filter);

// The same frame; a compressor without pages gets its Video for Windows configuration dialog
// instead. The QueryFilterInfo result when the frame was shown; S_OK when the compressor
// dialog was shown; else the failed interface query (E_NOINTERFACE), or the GetPages failure
// of a filter that could not list its pages.
HRESULT ShowPropertyPages(IBaseFilter* filter);
