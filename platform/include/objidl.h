// objidl.h — the core COM object interfaces: memory, streams, persistence, monikers, bind
// contexts, the Running Object Table and the string/moniker/unknown enumerators.
//
// Owned by the COM runtime (platform/com). Declarations only; the platform's implementations
// (task memory, item monikers, bind contexts, the process-wide Running Object Table) live in
// platform/com and are reached through the functions in objbase.h.
//
// Interface bases: ZEL_DECLARE_INTERFACE_BASES(Iface, Base...) records which interfaces
// an interface derives from (IUnknown excepted), so that zel_platform::ComObject can answer
// QueryInterface for a base (IStream also answers ISequentialStream) without every object
// listing it. Any header that declares a derived interface may use it.
#pragma once

#include <unknwn.h>
#include <wtypes.h>

namespace zel_platform {
// Defines the object model's storage, naming and lookup contracts, together with the compile-time
// tables that tie interfaces to IIDs and bases. Data moves through IStream, which a persistent
// object loads from and saves to; IStorage groups named streams and nested storages. A moniker
// names an object, is itself persistent, and binds with the help of an IBindCtx, which carries
// options and leads to the IRunningObjectTable, where objects already running are found by
// moniker. The enumerators walk the resulting collections. InterfaceList is an empty type that
// only carries a list of interfaces in its template arguments.
template <class... T>
struct InterfaceList {};
// The direct bases of an interface other than IUnknown; empty unless declared.
template <class T>
struct InterfaceBases {
  using type = InterfaceList<>;
};
}  // namespace zel_platform

// Use it at global scope, after Type is declared and before anything instantiates
// InterfaceBases<Type>; a specialisation that comes later than that is ill-formed. The macro is
// variadic so that several bases can be listed, and the user supplies the closing semicolon.
#define ZEL_DECLARE_INTERFACE_BASES(Type, ...)           \
  template <>                                            \
  struct zel_platform::InterfaceBases<Type> {            \
    using type = ::zel_platform::InterfaceList<__VA_ARGS__>; \
  }

// These names are declared ahead because the interfaces refer to each other in a circle: IBindCtx
// hands out an IRunningObjectTable, whose methods take an IMoniker, whose methods take an
// IBindCtx.
interface IMoniker;
interface IBindCtx;
interface IRunningObjectTable;
interface IEnumMoniker;
interface IEnumString;
interface IEnumUnknown;
interface IStream;
interface IStorage;
interface IEnumSTATSTG;

typedef IMoniker* LPMONIKER;
typedef IBindCtx* LPBC;
typedef IBindCtx* LPBINDCTX;
typedef IRunningObjectTable* LPRUNNINGOBJECTTABLE;
typedef IEnumMoniker* LPENUMMONIKER;
typedef IEnumString* LPENUMSTRING;
typedef IEnumUnknown* LPENUMUNKNOWN;
typedef IStream* LPSTREAM;
typedef IStorage* LPSTORAGE;
// A string name block: an array of element names that ends with a null pointer. IStorage uses it
// for the elements to leave out.
typedef OLECHAR** SNB;

// Most of these IIDs differ only in Data1, so a mistyped digit there silently names another
// interface. IMarshal, IParseDisplayName and IROTData have just their constants in this header,
// without an interface declaration.
DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IMarshal, 0x00000003, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IStorage, 0x0000000B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumSTATSTG, 0x0000000D, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IBindCtx, 0x0000000E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IRunningObjectTable, 0x00000010, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumUnknown, 0x00000100, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumString, 0x00000101, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistStream, 0x00000109, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistFile, 0x0000010B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IParseDisplayName, 0x0000011A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
DEFINE_GUID(IID_IROTData, 0xF29F6BC0, 0x5021, 0x11CE, 0xAA, 0x15, 0x00, 0x00, 0x69, 0x01, 0x29, 0x3F);

// ---- Task memory --------------------------------------------------------------------------

interface IMalloc : public IUnknown {
  STDMETHOD_(void*, Alloc)(SIZE_T cb) PURE;
  STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) PURE;
  STDMETHOD_(void, Free)(void* pv) PURE;
  STDMETHOD_(SIZE_T, GetSize)(void* pv) PURE;
  STDMETHOD_(int, DidAlloc)(void* pv) PURE;
  STDMETHOD_(void, HeapMinimize)() PURE;
};
typedef IMalloc* LPMALLOC;
ZEL_DECLARE_IID(IMalloc, IID_IMalloc);

// ---- Streams ------------------------------------------------------------------------------

typedef struct tagSTATSTG {
  // Allocated by the callee with the task allocator, so the caller of Stat frees it with
  // CoTaskMemFree. Passing STATFLAG_NONAME avoids the allocation and leaves no name here.
  LPOLESTR pwcsName;
  // An STGTY value; it tells which other fields matter, since clsid and grfStateBits describe
  // storages while cbSize and grfLocksSupported are for streams and byte arrays.
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  // A mask of LOCKTYPE bits; zero means that region locking is not supported, so check it before
  // relying on LockRegion.
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

enum tagSTGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
typedef enum tagSTGTY STGTY;
// Selects the origin for IStream::Seek. The move is signed for CUR and END: on a 100-byte stream,
// END with -10 lands on 90. Seeking by 0 from CUR reports the current position without moving.
enum tagSTREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
typedef enum tagSTREAM_SEEK STREAM_SEEK;
// Single bits, unlike STGTY, because grfLocksSupported can report several kinds at once:
// LOCK_WRITE with LOCK_EXCLUSIVE gives 3.
enum tagLOCKTYPE { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 };
typedef enum tagLOCKTYPE LOCKTYPE;
enum tagSTATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
typedef enum tagSTATFLAG STATFLAG;
// Flags for Commit that can be combined, for example OVERWRITE with ONLYIFCURRENT as 3. DEFAULT is
// the absence of flags, so it cannot be tested with a bitwise AND.
enum tagSTGC {
  STGC_DEFAULT = 0,
  STGC_OVERWRITE = 1,
  STGC_ONLYIFCURRENT = 2,
  STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4,
  STGC_CONSOLIDATE = 8
};
typedef enum tagSTGC STGC;

interface ISequentialStream : public IUnknown {
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
};
ZEL_DECLARE_IID(ISequentialStream, IID_ISequentialStream);

// Read, Write, Seek and CopyTo share one seek pointer, so each transfer starts where the last one
// ended. CopyTo advances the pointers of both streams. Clone gives a second stream over the same
// bytes with its own pointer, which starts at the current position; writes through one are visible
// through the other.
interface IStream : public ISequentialStream {
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
  STDMETHOD(Clone)(IStream** ppstm) PURE;
};
ZEL_DECLARE_IID(IStream, IID_IStream);
ZEL_DECLARE_INTERFACE_BASES(IStream, ISequentialStream);

// ---- Structured storage (declared for the compound-file implementation) ------------------

interface IEnumSTATSTG : public IUnknown {
  STDMETHOD(Next)(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumSTATSTG** ppenum) PURE;
};
ZEL_DECLARE_IID(IEnumSTATSTG, IID_IEnumSTATSTG);

// A storage behaves like a directory whose elements are streams or further storages, addressed by
// name. Child elements are opened with STGM_SHARE_EXCLUSIVE, and they become unusable once the
// parent storage is released. In transacted mode changes reach the parent level only on Commit, so
// a nested change needs a Commit at each transacted level up to the root.
interface IStorage : public IUnknown {
  STDMETHOD(CreateStream)(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2, IStream** ppstm) PURE;
  STDMETHOD(OpenStream)(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2, IStream** ppstm) PURE;
  STDMETHOD(CreateStorage)(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2, IStorage** ppstg) PURE;
  STDMETHOD(OpenStorage)(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude, DWORD reserved, IStorage** ppstg) PURE;
  STDMETHOD(CopyTo)(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) PURE;
  STDMETHOD(MoveElementTo)(const OLECHAR* pwcsName, IStorage* pstgDest, const OLECHAR* pwcsNewName, DWORD grfFlags) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) PURE;
  STDMETHOD(DestroyElement)(const OLECHAR* pwcsName) PURE;
  STDMETHOD(RenameElement)(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) PURE;
  STDMETHOD(SetElementTimes)(const OLECHAR* pwcsName, const FILETIME* pctime, const FILETIME* patime, const FILETIME* pmtime) PURE;
  STDMETHOD(SetClass)(REFCLSID clsid) PURE;
  STDMETHOD(SetStateBits)(DWORD grfStateBits, DWORD grfMask) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
};
ZEL_DECLARE_IID(IStorage, IID_IStorage);

// ---- Persistence --------------------------------------------------------------------------

interface IPersist : public IUnknown {
  STDMETHOD(GetClassID)(CLSID* pClassID) PURE;
};
typedef IPersist* LPPERSIST;
ZEL_DECLARE_IID(IPersist, IID_IPersist);

// IsDirty answers S_OK for changed and S_FALSE for unchanged; both are success codes, so compare
// with S_OK instead of using SUCCEEDED. Save does not write the class identifier, so a caller that
// must recreate the object later writes the result of GetClassID ahead of the data. GetSizeMax is
// an upper bound, not the exact size.
interface IPersistStream : public IPersist {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(IStream* pStm) PURE;
  STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) PURE;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) PURE;
};
typedef IPersistStream* LPPERSISTSTREAM;
ZEL_DECLARE_IID(IPersistStream, IID_IPersistStream);
ZEL_DECLARE_INTERFACE_BASES(IPersistStream, IPersist);

// After Save the object must not write to its file until the caller calls SaveCompleted. IPersist
// is a non-virtual base here and in IPersistStream, so a class that implements both contains two
// IPersist parts, and a cast to IPersist must name the path it takes.
interface IPersistFile : public IPersist {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(LPCOLESTR pszFileName, DWORD dwMode) PURE;
  STDMETHOD(Save)(LPCOLESTR pszFileName, BOOL fRemember) PURE;
  STDMETHOD(SaveCompleted)(LPCOLESTR pszFileName) PURE;
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName) PURE;
};
ZEL_DECLARE_IID(IPersistFile, IID_IPersistFile);
ZEL_DECLARE_INTERFACE_BASES(IPersistFile, IPersist);

// ---- Enumerators --------------------------------------------------------------------------

interface IEnumUnknown : public IUnknown {
  STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumUnknown** ppenum) PURE;
};
ZEL_DECLARE_IID(IEnumUnknown, IID_IEnumUnknown);

// Strings handed out by Next are CoTaskMemAlloc'ed; the caller frees them with CoTaskMemFree.
interface IEnumString : public IUnknown {
  STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumString** ppenum) PURE;
};
ZEL_DECLARE_IID(IEnumString, IID_IEnumString);

// As with the other enumerators, Next answers S_OK only when it delivers all celt items and
// S_FALSE when fewer remain: asking for 10 with 3 left gives S_FALSE and 3 fetched. Those 3 are
// valid, and each carries a reference that the caller releases. pceltFetched may be null only when
// celt is 1.
interface IEnumMoniker : public IUnknown {
  STDMETHOD(Next)(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumMoniker** ppenum) PURE;
};
ZEL_DECLARE_IID(IEnumMoniker, IID_IEnumMoniker);

// ---- Bind contexts ------------------------------------------------------------------------

typedef struct tagBIND_OPTS {
  // The caller sets this to the size of its structure, 16 bytes here, before GetBindOptions as
  // well as SetBindOptions, because it tells the callee how much it may read or fill.
  DWORD cbStruct;
  DWORD grfFlags;
  DWORD grfMode;
  // A point in time on the GetTickCount clock, not a duration; zero means no deadline.
  DWORD dwTickCountDeadline;
} BIND_OPTS, *LPBIND_OPTS;

enum tagBIND_FLAGS { BIND_MAYBOTHERUSER = 1, BIND_JUSTTESTEXISTENCE = 2 };
typedef enum tagBIND_FLAGS BIND_FLAGS;

// Objects passed to RegisterObjectBound stay referenced until they are revoked,
// ReleaseBoundObjects is called or the context goes away, which keeps them alive across a binding
// of several steps. Objects registered under a string key are a separate set, through which
// callers hand extra parameters to the monikers.
interface IBindCtx : public IUnknown {
  STDMETHOD(RegisterObjectBound)(IUnknown* punk) PURE;
  STDMETHOD(RevokeObjectBound)(IUnknown* punk) PURE;
  STDMETHOD(ReleaseBoundObjects)() PURE;
  STDMETHOD(SetBindOptions)(BIND_OPTS* pbindopts) PURE;
  STDMETHOD(GetBindOptions)(BIND_OPTS* pbindopts) PURE;
  STDMETHOD(GetRunningObjectTable)(IRunningObjectTable** pprot) PURE;
  STDMETHOD(RegisterObjectParam)(LPOLESTR pszKey, IUnknown* punk) PURE;
  STDMETHOD(GetObjectParam)(LPOLESTR pszKey, IUnknown** ppunk) PURE;
  STDMETHOD(EnumObjectParam)(IEnumString** ppenum) PURE;
  STDMETHOD(RevokeObjectParam)(LPOLESTR pszKey) PURE;
};
ZEL_DECLARE_IID(IBindCtx, IID_IBindCtx);

// ---- Monikers -----------------------------------------------------------------------------

enum tagMKSYS {
  MKSYS_NONE = 0,
  MKSYS_GENERICCOMPOSITE = 1,
  MKSYS_FILEMONIKER = 2,
  MKSYS_ANTIMONIKER = 3,
  MKSYS_ITEMMONIKER = 4,
  MKSYS_POINTERMONIKER = 5,
  // The value 6 is skipped, so these numbers must stay explicit and do not suit a dense table.
  // IsSystemMoniker reports them.
  MKSYS_CLASSMONIKER = 7,
  MKSYS_OBJREFMONIKER = 8,
  MKSYS_SESSIONMONIKER = 9,
  MKSYS_LUAMONIKER = 10
};
typedef enum tagMKSYS MKSYS;

enum tagMKREDUCE {
  // The values sit in the upper word: 0x30000, 0x20000 and 0x10000. A lower value asks for more
  // reduction, down to 0 for complete reduction.
  MKRREDUCE_ONE = 3 << 16,
  MKRREDUCE_TOUSER = 2 << 16,
  MKRREDUCE_THROUGHUSER = 1 << 16,
  MKRREDUCE_ALL = 0
};
typedef enum tagMKREDUCE MKRREDUCE;

// pmkToLeft is the part of a composite name that precedes this moniker, null when there is none;
// an item moniker needs it to find the container that resolves the item. IsEqual and IsRunning
// answer no with S_FALSE, so SUCCEEDED cannot tell the outcomes apart. Monikers that are equal
// must give the same Hash, or a lookup that compares hashes first will miss them. The caller frees
// the string from GetDisplayName with CoTaskMemFree.
interface IMoniker : public IPersistStream {
  STDMETHOD(BindToObject)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) PURE;
  STDMETHOD(BindToStorage)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) PURE;
  STDMETHOD(Reduce)(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) PURE;
  STDMETHOD(ComposeWith)(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) PURE;
  STDMETHOD(Enum)(BOOL fForward, IEnumMoniker** ppenumMoniker) PURE;
  STDMETHOD(IsEqual)(IMoniker* pmkOtherMoniker) PURE;
  STDMETHOD(Hash)(DWORD* pdwHash) PURE;
  STDMETHOD(IsRunning)(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) PURE;
  STDMETHOD(GetTimeOfLastChange)(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) PURE;
  STDMETHOD(Inverse)(IMoniker** ppmk) PURE;
  STDMETHOD(CommonPrefixWith)(IMoniker* pmkOther, IMoniker** ppmkPrefix) PURE;
  STDMETHOD(RelativePathTo)(IMoniker* pmkOther, IMoniker** ppmkRelPath) PURE;
  STDMETHOD(GetDisplayName)(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) PURE;
  STDMETHOD(ParseDisplayName)(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) PURE;
  STDMETHOD(IsSystemMoniker)(DWORD* pdwMksys) PURE;
};
ZEL_DECLARE_IID(IMoniker, IID_IMoniker);
// Only the direct base is recorded; IPersist is reached through the entry of IPersistStream, so
// removing that entry would break the chain for monikers too.
ZEL_DECLARE_INTERFACE_BASES(IMoniker, IPersistStream);

// ---- Running Object Table -----------------------------------------------------------------

#define ROTFLAGS_REGISTRATIONKEEPSALIVE 0x1
#define ROTFLAGS_ALLOWANYCLIENT 0x2

// Register returns a cookie in pdwRegister, which Revoke and NoteChangeTime need, so the
// registrant has to keep it. Registering a name that is already present still succeeds, with
// MK_S_MONIKERALREADYREGISTERED, and that registration needs its own Revoke. GetObject hands out a
// reference that the caller releases.
interface IRunningObjectTable : public IUnknown {
  STDMETHOD(Register)(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) PURE;
  STDMETHOD(Revoke)(DWORD dwRegister) PURE;
  STDMETHOD(IsRunning)(IMoniker* pmkObjectName) PURE;
  STDMETHOD(GetObject)(IMoniker* pmkObjectName, IUnknown** ppunkObject) PURE;
  STDMETHOD(NoteChangeTime)(DWORD dwRegister, FILETIME* pfiletime) PURE;
  STDMETHOD(GetTimeOfLastChange)(IMoniker* pmkObjectName, FILETIME* pfiletime) PURE;
  STDMETHOD(EnumRunning)(IEnumMoniker** ppenumMoniker) PURE;
};
ZEL_DECLARE_IID(IRunningObjectTable, IID_IRunningObjectTable);
