// dvdif.h — the DVD navigator's control and information interfaces (IDvdControl2, IDvdInfo2,
// IDvdCmd, IDvdState) and the types they use: domains, menus, command flags, time codes, the
// playback location and the video and audio attributes of a title.
//
// Header only: the published names, method order, values and IIDs. The platform's "DVD
// Navigator" (platform/dshow/filters/dvd/) implements IDvdControl2 and IDvdInfo2; zel's DVD
// graph calls them on its Java thread. Structures that this system only passes through by
// pointer (menu and title attributes, karaoke, decoder caps) are declared without fields.
//
// Threads: COM rules; the navigator takes its own lock around every call.
#pragma once

#include <objidl.h>
#include <windef.h>

// Declares the calling contract between an application and a DVD navigator: one interface to steer
// playback, one to ask where it stands, and the plain types that cross between them. A command
// goes in through IDvdControl2, where many methods can hand back an IDvdCmd through ppCmd to wait
// on; results are read through IDvdInfo2, which fills storage the caller owns. GetCmdFromEvent
// leads from an event's parameter back to a command object, and an IDvdState obtained from
// GetState goes back in through SetState. Nothing here holds data or runs code, so what must be
// kept is binary: enum values, structure layouts, IIDs and method order.
typedef DWORD LCID;

// Numbering starts at 1, so a zeroed variable names no domain and can't be mistaken for FirstPlay.
typedef enum tagDVD_DOMAIN {
  DVD_DOMAIN_FirstPlay = 1,
  DVD_DOMAIN_VideoManagerMenu = 2,
  DVD_DOMAIN_VideoTitleSetMenu = 3,
  DVD_DOMAIN_Title = 4,
  DVD_DOMAIN_Stop = 5
} DVD_DOMAIN;

// Numbering starts at 2: 0 and 1 are no menu, so an index counted from 0 needs 2 added before it
// goes to ShowMenu.
typedef enum tagDVD_MENU_ID {
  DVD_MENU_Title = 2,
  DVD_MENU_Root = 3,
  DVD_MENU_Subpicture = 4,
  DVD_MENU_Audio = 5,
  DVD_MENU_Angle = 6,
  DVD_MENU_Chapter = 7
} DVD_MENU_ID;

typedef enum tagDVD_DISC_SIDE { DVD_SIDE_A = 1, DVD_SIDE_B = 2 } DVD_DISC_SIDE;

// Separate bits, meant to be ORed into the dwFlags of a command: Flush with Block is 0x1 | 0x4 =
// 0x5. The methods take a DWORD and not this enum, since a combination such as 0x5 is not one of
// the named values.
typedef enum tagDVD_CMD_FLAGS {
  DVD_CMD_FLAG_None = 0x0,
  DVD_CMD_FLAG_Flush = 0x1,
  DVD_CMD_FLAG_SendEvents = 0x2,
  DVD_CMD_FLAG_Block = 0x4,
  DVD_CMD_FLAG_StartWhenRendered = 0x8,
  DVD_CMD_FLAG_EndAfterRendered = 0x10
} DVD_CMD_FLAGS;

// Ordinals and not bits, despite the name: DVD_HMSF_TimeCodeEvents is 3, which is also what ORing
// the first two would give. SetOption therefore takes one option per call, with its on or off
// state as a separate argument.
typedef enum tagDVD_OPTION_FLAG {
  DVD_ResetOnStop = 1,
  DVD_NotifyParentalLevelChange = 2,
  DVD_HMSF_TimeCodeEvents = 3,
  DVD_AudioDuringFFwdRew = 4
} DVD_OPTION_FLAG;

typedef enum tagDVD_RELATIVE_BUTTON {
  DVD_Relative_Upper = 1,
  DVD_Relative_Lower = 2,
  DVD_Relative_Left = 3,
  DVD_Relative_Right = 4
} DVD_RELATIVE_BUTTON;

// Bits that qualify a time code, so a rate and a modifier can be set together: 30 fps drop-frame
// is 0x2 | 0x4 = 0x6. Test with & and not with ==, or the drop-frame case is missed.
typedef enum tagDVD_TIMECODE_FLAGS {
  DVD_TC_FLAG_25fps = 0x1,
  DVD_TC_FLAG_30fps = 0x2,
  DVD_TC_FLAG_DropFrame = 0x4,
  DVD_TC_FLAG_Interpolated = 0x8
} DVD_TIMECODE_FLAGS;

// Four single bytes, 4 in all with no padding. The structure doesn't carry its frame rate, so
// bFrames means nothing without the flags that travel beside it: 15 frames are 0.5 s at 30 fps but
// 0.6 s at 25 fps. GetTotalTitleTime and DVD_PLAYBACK_LOCATION2 supply those flags; the play
// methods of IDvdControl2 take the time code without them.
typedef struct tagDVD_HMSF_TIMECODE {
  BYTE bHours;
  BYTE bMinutes;
  BYTE bSeconds;
  BYTE bFrames;
} DVD_HMSF_TIMECODE;

// TimeCodeFlags holds DVD_TIMECODE_FLAGS bits for TimeCode; copy the two together, or the frame
// count loses its rate.
typedef struct tagDVD_PLAYBACK_LOCATION2 {
  ULONG TitleNum;
  ULONG ChapterNum;
  DVD_HMSF_TIMECODE TimeCode;
  ULONG TimeCodeFlags;
} DVD_PLAYBACK_LOCATION2;

typedef enum tagDVD_AUDIO_LANG_EXT {
  DVD_AUD_EXT_NotSpecified = 0,
  DVD_AUD_EXT_Captions = 1,
  DVD_AUD_EXT_VisuallyImpaired = 2,
  DVD_AUD_EXT_DirectorComments1 = 3,
  DVD_AUD_EXT_DirectorComments2 = 4
} DVD_AUDIO_LANG_EXT;

// The values have gaps (4, 8 and 10 to 12 are unused), so don't loop over them or size a table by
// the number of names; a table indexed by value needs 16 entries. The closed-caption values are
// the caption ones plus 4, and the director's comments are the caption ones plus 12: Big is 2, 6
// and 14.
typedef enum tagDVD_SUBPICTURE_LANG_EXT {
  DVD_SP_EXT_NotSpecified = 0,
  DVD_SP_EXT_Caption_Normal = 1,
  DVD_SP_EXT_Caption_Big = 2,
  DVD_SP_EXT_Caption_Children = 3,
  DVD_SP_EXT_CC_Normal = 5,
  DVD_SP_EXT_CC_Big = 6,
  DVD_SP_EXT_CC_Children = 7,
  DVD_SP_EXT_Forced = 9,
  DVD_SP_EXT_DirectorComments_Normal = 13,
  DVD_SP_EXT_DirectorComments_Big = 14,
  DVD_SP_EXT_DirectorComments_Children = 15
} DVD_SUBPICTURE_LANG_EXT;

typedef enum tagDVD_VIDEO_COMPRESSION {
  DVD_VideoCompression_Other = 0,
  DVD_VideoCompression_MPEG1 = 1,
  DVD_VideoCompression_MPEG2 = 2
} DVD_VIDEO_COMPRESSION;

typedef struct tagDVD_VideoAttributes {
  BOOL fPanscanPermitted;
  BOOL fLetterboxPermitted;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulFrameRate;
  ULONG ulFrameHeight;
  DVD_VIDEO_COMPRESSION Compression;
  BOOL fLine21Field1InGOP;
  BOOL fLine21Field2InGOP;
  ULONG ulSourceResolutionX;
  ULONG ulSourceResolutionY;
  BOOL fIsSourceLetterboxed;
  BOOL fIsFilmMode;
} DVD_VideoAttributes;
// Thirteen fields of 4 bytes make 52. The check fails if BOOL, ULONG or the enum has another size,
// as when ULONG is a 64-bit long, or if a field is added.
static_assert(sizeof(DVD_VideoAttributes) == 52, "DVD_VideoAttributes layout");

typedef enum tagDVD_AUDIO_APPMODE {
  DVD_AudioMode_None = 0,
  DVD_AudioMode_Karaoke = 1,
  DVD_AudioMode_Surround = 2,
  DVD_AudioMode_Other = 3
} DVD_AUDIO_APPMODE;

// Zero is a real format here, AC3, while Other is 8. A zeroed DVD_AudioAttributes thus reads as
// AC3, unlike a zeroed DVD_VideoAttributes, whose compression reads as Other; check the HRESULT
// before trusting the field.
typedef enum tagDVD_AUDIO_FORMAT {
  DVD_AudioFormat_AC3 = 0,
  DVD_AudioFormat_MPEG1 = 1,
  DVD_AudioFormat_MPEG1_DRC = 2,
  DVD_AudioFormat_MPEG2 = 3,
  DVD_AudioFormat_MPEG2_DRC = 4,
  DVD_AudioFormat_LPCM = 5,
  DVD_AudioFormat_DTS = 6,
  DVD_AudioFormat_SDDS = 7,
  DVD_AudioFormat_Other = 8
} DVD_AUDIO_FORMAT;

typedef struct tagDVD_AudioAttributes {
  DVD_AUDIO_APPMODE AppMode;
  BYTE AppModeData;
  DVD_AUDIO_FORMAT AudioFormat;
  LCID Language;
  DVD_AUDIO_LANG_EXT LanguageExtension;
  BOOL fHasMultichannelInfo;
  DWORD dwFrequency;
  BYTE bQuantization;
  BYTE bNumberOfChannels;
  DWORD dwReserved[2];
} DVD_AudioAttributes;
// The 40 bytes include padding: 3 bytes after AppModeData bring AudioFormat to offset 8, and 2
// after bNumberOfChannels bring dwReserved to offset 32. Reordering the BYTE fields would move
// their neighbours.
static_assert(sizeof(DVD_AudioAttributes) == 40, "DVD_AudioAttributes layout");

enum DVD_TextCharSet { DVD_CharSet_Unicode = 0, DVD_CharSet_ISO646 = 1 };
enum DVD_TextStringType { DVD_Struct_Volume = 0x01, DVD_Struct_Title = 0x02 };

typedef WORD DVD_REGISTER;
// An array type, so GetAllGPRMs takes a pointer to the whole array of 16 registers (32 bytes).
// Read a register as (*p)[i]; p[i] would step 32 bytes at a time.
typedef DVD_REGISTER GPRMARRAY[16];
// 24 registers, 48 bytes; same pointer-to-array rule as GPRMARRAY.
typedef DVD_REGISTER SPRMARRAY[24];

// Passed through by pointer only; never filled by this platform.
struct tagDVD_MenuAttributes;
// An incomplete type: pointers to it compile, while sizeof, a local variable or a field access
// does not. Its tag says TitleMain, but the typedef used by the interface is DVD_TitleAttributes.
struct tagDVD_TitleMainAttributes;
struct tagDVD_KaraokeAttributes;
struct tagDVD_SubpictureAttributes;
struct tagDVD_DECODER_CAPS;
typedef struct tagDVD_MenuAttributes DVD_MenuAttributes;
typedef struct tagDVD_TitleMainAttributes DVD_TitleAttributes;
typedef struct tagDVD_KaraokeAttributes DVD_KaraokeAttributes;
typedef struct tagDVD_SubpictureAttributes DVD_SubpictureAttributes;
typedef struct tagDVD_DECODER_CAPS DVD_DECODER_CAPS;

// GetAudioAttributes: the stream that plays now.
#define DVD_DEFAULT_AUDIO_STREAM 0x0f

DEFINE_GUID(IID_IDvdCmd, 0x5A4A97E4, 0x94EE, 0x4A55, 0x97, 0x51, 0x74, 0xB5, 0x64, 0x3A, 0xA2, 0x7D);
// Received through a ppCmd argument as a counted COM reference, which the receiver releases when
// done. The two waits follow the three IUnknown slots, start before end.
interface IDvdCmd : public IUnknown {
  STDMETHOD(WaitForStart)() PURE;
  STDMETHOD(WaitForEnd)() PURE;
};
ZEL_DECLARE_IID(IDvdCmd, IID_IDvdCmd);

DEFINE_GUID(IID_IDvdState, 0x86303D6D, 0x1C4A, 0x4087, 0xAB, 0x42, 0xF7, 0x11, 0x16, 0x70, 0x48, 0xEF);
// An opaque snapshot to its holder: it can be asked for the disc and the parental level, but the
// position is reached only by giving it back to SetState.
interface IDvdState : public IUnknown {
  STDMETHOD(GetDiscID)(ULONGLONG* pullUniqueID) PURE;
  STDMETHOD(GetParentalLevel)(ULONG* pulParentalLevel) PURE;
};
ZEL_DECLARE_IID(IDvdState, IID_IDvdState);

DEFINE_GUID(IID_IDvdControl2, 0x33BC7430, 0xEEC0, 0x11D2, 0x82, 0x01, 0x00, 0xA0, 0xC9, 0xD7, 0x48, 0x42);
// The method order is the vtable order, so inserting, removing or swapping a line redirects calls
// in code built against the old order. Methods with dwFlags and ppCmd can be followed as commands;
// the others, such as Stop, Pause and the button calls, report only through their HRESULT.
// bCountry[2] is just a pointer in C++, so the compiler doesn't check that two bytes are there.
// POINT is passed by value.
interface IDvdControl2 : public IUnknown {
  STDMETHOD(PlayTitle)(ULONG ulTitle, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayChapterInTitle)(ULONG ulTitle, ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayAtTimeInTitle)(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(ReturnFromSubmenu)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayAtTime)(DVD_HMSF_TIMECODE* pTime, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayChapter)(ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayPrevChapter)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(ReplayChapter)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayNextChapter)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayForwards)(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayBackwards)(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(ShowMenu)(DVD_MENU_ID MenuID, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(Resume)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SelectRelativeButton)(DVD_RELATIVE_BUTTON buttonDir) PURE;
  STDMETHOD(ActivateButton)() PURE;
  STDMETHOD(SelectButton)(ULONG ulButton) PURE;
  STDMETHOD(SelectAndActivateButton)(ULONG ulButton) PURE;
  STDMETHOD(StillOff)() PURE;
  STDMETHOD(Pause)(BOOL bState) PURE;
  STDMETHOD(SelectAudioStream)(ULONG ulAudio, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SelectSubpictureStream)(ULONG ulSubPicture, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SetSubpictureState)(BOOL bState, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SelectAngle)(ULONG ulAngle, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SelectParentalLevel)(ULONG ulParentalLevel) PURE;
  STDMETHOD(SelectParentalCountry)(BYTE bCountry[2]) PURE;
  STDMETHOD(SelectKaraokeAudioPresentationMode)(ULONG ulMode) PURE;
  STDMETHOD(SelectVideoModePreference)(ULONG ulPreferredDisplayMode) PURE;
  STDMETHOD(SetDVDDirectory)(LPCWSTR pszwPath) PURE;
  STDMETHOD(ActivateAtPosition)(POINT point) PURE;
  STDMETHOD(SelectAtPosition)(POINT point) PURE;
  STDMETHOD(PlayChaptersAutoStop)(ULONG ulTitle, ULONG ulChapter, ULONG ulChaptersToPlay, DWORD dwFlags,
                                  IDvdCmd** ppCmd) PURE;
  STDMETHOD(AcceptParentalLevelChange)(BOOL bAccept) PURE;
  STDMETHOD(SetOption)(DVD_OPTION_FLAG flag, BOOL fState) PURE;
  STDMETHOD(SetState)(IDvdState* pState, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayPeriodInTitleAutoStop)(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DVD_HMSF_TIMECODE* pEndTime,
                                       DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SetGPRM)(ULONG ulIndex, WORD wValue, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SelectDefaultMenuLanguage)(LCID Language) PURE;
  STDMETHOD(SelectDefaultAudioLanguage)(LCID Language, DVD_AUDIO_LANG_EXT audioExtension) PURE;
  STDMETHOD(SelectDefaultSubpictureLanguage)(LCID Language, DVD_SUBPICTURE_LANG_EXT subpictureExtension) PURE;
};
ZEL_DECLARE_IID(IDvdControl2, IID_IDvdControl2);

DEFINE_GUID(IID_IDvdInfo2, 0x34151510, 0xEEC0, 0x11D2, 0x82, 0x01, 0x00, 0xA0, 0xC9, 0xD7, 0x48, 0x42);
// Vtable order is binding here too. Answers come back through pointers, with the HRESULT telling
// whether they count. Calls that fill a buffer take its capacity and return the actual size or
// count separately, as GetDVDDirectory and GetMenuLanguages do. pbCountryCode must point to at
// least two bytes, which its declaration doesn't enforce. GetState and GetCmdFromEvent return
// interface pointers that the caller releases.
interface IDvdInfo2 : public IUnknown {
  STDMETHOD(GetCurrentDomain)(DVD_DOMAIN* pDomain) PURE;
  STDMETHOD(GetCurrentLocation)(DVD_PLAYBACK_LOCATION2* pLocation) PURE;
  STDMETHOD(GetTotalTitleTime)(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) PURE;
  STDMETHOD(GetCurrentButton)(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) PURE;
  STDMETHOD(GetCurrentAngle)(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) PURE;
  STDMETHOD(GetCurrentAudio)(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) PURE;
  STDMETHOD(GetCurrentSubpicture)(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream, BOOL* pbIsDisabled) PURE;
  STDMETHOD(GetCurrentUOPS)(ULONG* pulUOPs) PURE;
  STDMETHOD(GetAllSPRMs)(SPRMARRAY* pRegisterArray) PURE;
  STDMETHOD(GetAllGPRMs)(GPRMARRAY* pRegisterArray) PURE;
  STDMETHOD(GetAudioLanguage)(ULONG ulStream, LCID* pLanguage) PURE;
  STDMETHOD(GetSubpictureLanguage)(ULONG ulStream, LCID* pLanguage) PURE;
  STDMETHOD(GetTitleAttributes)(ULONG ulTitle, DVD_MenuAttributes* pMenu, DVD_TitleAttributes* pTitle) PURE;
  STDMETHOD(GetVMGAttributes)(DVD_MenuAttributes* pATR) PURE;
  STDMETHOD(GetCurrentVideoAttributes)(DVD_VideoAttributes* pATR) PURE;
  STDMETHOD(GetAudioAttributes)(ULONG ulStream, DVD_AudioAttributes* pATR) PURE;
  STDMETHOD(GetKaraokeAttributes)(ULONG ulStream, DVD_KaraokeAttributes* pAttributes) PURE;
  STDMETHOD(GetSubpictureAttributes)(ULONG ulStream, DVD_SubpictureAttributes* pATR) PURE;
  STDMETHOD(GetDVDVolumeInfo)(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide,
                              ULONG* pulNumOfTitles) PURE;
  STDMETHOD(GetDVDTextNumberOfLanguages)(ULONG* pulNumOfLangs) PURE;
  STDMETHOD(GetDVDTextLanguageInfo)(ULONG ulLangIndex, ULONG* pulNumOfStrings, LCID* pLangCode,
                                    enum DVD_TextCharSet* pbCharacterSet) PURE;
  STDMETHOD(GetDVDTextStringAsNative)(ULONG ulLangIndex, ULONG ulStringIndex, BYTE* pbBuffer, ULONG ulMaxBufferSize,
                                      ULONG* pulActualSize, enum DVD_TextStringType* pType) PURE;
  STDMETHOD(GetDVDTextStringAsUnicode)(ULONG ulLangIndex, ULONG ulStringIndex, WCHAR* pchwBuffer,
                                       ULONG ulMaxBufferSize, ULONG* pulActualSize,
                                       enum DVD_TextStringType* pType) PURE;
  STDMETHOD(GetPlayerParentalLevel)(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) PURE;
  STDMETHOD(GetNumberOfChapters)(ULONG ulTitle, ULONG* pulNumOfChapters) PURE;
  STDMETHOD(GetTitleParentalLevels)(ULONG ulTitle, ULONG* pulParentalLevels) PURE;
  STDMETHOD(GetDVDDirectory)(LPWSTR pszwPath, ULONG ulMaxSize, ULONG* pulActualSize) PURE;
  STDMETHOD(IsAudioStreamEnabled)(ULONG ulStreamNum, BOOL* pbEnabled) PURE;
  STDMETHOD(GetDiscID)(LPCWSTR pszwPath, ULONGLONG* pullDiscID) PURE;
  STDMETHOD(GetState)(IDvdState** pStateData) PURE;
  STDMETHOD(GetMenuLanguages)(LCID* pLanguages, ULONG ulMaxLanguages, ULONG* pulActualLanguages) PURE;
  STDMETHOD(GetButtonAtPosition)(POINT point, ULONG* pulButtonIndex) PURE;
  STDMETHOD(GetCmdFromEvent)(LONG_PTR lParam1, IDvdCmd** pCmdObj) PURE;
  STDMETHOD(GetDefaultMenuLanguage)(LCID* pLanguage) PURE;
  STDMETHOD(GetDefaultAudioLanguage)(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) PURE;
  STDMETHOD(GetDefaultSubpictureLanguage)(LCID* pLanguage, DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) PURE;
  STDMETHOD(GetDecoderCaps)(DVD_DECODER_CAPS* pCaps) PURE;
  STDMETHOD(GetButtonRect)(ULONG ulButton, RECT* pRect) PURE;
  STDMETHOD(IsSubpictureStreamEnabled)(ULONG ulStreamNum, BOOL* pbEnabled) PURE;
};
ZEL_DECLARE_IID(IDvdInfo2, IID_IDvdInfo2);
