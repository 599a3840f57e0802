// modules.cpp — HMODULEs as load base addresses, over the dynamic loader.
//
// An HMODULE is the address the module is mapped at (dladdr's dli_fbase), so any address
// inside a module can be traced back to it, as on Windows. LoadLibrary keeps the dlopen handle
// of each base it loaded, with a count of the LoadLibrary calls not yet matched by FreeLibrary;
// g_modules_mutex guards that table.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <winbase.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "kernel/paths.h"
#include "zel_text.h"

namespace {

struct LoadedModule {
  void* dl;
  int loads;
};

std::mutex g_modules_mutex;
std::map<void*, LoadedModule> g_loaded;  // guarded by g_modules_mutex, keyed by base address

// The base address of a loaded object: dladdr of its dynamic section, which lies inside it.
void* BaseOfDlHandle(void* dl) {
  struct link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return nullptr;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(map->l_ld), &info) == 0) return nullptr;
  return info.dli_fbase;
}

void* MainProgramBase() {
  static void* base = [] {
    void* self = dlopen(nullptr, RTLD_NOW);
    void* b = self ? BaseOfDlHandle(self) : nullptr;
    if (self) dlclose(self);
    return b;
  }();
  return base;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The file a base address was loaded from; empty when no module starts there.
std::string PathOfBase(void* base) {
  if (!base || base == MainProgramBase()) return ExecutablePath();
  Dl_info info;
  if (dladdr(base, &info) == 0 || info.dli_fbase != base || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  if (path.empty()) return ExecutablePath();
  std::error_code ec;
  if (std::filesystem::path(path).is_relative()) path = std::filesystem::absolute(path, ec).string();
  return path;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A loaded module's name matches as a full path, a file name, or a file name without ".so"
// (and its version suffix).
bool NameMatches(const std::string& loaded, const std::string& wanted) {
  if (loaded == wanted) return true;
  const std::string file = BaseName(loaded);
  if (file == wanted) return true;
  const std::string so = wanted + ".so";
  return file == so || file.compare(0, so.size() + 1, so + ".") == 0;
}

struct FindByName {
  std::string wanted;
  void* base = nullptr;
};

int VisitModule(struct dl_phdr_info* info, size_t, void* data) {
  auto* find = static_cast<FindByName*>(data);
  if (!info->dlpi_name || !*info->dlpi_name || !NameMatches(info->dlpi_name, find->wanted)) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
    Dl_info dl;
    if (dladdr(reinterpret_cast<void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr), &dl) != 0) {
      find->base = dl.dli_fbase;
      return 1;
    }
  }
  return 0;
}

HMODULE ModuleHandleImpl(const char* name) {
  if (!name) return reinterpret_cast<HMODULE>(MainProgramBase());
  FindByName find;
  find.wanted = zel_platform::NativePath(name);
  dl_iterate_phdr(VisitModule, &find);
  if (!find.base) SetLastError(ERROR_MOD_NOT_FOUND);
  return reinterpret_cast<HMODULE>(find.base);
}

HMODULE LoadLibraryImpl(const std::string& path) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* base = BaseOfDlHandle(dl);
  if (!base) {
    dlclose(dl);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_modules_mutex);
  auto [it, inserted] = g_loaded.try_emplace(base, LoadedModule{dl, 0});
  ++it->second.loads;
  return reinterpret_cast<HMODULE>(base);
}

// A stdcall-decorated export name "_Name@N" is the plain "Name" in an ELF library.
std::string UndecoratedName(const char* name) {
  const size_t length = std::strlen(name);
  const char* at = std::strrchr(name, '@');
  if (name[0] != '_' || !at || at == name + 1 || at + 1 == name + length) return std::string();
  for (const char* p = at + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return std::string();
  }
  return std::string(name + 1, static_cast<size_t>(at - name - 1));
}

// dlsym restricted to the module at `base` (a library's lookup scope includes what it
// depends on; GetProcAddress answers only for the module's own exports).
void* SymbolIn(void* dl, void* base, const char* name) {
  void* symbol = dlsym(dl, name);
  if (!symbol) return nullptr;
  Dl_info info;
  if (dladdr(symbol, &info) == 0 || info.dli_fbase != base) return nullptr;
  return symbol;
}

}  // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) { return ModuleHandleImpl(lpModuleName); }

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) return ModuleHandleImpl(nullptr);
  const std::string name = zel_platform::WideToUtf8(lpModuleName, std::wcslen(lpModuleName));
  return ModuleHandleImpl(name.c_str());
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  const std::string path = PathOfBase(hModule);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (nSize == 0 || !lpFilename) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < nSize) {
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(lpFilename, path.data(), nSize - 1);
  lpFilename[nSize - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  const std::string utf8 = PathOfBase(hModule);
  if (utf8.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const std::wstring path = zel_platform::Utf8ToWideLenient(utf8.data(), utf8.size());
  if (nSize == 0 || !lpFilename) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < nSize) {
    std::wmemcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  std::wmemcpy(lpFilename, path.data(), nSize - 1);
  lpFilename[nSize - 1] = L'\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) { return LoadLibraryImpl(zel_platform::NativePath(lpLibFileName)); }

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryImpl(zel_platform::NativePath(lpLibFileName)); }

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Ordinals (values below 0x10000 in place of a name) do not exist in ELF libraries.
  if (!lpProcName || reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* base = hModule ? static_cast<void*>(hModule) : MainProgramBase();
  void* dl = nullptr;
  bool borrowed = false;
  {
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    auto it = g_loaded.find(base);
    if (it != g_loaded.end()) dl = it->second.dl;
  }
  if (!dl) {
    // Not loaded through LoadLibrary (GetModuleHandle's answer, say): borrow a reference.
    const std::string path = PathOfBase(base);
    if (path.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    dl = base == MainProgramBase() ? dlopen(nullptr, RTLD_NOW) : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!dl) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    borrowed = true;
  }
  void* symbol = SymbolIn(dl, base, lpProcName);
  if (!symbol) {
    const std::string plain = UndecoratedName(lpProcName);
    if (!plain.empty()) symbol = SymbolIn(dl, base, plain.c_str());
  }
  if (borrowed) dlclose(dl);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  void* dl = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    auto it = g_loaded.find(static_cast<void*>(hLibModule));
    if (it == g_loaded.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    dl = it->second.dl;
    if (--it->second.loads == 0) g_loaded.erase(it);
  }
  dlclose(dl);
  return TRUE;
}
