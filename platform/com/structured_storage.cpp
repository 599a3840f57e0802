// structured_storage.cpp — StgIsStorageFile, StgOpenStorage, StgCreateDocfile and the IStorage
// and IEnumSTATSTG objects over a compound file (the format: compound_file.h).
//
// A document is the whole tree of one file in memory, read at open (files up to 256 MiB) or
// built by a new storage. Every storage and stream of it shares the document and its lock
// (any thread). A document that was created is written at Commit of its root and, in direct
// mode, once its last storage and stream are released; a file is written next to its name and
// renamed over it, so a reader in another process sees the old file or the new one, whole.
#include "com/compound_file.h"
#include "com/memory_stream.h"
#include "kernel/paths.h"
#include "zel_text.h"

// After the platform's headers: <fcntl.h> defines names (LOCK_WRITE) that objidl.h declares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace zel_platform {

namespace {

constexpr uint64_t kMaxFileBytes = 256ull << 20;
constexpr uint8_t kSignatureBytes = 8;

struct Document {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  CompoundNode root;        // guarded by *lock
  bool writable = false;
  bool transacted = false;
  std::string path;         // where a created document is written
  bool committed = false;   // a transacted document was committed since its last change

  HRESULT Save() {
    std::vector<uint8_t> bytes;
    HRESULT hr;
    {
      std::lock_guard<std::mutex> guard(*lock);
      hr = BuildCompoundFile(root, &bytes);
    }
    if (FAILED(hr)) return hr;
    // A name of its own for each save, so two saves (threads or processes) never share one.
    static std::atomic<unsigned> saves{0};
    const std::string temp = path + ".zel-tmp-" + std::to_string(getpid()) + "-" + std::to_string(++saves);
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return STG_E_ACCESSDENIED;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
      std::remove(temp.c_str());
      return STG_E_WRITEFAULT;
    }
    return S_OK;
  }

  ~Document() {
    if (writable && !transacted) Save();
  }
};

DWORD AccessOf(DWORD mode) { return mode & 3; }

// Reads a regular file whole, never waiting on a pipe or device; answers how it went.
HRESULT ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, uint64_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
  struct stat st {};
  HRESULT hr = S_OK;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    hr = STG_E_ACCESSDENIED;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    hr = STG_E_INSUFFICIENTMEMORY;
  } else {
    // What a racing writer leaves shorter is read as it is; it cannot grow past the limit.
    out->resize(static_cast<size_t>(st.st_size));
    size_t at = 0;
    while (at < out->size()) {
      const ssize_t n = read(fd, out->data() + at, out->size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    out->resize(at);
  }
  close(fd);
  return hr;
}

class ElementEnumerator : public ComObject<IEnumSTATSTG> {
 public:
  ElementEnumerator(std::shared_ptr<Document> doc, std::vector<STATSTG> items, size_t at = 0)
      : doc_(std::move(doc)), items_(std::move(items)), at_(at) {}

  STDMETHODIMP Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) override {
    if (rgelt == nullptr) return STG_E_INVALIDPOINTER;
    ULONG n = 0;
    for (; n < celt && at_ < items_.size(); ++n, ++at_) {
      rgelt[n] = items_[at_];
      rgelt[n].pwcsName = TaskMemString(names_[at_]);
    }
    if (pceltFetched != nullptr) *pceltFetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    const size_t left = items_.size() - at_;
    at_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    at_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumSTATSTG** ppenum) override {
    if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
    auto* copy = new ElementEnumerator(doc_, items_, at_);
    copy->names_ = names_;
    *ppenum = copy;
    return S_OK;
  }

  std::vector<std::wstring> names_;  // the text each item's pwcsName stands for

 private:
  std::shared_ptr<Document> doc_;
  std::vector<STATSTG> items_;  // without names: names_ holds them
  size_t at_;
};

class Storage : public ComObject<IStorage> {
 public:
  Storage(std::shared_ptr<Document> doc, CompoundNode* node, bool isRoot)
      : doc_(std::move(doc)), node_(node), root_(isRoot) {}

  STDMETHODIMP CreateStream(const OLECHAR* pwcsName, DWORD grfMode, DWORD, DWORD, IStream** ppstm) override {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    if (!doc_->writable || AccessOf(grfMode) == STGM_READ) return STG_E_ACCESSDENIED;
    const std::u16string name = WideToUtf16(pwcsName);
    if (name.empty() || name.size() > 31) return STG_E_INVALIDNAME;
    std::lock_guard<std::mutex> guard(*doc_->lock);
    CompoundNode* existing = FindCompoundChild(*node_, name);
    if (existing != nullptr && (grfMode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
    if (existing != nullptr && existing->storage) return STG_E_FILEALREADYEXISTS;
    if (existing == nullptr) {
      auto n = std::make_unique<CompoundNode>();
      n->name = name;
      existing = n.get();
      node_->children.push_back(std::move(n));
    }
    existing->data->clear();
    doc_->committed = false;
    *ppstm = new MemoryStream(existing->data, doc_->lock, true, pwcsName, doc_);
    return S_OK;
  }

  STDMETHODIMP OpenStream(const OLECHAR* pwcsName, void*, DWORD grfMode, DWORD, IStream** ppstm) override {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    // Streams are opened exclusively, as the format's implementations require.
    if ((grfMode & 0x70) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
    if (!doc_->writable && AccessOf(grfMode) != STGM_READ) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(*doc_->lock);
    CompoundNode* child = FindCompoundChild(*node_, WideToUtf16(pwcsName));
    if (child == nullptr || child->storage) return STG_E_FILENOTFOUND;
    *ppstm = new MemoryStream(child->data, doc_->lock, doc_->writable && AccessOf(grfMode) != STGM_READ,
                              Utf16ToWide(child->name), doc_);
    return S_OK;
  }

  STDMETHODIMP CreateStorage(const OLECHAR* pwcsName, DWORD grfMode, DWORD, DWORD, IStorage** ppstg) override {
    if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
    *ppstg = nullptr;
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    if (!doc_->writable || AccessOf(grfMode) == STGM_READ) return STG_E_ACCESSDENIED;
    const std::u16string name = WideToUtf16(pwcsName);
    if (name.empty() || name.size() > 31) return STG_E_INVALIDNAME;
    std::lock_guard<std::mutex> guard(*doc_->lock);
    if (FindCompoundChild(*node_, name) != nullptr) return STG_E_FILEALREADYEXISTS;
    auto n = std::make_unique<CompoundNode>();
    n->name = name;
    n->storage = true;
    *ppstg = new Storage(doc_, n.get(), false);
    node_->children.push_back(std::move(n));
    doc_->committed = false;
    return S_OK;
  }

  STDMETHODIMP OpenStorage(const OLECHAR* pwcsName, IStorage*, DWORD grfMode, SNB, DWORD, IStorage** ppstg) override {
    if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
    *ppstg = nullptr;
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    if (!doc_->writable && AccessOf(grfMode) != STGM_READ) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(*doc_->lock);
    CompoundNode* child = FindCompoundChild(*node_, WideToUtf16(pwcsName));
    if (child == nullptr || !child->storage) return STG_E_FILENOTFOUND;
    *ppstg = new Storage(doc_, child, false);
    return S_OK;
  }

  STDMETHODIMP CopyTo(DWORD, const IID*, SNB, IStorage*) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  STDMETHODIMP Commit(DWORD) override {
    if (!doc_->writable) return S_OK;
    HRESULT hr = doc_->Save();
    if (SUCCEEDED(hr)) doc_->committed = true;
    return hr;
  }
  STDMETHODIMP Revert() override { return S_OK; }

  STDMETHODIMP EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** ppenum) override {
    if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
    std::vector<STATSTG> items;
    std::vector<std::wstring> names;
    {
      std::lock_guard<std::mutex> guard(*doc_->lock);
      for (const auto& child : node_->children) {
        STATSTG s{};
        s.type = child->storage ? STGTY_STORAGE : STGTY_STREAM;
        s.cbSize.QuadPart = child->storage ? 0 : child->data->size();
        s.clsid = child->clsid;
        items.push_back(s);
        names.push_back(Utf16ToWide(child->name));
      }
    }
    auto* e = new ElementEnumerator(doc_, std::move(items));
    e->names_ = std::move(names);
    *ppenum = e;
    return S_OK;
  }

  STDMETHODIMP DestroyElement(const OLECHAR* pwcsName) override {
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    if (!doc_->writable) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(*doc_->lock);
    const std::u16string name = WideToUtf16(pwcsName);
    for (auto it = node_->children.begin(); it != node_->children.end(); ++it) {
      if (CompareCompoundNames((*it)->name, name) == 0) {
        node_->children.erase(it);
        doc_->committed = false;
        return S_OK;
      }
    }
    return STG_E_FILENOTFOUND;
  }
  STDMETHODIMP RenameElement(const OLECHAR*, const OLECHAR*) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override {
    return S_OK;
  }
  STDMETHODIMP SetClass(REFCLSID clsid) override {
    if (!doc_->writable) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(*doc_->lock);
    node_->clsid = clsid;
    return S_OK;
  }
  STDMETHODIMP SetStateBits(DWORD, DWORD) override { return S_OK; }

  STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    std::memset(pstatstg, 0, sizeof(*pstatstg));
    std::lock_guard<std::mutex> guard(*doc_->lock);
    pstatstg->type = STGTY_STORAGE;
    pstatstg->clsid = node_->clsid;
    pstatstg->grfMode = doc_->writable ? STGM_READWRITE : STGM_READ;
    if ((grfStatFlag & STATFLAG_NONAME) == 0) {
      pstatstg->pwcsName = TaskMemString(root_ ? Utf8ToWideLenient(doc_->path) : Utf16ToWide(node_->name));
    }
    return S_OK;
  }

 private:
  std::shared_ptr<Document> doc_;
  CompoundNode* node_;  // owned by the document's tree; guarded by its lock
  const bool root_;
};

}  // namespace

}  // namespace zel_platform

using namespace zel_platform;

STDAPI StgIsStorageFile(const WCHAR* pwcsName) {
  if (pwcsName == nullptr) return STG_E_INVALIDNAME;
  const std::string path = NativePath(pwcsName);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
  struct stat st {};
  uint8_t bytes[kSignatureBytes] = {};
  ssize_t n = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = read(fd, bytes, sizeof(bytes));
  close(fd);
  return n == kSignatureBytes && HasCompoundSignature(bytes, sizeof(bytes)) ? S_OK : S_FALSE;
}

STDAPI StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude, DWORD,
                      IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (pwcsName == nullptr) return STG_E_INVALIDNAME;
  if (pstgPriority != nullptr || snbExclude != nullptr) return STG_E_INVALIDPARAMETER;
  // Documents are read whole into memory; writing back to an opened file is not offered.
  if (AccessOf(grfMode) != STGM_READ) return STG_E_INVALIDFLAG;
  auto doc = std::make_shared<Document>();
  doc->path = NativePath(pwcsName);
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadWholeFile(doc->path, &bytes, kMaxFileBytes);
  if (FAILED(hr)) return hr;
  hr = ParseCompoundFile(bytes.data(), bytes.size(), &doc->root);
  if (FAILED(hr)) return hr;
  *ppstgOpen = new Storage(doc, &doc->root, true);
  return S_OK;
}

STDAPI StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  // A document without a name (a temporary one) is not offered.
  if (pwcsName == nullptr) return STG_E_INVALIDNAME;
  if (AccessOf(grfMode) == STGM_READ) return STG_E_INVALIDFLAG;
  const std::string path = NativePath(pwcsName);
  struct stat st {};
  if ((grfMode & STGM_CREATE) == 0 && stat(path.c_str(), &st) == 0) return STG_E_FILEALREADYEXISTS;
  auto doc = std::make_shared<Document>();
  doc->path = path;
  doc->writable = true;
  doc->transacted = (grfMode & STGM_TRANSACTED) != 0;
  doc->root.name = u"Root Entry";
  doc->root.storage = true;
  // The file exists from here on, as an empty document.
  HRESULT hr = doc->Save();
  if (FAILED(hr)) return hr == STG_E_ACCESSDENIED ? STG_E_PATHNOTFOUND : hr;
  *ppstgOpen = new Storage(doc, &doc->root, true);
  return S_OK;
}
