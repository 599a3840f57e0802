// filter_binding.h — binding filters from device categories and from the filter mapper.
//
// The device-category helpers walk the system device enumerator's monikers for a category,
// read each one's properties (IMoniker::BindToStorage as IPropertyBag) and bind the chosen one
// (IMoniker::BindToObject as IBaseFilter). FindMatchingFilter walks the filter mapper's
// answer for one input type. No state, no lock; COM on the calling thread.
//
// Finding nothing: FindMatchingFilter answers E_FAIL. BindCategoryFilter,
// BindCompressorByName, GetDevice and GetFirstAudioInputDevice answer a success code with
// *filter null when nothing matched: callers decide by the pointer, never by the code alone.
// Every out pointer is cleared first and, when set, carries a reference the caller releases.
// A property that cannot be read makes a moniker not match; it never ends a walk.
#pragma once

#include <dshow.h>
#include <windows.h>

// Kinds of GetDevice and BindCompressorByName.
constexpr int kDeviceVideo = 0;      // GetDevice: any kind other than kDeviceAudio
constexpr int kDeviceAudio = 1;
constexpr int kCompressorVideo = 0;  // BindCompressorByName: any other kind is audio
constexpr int kCompressorAudio = 1;

// Binds a filter that takes {majorType, subtype} on an input and has an output. With a name,
// the first candidate of that FriendlyName that binds (skip is not used); without one, the
// candidate after the first `skip` ones, and nothing else if that one will not bind.
HRESULT FindMatchingFilter(IBaseFilter** filter, REFGUID majorType, REFGUID subtype, int skip, const WCHAR* name);

// Binds the first moniker of the category whose FriendlyName equals name that binds. S_OK
// whether or not one bound; the device enumerator's creation failure otherwise.
HRESULT BindCategoryFilter(IBaseFilter** filter, const WCHAR* name, REFCLSID category);

// Binds the first video (kind 0) or audio compressor whose FriendlyName equals name, or agrees
// with it at every position of the FriendlyName where the FriendlyName's character is not
// above 'z' (names garbled in transit above ASCII still match; the FriendlyName must have at
// least one such character). S_OK whether or not it bound; E_FAIL when the device enumerator
// cannot be created.
HRESULT BindCompressorByName(const WCHAR* name, int kind, IBaseFilter** filter);

// Binds the audio (kind 1) or video capture device whose key equals name: for video its
// DevicePath when it has one, else its FriendlyName; for audio its FriendlyName. S_OK with the
// filter; E_FAIL when the device matched but would not bind; otherwise S_OK or S_FALSE with
// no filter (S_FALSE when the category is empty or cannot be enumerated, or when the last
// property read failed).
HRESULT GetDevice(int kind, const WCHAR* name, IBaseFilter** filter);

// The first audio capture device that binds: S_OK with it; otherwise the last bind failure
// (S_FALSE for an empty category) and no filter.
HRESULT GetFirstAudioInputDevice(IBaseFilter** filter);

// The CLSID of the first DMO of the category (keyed ones included) whose name begins with
// name (case-sensitive); GUID_NULL when none does or the DMOs cannot be enumerated.
CLSID FindDMOByName(const WCHAR* name, REFGUID category);
