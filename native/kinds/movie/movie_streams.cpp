// The source side of a built media-file graph: which container and formats the file has (for
// DSFiltergraph.getMovieInfo) and the swap of the source for another file with the same
// streams. The source is found by the movie path, the name the graph manager gave it.
#include "kinds/movie/movie.h"

#include <dvdmedia.h>

#include "graph/debug.h"
#include "graph/media_type_codes.h"
#include "graph/pin_lookup.h"

namespace {

// Positions of the getMovieInfo array filled here.
constexpr jsize kInfoSource = 2;
constexpr jsize kInfoVideoCompression = 3;
// This is the highest position filled here, so an array needs seven elements to receive all three
// values. Put drops whatever lies past the end of a shorter one.
constexpr jsize kInfoAudio = 6;

// The major type {60891713-C24F-4767-B6C9-6CA05B3338FC} of a self-delivering source whose
// streams have these fixed codes.
constexpr GUID kSelfDeliveredMajor = {0x60891713, 0xC24F, 0x4767, {0xB6, 0xC9, 0x6C, 0xA0, 0x5B, 0x33, 0x38, 0xFC}};
constexpr jlong kSelfDeliveredVideoCode = 251;
constexpr jlong kSelfDeliveredAudioCode = 252;
constexpr int kAacCode = 255;

// A connection's media type, freed with the object.
class ConnectionType {
 public:
  // Safe to call again on the same object, because the earlier type is released first. The caller
  // of ConnectionMediaType owns the format block it gets, and valid_ records that only on success,
  // so a failed call leaves nothing to free.
  HRESULT Read(IPin* pin) {
    Free();
    if (pin == nullptr) return E_POINTER;
    HRESULT hr = pin->ConnectionMediaType(&mt_);
    valid_ = SUCCEEDED(hr);
    return hr;
  }
  ~ConnectionType() { Free(); }
  // Both operators look into mt_, so a format pointer reached through them lasts only until the
  // next Read or the end of the object.
  const AM_MEDIA_TYPE& operator*() const { return mt_; }
  const AM_MEDIA_TYPE* operator->() const { return &mt_; }

 private:
  // Releases the two things a media type can own, the format block and the pUnk reference.
  // Clearing the struct and valid_ makes a second call do nothing, as when Read is followed by the
  // destructor.
  void Free() {
    if (!valid_) return;
    if (mt_.pbFormat != nullptr) CoTaskMemFree(mt_.pbFormat);
    if (mt_.pUnk != nullptr) mt_.pUnk->Release();
    mt_ = AM_MEDIA_TYPE{};
    valid_ = false;
  }
  AM_MEDIA_TYPE mt_ = {};
  bool valid_ = false;
};

// The compression FourCC of a video format block that holds one: a VIDEOINFOHEADER or a
// VIDEOINFOHEADER2 long enough for its bitmap header. False otherwise.
bool Compression(const AM_MEDIA_TYPE& mt, DWORD* fourcc) {
  if (mt.pbFormat == nullptr) return false;
  // The format GUID only names the layout, so the size is checked too before the block is cast. A
  // VIDEOINFOHEADER takes 88 bytes: a block of 80 with this GUID is not read, and callers fall
  // back to the subtype.
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    *fourcc = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biCompression;
    return true;
  }
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    *fourcc = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader.biCompression;
    return true;
  }
  return false;
}

// Writes only when the position exists. With a length of 4, positions 2 and 3 are stored and 6 is
// dropped without an error.
void Put(jlong* info, jsize length, jsize at, jlong value) {
  if (at < length) info[at] = value;
}

// The video compression of the filter's connected video output: the FourCC from its format
// block, else the code of its subtype. And the code of its connected audio output's subtype.
void DownstreamCodes(IBaseFilter* filter, jlong* info, jsize length) {
  CComPtr<IPin> video;
  ConnectionType mt;
  if (SUCCEEDED(GetConnectedPinByType(filter, PINDIR_OUTPUT, &video, MEDIATYPE_Video, GUID_NULL)) &&
      SUCCEEDED(mt.Read(video))) {
    DWORD fourcc = 0;
    // Any FourCC found in the block is used here, zero (BI_RGB) included. The subtype counts only
    // when Compression returns false.
    Put(info, length, kInfoVideoCompression, Compression(*mt, &fourcc) ? fourcc : SubtypeCode(mt->subtype));
  }
  CComPtr<IPin> audio;
  ConnectionType amt;
  if (SUCCEEDED(GetConnectedPinByType(filter, PINDIR_OUTPUT, &audio, MEDIATYPE_Audio, GUID_NULL)) &&
      SUCCEEDED(amt.Read(audio))) {
    Put(info, length, kInfoAudio, SubtypeCode(amt->subtype));
  }
}

// The filter a connected output pin feeds.
CComPtr<IBaseFilter> FilterBehind(IPin* output) {
  CComPtr<IBaseFilter> filter;
  CComPtr<IPin> peer;
  PIN_INFO info = {};
  // QueryPinInfo returns its filter with a reference added. Attach takes that reference over
  // without adding another, so the smart pointer's release balances it. If a step fails, the
  // result is null.
  if (output != nullptr && SUCCEEDED(output->ConnectedTo(&peer)) && SUCCEEDED(peer->QueryPinInfo(&info))) {
    filter.Attach(info.pFilter);
  }
  return filter;
}

}  // namespace

// Looks at the source's output type to decide where the streams can be read: at a splitter behind
// a byte source, or at the source's own pins. Positions for which nothing is found keep the
// caller's values. The chosen pin stays in movieSourcePin after the call.
HRESULT CDSMovie::getStreamFormatCodes(jlong* info, jsize length) {
  if (audioOnly || keepVideoRenderer || graphBuilder == nullptr) return E_FAIL;
  CComPtr<IBaseFilter> source;
  if (FAILED(graphBuilder->FindFilterByName(MoviePath(), &source)) || source == nullptr) return E_FAIL;
  // The member may still hold the pin of an earlier call, and taking the address of a filled
  // CComPtr would overwrite it without a release.
  movieSourcePin.Release();
  // A video pin is preferred. A source that hands out raw bytes has none, so any connected output
  // serves instead.
  if (FAILED(GetConnectedPinByType(source, PINDIR_OUTPUT, &movieSourcePin, MEDIATYPE_Video, GUID_NULL))) {
    movieSourcePin.Release();
    if (FAILED(GetConnectedPin(source, PINDIR_OUTPUT, &movieSourcePin))) return E_FAIL;
  }
  ConnectionType mt;
  if (FAILED(mt.Read(movieSourcePin))) return E_FAIL;
  Put(info, length, kInfoSource, SubtypeCode(mt->subtype));

  // MEDIATYPE_Stream means the pin carries the container's bytes, so the subtype names the
  // container and the formats are known only further down the graph.
  if (IsEqualGUID(mt->majortype, MEDIATYPE_Stream)) {
    if (IsEqualGUID(mt->subtype, MEDIASUBTYPE_Avi)) {
      // Without the AVI Splitter there is nothing more to read.
      CComPtr<IBaseFilter> splitter;
      if (SUCCEEDED(graphBuilder->FindFilterByName(L"AVI Splitter", &splitter)) && splitter != nullptr) {
        DownstreamCodes(splitter, info, length);
      }
    } else if (IsEqualGUID(mt->subtype, MEDIASUBTYPE_Asf)) {
      // For ASF only the container code is reported; the video and audio positions stay as they
      // were.
      AlwaysPrint("ASF");
    } else {
      CComPtr<IBaseFilter> splitter = FilterBehind(movieSourcePin);
      // The container code has already been stored by now, so the array can be partly filled when
      // this fails.
      if (splitter == nullptr) return E_FAIL;
      DownstreamCodes(splitter, info, length);
    }
    return S_OK;
  }

  // A source that delivers its streams itself.
  Put(info, length, kInfoSource, SubtypeCode(mt->majortype));
  // Either sign of video is enough to go on: the major type or a VIDEOINFOHEADER format block.
  // With neither, only the fixed codes of the one known major type can be given.
  if (!IsEqualGUID(mt->majortype, MEDIATYPE_Video) && !IsEqualGUID(mt->formattype, FORMAT_VideoInfo)) {
    if (IsEqualGUID(mt->majortype, kSelfDeliveredMajor)) {
      Put(info, length, kInfoVideoCompression, kSelfDeliveredVideoCode);
      Put(info, length, kInfoAudio, kSelfDeliveredAudioCode);
    }
    return S_OK;
  }
  DWORD fourcc = 0;
  // Read as a signed number, a FourCC of 0 (BI_RGB) or one with its top bit set is passed over for
  // the subtype code. H264 is 0x34363248, which is positive and is kept.
  const bool hasFourcc = Compression(*mt, &fourcc) && static_cast<LONG>(fourcc) > 0;
  Put(info, length, kInfoVideoCompression, hasFourcc ? fourcc : SubtypeCode(mt->subtype));
  CComPtr<IPin> audio;
  ConnectionType amt;
  if (SUCCEEDED(GetConnectedPinByType(source, PINDIR_OUTPUT, &audio, MEDIATYPE_Audio, GUID_NULL)) &&
      SUCCEEDED(amt.Read(audio))) {
    const int code = SubtypeCode(amt->subtype);
    Put(info, length, kInfoAudio, code);
    // This source's AAC does not reach the audio grabber.
    if (code == kAacCode) audioDelivery = false;
  }
  return S_OK;
}

// Replaces only the source filter and keeps the splitter and what follows it. The old connections
// are noted first, then the source is exchanged and the splitter's outputs are joined to the same
// downstream pins. Returns 0 on success, otherwise an HRESULT, -1 or one of the result codes.
int CDSMovie::setMovieFile(const WCHAR* path) {
  if (windowsMediaSource) return setWindowsMediaFile(path);
  if (graphBuilder == nullptr || mediaControl == nullptr) return E_POINTER;
  CComPtr<IBaseFilter> source;
  HRESULT hr = graphBuilder->FindFilterByName(MoviePath(), &source);
  if (FAILED(hr) || source == nullptr) return FAILED(hr) ? hr : E_FAIL;
  // Filters must be stopped before their pins can be disconnected, so this comes before any change
  // to the graph.
  mediaControl->Stop();
  graphBuilder->Abort();

  CComPtr<IPin> sourceOut;
  CComPtr<IPin> splitterIn;
  PIN_INFO info = {};
  CComPtr<IBaseFilter> splitter;
  if (SUCCEEDED(GetConnectedPin(source, PINDIR_OUTPUT, &sourceOut)) && SUCCEEDED(sourceOut->ConnectedTo(&splitterIn)) &&
      SUCCEEDED(splitterIn->QueryPinInfo(&info))) {
    splitter.Attach(info.pFilter);
  }
  if (splitter == nullptr) {
    DebugLine("no avi splitter");
    return resultSourceDoesNotFit;
  }

  GUID videoSubtype = GUID_NULL;
  CComPtr<IPin> videoDownstream;
  CComPtr<IPin> audioDownstream;
  {
    CComPtr<IPin> videoOut;
    ConnectionType mt;
    if (SUCCEEDED(GetConnectedPinByType(splitter, PINDIR_OUTPUT, &videoOut, MEDIATYPE_Video, GUID_NULL)) &&
        SUCCEEDED(mt.Read(videoOut))) {
      // The new file's video has to have this same subtype, since it will feed the pin that the
      // old video fed.
      videoSubtype = mt->subtype;
      // ConnectedTo answers only while the connection stands, so both downstream pins are fetched
      // before the source is taken out.
      videoOut->ConnectedTo(&videoDownstream);
    }
    CComPtr<IPin> audioOut;
    if (SUCCEEDED(GetConnectedPinByType(splitter, PINDIR_OUTPUT, &audioOut, MEDIATYPE_Audio, GUID_NULL))) {
      audioOut->ConnectedTo(&audioDownstream);
    }
  }
  // Disconnect breaks one end only, so it is called for each of the two pins.
  graphBuilder->Disconnect(sourceOut);
  graphBuilder->Disconnect(splitterIn);
  graphBuilder->RemoveFilter(source);
  source.Release();
  sourceOut.Release();

  CComPtr<IBaseFilter> newSource;
  // The second argument is the filter's name in the graph. Using the path there lets
  // FindFilterByName find this source by MoviePath on the next call.
  if (FAILED(graphBuilder->AddSourceFilter(path, path, &newSource)) || newSource == nullptr) {
    DebugLine("cant add new source");
    return resultCannotRender;
  }
  CComPtr<IPin> newOut;
  if (FAILED(GetUnconnectedPin(newSource, PINDIR_OUTPUT, &newOut))) {
    DebugLine("cant get source out");
    return resultCannotRender;
  }
  // ConnectDirect inserts no filters in between, so the existing splitter itself has to accept the
  // new file's bytes.
  if (FAILED(graphBuilder->ConnectDirect(newOut, splitterIn, nullptr))) return -1;

  CComPtr<IPin> newVideo;
  // Without an old video connection videoDownstream is null, and the swap is refused even if the
  // new file has video.
  if (GetUnconnectedPinByType(splitter, PINDIR_OUTPUT, &newVideo, MEDIATYPE_Video, videoSubtype) != S_OK ||
      newVideo == nullptr || videoDownstream == nullptr) {
    DebugLine("formats dont match");
    return resultSourceDoesNotFit;
  }
  if (graphBuilder->ConnectDirect(newVideo, videoDownstream, nullptr) != S_OK) {
    DebugLine("cant connect splitter to codec");
    return resultSourceDoesNotFit;
  }
  CComPtr<IPin> newAudio;
  if (SUCCEEDED(GetUnconnectedPinByType(splitter, PINDIR_OUTPUT, &newAudio, MEDIATYPE_Audio, GUID_NULL)) &&
      newAudio != nullptr && audioDownstream != nullptr) {
    // Connect may insert filters in between, unlike ConnectDirect. Its result is not looked at:
    // audio does not decide whether the swap succeeds.
    graphBuilder->Connect(newAudio, audioDownstream);
  }
  // Set only once the video is connected, so the stored path changes together with the name of the
  // source in the graph.
  SetMoviePath(path);
  mediaControl->Pause();
  playState = kPaused;
  return 0;
}

// Unlike the swap in setMovieFile, this removes the source together with the filters directly
// behind its streams, then lets the graph manager build new branches from a new reader.
int CDSMovie::setWindowsMediaFile(const WCHAR* path) {
  if (graphBuilder == nullptr || mediaControl == nullptr) return E_POINTER;
  CComPtr<IBaseFilter> source;
  HRESULT hr = graphBuilder->FindFilterByName(MoviePath(), &source);
  if (FAILED(hr) || source == nullptr) {
    source.Release();
    hr = graphBuilder->FindFilterByName(L"ASFReader", &source);
  }
  if (FAILED(hr) || source == nullptr) return FAILED(hr) ? hr : E_FAIL;
  mediaControl->Stop();
  graphBuilder->Abort();

  // A file source that hands out bytes feeds a splitter, which gives the streams: both go.
  CComPtr<IBaseFilter> byteSource;
  CComPtr<IPin> probe;
  // No connected video or audio output means that the source delivers bytes.
  if (FAILED(GetConnectedPinByType(source, PINDIR_OUTPUT, &probe, MEDIATYPE_Video, GUID_NULL)) &&
      FAILED(GetConnectedPinByType(source, PINDIR_OUTPUT, &probe, MEDIATYPE_Audio, GUID_NULL))) {
    CComPtr<IPin> bytes;
    CComPtr<IPin> splitterInput;
    PIN_INFO info = {};
    if (SUCCEEDED(GetConnectedPin(source, PINDIR_OUTPUT, &bytes)) && SUCCEEDED(bytes->ConnectedTo(&splitterInput)) &&
        SUCCEEDED(splitterInput->QueryPinInfo(&info)) && info.pFilter != nullptr) {
      // From here source stands for the splitter, so the loop below finds the stream pins in the
      // same way in both cases.
      byteSource = source;
      source.Release();
      source.Attach(info.pFilter);
    }
  }

  GUID videoSubtype = GUID_NULL;
  bool hadVideo = false;
  for (const GUID* major : {&MEDIATYPE_Video, &MEDIATYPE_Audio}) {
    CComPtr<IPin> out;
    CComPtr<IPin> downstream;
    ConnectionType mt;
    if (FAILED(GetConnectedPinByType(source, PINDIR_OUTPUT, &out, *major, GUID_NULL)) || FAILED(mt.Read(out)) ||
        FAILED(out->ConnectedTo(&downstream))) {
      // A stream the old file lacks is skipped; hadVideo then stays false if it was the video.
      continue;
    }
    if (major == &MEDIATYPE_Video) {
      videoSubtype = mt->subtype;
      hadVideo = true;
    }
    PIN_INFO info = {};
    if (SUCCEEDED(downstream->QueryPinInfo(&info)) && info.pFilter != nullptr) {
      graphBuilder->RemoveFilter(info.pFilter);  // the decoder
      // Balances the reference that QueryPinInfo added.
      info.pFilter->Release();
    }
  }
  graphBuilder->RemoveFilter(source);
  source.Release();
  if (byteSource != nullptr) graphBuilder->RemoveFilter(byteSource);

  CComPtr<IBaseFilter> reader;
  if (FAILED(CoCreateInstance(CLSID_WMAsfReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&reader))) ||
      FAILED(graphBuilder->AddFilter(reader, path))) {
    return -1;
  }
  CComQIPtr<IFileSourceFilter> file(reader);
  // The reader's output pins depend on the file, so they are looked up only after Load.
  if (file == nullptr || FAILED(file->Load(path, nullptr))) return -1;

  // Without a video stream in the old source there is no format to match.
  CComPtr<IPin> video;
  if (!hadVideo || GetUnconnectedPinByType(reader, PINDIR_OUTPUT, &video, MEDIATYPE_Video, videoSubtype) != S_OK) {
    DebugLine("formats dont match");
    return resultSourceDoesNotFit;
  }
  // Only S_OK passes; a success code that reports a partial result is refused as well.
  if (graphBuilder->Render(video) != S_OK) {
    DebugLine("cant render video");
    return resultSourceDoesNotFit;
  }
  CComPtr<IPin> audio;
  // A missing or unrenderable audio stream does not fail the swap; the latter is only logged.
  if (SUCCEEDED(GetUnconnectedPinByType(reader, PINDIR_OUTPUT, &audio, MEDIATYPE_Audio, GUID_NULL)) &&
      audio != nullptr && graphBuilder->Render(audio) != S_OK) {
    DebugLine("cant render audio");
  }
  SetMoviePath(path);
  mediaControl->Pause();
  playState = kPaused;
  return 0;
}
