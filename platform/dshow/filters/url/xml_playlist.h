// xml_playlist.h — the "XML Playlist" (CLSID_XMLPlaylist): where an ASX playlist ends up when
// a graph is built for it. "File Source (URL)" offers a playlist as MEDIATYPE_Stream /
// MEDIASUBTYPE_AsxPlaylist; this filter takes that stream on its one input pin, reads the
// playlist (bounded) and keeps the REF HREF of its entries (asx_entries.h). It has no output
// pins: a playlist is not played here, so rendering it ends at this filter, and an
// application that finds the filter in its graph knows the name was a playlist.
//
// Threads: everything runs on the thread that connects the pin, under the filter lock, which
// also guards the entries.
#pragma once

#include <dshow.h>

#include <string>
#include <vector>

#include "base/amfilter.h"
#include "dshow/filters/url/asx_entries.h"

namespace zel_platform {

class XmlPlaylist;

class XmlPlaylistInputPin : public CBasePin {
 public:
  XmlPlaylistInputPin(XmlPlaylist* filter, CCritSec* lock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  // Pull mode: nothing is pushed in.
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP EndOfStream() override { return S_OK; }

 private:
  XmlPlaylist* playlist_;
};

class XmlPlaylist : public CBaseFilter {
  friend class XmlPlaylistInputPin;

 public:
  XmlPlaylist(LPUNKNOWN outer, HRESULT* phr);
  ~XmlPlaylist() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &input_ : nullptr; }

  // The entries of the playlist read while connected; empty before.
  std::vector<std::string> Entries();

 private:
  CCritSec lock_;  // the filter lock
  XmlPlaylistInputPin input_;
  std::vector<std::string> entries_;  // guarded by lock_
};

}  // namespace zel_platform
