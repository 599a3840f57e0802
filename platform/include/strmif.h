// strmif.h — the core streaming interfaces of the media platform: filters, pins, media types,
// allocators and samples, clocks, the filter graph and its builders, seeking, the event sink,
// the device enumerator and filter mapper, and the stream-configuration interfaces of capture
// pins.
//
// Header only: declarations with the published names, method order and IIDs. The graph
// manager (platform/dshow) implements IFilterGraph2, IMediaFilter, IMediaSeeking and
// IMediaEventSink; filters implement the rest. Windows `long` in a signature is LONG here
// (32 bits), as everywhere in the platform's headers.
//
// Threads: COM rules. Filters are driven by the graph manager on the application's threads and
// stream on threads of their own; which methods may be called from a streaming thread is the
// usual DirectShow contract (Receive, EndOfStream, NewSegment, BeginFlush/EndFlush, Notify).
#pragma once

#include <objidl.h>
#include <vfwmsgs.h>

#include <cstdint>

// Declares the COM contracts by which filters are joined into a graph and moved through its
// states, and by which media data passes between them. A graph holds filters, a filter exposes
// pins, and two pins agree on a media type and an allocator before samples flow from the output
// pin to the input pin. Control goes the other way round the data: the graph starts, stops and
// seeks its filters, and they report back through the event sink. Method order within an interface
// is the vtable order, so inserting or moving a method breaks callers built against the old order.
// The leading declarations let interfaces name one another in pointer parameters before their
// definitions.
interface IPin;
interface IEnumPins;
interface IEnumMediaTypes;
interface IBaseFilter;
interface IEnumFilters;
interface IFilterGraph;
interface IGraphBuilder;
interface IReferenceClock;
interface IMediaSample;
interface IMemAllocator;
interface IFileSinkFilter;
interface IAMCopyCaptureFileProgress;

// ---- Basic types -----------------------------------------------------------------------------

typedef LONGLONG REFERENCE_TIME;  // 100 ns units
// LONGLONG holds the 100 ns count exactly, so sums of frame times do not drift as they could in
// floating point. One frame at 25 frames a second is 400000.
typedef REFERENCE_TIME* LPREFERENCE_TIME;
// Multiply by UNITS to reach REFERENCE_TIME: 1.5 seconds becomes 15000000. The two types convert
// into each other silently in C++, so a forgotten factor still compiles.
typedef double REFTIME;           // seconds (automation interfaces)
// HSEMAPHORE and HEVENT carry handles as pointer-sized integers, so a HANDLE has to be cast on the
// way in and out. Both are the same underlying type, and the compiler will not notice if a
// semaphore is passed where an event is expected.
typedef DWORD_PTR HSEMAPHORE;
typedef DWORD_PTR HEVENT;

// Both limits count characters including the terminating null, which leaves room for 127
// characters of name. They size arrays inside PIN_INFO and FILTER_INFO, so changing them changes
// those structures' layout.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

// Units of REFERENCE_TIME.
#define UNITS 10000000LL
// The number of REFERENCE_TIME units in one millisecond: 10000000 / 1000 = 10000, so 40 ms is 40 *
// MILLISECONDS = 400000.
#define MILLISECONDS (UNITS / 1000)

// Describes the data on a connection. The format block is owned through a raw pointer: a plain
// structure copy makes two owners of one pbFormat, and freeing both frees the block twice. A real
// copy allocates its own block of cbFormat bytes.
typedef struct _AMMediaType {
  GUID majortype;
  GUID subtype;
  // Nonzero means the samples share one size, given by lSampleSize; for variable-sized data
  // lSampleSize carries no size to rely on.
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  // Says which structure pbFormat points at. Check this GUID and that cbFormat is large enough
  // before casting the block.
  GUID formattype;
  IUnknown* pUnk;     // not used; always null
  ULONG cbFormat;
  BYTE* pbFormat;     // CoTaskMemAlloc'ed format block of cbFormat bytes
} AM_MEDIA_TYPE;
// On 64 bits the fields up to formattype take 60 bytes, 4 bytes of padding align pUnk at 64,
// cbFormat sits at 72, and 4 more bytes of padding put pbFormat at 80, which gives 88. On 32 bits
// no padding is needed: 60 + 4 + 4 + 4 = 72.
static_assert(sizeof(AM_MEDIA_TYPE) == (sizeof(void*) == 8 ? 88 : 72), "AM_MEDIA_TYPE layout");

// PINDIR_INPUT is 0, so a zeroed PIN_INFO reads as an input pin. Test the call's result before
// trusting dir.
typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

// Values rise with activity, and the normal path from stopped to running passes through paused,
// where filters get their first data ready. Going straight to a comparison such as "state !=
// State_Stopped" therefore covers both active states.
typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// What IPin::QueryPinInfo fills in. A caller who wants just the name or direction still has to
// release pFilter, or the filter outlives its graph.
typedef struct _PinInfo {
  IBaseFilter* pFilter;  // AddRef'ed for the caller
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

// What IBaseFilter::QueryFilterInfo fills in. pGraph is null for a filter outside a graph, so test
// it before releasing it; a missed release keeps the graph alive.
typedef struct _FilterInfo {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // AddRef'ed for the caller when not null
} FILTER_INFO;

// A buffer request or the agreed result, used by the allocator and by both pins' negotiation.
// cbPrefix bytes lie in front of the address a sample returns and are not part of cbBuffer: with
// cbBuffer 1000 and cbPrefix 16, a buffer needs at least 1016 bytes before alignment.
typedef struct _AllocatorProperties {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
} ALLOCATOR_PROPERTIES;

// Tells the receiver of a quality message which way things are going wrong: Famine means data
// comes too slowly, Flood that it comes too fast.
typedef enum { Famine = 0, Flood = 1 } QualityMessageType;

// A renderer's report on how well it keeps up, passed by value to IQualityControl::Notify.
// Proportion is in thousandths, so 750 asks for three quarters of the present rate. A positive
// Late means that the sample stamped TimeStamp came late by that much.
typedef struct {
  QualityMessageType Type;
  LONG Proportion;  // 1000 = the right rate
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
} Quality;

// ---- Pins ------------------------------------------------------------------------------------

DEFINE_GUID(IID_IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// One end of a connection. Connect is called on the output pin, which offers a media type to the
// other pin through ReceiveConnection; both ends must be disconnected to undo it. While streaming,
// NewSegment comes before the samples it describes, and EndOfStream after the last one. Between
// BeginFlush and EndFlush an input pin rejects data, which lets a blocked streaming thread return
// before queued samples are dropped. Strings and format blocks returned to the caller are task
// memory for the caller to free, and returned pins carry a reference to release.
interface IPin : public IUnknown {
  STDMETHOD(Connect)(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(ReceiveConnection)(IPin* pConnector, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(Disconnect)() PURE;
  STDMETHOD(ConnectedTo)(IPin** pPin) PURE;
  STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(QueryPinInfo)(PIN_INFO* pInfo) PURE;
  STDMETHOD(QueryDirection)(PIN_DIRECTION* pPinDir) PURE;
  STDMETHOD(QueryId)(LPWSTR* Id) PURE;
  STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** ppEnum) PURE;
  STDMETHOD(QueryInternalConnections)(IPin** apPin, ULONG* nPin) PURE;
  STDMETHOD(EndOfStream)() PURE;
  STDMETHOD(BeginFlush)() PURE;
  STDMETHOD(EndFlush)() PURE;
  STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) PURE;
};
typedef IPin* PPIN;
ZEL_DECLARE_IID(IPin, IID_IPin);

DEFINE_GUID(IID_IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Next answers S_FALSE when it hands out fewer pins than asked for, so a loop of single fetches
// runs while the result is exactly S_OK. Testing with SUCCEEDED would go on past the end. Returned
// pins must be released. If the filter's pins change during the walk, the enumerator can report
// itself out of sync until Reset, after which pins already seen may come again.
interface IEnumPins : public IUnknown {
  STDMETHOD(Next)(ULONG cPins, IPin** ppPins, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cPins) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumPins** ppEnum) PURE;
};
typedef IEnumPins* PENUMPINS;
ZEL_DECLARE_IID(IEnumPins, IID_IEnumPins);

// Next hands out media types that the caller frees (DeleteMediaType: the format block and the
// structure, both task memory).
DEFINE_GUID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
// Lists the types a pin proposes, in its order of preference, so a connection attempt that walks
// from the start tries the preferred ones first. The list can be empty for a pin that prefers
// nothing, and a type missing from it may still pass IPin::QueryAccept.
interface IEnumMediaTypes : public IUnknown {
  STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cMediaTypes) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumMediaTypes** ppEnum) PURE;
};
typedef IEnumMediaTypes* PENUMMEDIATYPES;
ZEL_DECLARE_IID(IEnumMediaTypes, IID_IEnumMediaTypes);

// ---- The filter graph ------------------------------------------------------------------------

DEFINE_GUID(IID_IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Owns the set of filters and the connections between them. ConnectDirect joins exactly the two
// pins given, without adding filters between them, and fails if they share no type. RemoveFilter
// takes a filter out of the set, which makes filter enumerators already open stale.
// FindFilterByName returns a reference that the caller releases. IFilterGraph::Disconnect acts on
// the one pin given, so breaking a connection takes a call for either end.
interface IFilterGraph : public IUnknown {
  STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) PURE;
  STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) PURE;
  STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) PURE;
  STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) PURE;
  STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(Reconnect)(IPin* ppin) PURE;
  STDMETHOD(Disconnect)(IPin* ppin) PURE;
  STDMETHOD(SetDefaultSyncSource)() PURE;
};
typedef IFilterGraph* PFILTERGRAPH;
ZEL_DECLARE_IID(IFilterGraph, IID_IFilterGraph);

DEFINE_GUID(IID_IEnumFilters, 0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Follows the same pattern as IEnumPins: stop when Next is not S_OK and release what it returned.
// Removing filters while walking needs a Reset after a removal, or a list collected beforehand.
interface IEnumFilters : public IUnknown {
  STDMETHOD(Next)(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cFilters) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFilters** ppEnum) PURE;
};
typedef IEnumFilters* PENUMFILTERS;
ZEL_DECLARE_IID(IEnumFilters, IID_IEnumFilters);

// ---- Filters ---------------------------------------------------------------------------------

DEFINE_GUID(IID_IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// The state control shared by filters and the graph. Run's tStart is the clock time at which
// stream time is zero: with tStart 50000000, a sample stamped 400000 is due at 50400000. Pause and
// Run may return before the change is complete; GetState waits up to its timeout and tells whether
// the state is final. The sync source is set before running, since a renderer needs it to turn
// stamps into waits, and a null clock means running without one.
interface IMediaFilter : public IPersist {
  STDMETHOD(Stop)() PURE;
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
  STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) PURE;
  STDMETHOD(SetSyncSource)(IReferenceClock* pClock) PURE;
  STDMETHOD(GetSyncSource)(IReferenceClock** pClock) PURE;
};
typedef IMediaFilter* PMEDIAFILTER;
ZEL_DECLARE_IID(IMediaFilter, IID_IMediaFilter);
ZEL_DECLARE_INTERFACE_BASES(IMediaFilter, IPersist);

// A filter keeps the graph it joined without a reference (the graph holds the filter).
DEFINE_GUID(IID_IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Adds pins and graph membership to the state control. JoinFilterGraph is the graph's call, made
// when a filter is added and again with a null graph when it is removed; the filter must drop its
// stored graph pointer then, because it holds no reference that would keep the pointer valid.
// FindPin takes the string that IPin::QueryId gives, which need not equal the pin's display name.
interface IBaseFilter : public IMediaFilter {
  STDMETHOD(EnumPins)(IEnumPins** ppEnum) PURE;
  STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) PURE;
  STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) PURE;
  STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) PURE;
  STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) PURE;
};
typedef IBaseFilter* PFILTER;
ZEL_DECLARE_IID(IBaseFilter, IID_IBaseFilter);
ZEL_DECLARE_INTERFACE_BASES(IBaseFilter, IMediaFilter);

// ---- Clocks ----------------------------------------------------------------------------------

DEFINE_GUID(IID_IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// The time that filters in a graph share. AdviseTime signals an event once at baseTime +
// streamTime, so a renderer can pass Run's tStart and the sample's stamp unchanged: 50000000 and
// 400000 give 50400000. AdvisePeriodic releases a semaphore repeatedly and goes on until Unadvise.
// Cancel outstanding requests before closing the handle they use.
interface IReferenceClock : public IUnknown {
  STDMETHOD(GetTime)(REFERENCE_TIME* pTime) PURE;
  STDMETHOD(AdviseTime)(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                        DWORD_PTR* pdwAdviseCookie) PURE;
  STDMETHOD(AdvisePeriodic)(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                            DWORD_PTR* pdwAdviseCookie) PURE;
  STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) PURE;
};
typedef IReferenceClock* PREFERENCECLOCK;
ZEL_DECLARE_IID(IReferenceClock, IID_IReferenceClock);

// ---- Samples and allocators ------------------------------------------------------------------

DEFINE_GUID(IID_IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// One buffer and its description, shared by reference count instead of being copied from filter to
// filter. GetSize is the capacity and GetActualDataLength the valid part, so readers use the
// latter. Stamps are stream times and may be absent; passing null pointers to SetTime removes
// them. GetMediaType yields a type when the format changes at this sample, and S_FALSE with null
// when it does not. The final Release returns the buffer to its allocator instead of destroying
// the sample.
interface IMediaSample : public IUnknown {
  STDMETHOD(GetPointer)(BYTE** ppBuffer) PURE;
  STDMETHOD_(LONG, GetSize)() PURE;
  STDMETHOD(GetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
  STDMETHOD(SetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
  STDMETHOD(IsSyncPoint)() PURE;
  STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) PURE;
  STDMETHOD(IsPreroll)() PURE;
  STDMETHOD(SetPreroll)(BOOL bIsPreroll) PURE;
  STDMETHOD_(LONG, GetActualDataLength)() PURE;
  STDMETHOD(SetActualDataLength)(LONG length) PURE;
  STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** ppMediaType) PURE;
  STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* pMediaType) PURE;
  STDMETHOD(IsDiscontinuity)() PURE;
  STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) PURE;
  STDMETHOD(GetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;
  STDMETHOD(SetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;
};
typedef IMediaSample* PMEDIASAMPLE;
ZEL_DECLARE_IID(IMediaSample, IID_IMediaSample);

// AM_SAMPLE2_PROPERTIES::dwSampleFlags
enum tagAM_SAMPLE_PROPERTY_FLAGS {
  // Marks a sample where decoding can start, as IsSyncPoint reports. The flags combine: a splice
  // point with valid start and stop times is 0x1 | 0x10 | 0x100 = 0x111.
  AM_SAMPLE_SPLICEPOINT = 0x1,
  AM_SAMPLE_PREROLL = 0x2,
  AM_SAMPLE_DATADISCONTINUITY = 0x4,
  // Announces that pMediaType describes a new format from this sample on; without it the earlier
  // format still applies.
  AM_SAMPLE_TYPECHANGED = 0x8,
  // Guards tStart. AM_SAMPLE_STOPVALID separately guards tStop, since a sample may have a start
  // time and no known end.
  AM_SAMPLE_TIMEVALID = 0x10,
  AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
  AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
  AM_SAMPLE_STOPVALID = 0x100,
  AM_SAMPLE_ENDOFSTREAM = 0x200,
  // This value and the next are stream identifiers for dwStreamId, not bits of dwSampleFlags,
  // although they share the enum. AM_STREAM_CONTROL has the same value, 1, as
  // AM_SAMPLE_SPLICEPOINT, so mixing the fields up gives no visible error.
  AM_STREAM_MEDIA = 0,
  AM_STREAM_CONTROL = 1
};

// A sample's attributes in one block, to save a series of IMediaSample calls. Fields are ordered
// so that a caller may transfer just the leading part: up to and including lActual is 4 * 4 = 16
// bytes. Inserting a field earlier would break such callers.
typedef struct tagAM_SAMPLE2_PROPERTIES {
  // Size of the structure in bytes, which tells the reader how many of the following fields are
  // present.
  DWORD cbData;
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  // Points at the sample's own media type, so a caller of GetProperties must not free it or use it
  // after releasing the sample.
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
} AM_SAMPLE2_PROPERTIES;

DEFINE_GUID(IID_IMediaSample2, 0x36B73884, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
// Obtained by QueryInterface from a sample; a filter that does not get it falls back on the
// methods of IMediaSample. cbProperties is the size of the caller's block and limits the copy,
// which makes the partial transfer of AM_SAMPLE2_PROPERTIES possible.
interface IMediaSample2 : public IMediaSample {
  STDMETHOD(GetProperties)(DWORD cbProperties, BYTE* pbProperties) PURE;
  STDMETHOD(SetProperties)(DWORD cbProperties, const BYTE* pbProperties) PURE;
};
ZEL_DECLARE_IID(IMediaSample2, IID_IMediaSample2);
ZEL_DECLARE_INTERFACE_BASES(IMediaSample2, IMediaSample);

// IMemAllocator::GetBuffer flags
#define AM_GBF_PREVFRAMESKIPPED 1
// Tells the allocator that the buffer is wanted for data that is not a sync point. This is a hint
// about the coming sample and does not set its sync flag.
#define AM_GBF_NOTASYNCPOINT 2
// Makes GetBuffer return an error at once when no buffer is free. Without it the call waits, which
// stalls the calling thread for as long as downstream keeps the samples.
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

DEFINE_GUID(IID_IMemAllocator, 0x56A8689C, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// A fixed pool of samples. The order is SetProperties, Commit, GetBuffer, and finally Decommit;
// properties cannot change while the pool is committed or has buffers outstanding. pActual may
// differ from pRequest, so the caller checks that the result is big enough. The pool size limits
// how far a source runs ahead: with 4 buffers held downstream, the fifth GetBuffer blocks.
// Decommit releases such waiters with an error, so it has to precede waiting for a streaming
// thread to end. ReleaseBuffer is for the sample's final Release, not for filters.
interface IMemAllocator : public IUnknown {
  STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) PURE;
  STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* pProps) PURE;
  STDMETHOD(Commit)() PURE;
  STDMETHOD(Decommit)() PURE;
  STDMETHOD(GetBuffer)(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                       DWORD dwFlags) PURE;
  STDMETHOD(ReleaseBuffer)(IMediaSample* pBuffer) PURE;
};
typedef IMemAllocator* PMEMALLOCATOR;
ZEL_DECLARE_IID(IMemAllocator, IID_IMemAllocator);

DEFINE_GUID(IID_IMemInputPin, 0x56A8689D, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// The receiving side of sample transport. On connecting, the output pin reads the requirements,
// chooses an allocator and announces it through NotifyAllocator; samples follow through Receive.
// With bReadOnly set the receiver must not alter the buffers in place, as others may be reading
// them. S_FALSE from Receive asks the sender to stop sending, and is not an error. ReceiveCanBlock
// lets a sender decide whether it needs a thread of its own. ReceiveMultiple reports how many
// samples were taken before it stopped.
interface IMemInputPin : public IUnknown {
  STDMETHOD(GetAllocator)(IMemAllocator** ppAllocator) PURE;
  STDMETHOD(NotifyAllocator)(IMemAllocator* pAllocator, BOOL bReadOnly) PURE;
  STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* pProps) PURE;
  STDMETHOD(Receive)(IMediaSample* pSample) PURE;
  STDMETHOD(ReceiveMultiple)(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) PURE;
  STDMETHOD(ReceiveCanBlock)() PURE;
};
typedef IMemInputPin* PMEMINPUTPIN;
ZEL_DECLARE_IID(IMemInputPin, IID_IMemInputPin);

// ---- Quality control -------------------------------------------------------------------------

DEFINE_GUID(IID_IQualityControl, 0x56A868A5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Carries quality reports upstream, against the flow of data. A filter either acts on Notify or
// hands it on to the filter before it; SetSink redirects the reports to another object. The
// Quality block is passed by value, so the sender may reuse its copy at once.
interface IQualityControl : public IUnknown {
  STDMETHOD(Notify)(IBaseFilter* pSelf, Quality q) PURE;
  STDMETHOD(SetSink)(IQualityControl* piqc) PURE;
};
ZEL_DECLARE_IID(IQualityControl, IID_IQualityControl);

// ---- Seeking ---------------------------------------------------------------------------------

// IMediaSeeking::GetCapabilities / CheckCapabilities
typedef enum AM_SEEKING_SeekingCapabilities {
  AM_SEEKING_CanSeekAbsolute = 0x1,
  AM_SEEKING_CanSeekForwards = 0x2,
  AM_SEEKING_CanSeekBackwards = 0x4,
  AM_SEEKING_CanGetCurrentPos = 0x8,
  AM_SEEKING_CanGetStopPos = 0x10,
  AM_SEEKING_CanGetDuration = 0x20,
  AM_SEEKING_CanPlayBackwards = 0x40,
  AM_SEEKING_CanDoSegments = 0x80,
  AM_SEEKING_Source = 0x100
} AM_SEEKING_SEEKING_CAPABILITIES;

// IMediaSeeking::SetPositions flags
typedef enum AM_SEEKING_SeekingFlags {
  AM_SEEKING_NoPositioning = 0x0,
  AM_SEEKING_AbsolutePositioning = 0x1,
  AM_SEEKING_RelativePositioning = 0x2,
  // 0x3 is a mode of its own, not absolute and relative combined, so testing a single bit for
  // AM_SEEKING_AbsolutePositioning would wrongly match it. It places the stop position relative to
  // the current position.
  AM_SEEKING_IncrementalPositioning = 0x3,
  AM_SEEKING_PositioningBitsMask = 0x3,
  AM_SEEKING_SeekToKeyFrame = 0x4,
  // Asks SetPositions to write the resulting position back as an absolute time through the
  // caller's pointer, so the value passed in is lost.
  AM_SEEKING_ReturnTime = 0x8,
  AM_SEEKING_Segment = 0x10,
  AM_SEEKING_NoFlush = 0x20
} AM_SEEKING_SEEKING_FLAGS;

DEFINE_GUID(IID_IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
// Positions are counted in the current time format, which is REFERENCE_TIME by default, so read or
// set the format before interpreting a number. Changing the format is for a stopped graph. In
// SetPositions a position with AM_SEEKING_NoPositioning is left alone, which lets a caller move
// the start without touching the stop. CheckCapabilities answers S_FALSE when it finds part of
// what was asked, so success alone does not prove that the full set exists. Partial support among
// streams is normal.
interface IMediaSeeking : public IUnknown {
  STDMETHOD(GetCapabilities)(DWORD* pCapabilities) PURE;
  STDMETHOD(CheckCapabilities)(DWORD* pCapabilities) PURE;
  STDMETHOD(IsFormatSupported)(const GUID* pFormat) PURE;
  STDMETHOD(QueryPreferredFormat)(GUID* pFormat) PURE;
  STDMETHOD(GetTimeFormat)(GUID* pFormat) PURE;
  STDMETHOD(IsUsingTimeFormat)(const GUID* pFormat) PURE;
  STDMETHOD(SetTimeFormat)(const GUID* pFormat) PURE;
  STDMETHOD(GetDuration)(LONGLONG* pDuration) PURE;
  STDMETHOD(GetStopPosition)(LONGLONG* pStop) PURE;
  STDMETHOD(GetCurrentPosition)(LONGLONG* pCurrent) PURE;
  STDMETHOD(ConvertTimeFormat)(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                               const GUID* pSourceFormat) PURE;
  STDMETHOD(SetPositions)(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) PURE;
  STDMETHOD(GetPositions)(LONGLONG* pCurrent, LONGLONG* pStop) PURE;
  STDMETHOD(GetAvailable)(LONGLONG* pEarliest, LONGLONG* pLatest) PURE;
  STDMETHOD(SetRate)(double dRate) PURE;
  STDMETHOD(GetRate)(double* pdRate) PURE;
  STDMETHOD(GetPreroll)(LONGLONG* pllPreroll) PURE;
};
typedef IMediaSeeking* PMEDIASEEKING;
ZEL_DECLARE_IID(IMediaSeeking, IID_IMediaSeeking);

// ---- Events from filters ---------------------------------------------------------------------

// How a filter posts an event to the graph manager (QueryInterface of the graph it joined).
// Safe from any thread, streaming threads included; never blocks on the graph's state.
DEFINE_GUID(IID_IMediaEventSink, 0x56A868A2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// The two parameters mean different things for different event codes and are pointer-sized so that
// they can carry an object or a string. A filter that keeps the pointer it queried from the graph
// also keeps a reference on the graph, which undoes the no-reference rule at IBaseFilter; release
// it when the filter leaves.
interface IMediaEventSink : public IUnknown {
  STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) PURE;
};
ZEL_DECLARE_IID(IMediaEventSink, IID_IMediaEventSink);

// ---- Graph building --------------------------------------------------------------------------

DEFINE_GUID(IID_IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Adds building that may bring in further filters: Connect can place decoders or converters
// between two pins, and Render continues until the data reaches a renderer, in contrast to
// ConnectDirect. Some calls succeed partly, with a success code other than S_OK, so compare the
// exact result if every stream matters. Abort is meant for another thread while a build is
// running; a slow filter calls ShouldOperationContinue and gives up on S_FALSE.
interface IGraphBuilder : public IFilterGraph {
  STDMETHOD(Connect)(IPin* ppinOut, IPin* ppinIn) PURE;
  STDMETHOD(Render)(IPin* ppinOut) PURE;
  STDMETHOD(RenderFile)(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) PURE;
  STDMETHOD(AddSourceFilter)(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) PURE;
  STDMETHOD(SetLogFile)(DWORD_PTR hFile) PURE;
  STDMETHOD(Abort)() PURE;
  STDMETHOD(ShouldOperationContinue)() PURE;
};
ZEL_DECLARE_IID(IGraphBuilder, IID_IGraphBuilder);
ZEL_DECLARE_INTERFACE_BASES(IGraphBuilder, IFilterGraph);

// IFilterGraph2::RenderEx flags
#define AM_RENDEREX_RENDERTOEXISTINGRENDERERS 0x01

DEFINE_GUID(IID_IFilterGraph2, 0x36B73882, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
// AddSourceFilterForMoniker creates a filter from a device moniker, as found by ICreateDevEnum,
// and adds it in one step. ReconnectEx breaks and remakes a connection with the given type, so a
// caller first checks that both ends accept it. RenderEx with the flag above fails instead of
// adding a new renderer.
interface IFilterGraph2 : public IGraphBuilder {
  STDMETHOD(AddSourceFilterForMoniker)(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                       IBaseFilter** ppFilter) PURE;
  STDMETHOD(ReconnectEx)(IPin* ppin, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(RenderEx)(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) PURE;
};
ZEL_DECLARE_IID(IFilterGraph2, IID_IFilterGraph2);
ZEL_DECLARE_INTERFACE_BASES(IFilterGraph2, IGraphBuilder);

DEFINE_GUID(IID_IAMCopyCaptureFileProgress, 0x670D1D20, 0xA068, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
// Implemented by the application and called during CopyCaptureFile. iProgress is a percentage from
// 0 to 100, and returning S_FALSE cancels the copy, so a callback that just displays progress must
// return S_OK.
interface IAMCopyCaptureFileProgress : public IUnknown {
  STDMETHOD(Progress)(int iProgress) PURE;
};
ZEL_DECLARE_IID(IAMCopyCaptureFileProgress, IID_IAMCopyCaptureFileProgress);

DEFINE_GUID(IID_ICaptureGraphBuilder2, 0x93E5A4E0, 0x2D50, 0x11D2, 0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D);
// Builds whole capture paths on a graph, which SetFiltergraph should supply first so that the
// caller keeps control of it. SetOutputFileName returns the multiplexer in ppf; pass it as
// pfRenderer to RenderStream for the video and again for the audio, and both end in one file. Null
// category or type pointers widen a search. FindPin's num counts matches from 0, so 1 asks for the
// second one. ControlStream's cookies are WORDs, while IAMStreamControl takes DWORDs, so they must
// fit in 16 bits.
interface ICaptureGraphBuilder2 : public IUnknown {
  STDMETHOD(SetFiltergraph)(IGraphBuilder* pfg) PURE;
  STDMETHOD(GetFiltergraph)(IGraphBuilder** ppfg) PURE;
  STDMETHOD(SetOutputFileName)(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                               IFileSinkFilter** ppSink) PURE;
  STDMETHOD(FindInterface)(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                           void** ppint) PURE;
  STDMETHOD(RenderStream)(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor,
                          IBaseFilter* pfRenderer) PURE;
  STDMETHOD(ControlStream)(const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter, REFERENCE_TIME* pstart,
                           REFERENCE_TIME* pstop, WORD wStartCookie, WORD wStopCookie) PURE;
  STDMETHOD(AllocCapFile)(LPCOLESTR lpstr, DWORDLONG dwlSize) PURE;
  STDMETHOD(CopyCaptureFile)(LPOLESTR lpwstrOld, LPOLESTR lpwstrNew, int fAllowEscAbort,
                             IAMCopyCaptureFileProgress* pCallback) PURE;
  STDMETHOD(FindPin)(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                     BOOL fUnconnected, int num, IPin** ppPin) PURE;
};
ZEL_DECLARE_IID(ICaptureGraphBuilder2, IID_ICaptureGraphBuilder2);

// ---- Files -----------------------------------------------------------------------------------

DEFINE_GUID(IID_IFileSourceFilter, 0x56A868A6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Gives a source filter its file. Load comes before its output pins are connected, since the pins
// and their types may depend on the content. A null pmt leaves the type to be detected. GetCurFile
// returns a task-memory name that the caller frees, and a type whose format block is the caller's
// too.
interface IFileSourceFilter : public IUnknown {
  STDMETHOD(Load)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) PURE;
};
ZEL_DECLARE_IID(IFileSourceFilter, IID_IFileSourceFilter);

DEFINE_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
// The writing counterpart, with the same ownership rules for GetCurFile. Set the name before
// running, because the filter needs a destination by the time it opens the file.
interface IFileSinkFilter : public IUnknown {
  STDMETHOD(SetFileName)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) PURE;
};
ZEL_DECLARE_IID(IFileSinkFilter, IID_IFileSinkFilter);

// IFileSinkFilter2::SetMode
#define AM_FILE_OVERWRITE 0x00000001

DEFINE_GUID(IID_IFileSinkFilter2, 0x00855B90, 0xCE1B, 0x11D0, 0xBD, 0x4F, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
// The mode decides what happens to an existing file: AM_FILE_OVERWRITE replaces it, and 0 keeps
// its content. Set it before streaming starts, or the first run is made under the old mode.
interface IFileSinkFilter2 : public IFileSinkFilter {
  STDMETHOD(SetMode)(DWORD dwFlags) PURE;
  STDMETHOD(GetMode)(DWORD* pdwFlags) PURE;
};
ZEL_DECLARE_IID(IFileSinkFilter2, IID_IFileSinkFilter2);
ZEL_DECLARE_INTERFACE_BASES(IFileSinkFilter2, IFileSinkFilter);

// ---- Device enumeration and the filter mapper ------------------------------------------------

// ICreateDevEnum::CreateClassEnumerator flags
#define CDEF_CLASS_DEFAULT 0x0001
// The values here are separate bits, so device kinds can be combined: plug-and-play devices and
// plain filters together are 0x0040 | 0x0080 = 0x00C0. Passing 0 applies no such restriction.
#define CDEF_BYPASS_CLASS_MANAGER 0x0002
#define CDEF_MERIT_ABOVE_DO_NOT_USE 0x0008
#define CDEF_DEVMON_CMGR_DEVICE 0x0010
#define CDEF_DEVMON_DMO 0x0020
#define CDEF_DEVMON_PNP_DEVICE 0x0040
#define CDEF_DEVMON_FILTER 0x0080

// Answers S_FALSE (and no enumerator) for an empty category.
DEFINE_GUID(IID_ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
// S_FALSE counts as success for SUCCEEDED, so compare with S_OK before using *ppEnumMoniker;
// otherwise an empty category leads to a call through a null pointer. The monikers name devices
// without opening them, and a filter comes into being when one is bound.
interface ICreateDevEnum : public IUnknown {
  STDMETHOD(CreateClassEnumerator)(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) PURE;
};
ZEL_DECLARE_IID(ICreateDevEnum, IID_ICreateDevEnum);

// Filter merits.
enum {
  MERIT_PREFERRED = 0x800000,
  MERIT_NORMAL = 0x600000,
  MERIT_UNLIKELY = 0x400000,
  MERIT_DO_NOT_USE = 0x200000,
  MERIT_SW_COMPRESSOR = 0x100000,
  MERIT_HW_COMPRESSOR = 0x100050
};

// A major and minor type pair held by pointer. The GUIDs must stay alive while a registration call
// reads them, so pointing at static data is the usual choice.
typedef struct {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
} REGPINTYPES;

// Identifies a hardware connection between pins: clsMedium names the kind, and the two numbers
// tell instances of it apart. Pins match when all three agree.
typedef struct {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
} REGPINMEDIUM;

// The older pin description, chosen by dwVersion 1. Its four BOOLs correspond to the bits of
// REGFILTERPINS2::dwFlags, so moving a pin to version 2 means folding them into one value.
typedef struct {
  LPWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  const WCHAR* strConnectsToPin;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
} REGFILTERPINS;

// REGFILTERPINS2::dwFlags
enum {
  REG_PINFLAG_B_ZERO = 0x1,
  REG_PINFLAG_B_RENDERER = 0x2,
  REG_PINFLAG_B_MANY = 0x4,
  REG_PINFLAG_B_OUTPUT = 0x8
};

// The newer pin description. It adds mediums and a pin category, both of which can be left out
// with a zero count or a null pointer. lpMediaType holds nMediaTypes entries and lpMedium
// nMediums, so a count must be changed together with its array.
typedef struct {
  DWORD dwFlags;
  UINT cInstances;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
  UINT nMediums;
  const REGPINMEDIUM* lpMedium;
  const CLSID* clsPinCategory;
} REGFILTERPINS2;

// dwVersion 1 uses cPins/rgPins, version 2 cPins2/rgPins2.
typedef struct {
  DWORD dwVersion;
  DWORD dwMerit;
  // The two arms share storage and have the same shape, so reading the wrong one compiles and
  // treats one pin structure as the other. Set dwVersion to match the arm filled in. A plain brace
  // initialiser fills the first arm, which is the version 1 one.
  union {
    struct {
      ULONG cPins;
      const REGFILTERPINS* rgPins;
    };
    struct {
      ULONG cPins2;
      const REGFILTERPINS2* rgPins2;
    };
  };
} REGFILTER2;

DEFINE_GUID(IID_IFilterMapper2, 0xB79BB0B0, 0x33C1, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
// Registers filters by category and finds them again by merit and type. In EnumMatchingFilters the
// counts are of type pairs while the arrays are flat lists of GUIDs: cInputTypes 2 means four
// GUIDs, major, minor, major, minor. Passing the number of GUIDs instead would read beyond the
// array. RegisterFilter and UnregisterFilter must be given the same category and instance name, or
// the entry is not found. Registration does not load the filter.
interface IFilterMapper2 : public IUnknown {
  STDMETHOD(CreateCategory)(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) PURE;
  STDMETHOD(UnregisterFilter)(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) PURE;
  STDMETHOD(RegisterFilter)(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                            LPCOLESTR szInstance, const REGFILTER2* prf2) PURE;
  STDMETHOD(EnumMatchingFilters)(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                 BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                 const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                 BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                 const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) PURE;
};
ZEL_DECLARE_IID(IFilterMapper2, IID_IFilterMapper2);

// ---- Filter roles ----------------------------------------------------------------------------

// IAMFilterMiscFlags::GetMiscFlags
enum _AM_FILTER_MISC_FLAGS {
  AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1,
  AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2
};

// A renderer reports itself here; the graph manager counts renderers for EC_COMPLETE.
DEFINE_GUID(IID_IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
// GetMiscFlags returns the flags directly instead of an HRESULT, so its result is not for
// SUCCEEDED or FAILED. A renderer that leaves out its bit is not waited for when the graph decides
// that playback has completed.
interface IAMFilterMiscFlags : public IUnknown {
  STDMETHOD_(ULONG, GetMiscFlags)() PURE;
};
ZEL_DECLARE_IID(IAMFilterMiscFlags, IID_IAMFilterMiscFlags);

// ---- Capture pin configuration ---------------------------------------------------------------

// Buffer suggestions made to an output pin before it connects.
DEFINE_GUID(IID_IAMBufferNegotiation, 0x56ED71A0, 0xAF5F, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
// A suggestion influences the allocator negotiation that takes place while connecting, so it comes
// too late for a pin already connected. A negative member leaves that property to the filter. The
// pins may still agree on something else, and GetAllocatorProperties, read after connecting, shows
// the outcome.
interface IAMBufferNegotiation : public IUnknown {
  STDMETHOD(SuggestAllocatorProperties)(const ALLOCATOR_PROPERTIES* pprop) PURE;
  STDMETHOD(GetAllocatorProperties)(ALLOCATOR_PROPERTIES* pprop) PURE;
};
ZEL_DECLARE_IID(IAMBufferNegotiation, IID_IAMBufferNegotiation);

// The format capabilities that IAMStreamConfig::GetStreamCaps writes into pSCC.
typedef struct _VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  // Intervals are REFERENCE_TIME values, so the minimum interval is the highest frame rate: 333333
  // is about 30 frames a second and 400000 is 25.
  LONGLONG MinFrameInterval;
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
} VIDEO_STREAM_CONFIG_CAPS;
// The fields up to ShrinkTapsY take 100 bytes; 4 bytes of padding align the first LONGLONG at 104,
// and the two intervals and two bit rates then end at 128. The size matters because callers pass
// this block as raw bytes.
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128, "VIDEO_STREAM_CONFIG_CAPS layout");

// The audio counterpart, again a minimum, a maximum and a step: channels from 1 to 2 with
// granularity 1 mean mono or stereo.
typedef struct _AUDIO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG MinimumChannels;
  ULONG MaximumChannels;
  ULONG ChannelsGranularity;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG BitsPerSampleGranularity;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
  ULONG SampleFrequencyGranularity;
} AUDIO_STREAM_CONFIG_CAPS;
// A 16-byte GUID and nine 4-byte numbers: 16 + 36 = 52, without padding.
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52, "AUDIO_STREAM_CONFIG_CAPS layout");

DEFINE_GUID(IID_IAMStreamConfig, 0xC6E13340, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
// Lists and sets the formats of a capture or compressor pin. Call GetNumberOfCapabilities first:
// *piSize is the number of bytes GetStreamCaps writes through pSCC, 128 for the video block and 52
// for the audio one, and valid indexes run from 0 to *piCount - 1. The type returned by GetFormat
// or GetStreamCaps is the caller's to free, format block included. After a successful SetFormat
// the pin offers that format, so connect it afterwards.
interface IAMStreamConfig : public IUnknown {
  STDMETHOD(SetFormat)(AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(GetFormat)(AM_MEDIA_TYPE** ppmt) PURE;
  STDMETHOD(GetNumberOfCapabilities)(int* piCount, int* piSize) PURE;
  STDMETHOD(GetStreamCaps)(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) PURE;
};
ZEL_DECLARE_IID(IAMStreamConfig, IID_IAMStreamConfig);

// What IAMVideoCompression::GetInfo reports a compressor can be told.
typedef enum {
  CompressionCaps_CanQuality = 0x01,
  CompressionCaps_CanCrunch = 0x02,
  CompressionCaps_CanKeyFrame = 0x04,
  CompressionCaps_CanBFrame = 0x08,
  CompressionCaps_CanWindow = 0x10
} CompressionCaps;

// A video compressor's settings, on its output pin. GetInfo's text sizes are in bytes; a null
// text asks for its size only.
DEFINE_GUID(IID_IAMVideoCompression, 0xC6E13343, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
// Quality runs from 0.0 to 1.0, and negative values ask for the compressor's default, as they do
// for the key-frame settings. For GetInfo's texts, ask for the sizes with null buffers, allocate,
// then call again; divide by sizeof(WCHAR) to get characters. The override methods apply to one
// frame number, not to the stream from there on.
interface IAMVideoCompression : public IUnknown {
  STDMETHOD(put_KeyFrameRate)(LONG KeyFrameRate) PURE;
  STDMETHOD(get_KeyFrameRate)(LONG* pKeyFrameRate) PURE;
  STDMETHOD(put_PFramesPerKeyFrame)(LONG PFramesPerKeyFrame) PURE;
  STDMETHOD(get_PFramesPerKeyFrame)(LONG* pPFramesPerKeyFrame) PURE;
  STDMETHOD(put_Quality)(double Quality) PURE;
  STDMETHOD(get_Quality)(double* pQuality) PURE;
  STDMETHOD(put_WindowSize)(DWORDLONG WindowSize) PURE;
  STDMETHOD(get_WindowSize)(DWORDLONG* pWindowSize) PURE;
  STDMETHOD(GetInfo)(LPWSTR pszVersion, int* pcbVersion, LPWSTR pszDescription, int* pcbDescription,
                     LONG* pDefaultKeyFrameRate, LONG* pDefaultPFramesPerKey, double* pDefaultQuality,
                     LONG* pCapabilities) PURE;
  STDMETHOD(OverrideKeyFrame)(LONG FrameNumber) PURE;
  STDMETHOD(OverrideFrameSize)(LONG FrameNumber, LONG Size) PURE;
};
ZEL_DECLARE_IID(IAMVideoCompression, IID_IAMVideoCompression);

// The state of a stream's scheduled start and stop. The times mean something when their "defined"
// bits are set in dwFlags; a zero time alone does not show that no time was given.
typedef struct {
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStartCookie;
  DWORD dwStopCookie;
  DWORD dwFlags;
} AM_STREAM_INFO;

// AM_STREAM_INFO::dwFlags
enum {
  AM_STREAM_INFO_START_DEFINED = 0x1,
  AM_STREAM_INFO_STOP_DEFINED = 0x2,
  AM_STREAM_INFO_DISCARDING = 0x4,
  AM_STREAM_INFO_STOP_SEND_EXTRA = 0x10
};

DEFINE_GUID(IID_IAMStreamControl, 0x36B73881, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
// Turns one stream on and off at chosen times while the graph keeps running. The cookies come back
// with the events that report the start or stop, so distinct values let an application tell its
// requests apart. bSendExtra lets one more sample through after the stop time, so that a
// downstream filter waiting for that time, such as a multiplexer, sees that it has been reached.
interface IAMStreamControl : public IUnknown {
  STDMETHOD(StartAt)(const REFERENCE_TIME* ptStart, DWORD dwCookie) PURE;
  STDMETHOD(StopAt)(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) PURE;
  STDMETHOD(GetInfo)(AM_STREAM_INFO* pInfo) PURE;
};
ZEL_DECLARE_IID(IAMStreamControl, IID_IAMStreamControl);

DEFINE_GUID(IID_IAMDroppedFrames, 0xC6E13344, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
// Counts for a capture pin. GetDroppedInfo's lSize is the number of array elements, not bytes, and
// *plNumCopied says how many were filled: with 25 drops and an array of 10, at most 10 come back.
// Read no further than that count.
interface IAMDroppedFrames : public IUnknown {
  STDMETHOD(GetNumDropped)(LONG* plDropped) PURE;
  STDMETHOD(GetNumNotDropped)(LONG* plNotDropped) PURE;
  STDMETHOD(GetDroppedInfo)(LONG lSize, LONG* plArray, LONG* plNumCopied) PURE;
  STDMETHOD(GetAverageFrameSize)(LONG* plAverageSize) PURE;
};
ZEL_DECLARE_IID(IAMDroppedFrames, IID_IAMDroppedFrames);

// ---- Capture device controls -------------------------------------------------------------

typedef enum tagVideoProcAmpProperty {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
  VideoProcAmp_Sharpness = 4,
  VideoProcAmp_Gamma = 5,
  VideoProcAmp_ColorEnable = 6,
  VideoProcAmp_WhiteBalance = 7,
  VideoProcAmp_BacklightCompensation = 8,
  VideoProcAmp_Gain = 9
} VideoProcAmpProperty;

typedef enum tagVideoProcAmpFlags { VideoProcAmp_Flags_Auto = 0x0001, VideoProcAmp_Flags_Manual = 0x0002 } VideoProcAmpFlags;

// A video capture device's picture settings.
DEFINE_GUID(IID_IAMVideoProcAmp, 0xC6E13360, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
// Ask GetRange before Set, since a device may lack a property and fail for it. Valid values start
// at the minimum and go up by the stepping delta: with 0 to 100 and a step of 10, use 30 and not
// 35. The capability flags may contain both modes (0x1 | 0x2 = 0x3), while Set selects one of
// them.
interface IAMVideoProcAmp : public IUnknown {
  STDMETHOD(GetRange)(long Property, long* pMin, long* pMax, long* pSteppingDelta, long* pDefault,
                      long* pCapsFlags) PURE;
  STDMETHOD(Set)(long Property, long lValue, long Flags) PURE;
  STDMETHOD(Get)(long Property, long* lValue, long* Flags) PURE;
};
ZEL_DECLARE_IID(IAMVideoProcAmp, IID_IAMVideoProcAmp);

// These numbers overlap with VideoProcAmpProperty (0 is pan here and brightness there), so a
// property number has meaning only together with its interface.
typedef enum tagCameraControlProperty {
  CameraControl_Pan = 0,
  CameraControl_Tilt = 1,
  CameraControl_Roll = 2,
  CameraControl_Zoom = 3,
  CameraControl_Exposure = 4,
  CameraControl_Iris = 5,
  CameraControl_Focus = 6
} CameraControlProperty;

typedef enum tagCameraControlFlags { CameraControl_Flags_Auto = 0x0001, CameraControl_Flags_Manual = 0x0002 } CameraControlFlags;

// A camera's lens and exposure settings.
DEFINE_GUID(IID_IAMCameraControl, 0xC6E13370, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
// Works like IAMVideoProcAmp, including asking for the range first, but its units differ by
// property. Exposure is in base-2 logarithms of seconds: -3 is 1/8 of a second, and one step up
// doubles the time.
interface IAMCameraControl : public IUnknown {
  STDMETHOD(GetRange)(long Property, long* pMin, long* pMax, long* pSteppingDelta, long* pDefault,
                      long* pCapsFlags) PURE;
  STDMETHOD(Set)(long Property, long lValue, long Flags) PURE;
  STDMETHOD(Get)(long Property, long* lValue, long* Flags) PURE;
};
ZEL_DECLARE_IID(IAMCameraControl, IID_IAMCameraControl);

// The mixer of one input of an audio capture device, on that input pin. Levels are 0 to 1, pan
// -1 (left) to 1 (right), bass and treble in decibels within plus or minus their range.
DEFINE_GUID(IID_IAMAudioInputMixer, 0x54C39221, 0x8380, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
// Ask for the treble and bass ranges first: a range of 12.0 allows -12.0 to 12.0. A card may
// implement just some of these controls, so handle failure for a single control without giving up
// the others.
interface IAMAudioInputMixer : public IUnknown {
  STDMETHOD(put_Enable)(BOOL fEnable) PURE;
  STDMETHOD(get_Enable)(BOOL* pfEnable) PURE;
  STDMETHOD(put_Mono)(BOOL fMono) PURE;
  STDMETHOD(get_Mono)(BOOL* pfMono) PURE;
  STDMETHOD(put_MixLevel)(double Level) PURE;
  STDMETHOD(get_MixLevel)(double* pLevel) PURE;
  STDMETHOD(put_Pan)(double Pan) PURE;
  STDMETHOD(get_Pan)(double* pPan) PURE;
  STDMETHOD(put_Loudness)(BOOL fLoudness) PURE;
  STDMETHOD(get_Loudness)(BOOL* pfLoudness) PURE;
  STDMETHOD(put_Treble)(double Treble) PURE;
  STDMETHOD(get_Treble)(double* pTreble) PURE;
  STDMETHOD(get_TrebleRange)(double* pRange) PURE;
  STDMETHOD(put_Bass)(double Bass) PURE;
  STDMETHOD(get_Bass)(double* pBass) PURE;
  STDMETHOD(get_BassRange)(double* pRange) PURE;
};
ZEL_DECLARE_IID(IAMAudioInputMixer, IID_IAMAudioInputMixer);

// ---- Analog TV: crossbar, tuner, TV audio ------------------------------------------------------
// The physical connector behind a crossbar pin.
typedef enum tagPhysicalConnectorType {
  PhysConn_Video_Tuner = 1,
  PhysConn_Video_Composite = 2,
  PhysConn_Video_SVideo = 3,
  PhysConn_Video_RGB = 4,
  PhysConn_Video_YRYBY = 5,
  PhysConn_Video_SerialDigital = 6,
  PhysConn_Video_ParallelDigital = 7,
  PhysConn_Video_SCSI = 8,
  PhysConn_Video_AUX = 9,
  PhysConn_Video_1394 = 10,
  PhysConn_Video_USB = 11,
  PhysConn_Video_VideoDecoder = 12,
  PhysConn_Video_VideoEncoder = 13,
  PhysConn_Video_SCART = 14,
  PhysConn_Video_Black = 15,
  PhysConn_Audio_Tuner = 0x1000,
  PhysConn_Audio_Line = 0x1001,
  PhysConn_Audio_Mic = 0x1002,
  PhysConn_Audio_AESDigital = 0x1003,
  PhysConn_Audio_SPDIFDigital = 0x1004,
  PhysConn_Audio_SCSI = 0x1005,
  PhysConn_Audio_AUX = 0x1006,
  PhysConn_Audio_1394 = 0x1007,
  PhysConn_Audio_USB = 0x1008,
  PhysConn_Audio_AudioDecoder = 0x1009
} PhysicalConnectorType;

// Routes the inputs of a capture card to its outputs. Pins are counted from 0, inputs and
// outputs each; an output routed to nothing answers -1 from get_IsRoutedTo.
DEFINE_GUID(IID_IAMCrossbar, 0xC6E13380, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
// Both index pairs and get_PinCounts put the output before the input; the types are equal, so
// swapped arguments compile. CanRoute answers S_FALSE when a route is impossible, so compare with
// S_OK. PinIndexRelated links a video pin with its audio partner, or is -1 for none; Route moves a
// single pin, so switching both picture and sound takes a second call for the related pins.
interface IAMCrossbar : public IUnknown {
  STDMETHOD(get_PinCounts)(LONG* OutputPinCount, LONG* InputPinCount) PURE;
  STDMETHOD(CanRoute)(LONG OutputPinIndex, LONG InputPinIndex) PURE;
  STDMETHOD(Route)(LONG OutputPinIndex, LONG InputPinIndex) PURE;
  STDMETHOD(get_IsRoutedTo)(LONG OutputPinIndex, LONG* InputPinIndex) PURE;
  STDMETHOD(get_CrossbarPinInfo)(BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated, LONG* PhysicalType) PURE;
};
ZEL_DECLARE_IID(IAMCrossbar, IID_IAMCrossbar);

// Negative values that cannot collide with real subchannel numbers, which start at 0. They are
// passed to put_Channel where no particular subchannel is meant.
typedef enum tagAMTunerSubChannel { AMTUNER_SUBCHAN_NO_TUNE = -2, AMTUNER_SUBCHAN_DEFAULT = -1 } AMTunerSubChannel;
// The "cannot tell" value is -1 and thus nonzero, so a bare truth test would read it as a signal.
// Compare with AMTUNER_SIGNALPRESENT.
typedef enum tagAMTunerSignalStrength {
  AMTUNER_HASNOSIGNALSTRENGTH = -1,
  AMTUNER_NOSIGNAL = 0,
  AMTUNER_SIGNALPRESENT = 1
} AMTunerSignalStrength;
// One bit per mode, because GetAvailableModes returns a set: 0x3 means TV and FM radio. put_Mode
// takes a single mode from that set.
typedef enum tagAMTunerModeType {
  AMTUNER_MODE_DEFAULT = 0x0000,
  AMTUNER_MODE_TV = 0x0001,
  AMTUNER_MODE_FM_RADIO = 0x0002,
  AMTUNER_MODE_AM_RADIO = 0x0004,
  AMTUNER_MODE_DSS = 0x0008
} AMTunerModeType;
// A bit value, used both as the lEvents mask at registration and as the Event argument of OnEvent.
typedef enum tagAMTunerEventType { AMTUNER_EVENT_CHANGED = 0x0001 } AMTunerEventType;
// Cable is 0 and antenna 1 here, the reverse of the numbers given for IAMTuner's tuning space, so
// one cannot be passed for the other.
typedef enum tagTunerInputType { TunerInputCable = 0, TunerInputAntenna = 1 } TunerInputType;

// One bit per standard, so a set fits in one number: PAL B and G together are 0x10 | 0x40 = 0x50.
// Test a reported set with a bitwise AND; equality fails as soon as a device supports more than
// one.
typedef enum tagAnalogVideoStandard {
  AnalogVideo_None = 0x00000000,
  AnalogVideo_NTSC_M = 0x00000001,
  AnalogVideo_NTSC_M_J = 0x00000002,
  AnalogVideo_NTSC_433 = 0x00000004,
  AnalogVideo_PAL_B = 0x00000010,
  AnalogVideo_PAL_D = 0x00000020,
  AnalogVideo_PAL_G = 0x00000040,
  AnalogVideo_PAL_H = 0x00000080,
  AnalogVideo_PAL_I = 0x00000100,
  AnalogVideo_PAL_M = 0x00000200,
  AnalogVideo_PAL_N = 0x00000400,
  AnalogVideo_PAL_60 = 0x00000800,
  AnalogVideo_SECAM_B = 0x00001000,
  AnalogVideo_SECAM_D = 0x00002000,
  AnalogVideo_SECAM_G = 0x00004000,
  AnalogVideo_SECAM_H = 0x00008000,
  AnalogVideo_SECAM_K = 0x00010000,
  AnalogVideo_SECAM_K1 = 0x00020000,
  AnalogVideo_SECAM_L = 0x00040000,
  AnalogVideo_SECAM_L1 = 0x00080000
} AnalogVideoStandard;

// Bits, so that a set of modes can be reported at once: stereo with languages A and B is 0x0002 |
// 0x0010 | 0x0020 = 0x0032.
typedef enum tagTVAudioMode {
  AMTVAUDIO_MODE_MONO = 0x0001,
  AMTVAUDIO_MODE_STEREO = 0x0002,
  AMTVAUDIO_MODE_LANG_A = 0x0010,
  AMTVAUDIO_MODE_LANG_B = 0x0020,
  AMTVAUDIO_MODE_LANG_C = 0x0040
} TVAudioMode;

DEFINE_GUID(IID_IAMTunerNotification, 0x211A8760, 0x03AC, 0x11D1, 0x8D, 0x13, 0x00, 0xAA, 0x00, 0xBD, 0x83, 0x39);
// Implemented by the application and registered with a tuner or a TV audio object. Unregister with
// the same pointer before the receiver goes away.
interface IAMTunerNotification : public IUnknown {
  STDMETHOD(OnEvent)(AMTunerEventType Event) PURE;
};
ZEL_DECLARE_IID(IAMTunerNotification, IID_IAMTunerNotification);

// A tuner: channel, country and tuning space (0 antenna, 1 cable tables), signal, mode.
DEFINE_GUID(IID_IAMTuner, 0x211A8761, 0x03AC, 0x11D1, 0x8D, 0x13, 0x00, 0xAA, 0x00, 0xBD, 0x83, 0x39);
// Country and tuning space select the table that turns channel numbers into frequencies, so set
// them before put_Channel; the same number can mean another frequency afterwards. Check the
// channel against ChannelMinMax, whose limits depend on those settings too. The sub-channel
// arguments take AMTunerSubChannel values when there is nothing specific to pass.
interface IAMTuner : public IUnknown {
  STDMETHOD(put_Channel)(LONG lChannel, LONG lVideoSubChannel, LONG lAudioSubChannel) PURE;
  STDMETHOD(get_Channel)(LONG* plChannel, LONG* plVideoSubChannel, LONG* plAudioSubChannel) PURE;
  STDMETHOD(ChannelMinMax)(LONG* lChannelMin, LONG* lChannelMax) PURE;
  STDMETHOD(put_CountryCode)(LONG lCountryCode) PURE;
  STDMETHOD(get_CountryCode)(LONG* plCountryCode) PURE;
  STDMETHOD(put_TuningSpace)(LONG lTuningSpace) PURE;
  STDMETHOD(get_TuningSpace)(LONG* plTuningSpace) PURE;
  STDMETHOD(Logon)(HANDLE hCurrentUser) PURE;
  STDMETHOD(Logout)() PURE;
  STDMETHOD(SignalPresent)(LONG* plSignalStrength) PURE;
  STDMETHOD(put_Mode)(AMTunerModeType lMode) PURE;
  STDMETHOD(get_Mode)(AMTunerModeType* plMode) PURE;
  STDMETHOD(GetAvailableModes)(LONG* plModes) PURE;
  STDMETHOD(RegisterNotificationCallBack)(IAMTunerNotification* pNotify, LONG lEvents) PURE;
  STDMETHOD(UnRegisterNotificationCallBack)(IAMTunerNotification* pNotify) PURE;
};
ZEL_DECLARE_IID(IAMTuner, IID_IAMTuner);

DEFINE_GUID(IID_IAMTVTuner, 0x211A8766, 0x03AC, 0x11D1, 0x8D, 0x13, 0x00, 0xAA, 0x00, 0xBD, 0x83, 0x39);
// AutoTune looks for the exact frequency of one channel and reports whether a signal was found;
// StoreAutoTune then saves the fine tuning, so a scan calls it after the channels have been tried.
// Input indexes run from 0 to the number of connections less 1. An input's type is set by index
// and is separate from put_ConnectInput, which chooses the input in use.
interface IAMTVTuner : public IAMTuner {
  STDMETHOD(get_AvailableTVFormats)(LONG* lAnalogVideoStandard) PURE;
  STDMETHOD(get_TVFormat)(LONG* plAnalogVideoStandard) PURE;
  STDMETHOD(AutoTune)(LONG lChannel, LONG* plFoundSignal) PURE;
  STDMETHOD(StoreAutoTune)() PURE;
  STDMETHOD(get_NumInputConnections)(LONG* plNumInputConnections) PURE;
  STDMETHOD(put_InputType)(LONG lIndex, TunerInputType InputType) PURE;
  STDMETHOD(get_InputType)(LONG lIndex, TunerInputType* pInputType) PURE;
  STDMETHOD(put_ConnectInput)(LONG lIndex) PURE;
  STDMETHOD(get_ConnectInput)(LONG* plIndex) PURE;
  STDMETHOD(get_VideoFrequency)(LONG* lFreq) PURE;
  STDMETHOD(get_AudioFrequency)(LONG* lFreq) PURE;
};
ZEL_DECLARE_IID(IAMTVTuner, IID_IAMTVTuner);

// The sound of a TV tuner: mono, stereo or one of the languages of a dual-sound broadcast.
DEFINE_GUID(IID_IAMTVAudio, 0x83EC1C30, 0x23D1, 0x11D1, 0x99, 0xE6, 0x00, 0xA0, 0xC9, 0x56, 0x02, 0x66);
// The hardware's modes are what the device could do; the available modes are what the present
// broadcast offers, and they can change with the channel. Choose from the available set, and read
// it again after a change notification.
interface IAMTVAudio : public IUnknown {
  STDMETHOD(GetHardwareSupportedTVAudioModes)(LONG* plModes) PURE;
  STDMETHOD(GetAvailableTVAudioModes)(LONG* plModes) PURE;
  STDMETHOD(get_TVAudioMode)(LONG* plMode) PURE;
  STDMETHOD(put_TVAudioMode)(LONG lMode) PURE;
  STDMETHOD(RegisterNotificationCallBack)(IAMTunerNotification* pNotify, LONG lEvents) PURE;
  STDMETHOD(UnRegisterNotificationCallBack)(IAMTunerNotification* pNotify) PURE;
};
ZEL_DECLARE_IID(IAMTVAudio, IID_IAMTVAudio);

// The dialogs of a Video for Windows capture driver, on its capture filter.
typedef enum tagVfwCaptureDialogs {
  VfwCaptureDialog_Source = 0x01,
  VfwCaptureDialog_Format = 0x02,
  VfwCaptureDialog_Display = 0x04
} VfwCaptureDialogs;

DEFINE_GUID(IID_IAMVfwCaptureDialogs, 0xD8D715A0, 0x6E5E, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
// HasDialog answers S_FALSE for a missing dialog, so compare with S_OK. Stop the graph before
// ShowDialog, because a format chosen in the dialog can change the output type; afterwards the
// capture pin may have to be reconnected.
interface IAMVfwCaptureDialogs : public IUnknown {
  STDMETHOD(HasDialog)(int iDialog) PURE;
  STDMETHOD(ShowDialog)(int iDialog, HWND hwnd) PURE;
  STDMETHOD(SendDriverMessage)(int iDialog, int uMsg, LONG dw1, LONG dw2) PURE;
};
ZEL_DECLARE_IID(IAMVfwCaptureDialogs, IID_IAMVfwCaptureDialogs);

// Property sets on pins and filters (AMPROPSETID_Pin with AMPROPERTY_PIN_CATEGORY gives a
// pin's PIN_CATEGORY_* GUID).
#define KSPROPERTY_SUPPORT_GET 1
// The two support values are bits: a property that can be read and written reports 1 | 2 = 3.
#define KSPROPERTY_SUPPORT_SET 2
// Property numbers within the pin property set. They mean something only along with that set's
// GUID.
typedef enum { AMPROPERTY_PIN_CATEGORY = 0, AMPROPERTY_PIN_MEDIUM = 1 } AMPROPERTY_PIN;

DEFINE_GUID(IID_IKsPropertySet, 0x31EFAC30, 0x515C, 0x11D0, 0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93);
// Untyped access to properties, named by set GUID and number. Instance data comes before property
// data in the argument list, and both are void pointers, so the compiler will not catch a swap. To
// read a pin's category, pass no instance data and a GUID as property data with cbPropData 16;
// *pcbReturned tells how many bytes were written.
interface IKsPropertySet : public IUnknown {
  STDMETHOD(Set)(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                 DWORD cbPropData) PURE;
  STDMETHOD(Get)(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                 DWORD cbPropData, DWORD* pcbReturned) PURE;
  STDMETHOD(QuerySupported)(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) PURE;
};
ZEL_DECLARE_IID(IKsPropertySet, IID_IKsPropertySet);

// Progress of a source that opens asynchronously (URL readers).
DEFINE_GUID(IID_IAMOpenProgress, 0x8E1C39A1, 0xDE53, 0x11CF, 0xAA, 0x63, 0x00, 0x80, 0xC7, 0x44, 0x52, 0x8D);
// Lets an application show progress while another call, such as rendering a URL, is blocked, so it
// is used from a second thread. The total may be an estimate while data is still arriving.
// AbortOperation makes the blocked load give up.
interface IAMOpenProgress : public IUnknown {
  STDMETHOD(QueryProgress)(LONGLONG* pllTotal, LONGLONG* pllCurrent) PURE;
  STDMETHOD(AbortOperation)() PURE;
};
ZEL_DECLARE_IID(IAMOpenProgress, IID_IAMOpenProgress);

// ---- Pull-mode reading (source filters that hand out bytes) ----------------------------------

// The output pin of a file or URL source: the downstream parser reads the stream's bytes
// through it. Request/WaitForNext queue aligned reads into samples of the negotiated
// allocator; SyncRead answers S_FALSE when the read ran past the end (fewer bytes were
// available). BeginFlush makes pending and later requests fail until EndFlush.
DEFINE_GUID(IID_IAsyncReader, 0x56A868AA, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Aligned reads pass their range in the sample's time stamps as byte positions multiplied by
// UNITS: start byte 4096 is stamped 40960000000. Position, length and buffer must fit the
// alignment agreed in RequestAllocator. SyncRead takes plain byte positions, needs no alignment
// and suits headers. Queued reads may finish in another order, so dwUser identifies them. Length
// gives the total and the part available so far, which differ while a download is running.
interface IAsyncReader : public IUnknown {
  STDMETHOD(RequestAllocator)(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) PURE;
  STDMETHOD(Request)(IMediaSample* pSample, DWORD_PTR dwUser) PURE;
  STDMETHOD(WaitForNext)(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) PURE;
  STDMETHOD(SyncReadAligned)(IMediaSample* pSample) PURE;
  STDMETHOD(SyncRead)(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) PURE;
  STDMETHOD(Length)(LONGLONG* pTotal, LONGLONG* pAvailable) PURE;
  STDMETHOD(BeginFlush)() PURE;
  STDMETHOD(EndFlush)() PURE;
};
ZEL_DECLARE_IID(IAsyncReader, IID_IAsyncReader);

// ---- Compressor dialogs ----------------------------------------------------------------------

// The configuration and about dialogs of a Video for Windows compressor wrapped as a filter.
// ShowDialog with a Query value answers S_OK when the dialog exists, without showing it.
typedef enum {
  VfwCompressDialog_Config = 0x01,
  VfwCompressDialog_About = 0x02,
  VfwCompressDialog_QueryConfig = 0x04,
  VfwCompressDialog_QueryAbout = 0x08
} VfwCompressDialogs;

DEFINE_GUID(IID_IAMVfwCompressDialogs, 0xD8D715A3, 0x6E5E, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
// The state is an opaque block defined by the compressor. Store its length with it, and hand it
// back to the same compressor, since another one would read the bytes differently.
// SendDriverMessage has no dialog argument, unlike its capture counterpart.
interface IAMVfwCompressDialogs : public IUnknown {
  STDMETHOD(ShowDialog)(int iDialog, HWND hwnd) PURE;
  STDMETHOD(GetState)(LPVOID pState, int* pcbState) PURE;
  STDMETHOD(SetState)(LPVOID pState, int cbState) PURE;
  STDMETHOD(SendDriverMessage)(int uMsg, LONG dw1, LONG dw2) PURE;
};
ZEL_DECLARE_IID(IAMVfwCompressDialogs, IID_IAMVfwCompressDialogs);

// ---- AVI multiplexer configuration (stock sinks) ---------------------------------------------

// IConfigInterleaving::put_Mode
typedef enum InterleavingMode {
  INTERLEAVE_NONE = 0,
  INTERLEAVE_CAPTURE = 1,
  INTERLEAVE_FULL = 2,
  INTERLEAVE_NONE_BUFFERED = 3
} InterleavingMode;

DEFINE_GUID(IID_IConfigInterleaving, 0xBEE3D220, 0x157B, 0x11D0, 0xBD, 0x23, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
// prtInterleave is the length of a group of audio or video, in REFERENCE_TIME units: 10000000
// alternates them once a second. prtPreroll is how far audio runs ahead of the picture. Configure
// this while the graph is stopped, before the file is written.
interface IConfigInterleaving : public IUnknown {
  STDMETHOD(put_Mode)(InterleavingMode mode) PURE;
  STDMETHOD(get_Mode)(InterleavingMode* pMode) PURE;
  STDMETHOD(put_Interleaving)(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) PURE;
  STDMETHOD(get_Interleaving)(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) PURE;
};
ZEL_DECLARE_IID(IConfigInterleaving, IID_IConfigInterleaving);

// SetMasterStream(-1): no master stream.
DEFINE_GUID(IID_IConfigAviMux, 0x5ACD6AA0, 0xF482, 0x11CE, 0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
// The master stream is the one whose timing the others are adjusted to, typically audio, so that
// sound and picture do not drift apart over a long capture. Stream numbers start at 0, which
// leaves -1 free. The compatibility index adds the old-style AVI index for readers that do not
// know the newer one, and makes the file larger.
interface IConfigAviMux : public IUnknown {
  STDMETHOD(SetMasterStream)(LONG iStream) PURE;
  STDMETHOD(GetMasterStream)(LONG* pStream) PURE;
  STDMETHOD(SetOutputCompatibilityIndex)(BOOL fOldIndex) PURE;
  STDMETHOD(GetOutputCompatibilityIndex)(BOOL* pfOldIndex) PURE;
};
ZEL_DECLARE_IID(IConfigAviMux, IID_IConfigAviMux);

// ---- External devices: DV camcorders and tape decks ---------------------------------------
// The device, its tape transport and its timecode reader, each on the device's filter (any of
// them may be missing). Capabilities, modes and parameters are the ED_* codes of edevdefs.h.

DEFINE_GUID(IID_IAMExtDevice, 0xB5730A90, 0x1A2C, 0x11CF, 0x8C, 0x23, 0x00, 0xAA, 0x00, 0x6B, 0x68, 0x14);
// GetCapability answers through pValue or pdblValue according to the capability asked for, so read
// the one that fits. The ID and version strings are returned in task memory that the caller frees.
interface IAMExtDevice : public IUnknown {
  STDMETHOD(GetCapability)(LONG Capability, LONG* pValue, double* pdblValue) PURE;
  STDMETHOD(get_ExternalDeviceID)(LPOLESTR* ppszData) PURE;
  STDMETHOD(get_ExternalDeviceVersion)(LPOLESTR* ppszData) PURE;
  STDMETHOD(put_DevicePower)(LONG PowerMode) PURE;
  STDMETHOD(get_DevicePower)(LONG* pPowerMode) PURE;
  STDMETHOD(Calibrate)(HEVENT hEvent, LONG Mode, LONG* pStatus) PURE;
  STDMETHOD(put_DevicePort)(LONG DevicePort) PURE;
  STDMETHOD(get_DevicePort)(LONG* pDevicePort) PURE;
};
ZEL_DECLARE_IID(IAMExtDevice, IID_IAMExtDevice);

// GetTransportBasicParameters with the raw-command parameter passes an AV/C command: *pValue
// holds its length in bytes and *ppszData points at the bytes.
DEFINE_GUID(IID_IAMExtTransport, 0xA03CD5F0, 0x3045, 0x11CF, 0x8C, 0x44, 0x00, 0xAA, 0x00, 0x6B, 0x68, 0x14);
// Modes are requests to a mechanical device: put_Mode can return before the tape has reached the
// state, so poll get_Mode when the next step depends on it. With the raw-command parameter
// ppszData does not hold text; treat it as bytes of the given length and do not look for a
// terminator. SetEditPropertySet takes its ID by pointer, because registering a new set returns
// the ID there, while the other edit methods take that ID by value.
interface IAMExtTransport : public IUnknown {
  STDMETHOD(GetCapability)(LONG Capability, LONG* pValue, double* pdblValue) PURE;
  STDMETHOD(put_MediaState)(LONG State) PURE;
  STDMETHOD(get_MediaState)(LONG* pState) PURE;
  STDMETHOD(put_LocalControl)(LONG State) PURE;
  STDMETHOD(get_LocalControl)(LONG* pState) PURE;
  STDMETHOD(GetStatus)(LONG StatusItem, LONG* pValue) PURE;
  STDMETHOD(GetTransportBasicParameters)(LONG Param, LONG* pValue, LPOLESTR* ppszData) PURE;
  STDMETHOD(SetTransportBasicParameters)(LONG Param, LONG Value, LPCOLESTR pszData) PURE;
  STDMETHOD(GetTransportVideoParameters)(LONG Param, LONG* pValue) PURE;
  STDMETHOD(SetTransportVideoParameters)(LONG Param, LONG Value) PURE;
  STDMETHOD(GetTransportAudioParameters)(LONG Param, LONG* pValue) PURE;
  STDMETHOD(SetTransportAudioParameters)(LONG Param, LONG Value) PURE;
  STDMETHOD(put_Mode)(LONG Mode) PURE;
  STDMETHOD(get_Mode)(LONG* pMode) PURE;
  STDMETHOD(put_Rate)(double dblRate) PURE;
  STDMETHOD(get_Rate)(double* pdblRate) PURE;
  STDMETHOD(GetChase)(LONG* pEnabled, LONG* pOffset, HEVENT* phEvent) PURE;
  STDMETHOD(SetChase)(LONG Enable, LONG Offset, HEVENT hEvent) PURE;
  STDMETHOD(GetBump)(LONG* pSpeed, LONG* pDuration) PURE;
  STDMETHOD(SetBump)(LONG Speed, LONG Duration) PURE;
  STDMETHOD(get_AntiClogControl)(LONG* pEnabled) PURE;
  STDMETHOD(put_AntiClogControl)(LONG Enable) PURE;
  STDMETHOD(GetEditPropertySet)(LONG EditID, LONG* pState) PURE;
  STDMETHOD(SetEditPropertySet)(LONG* pEditID, LONG State) PURE;
  STDMETHOD(GetEditProperty)(LONG EditID, LONG Param, LONG* pValue) PURE;
  STDMETHOD(SetEditProperty)(LONG EditID, LONG Param, LONG Value) PURE;
  STDMETHOD(get_EditStart)(LONG* pValue) PURE;
  STDMETHOD(put_EditStart)(LONG Value) PURE;
};
ZEL_DECLARE_IID(IAMExtTransport, IID_IAMExtTransport);

// dwFrames of a DV device's timecode: packed BCD hh mm ss ff, hours in the top byte.
typedef union _timecode {
  struct {
    WORD wFrameRate;
    WORD wFrameFract;
    DWORD dwFrames;
  };
  // Views the whole timecode as one 64-bit number for copying. On a little-endian machine dwFrames
  // is the upper half and wFrameRate the lowest 16 bits.
  DWORDLONG qw;
} TIMECODE;
typedef TIMECODE* PTIMECODE;
static_assert(sizeof(TIMECODE) == 8, "TIMECODE layout");

// A timecode together with the stream position it belongs to.
typedef struct tagTIMECODE_SAMPLE {
  LONGLONG qwTick;
  TIMECODE timecode;
  DWORD dwUser;
  // The caller sets this before GetTimecode to say which kind of value it wants, such as timecode
  // or absolute track number, so an uninitialised structure asks for something arbitrary.
  DWORD dwFlags;
} TIMECODE_SAMPLE;
typedef TIMECODE_SAMPLE* PTIMECODE_SAMPLE;
// Two 8-byte members followed by two DWORDs: 8 + 8 + 4 + 4 = 24, with no padding.
static_assert(sizeof(TIMECODE_SAMPLE) == 24, "TIMECODE_SAMPLE layout");

DEFINE_GUID(IID_IAMTimecodeReader, 0x9B496CE1, 0x811B, 0x11CF, 0x8C, 0x77, 0x00, 0xAA, 0x00, 0x6B, 0x68, 0x14);
// Reads the tape position. The result in the sample is packed BCD, so it needs decoding before
// display or arithmetic. put_VITCLine selects the video line from which timecode embedded in the
// picture is read.
interface IAMTimecodeReader : public IUnknown {
  STDMETHOD(GetTCRMode)(LONG Param, LONG* pValue) PURE;
  STDMETHOD(SetTCRMode)(LONG Param, LONG Value) PURE;
  STDMETHOD(put_VITCLine)(LONG Line) PURE;
  STDMETHOD(get_VITCLine)(LONG* pLine) PURE;
  STDMETHOD(GetTimecode)(PTIMECODE_SAMPLE pTimecodeSample) PURE;
};
ZEL_DECLARE_IID(IAMTimecodeReader, IID_IAMTimecodeReader);

// The display resolution of the "DV Video Decoder": one of the DVRESOLUTION codes.
typedef enum _DVRESOLUTION {
  DVRESOLUTION_FULL = 1000,
  DVRESOLUTION_HALF = 1001,
  DVRESOLUTION_QUARTER = 1002,
  DVRESOLUTION_DC = 1003
} DVRESOLUTION;

DEFINE_GUID(IID_IIPDVDec, 0xB8E8BD60, 0x0BFE, 0x11D0, 0xAF, 0x91, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42);
// Set the resolution before the decoder's output is connected, because the picture size is part of
// the output media type.
interface IIPDVDec : public IUnknown {
  STDMETHOD(get_IPDisplay)(int* displayPix) PURE;
  STDMETHOD(put_IPDisplay)(int displayPix) PURE;
};
ZEL_DECLARE_IID(IIPDVDec, IID_IIPDVDec);

// ---- DV encoding ------------------------------------------------------------------------------

// The format block of an interleaved DV stream (FORMAT_DvInfo): the audio and video source
// and control packs of the stream. Bit 21 of dwDVVAuxSrc is set for 50 fields a second.
typedef struct {
  DWORD dwDVAAuxSrc;
  DWORD dwDVAAuxCtl;
  DWORD dwDVAAuxSrc1;
  DWORD dwDVAAuxCtl1;
  DWORD dwDVVAuxSrc;
  DWORD dwDVVAuxCtl;
  DWORD dwDVReserved[2];
} DVINFO, *PDVINFO;
static_assert(sizeof(DVINFO) == 32, "DVINFO layout");

// The three encoder enums use separate number ranges: 2012 to 2015 for resolution, 2000 to 2001
// for the video standard and 2007 to 2009 for the DV format. A code passed in the wrong int
// argument is therefore recognisable as out of range. The decoder's DVRESOLUTION codes are a
// different set again.
enum _DVENCODERRESOLUTION {
  DVENCODERRESOLUTION_720x480 = 2012,
  DVENCODERRESOLUTION_360x240 = 2013,
  DVENCODERRESOLUTION_180x120 = 2014,
  DVENCODERRESOLUTION_88x60 = 2015
};
enum _DVENCODERVIDEOFORMAT { DVENCODERVIDEOFORMAT_NTSC = 2000, DVENCODERVIDEOFORMAT_PAL = 2001 };
enum _DVENCODERFORMAT { DVENCODERFORMAT_DVSD = 2007, DVENCODERFORMAT_DVHD = 2008, DVENCODERFORMAT_DVSL = 2009 };

// The "DV Encoder"'s settings: video standard, DV format and resolution (the codes above).
DEFINE_GUID(IID_IDVEnc, 0xD18E17A0, 0xAACB, 0x11D0, 0xAF, 0xB0, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42);
// The three codes are set together in one call, so to change one of them, read the current values
// first and pass the other two back. fDVInfo tells whether sDVInfo takes part; with 0 the
// structure is not used. Set this before connecting the output, since the codes determine the
// media type offered there.
interface IDVEnc : public IUnknown {
  STDMETHOD(get_IFormatResolution)(int* VideoFormat, int* DVFormat, int* Resolution, BYTE fDVInfo,
                                   DVINFO* sDVInfo) PURE;
  STDMETHOD(put_IFormatResolution)(int VideoFormat, int DVFormat, int Resolution, BYTE fDVInfo, DVINFO* sDVInfo) PURE;
};
ZEL_DECLARE_IID(IDVEnc, IID_IDVEnc);
