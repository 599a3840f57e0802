// media_decoders.cpp — the libavcodec video and audio decoders.
#include "dshow/filters/source/media_decoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/source/decoder_threads.h"

namespace zel_platform {

namespace {

// Two DirectShow transform filters turn compressed video into RGB pictures and compressed audio
// into 16-bit PCM, on a shared libavcodec base. Receive takes an input sample through BeforePacket
// to Decode, which hands the frames that come out to the subclass's DeliverFrame, and that
// converts them into the output pin's buffers and delivers them. Connecting tries the codec and
// fills input_; StartStreaming opens the codec used for the run, and StopStreaming frees it along
// with the converter. Times stay in REFERENCE_TIME units throughout and count from the segment
// start, so negative ones lie before it. Seeking does not touch the codec directly: the output pin
// forwards it upstream.
constexpr AVRational kMediaTime = {1, static_cast<int>(UNITS)};
// Fewer rows than this per conversion thread cost more to hand out than they save.
constexpr int kRowsPerConversionThread = 128;

// Subtype and bitmap header must agree: RGB24 over a 32-bit header is refused. *bits may already
// be written when this returns false, so it counts only after true.
bool IsRgbOutput(const CMediaType* mt, int* bits) {
  if (!IsEqualGUID(*mt->Type(), MEDIATYPE_Video) || !IsEqualGUID(*mt->FormatType(), FORMAT_VideoInfo)) return false;
  if (IsEqualGUID(*mt->Subtype(), MEDIASUBTYPE_RGB24))
    *bits = 24;
  else if (IsEqualGUID(*mt->Subtype(), MEDIASUBTYPE_RGB32))
    *bits = 32;
  else
    return false;
  const VIDEOINFOHEADER* vih = mt->FormatAs<VIDEOINFOHEADER>();
  return vih != nullptr && vih->bmiHeader.biBitCount == *bits && vih->bmiHeader.biCompression == BI_RGB;
}

}  // namespace

// ---- Output pin with seeking passed upstream ------------------------------------------------------

DecoderOutputPin::DecoderOutputPin(CTransformFilter* filter, HRESULT* phr)
    : CTransformOutputPin(NAME("Decoder Output"), filter, phr, L"XForm Out") {}

// IMediaSeeking is answered by this object before the base class is asked, so that seeking calls
// on the pin arrive at the forwarding methods below.
STDMETHODIMP DecoderOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CTransformOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Looks the peer up again on each call, so a reconnection needs no bookkeeping. The caller owns
// the returned reference and must release it; null stands for no input pin, no connection or a
// peer without the interface.
IMediaSeeking* DecoderOutputPin::Upstream() {
  CBasePin* input = m_pTransformFilter->GetPin(0);
  IPin* peer = input != nullptr ? input->GetConnected() : nullptr;
  IMediaSeeking* seeking = nullptr;
  if (peer == nullptr || FAILED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
    return nullptr;
  }
  return seeking;
}

// Each call goes to the upstream pin's IMediaSeeking; E_NOTIMPL without one.
#define ZEL_PASS_UPSTREAM(call)        \
  IMediaSeeking* up = Upstream();      \
  if (up == nullptr) return E_NOTIMPL; \
  HRESULT hr = up->call;               \
  up->Release();                       \
  return hr

// The macro declares locals and returns, so it has to be the whole body of a method. Positions
// come back as upstream reports them, with no allowance for frames still inside the codec.
STDMETHODIMP DecoderOutputPin::GetCapabilities(DWORD* p) { ZEL_PASS_UPSTREAM(GetCapabilities(p)); }
STDMETHODIMP DecoderOutputPin::CheckCapabilities(DWORD* p) { ZEL_PASS_UPSTREAM(CheckCapabilities(p)); }
STDMETHODIMP DecoderOutputPin::IsFormatSupported(const GUID* p) { ZEL_PASS_UPSTREAM(IsFormatSupported(p)); }
STDMETHODIMP DecoderOutputPin::QueryPreferredFormat(GUID* p) { ZEL_PASS_UPSTREAM(QueryPreferredFormat(p)); }
STDMETHODIMP DecoderOutputPin::GetTimeFormat(GUID* p) { ZEL_PASS_UPSTREAM(GetTimeFormat(p)); }
STDMETHODIMP DecoderOutputPin::IsUsingTimeFormat(const GUID* p) { ZEL_PASS_UPSTREAM(IsUsingTimeFormat(p)); }
STDMETHODIMP DecoderOutputPin::SetTimeFormat(const GUID* p) { ZEL_PASS_UPSTREAM(SetTimeFormat(p)); }
STDMETHODIMP DecoderOutputPin::GetDuration(LONGLONG* p) { ZEL_PASS_UPSTREAM(GetDuration(p)); }
STDMETHODIMP DecoderOutputPin::GetStopPosition(LONGLONG* p) { ZEL_PASS_UPSTREAM(GetStopPosition(p)); }
STDMETHODIMP DecoderOutputPin::GetCurrentPosition(LONGLONG* p) { ZEL_PASS_UPSTREAM(GetCurrentPosition(p)); }
STDMETHODIMP DecoderOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                                 const GUID* pSourceFormat) {
  ZEL_PASS_UPSTREAM(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP DecoderOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                            DWORD dwStopFlags) {
  ZEL_PASS_UPSTREAM(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP DecoderOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  ZEL_PASS_UPSTREAM(GetPositions(pCurrent, pStop));
}
STDMETHODIMP DecoderOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  ZEL_PASS_UPSTREAM(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP DecoderOutputPin::SetRate(double dRate) { ZEL_PASS_UPSTREAM(SetRate(dRate)); }
STDMETHODIMP DecoderOutputPin::GetRate(double* pdRate) { ZEL_PASS_UPSTREAM(GetRate(pdRate)); }
STDMETHODIMP DecoderOutputPin::GetPreroll(LONGLONG* pllPreroll) { ZEL_PASS_UPSTREAM(GetPreroll(pllPreroll)); }

#undef ZEL_PASS_UPSTREAM

// ---- Shared decoder -------------------------------------------------------------------------------

MediaDecoder::MediaDecoder(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid, AVMediaType kind)
    : CTransformFilter(NAME("Media Decoder"), outer, clsid), kind_(kind) {
  HRESULT hr = S_OK;
  m_pInput = new CTransformInputPin(NAME("Decoder Input"), this, &hr, L"XForm In");
  m_pOutput = new DecoderOutputPin(this, &hr);
  // *phr is written on failure alone, so an error already stored there is not replaced by S_OK.
  if (FAILED(hr) && phr != nullptr) *phr = hr;
}

MediaDecoder::~MediaDecoder() { CloseCodec(); }

// A type check that succeeds also changes state: input_ keeps the description, and GetMediaType
// builds the output types from it. A refused type leaves input_ as it was.
HRESULT MediaDecoder::CheckInputType(const CMediaType* mtIn) {
  CodecDescription d;
  if (!DescribeInput(*mtIn, &d) || d.kind != kind_) return VFW_E_TYPE_NOT_ACCEPTED;
  // The codec is opened once with the type's setup data: a stream whose headers the codec
  // refuses (a damaged setup header) is refused here, at connection, so that it stays
  // unrendered instead of failing the graph when it starts.
  AVCodecContext* trial = nullptr;
  HRESULT hr = OpenCodec(d, 1, &trial);  // one thread: only whether it opens counts here
  avcodec_free_context(&trial);
  if (FAILED(hr)) return hr;
  input_ = d;
  return S_OK;
}

// The caller owns the context in *out, which stays null on each failure path. No member is
// changed, so the trial at connection leaves codec_ alone.
HRESULT MediaDecoder::OpenCodec(const CodecDescription& d, int threads, AVCodecContext** out) const {
  *out = nullptr;
  const AVCodec* codec = avcodec_find_decoder(d.codec);
  if (codec == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr) return E_OUTOFMEMORY;
  // Tells the codec that packet times count in 1/UNITS of a second, so sample times go in and
  // frame times come out without rescaling.
  ctx->pkt_timebase = kMediaTime;
  if (!d.extradata.empty()) {
    // libavcodec may read past the end of the setup data, hence the zeroed padding, which
    // extradata_size does not count. The block must come from the av_malloc family because
    // avcodec_free_context frees it.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(d.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (ctx->extradata == nullptr) {
      avcodec_free_context(&ctx);
      return E_OUTOFMEMORY;
    }
    std::memcpy(ctx->extradata, d.extradata.data(), d.extradata.size());
    ctx->extradata_size = static_cast<int>(d.extradata.size());
  }
  if (kind_ == AVMEDIA_TYPE_VIDEO) {
    // Starting values from the media type; the codec may replace them by what the stream itself
    // says, which is why DeliverFrame looks at the size of each frame.
    ctx->width = d.width;
    ctx->height = d.height;
    ctx->bits_per_coded_sample = d.bitsPerSample;
    // Frame threads keep several pictures in flight and hand them back in order; slice threads
    // serve the codecs that cannot thread by frame. Each frame comes out a little later (drained
    // at the end of the stream), never out of order.
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  } else {
    ctx->sample_rate = d.sampleRate;
    // The type gives just a channel count, so the usual layout for it is assumed: 2 becomes
    // stereo, 6 becomes 5.1.
    av_channel_layout_default(&ctx->ch_layout, d.channels);
    ctx->block_align = d.blockAlign;
    ctx->bit_rate = d.bitRate;
    ctx->bits_per_coded_sample = d.bitsPerSample;
  }
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  *out = ctx;
  return S_OK;
}

// Describes the connected type again instead of using input_, which may still hold a type that was
// checked but not connected. The thread bound is read once here and kept in threads_ for the codec
// and the colour conversion of this run.
HRESULT MediaDecoder::StartStreaming() {
  CloseCodec();
  threads_ = DecoderThreadLimit();
  CodecDescription d;
  if (!DescribeInput(m_pInput->CurrentMediaType(), &d)) return VFW_E_TYPE_NOT_ACCEPTED;
  input_ = d;
  HRESULT hr = OpenCodec(d, threads_, &codec_);
  if (FAILED(hr)) return hr;
  frame_ = av_frame_alloc();
  if (frame_ == nullptr) {
    CloseCodec();
    return E_OUTOFMEMORY;
  }
  ResetOutput();
  return S_OK;
}

HRESULT MediaDecoder::StopStreaming() {
  CloseCodec();
  return S_OK;
}

// Can be called repeatedly, as both frees set their pointer to null. A null codec_ is also the
// mark of a stopped decoder: Decode then returns VFW_E_WRONG_STATE and Drain does nothing.
void MediaDecoder::CloseCodec() {
  if (codec_ != nullptr) avcodec_free_context(&codec_);
  if (frame_ != nullptr) av_frame_free(&frame_);
}

// Sends one packet, then takes frames until the codec has no more to give. A packet may yield no
// frame, since frame threads hold pictures back, or several. Null data sends the end-of-stream
// signal instead. Codec errors end in S_OK; what comes back as a failure is a closed codec, lack
// of memory or a failed DeliverFrame.
HRESULT MediaDecoder::Decode(const uint8_t* data, int size, int64_t pts, bool key) {
  if (codec_ == nullptr) return VFW_E_WRONG_STATE;
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr) return E_OUTOFMEMORY;
  if (data != nullptr) {
    // The codec reads a little past the end of a packet: copy it into a padded buffer.
    if (av_new_packet(pkt, size) < 0) {
      av_packet_free(&pkt);
      return E_OUTOFMEMORY;
    }
    std::memcpy(pkt->data, data, size);
    pkt->pts = pts;
    // A media sample carries one start time, taken as the presentation time, so the decoding time
    // is left unknown.
    pkt->dts = AV_NOPTS_VALUE;
    if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  }
  int err = avcodec_send_packet(codec_, data != nullptr ? pkt : nullptr);
  // The codec keeps its own reference to packet data it still needs, so ours can go before any
  // frame is fetched.
  av_packet_free(&pkt);
  // A broken packet is skipped, as a decoder in a player would; the stream goes on.
  if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF) return S_OK;
  for (;;) {
    err = avcodec_receive_frame(codec_, frame_);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return S_OK;
    if (err < 0) return S_OK;
    HRESULT hr = DeliverFrame(frame_);
    // frame_ is reused for the next picture, so its buffers are given back before the result is
    // looked at, on the failure path too.
    av_frame_unref(frame_);
    if (FAILED(hr)) return hr;
  }
}

// Replaces the base class's one-sample-in, one-sample-out path, since a packet and a frame need
// not correspond here. The discontinuity is handled first, so that frames coming out of this
// packet are already placed on a fresh clock.
HRESULT MediaDecoder::Receive(IMediaSample* pSample) {
  if (m_pOutput == nullptr || !m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const LONG size = pSample->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  // GetTime also succeeds when a sample has a start but no stop; that is enough, because only the
  // start is passed on.
  const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
  if (pSample->IsDiscontinuity() == S_OK) ResetOutput();
  HRESULT hr = BeforePacket(data, size);
  if (FAILED(hr)) return hr;
  return Decode(data, size, timed ? start : AV_NOPTS_VALUE, pSample->IsSyncPoint() == S_OK);
}

// Gets out the frames the codec still holds by signalling the end of the stream. After that signal
// the codec answers packets with AVERROR_EOF until it is flushed, and BeforePacket drains in
// mid-stream, so the flush is needed even when delivery failed. It must follow Decode, as it
// discards whatever is left.
HRESULT MediaDecoder::Drain() {
  if (codec_ == nullptr) return S_OK;
  HRESULT hr = Decode(nullptr, 0, AV_NOPTS_VALUE, false);
  avcodec_flush_buffers(codec_);  // takes packets again
  return hr;
}

// The held frames have to go downstream before the end-of-stream notice does. The result of Drain
// is not looked at, so that the notice is passed on even if a last frame could not be delivered.
HRESULT MediaDecoder::EndOfStream() {
  Drain();
  return CTransformFilter::EndOfStream();
}

HRESULT MediaDecoder::EndFlush() {
  {
    // Keeps a Receive on the streaming thread out of the codec while it is flushed. Frames from
    // before the seek are dropped here, before downstream learns that the flush is over.
    CAutoLock lock(&m_csReceive);
    if (codec_ != nullptr) avcodec_flush_buffers(codec_);
    ResetOutput();
  }
  return CTransformFilter::EndFlush();
}

// ---- Video ----------------------------------------------------------------------------------------

VideoDecoder::VideoDecoder(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : MediaDecoder(outer, phr, clsid, AVMEDIA_TYPE_VIDEO) {}

VideoDecoder::~VideoDecoder() { sws_freeContext(scaler_); }

// Offers the connected picture size twice, as 24 bits first and then as 32; position 2 and above
// end the list.
HRESULT VideoDecoder::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (iPosition > 1) return VFW_S_NO_MORE_ITEMS;
  RgbType(input_.width, input_.height, iPosition == 0 ? 24 : 32, pMediaType);
  return S_OK;
}

void VideoDecoder::RgbType(int width, int height, int bits, CMediaType* out) const {
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = input_.frameTime;
  BITMAPINFOHEADER& bmi = vih.bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = width;
  bmi.biHeight = height;  // bottom-up
  bmi.biPlanes = 1;
  bmi.biBitCount = static_cast<WORD>(bits);
  bmi.biCompression = BI_RGB;
  // Rows are padded to a multiple of 4 bytes: 322 pixels at 24 bits are 966 bytes, stored as 968,
  // so 240 rows take 232320. DeliverFrame computes its stride in the same way, and the two must
  // agree.
  bmi.biSizeImage = WIDTHBYTES(static_cast<DWORD>(width) * bits) * static_cast<DWORD>(height);
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(bits == 24 ? &MEDIASUBTYPE_RGB24 : &MEDIASUBTYPE_RGB32);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  mt.SetSampleSize(bmi.biSizeImage);
  mt.SetTemporalCompression(FALSE);
  *out = mt;
}

// Asks downstream in mid-run to take pictures at the stream's own size. True means that the peer
// accepted the type and the buffers can hold it; on false, offered is not to be used, and the
// converter scales to the size in force.
bool VideoDecoder::OfferStreamSize(const AVFrame* frame, int bits, CMediaType* offered) {
  if (!input_.sizeFromStream || frame->width <= 0 || frame->height <= 0) return false;
  // Each size is asked once: a downstream that refuses it keeps the size it has until the
  // stream's changes again.
  if (frame->width == offeredWidth_ && frame->height == offeredHeight_) return false;
  offeredWidth_ = frame->width;
  offeredHeight_ = frame->height;
  IPin* peer = m_pOutput->ReferenceConnected();
  RgbType(frame->width, frame->height, bits, offered);
  const bool accepted = peer != nullptr && peer->QueryAccept(offered) == S_OK;
  if (peer != nullptr) peer->Release();
  // Buffers are rebuilt only after the peer has said yes. If that fails, nothing has changed
  // downstream, since the new type takes effect with the sample that carries it.
  return accepted && GrowBuffers(offered->GetSampleSize());
}

bool VideoDecoder::GrowBuffers(ULONG bytes) {
  IMemAllocator* allocator = m_pOutput->ReferenceAllocator();
  if (allocator == nullptr) return false;
  const bool grown = GrowBuffers(allocator, bytes);
  allocator->Release();
  return grown;
}

bool VideoDecoder::GrowBuffers(IMemAllocator* allocator, ULONG bytes) {
  ALLOCATOR_PROPERTIES agreed{};
  if (FAILED(allocator->GetProperties(&agreed))) return false;
  // Buffers that are large enough stay as they are: those for 720x576 at 24 bits hold 1244160
  // bytes, and 640x480 needs 921600. A negative cbBuffer is taken as 0 before the unsigned
  // comparison.
  if (bytes <= static_cast<ULONG>(std::max<LONG>(agreed.cbBuffer, 0))) return true;
  if (bytes > static_cast<ULONG>(LONG_MAX)) return false;
  // New buffers need every one back: a downstream that still holds a picture keeps the size.
  // Receive holds the receive lock, under which Stop decommits this pin, so a stop cannot come
  // between the decommit and the commit here.
  ALLOCATOR_PROPERTIES want = agreed, actual{};
  want.cbBuffer = static_cast<LONG>(bytes);
  // An allocator refuses new properties while it is committed, so it is decommitted first.
  allocator->Decommit();
  // SetProperties may succeed and still grant less than was asked, so the size granted is checked
  // before the commit.
  bool grown = SUCCEEDED(allocator->SetProperties(&want, &actual)) && actual.cbBuffer >= want.cbBuffer &&
               SUCCEEDED(allocator->Commit());
  if (!grown) {
    // Back to the buffers it had, so that the run goes on at the agreed size.
    allocator->SetProperties(&agreed, &actual);
    allocator->Commit();
  }
  return grown;
}

// Judges the two types it is given without looking at input_. The height is compared without its
// sign, so bottom-up and top-down pictures both pass: -480 matches 480. Another size is refused
// here; sizes change only later, through OfferStreamSize.
HRESULT VideoDecoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  CodecDescription d;
  if (!DescribeInput(*mtIn, &d) || d.kind != AVMEDIA_TYPE_VIDEO) return VFW_E_TYPE_NOT_ACCEPTED;
  int bits = 0;
  if (!IsRgbOutput(mtOut, &bits)) return VFW_E_TYPE_NOT_ACCEPTED;
  // IsRgbOutput has already established that the format block is there.
  const BITMAPINFOHEADER& bmi = mtOut->FormatAs<VIDEOINFOHEADER>()->bmiHeader;
  const LONG height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
  if (bmi.biWidth != d.width || height != d.height) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT VideoDecoder::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  const VIDEOINFOHEADER* vih = m_pOutput->CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
  if (vih == nullptr) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES want = *pprop;
  // Downstream's wishes are raised where needed, never lowered. With two buffers, one can be
  // filled while downstream still holds the other.
  want.cBuffers = std::max<LONG>(want.cBuffers, 2);
  want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(GetBitmapSize(&vih->bmiHeader)));
  if (want.cbAlign <= 0) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAllocator->SetProperties(&want, &actual);
  if (FAILED(hr)) return hr;
  // A picture cannot be split over samples, so a smaller buffer than asked for is a failure,
  // unlike in the audio decoder.
  return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT VideoDecoder::StartStreaming() {
  HRESULT hr = MediaDecoder::StartStreaming();
  if (FAILED(hr)) return hr;
  // The run keeps its own copy of the output type, because a change of size travels on a sample
  // and is recorded here, not in the pin's current type.
  streamingType_ = m_pOutput->CurrentMediaType();
  // Zero stands for "none yet": any size may be offered again in this run, and the first sequence
  // header does not count as a change.
  offeredWidth_ = offeredHeight_ = 0;
  sequenceWidth_ = sequenceHeight_ = 0;
  return S_OK;
}

// Runs before the packet reaches the codec, which is what lets the old pictures out at their old
// size. After a first header of 720x576, which is just noted, one of 352x288 drains the codec;
// packets without a header change nothing.
HRESULT VideoDecoder::BeforePacket(const uint8_t* data, int size) {
  if (input_.codec != AV_CODEC_ID_MPEG2VIDEO && input_.codec != AV_CODEC_ID_MPEG1VIDEO) return S_OK;
  int width = 0, height = 0;
  if (data == nullptr || size <= 0 || !SequenceHeaderSize(data, static_cast<size_t>(size), &width, &height)) {
    return S_OK;
  }
  const bool resized = sequenceWidth_ > 0 && (width != sequenceWidth_ || height != sequenceHeight_);
  sequenceWidth_ = width;
  sequenceHeight_ = height;
  // The codec forgets the picture it still holds when a sequence of another size starts, so
  // that picture is handed out first.
  return resized ? Drain() : S_OK;
}

HRESULT VideoDecoder::StopStreaming() {
  sws_freeContext(scaler_);
  // The null makes PrepareConverter build a new converter in the next run and keeps the destructor
  // from freeing this one twice.
  scaler_ = nullptr;
  return MediaDecoder::StopStreaming();
}

// Keeps the converter from frame to frame and rebuilds it when any part of the shape differs.
// scalerShape_ is stored only after success, and a failure leaves scaler_ null, so the next frame
// tries again. ConvertInto relies on scalerShape_ describing the present scaler_.
bool VideoDecoder::PrepareConverter(const ConverterShape& shape) {
  if (scaler_ != nullptr && shape == scalerShape_) return true;
  sws_freeContext(scaler_);
  scaler_ = sws_alloc_context();
  if (scaler_ == nullptr) return false;
  // Set through options rather than sws_getContext: the thread count has no other way in, and
  // the ranges are then known when the tables are built.
  const bool ok = av_opt_set_int(scaler_, "srcw", shape.srcWidth, 0) >= 0 &&
                  av_opt_set_int(scaler_, "srch", shape.srcHeight, 0) >= 0 &&
                  av_opt_set_int(scaler_, "src_format", shape.srcFormat, 0) >= 0 &&
                  av_opt_set_int(scaler_, "dstw", shape.dstWidth, 0) >= 0 &&
                  av_opt_set_int(scaler_, "dsth", shape.dstHeight, 0) >= 0 &&
                  av_opt_set_int(scaler_, "dst_format", shape.dstFormat, 0) >= 0 &&
                  av_opt_set_int(scaler_, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                  av_opt_set_int(scaler_, "src_range", shape.fullRange ? 1 : 0, 0) >= 0 &&
                  av_opt_set_int(scaler_, "threads", shape.threads, 0) >= 0 &&
                  sws_init_context(scaler_, nullptr, nullptr) >= 0;
  if (!ok) {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    return false;
  }
  scalerShape_ = shape;
  return true;
}

namespace {
void KeepBuffer(void*, uint8_t*) {}  // the sample owns the memory the converter writes into
}  // namespace

// firstRow is the top row of the picture, and stride is negative when the rows run upwards in
// memory. PrepareConverter must have succeeded for this frame first.
bool VideoDecoder::ConvertInto(const AVFrame* frame, uint8_t* firstRow, int stride, size_t bytes) {
  // The frame interface is the one that runs the converter's threads; it takes the sample's
  // memory wrapped, not copied.
  AVFrame* out = av_frame_alloc();
  if (out == nullptr) return false;
  // With buf[0] empty the scaler would allocate a picture of its own and leave the sample
  // unwritten. The buffer has to start at the lowest address: with 240 rows of 968 bytes
  // bottom-up, firstRow lies 232320 - 968 = 231352 bytes in, and that is taken off again.
  out->buf[0] = av_buffer_create(firstRow - (stride < 0 ? bytes + stride : 0), bytes, &KeepBuffer, nullptr, 0);
  out->data[0] = firstRow;
  out->linesize[0] = stride;
  out->width = scalerShape_.dstWidth;
  out->height = scalerShape_.dstHeight;
  out->format = scalerShape_.dstFormat;
  const bool ok = out->buf[0] != nullptr && sws_scale_frame(scaler_, out, frame) >= 0;
  av_frame_free(&out);
  return ok;
}

// The frame stays Decode's to release. A frame that is skipped returns S_OK so that the stream
// goes on, while a failure to get or deliver a sample is returned and ends Decode's loop.
HRESULT VideoDecoder::DeliverFrame(AVFrame* frame) {
  const VIDEOINFOHEADER* vih = streamingType_.FormatAs<VIDEOINFOHEADER>();
  if (vih == nullptr) return E_UNEXPECTED;
  const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
  // Without a frame time 25 pictures a second are assumed, which is 400000 units or 40 ms each.
  const REFERENCE_TIME duration = input_.frameTime > 0 ? input_.frameTime : UNITS / 25;
  // Decoded only to reach the seek position: the segment starts after it.
  if (pts != AV_NOPTS_VALUE && pts + duration <= 0) return S_OK;
  CMediaType offered;
  // Downstream is asked only when the frame differs from the size in force. If it declines, vih
  // stays with the old type and the converter scales the frame to it.
  const bool resized = (frame->width != vih->bmiHeader.biWidth || frame->height != std::abs(vih->bmiHeader.biHeight)) &&
                       OfferStreamSize(frame, vih->bmiHeader.biBitCount, &offered);
  // From here vih, and bmi after it, point into offered, so replacing streamingType_ further down
  // does not pull the header away from under them.
  if (resized) vih = offered.FormatAs<VIDEOINFOHEADER>();

  const BITMAPINFOHEADER& bmi = vih->bmiHeader;
  const int bits = bmi.biBitCount;
  const int height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
  // DIB pixels lie in memory with blue first, hence the BGR orders.
  const AVPixelFormat dstFormat = bits == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
  // The JPEG formats are the plain ones at full range; the scaler wants them said that way.
  AVPixelFormat srcFormat = static_cast<AVPixelFormat>(frame->format);
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  switch (srcFormat) {
    case AV_PIX_FMT_YUVJ420P:
      srcFormat = AV_PIX_FMT_YUV420P;
      fullRange = true;
      break;
    case AV_PIX_FMT_YUVJ422P:
      srcFormat = AV_PIX_FMT_YUV422P;
      fullRange = true;
      break;
    case AV_PIX_FMT_YUVJ444P:
      srcFormat = AV_PIX_FMT_YUV444P;
      fullRange = true;
      break;
    default:
      break;
  }
  // One conversion thread per full 128 rows, within the run's bound: 576 rows give 4, 1080 give 8
  // if threads_ allows it, and 100 give 0, raised to 1.
  const ConverterShape shape{frame->width, frame->height, srcFormat, static_cast<int>(bmi.biWidth), height,
                             dstFormat, fullRange,
                             std::clamp(height / kRowsPerConversionThread, 1, std::max(threads_, 1))};
  if (!PrepareConverter(shape)) return S_OK;  // a frame we cannot convert: skipped

  IMediaSample* sample = nullptr;
  // Taken only after OfferStreamSize and PrepareConverter: a sample held here would keep the
  // allocator from being rebuilt, and a frame that cannot be converted needs none. The call may
  // wait until downstream returns a buffer.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* dib = nullptr;
  sample->GetPointer(&dib);
  const int stride = static_cast<int>(WIDTHBYTES(static_cast<DWORD>(bmi.biWidth) * bits));
  if (dib == nullptr || sample->GetSize() < static_cast<LONG>(static_cast<size_t>(stride) * height)) {
    sample->Release();  // a buffer the picture does not fit (an allocator that ignored our size)
    return E_UNEXPECTED;
  }
  // The type attached to this sample is what tells downstream of the new size. streamingType_
  // changes along with it, so that the next frames are compared with the new size and carry no
  // type.
  if (resized) {
    streamingType_ = offered;
    sample->SetMediaType(&offered);
  }
  // The converter writes straight into the sample; a bottom-up DIB from its last row upwards.
  const bool converted =
      ConvertInto(frame, bmi.biHeight > 0 ? dib + static_cast<size_t>(height - 1) * stride : dib,
                  bmi.biHeight > 0 ? -stride : stride, static_cast<size_t>(stride) * height);
  if (!converted) {
    sample->Release();
    return S_OK;  // skipped, as a frame the converter refuses
  }
  sample->SetActualDataLength(stride * height);
  if (pts != AV_NOPTS_VALUE) {
    REFERENCE_TIME start = pts, stop = pts + duration;
    sample->SetTime(&start, &stop);
  } else {
    // Samples are reused, so times left from an earlier picture are cleared.
    sample->SetTime(nullptr, nullptr);
  }
  // Each picture is complete in itself once decoded, so each can be a starting point.
  sample->SetSyncPoint(TRUE);
  sample->SetPreroll(FALSE);
  hr = m_pOutput->Deliver(sample);
  sample->Release();
  return hr;
}

// ---- Audio ----------------------------------------------------------------------------------------

AudioDecoder::AudioDecoder(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : MediaDecoder(outer, phr, clsid, AVMEDIA_TYPE_AUDIO) {}

AudioDecoder::~AudioDecoder() { swr_free(&resampler_); }

HRESULT AudioDecoder::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = static_cast<WORD>(input_.channels);
  wfx.nSamplesPerSec = static_cast<DWORD>(input_.sampleRate);
  wfx.wBitsPerSample = 16;
  // Two bytes per channel: stereo at 44100 Hz has blocks of 4 bytes and 176400 bytes a second.
  wfx.nBlockAlign = static_cast<WORD>(2 * input_.channels);
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
  mt.SetSampleSize(wfx.nBlockAlign);
  *pMediaType = mt;
  return S_OK;
}

// Rate and channel count must equal the input's description. Should the decoded frames differ from
// it, the resampler in DeliverFrame brings them to the connected format.
HRESULT AudioDecoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  CodecDescription d;
  if (!DescribeInput(*mtIn, &d) || d.kind != AVMEDIA_TYPE_AUDIO) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!IsEqualGUID(*mtOut->Type(), MEDIATYPE_Audio) || !IsEqualGUID(*mtOut->Subtype(), MEDIASUBTYPE_PCM) ||
      !IsEqualGUID(*mtOut->FormatType(), FORMAT_WaveFormatEx)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const WAVEFORMATEX* wfx = mtOut->FormatAs<WAVEFORMATEX>();
  if (wfx == nullptr || wfx->wBitsPerSample != 16 || wfx->nChannels != d.channels ||
      wfx->nSamplesPerSec != static_cast<DWORD>(d.sampleRate)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT AudioDecoder::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  const WAVEFORMATEX* wfx = m_pOutput->CurrentMediaType().FormatAs<WAVEFORMATEX>();
  if (wfx == nullptr) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES want = *pprop;
  want.cBuffers = std::max<LONG>(want.cBuffers, 8);
  // Room for a quarter of a second, but at least 64 KiB: stereo at 44100 Hz would need 44100 bytes
  // and gets 65536, while six channels at 96000 Hz get 288000.
  want.cbBuffer = std::max<LONG>(want.cbBuffer, std::max<LONG>(64 * 1024, static_cast<LONG>(wfx->nAvgBytesPerSec / 4)));
  if (want.cbAlign <= 0) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAllocator->SetProperties(&want, &actual);
  if (FAILED(hr)) return hr;
  // One whole block is enough, because DeliverFrame spreads a frame over as many samples as it
  // needs. A buffer smaller than that would stop its loop from advancing.
  return actual.cbBuffer >= wfx->nBlockAlign ? S_OK : E_FAIL;
}

HRESULT AudioDecoder::StopStreaming() {
  // The resampler was built from the first frame of this run; the next run may decode another
  // format and builds its own.
  swr_free(&resampler_);
  return MediaDecoder::StopStreaming();
}

// Forgets where the sound ended, so the next timed frame sets the clock anew. Otherwise sound
// after a seek would be placed behind the old segment's.
void AudioDecoder::ResetOutput() { haveNext_ = false; }

HRESULT AudioDecoder::DeliverFrame(AVFrame* frame) {
  const WAVEFORMATEX* wfx = m_pOutput->CurrentMediaType().FormatAs<WAVEFORMATEX>();
  if (wfx == nullptr || frame->nb_samples <= 0) return S_OK;
  // Built at the first frame, as only that shows the sample format, layout and rate the codec
  // really gives.
  if (resampler_ == nullptr) {
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, wfx->nChannels);
    if (swr_alloc_set_opts2(&resampler_, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(wfx->nSamplesPerSec),
                            &frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(resampler_) < 0) {
      swr_free(&resampler_);
      return S_OK;  // a layout we cannot convert: the frame is skipped
    }
  }
  // An upper bound that includes samples the resampler still holds; got below is the true count
  // and may be smaller.
  const int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
  if (capacity <= 0) return S_OK;
  std::vector<int16_t> pcm(static_cast<size_t>(capacity) * wfx->nChannels);
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
  const int got =
      swr_convert(resampler_, out, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got <= 0) return S_OK;

  const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
  // Sound follows on without gaps from the first timed frame of a segment; what comes before it
  // cannot be placed and is left out.
  if (!haveNext_ && pts == AV_NOPTS_VALUE) return S_OK;
  // Once the clock runs, the frames' own times are ignored and each starts where the last one
  // ended: 1024 samples at 48000 Hz last 213333 units, so a frame at 0 puts the next at 213333.
  const REFERENCE_TIME start = haveNext_ ? next_ : pts;
  const REFERENCE_TIME stop = start + av_rescale(got, UNITS, wfx->nSamplesPerSec);
  // Moved on before the test below, so that frames dropped ahead of the segment still count
  // towards the position.
  next_ = stop;
  haveNext_ = true;
  if (stop <= 0) return S_OK;  // before the segment: decoded only to prime the codec

  const LONG bytes = got * wfx->nBlockAlign;
  LONG offset = 0;
  // With start at -100000 and 48000 Hz stereo, 480 samples are skipped, which is an offset of 1920
  // bytes.
  if (start < 0) {
    // Straddles the segment start: only the part from it on is played.
    offset = static_cast<LONG>(av_rescale(-start, wfx->nSamplesPerSec, UNITS)) * wfx->nBlockAlign;
  }
  while (offset < bytes) {
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* dst = nullptr;
    sample->GetPointer(&dst);
    // Cut down to whole blocks so that no sample splits a channel group: 65536 bytes with 12-byte
    // blocks carry 65532.
    const LONG n = std::min<LONG>(bytes - offset, sample->GetSize() / wfx->nBlockAlign * wfx->nBlockAlign);
    std::memcpy(dst, reinterpret_cast<const BYTE*>(pcm.data()) + offset, n);
    sample->SetActualDataLength(n);
    // Both times are worked out from the frame's start and not from the previous piece, so
    // rounding does not add up and each piece begins exactly where the one before it ended.
    REFERENCE_TIME s = start + av_rescale(offset / wfx->nBlockAlign, UNITS, wfx->nSamplesPerSec);
    REFERENCE_TIME e = start + av_rescale((offset + n) / wfx->nBlockAlign, UNITS, wfx->nSamplesPerSec);
    sample->SetTime(&s, &e);
    sample->SetSyncPoint(TRUE);
    hr = m_pOutput->Deliver(sample);
    sample->Release();
    if (FAILED(hr)) return hr;
    offset += n;
  }
  return S_OK;
}

// ---- Registration ---------------------------------------------------------------------------------

namespace {

std::vector<RegisteredPinType> InputTypes(const GUID& major, const std::vector<GUID>& subtypes) {
  std::vector<RegisteredPinType> types;
  for (const GUID& g : subtypes) types.push_back({major, g});
  return types;
}

// Constructed during static initialisation, so the list of compressed subtypes is fetched at that
// point. The output types repeat what GetMediaType offers and CheckTransform accepts, and have to
// change with them.
const StockFilterRegistration kVideoDecoder(RegisteredFilter{
    CLSID_MediaVideoDecoder,
    L"Media Video Decoder",
    kMeritNormal,
    CLSID_LegacyAmFilterCategory,
    {{false, false, false, InputTypes(MEDIATYPE_Video, CompressedVideoSubtypes())},
     {true, false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB32}}}},
    &CreateBaseFilter<VideoDecoder>,
    {},
    {}});

// Announces plain PCM without rate or channel count; those are settled at connection by
// GetMediaType and CheckTransform.
const StockFilterRegistration kAudioDecoder(RegisteredFilter{
    CLSID_MediaAudioDecoder,
    L"Media Audio Decoder",
    kMeritNormal,
    CLSID_LegacyAmFilterCategory,
    {{false, false, false, InputTypes(MEDIATYPE_Audio, CompressedAudioSubtypes())},
     {true, false, false, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}}},
    &CreateBaseFilter<AudioDecoder>,
    {},
    {}});

}  // namespace

}  // namespace zel_platform
