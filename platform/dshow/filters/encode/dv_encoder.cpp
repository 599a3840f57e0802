// dv_encoder.cpp — "DV Encoder" (CLSID_DVVideoEnc): uncompressed pictures (RGB24 or YUY2,
// FORMAT_VideoInfo) to DV video ("dvsd", FORMAT_VideoInfo) with FFmpeg's dvvideo encoder.
//
// Every input picture, whatever its size, is scaled to the full DV frame of the video standard:
// 720 x 576 at 25 frames a second (PAL) or 720 x 480 at 29.97 (NTSC). The standard is the one put
// through IDVEnc, else the input's: 25 frames a second or a PAL picture height (576, 288) is PAL,
// anything else NTSC. IDVEnc keeps the DV format and resolution codes it is given; only DVSD is
// encoded (DVHD and DVSL are refused), and the resolution is kept and answered, the frame
// itself always being full DV. Each output frame is a sync point with its input's times.
//
// Threads and locks: the transform filter's (m_csFilter for state and connections, m_csReceive
// around streaming); m_settingsLock guards the IDVEnc values, which any thread may set; the
// codec and scaler are touched only in Start/StopStreaming and on the streaming thread.
#include <dshow.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "base/transfrm.h"
#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/source/media_types.h"

namespace zel_platform {
namespace {

// Frame durations in 100 ns units: 40 ms for PAL, and 1001/30000 s rounded up for NTSC. Pal()
// compares the input's duration with the PAL value exactly.
constexpr REFERENCE_TIME kPalFrame = 400000;
constexpr REFERENCE_TIME kNtscFrame = 333667;
constexpr LONG kPalFrameBytes = 144000;  // 12 DIF sequences of 150 blocks of 80 bytes
constexpr LONG kNtscFrameBytes = 120000;  // 10 of them

bool IsRgb24(const CMediaType& mt, const BITMAPINFOHEADER& bmi) {
  return IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_RGB24) && bmi.biCompression == BI_RGB && bmi.biBitCount == 24;
}
bool IsYuy2(const CMediaType& mt, const BITMAPINFOHEADER& bmi) {
  return IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_YUY2) && bmi.biBitCount == 16;
}

// Pal() is the one decision the rest hangs on: it picks the offered output type, the codec's size,
// pixel format and time base, and the answer to IDVEnc. StartStreaming builds the codec, scaler
// and frame from the connected input type, Transform turns each sample into one DV frame with
// them, and StopStreaming frees them.
class DVVideoEncoder : public CTransformFilter, public IDVEnc {
 public:
  DVVideoEncoder(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter(NAME("DV Encoder"), pUnk, CLSID_DVVideoEnc) {
    HRESULT hr = S_OK;
    // Both pins are made here because the methods below use m_pInput and m_pOutput without a null
    // check.
    m_pInput = new CTransformInputPin(NAME("DV Encoder input"), this, &hr, L"XForm In");
    m_pOutput = new CTransformOutputPin(NAME("DV Encoder output"), this, &hr, L"XForm Out");
    if (FAILED(hr) && phr != nullptr) *phr = hr;
  }
  ~DVVideoEncoder() override { Close(); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IDVEnc)) return GetInterface(static_cast<IDVEnc*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  // IDVEnc
  STDMETHODIMP get_IFormatResolution(int* VideoFormat, int* DVFormat, int* Resolution, BYTE fDVInfo,
                                     DVINFO* sDVInfo) override {
    if (VideoFormat == nullptr || DVFormat == nullptr || Resolution == nullptr) return E_POINTER;
    if (fDVInfo && sDVInfo == nullptr) return E_POINTER;
    // Pal() takes m_settingsLock itself and looks at the input pin with it released, so it is
    // asked before the lock is held here.
    const bool pal = Pal();
    CAutoLock hold(&m_settingsLock);
    *VideoFormat = pal ? DVENCODERVIDEOFORMAT_PAL : DVENCODERVIDEOFORMAT_NTSC;
    *DVFormat = DVENCODERFORMAT_DVSD;
    *Resolution = m_resolution;
    if (fDVInfo) {
      *sDVInfo = {};
      if (pal) sDVInfo->dwDVVAuxSrc |= 1u << 21;  // 50 fields a second
    }
    return S_OK;
  }
  // The DVINFO arguments are ignored. Values outside the known codes give E_INVALIDARG, while a
  // known format other than DVSD gives E_NOTIMPL.
  STDMETHODIMP put_IFormatResolution(int VideoFormat, int DVFormat, int Resolution, BYTE, DVINFO*) override {
    if ((VideoFormat != DVENCODERVIDEOFORMAT_NTSC && VideoFormat != DVENCODERVIDEOFORMAT_PAL) ||
        DVFormat < DVENCODERFORMAT_DVSD || DVFormat > DVENCODERFORMAT_DVSL ||
        Resolution < DVENCODERRESOLUTION_720x480 || Resolution > DVENCODERRESOLUTION_88x60) {
      return E_INVALIDARG;
    }
    if (DVFormat != DVENCODERFORMAT_DVSD) return E_NOTIMPL;  // FFmpeg writes standard DV only
    // Held across the connection test and the store, so the output cannot become connected between
    // the two. The order is m_csFilter first, then m_settingsLock.
    CAutoLock filter(&m_csFilter);
    const bool pal = VideoFormat == DVENCODERVIDEOFORMAT_PAL;
    // The output type follows the standard: it cannot change under a connection.
    if (m_pOutput->IsConnected() && pal != Pal()) return VFW_E_ALREADY_CONNECTED;
    CAutoLock hold(&m_settingsLock);
    // Naming the standard already in effect is accepted even while connected. It still has an
    // effect: m_standard leaves -1, and the input no longer decides.
    m_standard = pal ? 1 : 0;
    m_resolution = Resolution;
    return S_OK;
  }

  HRESULT CheckInputType(const CMediaType* mt) override {
    if (mt == nullptr) return E_POINTER;
    if (!IsEqualGUID(*mt->Type(), MEDIATYPE_Video) || !IsEqualGUID(*mt->FormatType(), FORMAT_VideoInfo)) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(*mt);
    // The limits also keep the byte arithmetic in Transform within an int: 8192 x 8192 RGB24 is
    // 201326592 bytes. A negative height, meaning top-down rows, passes here for RGB24.
    if (bmi == nullptr || bmi->biWidth <= 0 || bmi->biHeight == 0 || bmi->biWidth > 8192 ||
        std::abs(bmi->biHeight) > 8192) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // YUY2 stores pixels in pairs that share their chroma, so an odd width has no whole last pair.
    // Its rows are top-down whatever the sign, and only a positive height is taken.
    if (IsYuy2(*mt, *bmi) && (bmi->biHeight < 0 || bmi->biWidth % 2 != 0)) return VFW_E_TYPE_NOT_ACCEPTED;
    return IsRgb24(*mt, *bmi) || IsYuy2(*mt, *bmi) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  // Offers exactly one type. It needs a connected input, since the standard may have to be read
  // from the input's format.
  HRESULT GetMediaType(int iPosition, CMediaType* mt) override {
    if (iPosition < 0) return E_INVALIDARG;
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    const bool pal = Pal();
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_dvsd);
    mt->SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (vih == nullptr) return E_OUTOFMEMORY;
    // CheckTransform compares this block byte for byte, so fields not set below must be zero and
    // not leftover memory.
    std::memset(vih, 0, sizeof *vih);
    const LONG bytes = pal ? kPalFrameBytes : kNtscFrameBytes;
    vih->AvgTimePerFrame = pal ? kPalFrame : kNtscFrame;
    // PAL gives 144000 * 8 * 10000000 / 400000 = 28800000 bits a second. The product is far beyond
    // 32 bits, hence the LONGLONG.
    vih->dwBitRate = static_cast<DWORD>(static_cast<LONGLONG>(bytes) * 8 * UNITS / vih->AvgTimePerFrame);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = 720;
    vih->bmiHeader.biHeight = pal ? 576 : 480;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    // The first field of a FOURCC-based subtype GUID is the FOURCC itself.
    vih->bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
    mt->SetSampleSize(static_cast<ULONG>(bytes));
    mt->SetTemporalCompression(FALSE);
    return S_OK;
  }

  // An output type passes only if its format block equals the one GetMediaType would offer now, so
  // a type built for the other standard is refused. The lengths are compared first, which keeps
  // memcmp inside both blocks.
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    HRESULT hr = CheckInputType(in);
    if (FAILED(hr)) return hr;
    CMediaType mine;
    if (FAILED(GetMediaType(0, &mine))) return VFW_E_TYPE_NOT_ACCEPTED;
    return IsEqualGUID(*out->Type(), MEDIATYPE_Video) && IsEqualGUID(*out->Subtype(), MEDIASUBTYPE_dvsd) &&
                   out->cbFormat == mine.cbFormat && std::memcmp(out->pbFormat, mine.pbFormat, mine.cbFormat) == 0
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = std::max<LONG>(props->cBuffers, 4);
    // The PAL size is used for both standards; an NTSC frame of 120000 bytes fits in it too.
    // Larger requests from downstream are kept.
    props->cbBuffer = std::max<LONG>(props->cbBuffer, kPalFrameBytes);
    props->cbAlign = std::max<LONG>(props->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, so the actual size decides.
    return actual.cbBuffer < kPalFrameBytes ? E_FAIL : S_OK;
  }

  // Takes a snapshot of the input type and the standard; Transform relies on these fields and does
  // not look at the media type again. Each failure after the codec is allocated and opened goes
  // through Close, so no half-built state is left.
  HRESULT StartStreaming() override {
    Close();
    const CMediaType& in = m_pInput->CurrentMediaType();
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(in);
    if (bmi == nullptr) return E_UNEXPECTED;
    const bool pal = Pal();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    if (codec == nullptr) return VFW_E_NO_TRANSPORT;
    m_codec = avcodec_alloc_context3(codec);
    if (m_codec == nullptr) return E_OUTOFMEMORY;
    m_codec->width = 720;
    m_codec->height = pal ? 576 : 480;
    // Standard DV: 4:2:0 in PAL, 4:1:1 in NTSC; the picture is 4:3 on non-square pixels.
    m_codec->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    m_codec->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
    // 720 * 16/15 = 768 against 576 lines, and 720 * 8/9 = 640 against 480: both come to 4:3.
    m_codec->sample_aspect_ratio = pal ? AVRational{16, 15} : AVRational{8, 9};
    m_codec->thread_count = 1;
    if (avcodec_open2(m_codec, codec, nullptr) < 0) {
      Close();
      return E_FAIL;
    }
    m_width = bmi->biWidth;
    m_height = std::abs(bmi->biHeight);
    m_yuy2 = IsYuy2(in, *bmi);
    // An RGB bitmap with positive height stores its last row first; Transform flips it by walking
    // the rows backwards.
    m_bottomUp = !m_yuy2 && bmi->biHeight > 0;
    // Handles the size change and the pixel format conversion in one pass. Windows RGB24 lies in
    // memory as blue, green, red, which FFmpeg calls BGR24.
    m_scaler = sws_getContext(m_width, m_height, m_yuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGR24, m_codec->width,
                              m_codec->height, m_codec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_scaler == nullptr || m_frame == nullptr || m_packet == nullptr) {
      Close();
      return E_OUTOFMEMORY;
    }
    // av_frame_get_buffer works out the plane sizes from these three fields, so they must be set
    // before it.
    m_frame->format = m_codec->pix_fmt;
    m_frame->width = m_codec->width;
    m_frame->height = m_codec->height;
    if (av_frame_get_buffer(m_frame, 0) < 0) {
      Close();
      return E_OUTOFMEMORY;
    }
    m_pts = 0;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    Close();
    return S_OK;
  }

  // Scales one picture into m_frame, encodes it and copies the packet to the output sample. It
  // fails with E_UNEXPECTED outside streaming, when there is no codec.
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override {
    if (m_codec == nullptr) return E_UNEXPECTED;
    // Starting from null lets the one check below also catch a GetPointer call that failed without
    // writing a pointer.
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    pIn->GetPointer(&src);
    pOut->GetPointer(&dst);
    // RGB rows are padded to a multiple of four bytes: a width of 718 has 2154 bytes of pixels and
    // a stride of 2156. An even YUY2 width already gives such a multiple.
    const int stride = m_yuy2 ? m_width * 2 : (m_width * 3 + 3) & ~3;
    if (src == nullptr || dst == nullptr || pIn->GetActualDataLength() < stride * m_height) return E_INVALIDARG;
    // For bottom-up input the scaler starts at the last stored row and steps back with a negative
    // stride. For 720 x 480 RGB24 that is offset 2160 * 479 = 1034640.
    const uint8_t* planes[1] = {m_bottomUp ? src + static_cast<ptrdiff_t>(stride) * (m_height - 1) : src};
    const int strides[1] = {m_bottomUp ? -stride : stride};
    // The encoder may still hold the buffer of the previous picture, which must not be
    // overwritten.
    if (av_frame_make_writable(m_frame) < 0) return E_OUTOFMEMORY;
    sws_scale(m_scaler, planes, strides, 0, m_height, m_frame->data, m_frame->linesize);
    m_frame->pts = m_pts++;
    // Each picture must yield its packet at once: DV codes every frame by itself, with no delay,
    // so a missing packet counts as a failure.
    if (avcodec_send_frame(m_codec, m_frame) < 0 || avcodec_receive_packet(m_codec, m_packet) < 0) return E_FAIL;
    const bool fits = m_packet->size <= pOut->GetSize();
    if (fits) {
      std::memcpy(dst, m_packet->data, static_cast<size_t>(m_packet->size));
      pOut->SetActualDataLength(m_packet->size);
      pOut->SetSyncPoint(TRUE);
    }
    // Released whether or not the packet fitted, because m_packet is reused for the next picture.
    av_packet_unref(m_packet);
    return fits ? S_OK : E_FAIL;
  }

 private:
  // An explicit standard wins; otherwise the input decides, and with no input connected the answer
  // is NTSC.
  bool Pal() {
    {
      CAutoLock hold(&m_settingsLock);
      if (m_standard >= 0) return m_standard == 1;
    }
    if (!m_pInput->IsConnected()) return false;
    const CMediaType& in = m_pInput->CurrentMediaType();
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(in);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(in.Format());
    const LONG height = bmi != nullptr ? std::abs(bmi->biHeight) : 0;
    // Either sign of PAL is enough: 640 x 480 at 400000 is PAL by its rate, 720 x 576 at 333667 by
    // its height, while 640 x 480 at 333667 is NTSC. The absolute height lets top-down pictures
    // match too.
    return (vih != nullptr && vih->AvgTimePerFrame == kPalFrame) || height == 576 || height == 288;
  }
  // Each of these calls accepts null, so this serves a half-finished StartStreaming, a repeated
  // stop and the destructor alike.
  void Close() {
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
    // sws_freeContext takes the pointer by value and cannot clear it, unlike the three calls
    // above; without this line the next Close would free it twice.
    m_scaler = nullptr;
  }

  CCritSec m_settingsLock;
  int m_standard = -1;  // guarded by m_settingsLock: 1 PAL, 0 NTSC, -1 by the input
  int m_resolution = DVENCODERRESOLUTION_720x480;  // guarded by m_settingsLock

  // Streaming state.
  AVCodecContext* m_codec = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwsContext* m_scaler = nullptr;
  // Size of the input picture, not of the DV frame, with the height made positive.
  int m_width = 0, m_height = 0;
  bool m_yuy2 = false, m_bottomUp = false;
  // Counts pictures in units of the codec's time base, restarting at 0 with each StartStreaming;
  // the media times of the samples play no part in it.
  int64_t m_pts = 0;
};

// The merit keeps the filter out of automatic graph building, so an application has to add it by
// name or CLSID. The media types listed repeat what CheckInputType accepts and GetMediaType
// offers, and a change there belongs here as well.
const StockFilterRegistration kDVEncoder({CLSID_DVVideoEnc,
                                          L"DV Encoder",
                                          kMeritDoNotUse,
                                          CLSID_LegacyAmFilterCategory,
                                          {{false, false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
                                                                  {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}}},
                                           {true, false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_dvsd}}}},
                                          &CreateBaseFilter<DVVideoEncoder>,
                                          {},
                                          {}});

}  // namespace
}  // namespace zel_platform
