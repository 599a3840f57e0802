// bda_source_chain.h — CBDASourceChain: the digital-TV (BDA) front end inside a graph someone
// else owns — network provider and tuning space, tuner, demodulator and capture filter as the
// hardware needs them, the MPEG-2 demultiplexer, the transport information filter, the MPE
// filter and IP sink, and the decoders behind the demultiplexer — its tune requests for DVB-T,
// DVB-S and ATSC, the channel scan, and its guide-data event face (IGuideDataEvent).
//
// Ownership: the owning graph kind (the digital-TV graph, the stream buffer's digital-TV
// source) creates the chain and holds one reference on the event face from the start; the
// advise on the transport information filter holds another. The last Release deletes the
// chain. The owner's teardown calls release(), which drops only the tuning space, so a tune or
// scan after it fails instead of reaching a released graph. The chain's address is the handle
// the tuning natives get from Java.
//
// Threads: buildGraph, tuneToChannel and scanChannels run on the calling Java thread. The
// event face is called on the platform's threads; it only prints and sets guideDataChanged.
// The process-wide flags are atomics; nothing else is shared, and no lock is taken.
#pragma once

#include <jni.h>
#include <windows.h>
#include <dshow.h>
#include <bdatif.h>
#include <tuner.h>

#include <atomic>

// Network types of the chain (the setup's type & 15).
enum BdaNetworkType { kBdaDvbT = 0, kBdaDvbS = 1, kBdaDvbC = 2, kBdaAtsc = 8 };

// The base of the chains a graph kind builds into its graph.
class CDSFilterChain {
 public:
  explicit CDSFilterChain(IGraphBuilder* graphBuilder) : graph(graphBuilder) {}
  virtual ~CDSFilterChain() = default;
  virtual int release() { return 0; }

 protected:
  IGraphBuilder* graph;  // not counted: the owner's graph outlives the chain's use of it
};

class CBDASourceChain : public CDSFilterChain, public IGuideDataEvent {
 public:
  explicit CBDASourceChain(IGraphBuilder* graphBuilder);
  ~CBDASourceChain() override;

  HRESULT buildGraph(int type, bool limitFlag, const WCHAR* videoDecoder, const WCHAR* audioDecoder);
  // values: frequency in kHz, service id + 1, bandwidth (DVB-T) or symbol rate in thousands.
  HRESULT tuneToChannel(const int values[3]);
  // The channel scan: tunes each triple of `triples` (n ints) and adds one
  // BDAChannelInfo per service found to `list`, calling back on `graphObject`.
  HRESULT scanChannels(JNIEnv* env, jobject graphObject, int waitLimitSeconds, jobject list, const jint* triples,
                       int n);
  int getNetworkType() const { return networkType; }
  int release() override;

  // The building blocks, public for the owners that assemble their own graphs.
  HRESULT LoadFilter(REFCLSID category, IBaseFilter** out, IBaseFilter* other, bool otherIsUpstream);
  HRESULT ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream);
  HRESULT CreateDVBTuneRequest(ITuningSpace* space, int frequency, int serviceId, int fourth, ITuneRequest** out);
  HRESULT CreateDVBSTuneRequest(ITuningSpace* space, int frequency, int serviceId, int symbolRate, ITuneRequest** out);
  HRESULT CreateATSCTuneRequest(int physicalChannel, int channel, int minorChannel, ITuneRequest** out);
  HRESULT loadDemux();
  HRESULT renderDemux(const WCHAR* videoName, const WCHAR* audioName);
  HRESULT adviseGuideData();

  // IUnknown and IGuideDataEvent: the event face.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GuideDataAcquired() override;
  STDMETHODIMP ProgramChanged(VARIANT) override;
  STDMETHODIMP ServiceChanged(VARIANT) override;
  STDMETHODIMP ScheduleEntryChanged(VARIANT) override;
  STDMETHODIMP ProgramDeleted(VARIANT) override;
  STDMETHODIMP ServiceDeleted(VARIANT) override;
  STDMETHODIMP ScheduleDeleted(VARIANT) override;

  // Process-wide flags, shared by every chain.
  static std::atomic<int> guideDataChanged;  // set by any chain's event face, cleared by the scan
  static std::atomic<int> skipMpeFilters;    // set while the demodulator is looked for
  static std::atomic<int> tunerDeliversTransportStream;  // the chain built last: its tuner has the stream

 private:
  // The request the network type asks for at build time and when tuning; S_FALSE with no
  // request for the types that build none (DVB-C, and 3 to 7).
  HRESULT CreateRequestFor(int frequency, int serviceId, int fourth, ITuneRequest** out);
  HRESULT Submit(ITuneRequest* request);
  // The rest of scanChannels once the Java lookups are done.
  struct ScanJava;
  HRESULT scanWith(JNIEnv* env, jobject graphObject, int waitLimitSeconds, jobject list, const jint* triples, int n,
                   const ScanJava& java);

  int networkType = 0;
  bool videoAudioOnly = false;
  int lastSignalStrength = 0;
  ITuningSpace* tuningSpace = nullptr;
  ITuner* tuner = nullptr;
  ICreateDevEnum* deviceEnumerator = nullptr;
  IBaseFilter* networkProvider = nullptr;
  IBaseFilter* tunerFilter = nullptr;
  IBaseFilter* demodulator = nullptr;
  IBaseFilter* captureFilter = nullptr;
  IBaseFilter* demux = nullptr;
  IBaseFilter* transportInfo = nullptr;
  IBaseFilter* mpeFilter = nullptr;
  IBaseFilter* ipSink = nullptr;
  ITuneRequest* atscTuneRequest = nullptr;
  // The first ATSC request's values: nothing sets them, so they stay "not set".
  int atscChannel = -1, atscMinorChannel = -1, atscPhysicalChannel = -1;
  std::atomic<int> refCount{1};  // the owner's reference
};

// Whether the filter's first unconnected output offers the BDA transport stream.
bool OutputOffersTransportStream(IBaseFilter* filter);

// The 218-byte MPEG-2 video type the chain sets on the demultiplexer's video pin (the format
// block is allocated with CoTaskMemAlloc; FreeMediaType releases it).
void MakeBdaVideoType(AM_MEDIA_TYPE* type);

// The channel number of a frequency in kHz (the lowest, of the 70 in the table), or -1.
int FrequencyToChannel(int frequency);
// The "ID" text of a scanned service: "%03i,%06i" of channel and frequency.
void ChannelIdText(int frequency, char* out, size_t size);

// Reads a BDAChannelInfo into the chain's three values: freq, then SID and bandwidth (DVB-T)
// or SID and symbolrate (DVB-S); other types read freq only. All three start at 0. False
// when the object is null or a lookup failed.
bool readChannelInfo(JNIEnv* env, jobject info, int networkType, int out[3]);

// The chain of the most recent digital-TV setup, whichever graph made it.
extern std::atomic<CBDASourceChain*> currentBdaChain;
