// store.h — the registry's durable store: one tree of files under one directory.
//
// Layout: <dir>/<root name>/ per predefined root (HKEY_LOCAL_MACHINE ...); below it one
// directory per key, named by the key's case-folded name (see names.h); in each key directory
// a ".key" file with the key's id and its name as it was created (case kept), and one file
// "v.<folded name>" per value (the default value is "v."), holding the value's name, type
// and bytes. Every file is written beside its target under a dot name, synced and renamed
// over it, so a reader (of this process or another) sees the old or the new value, never half
// of one, and a crash mid-write loses nothing that was there before. A new key's directory
// is built with its ".key" file under a dot name and renamed into place, so when several
// processes create the same key one directory (and one id) wins and all of them open it.
// Dot files left behind by a crash are ignored. The bytes of the files and the limits on
// names and data: store_files.h.
//
// Names here are UTF-8 that keeps unpaired surrogates (names.h). Threads: any. One process-wide shared mutex orders this process's
// operations (readers share it, writers take it alone); the directory setting and the
// read-only roots are guarded by it too. Other processes on the same directory are kept
// consistent by the rename discipline alone.
#pragma once

#include <windows.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zel_registry {

enum class Root { ClassesRoot = 0, CurrentUser, LocalMachine, Users, CurrentConfig };
constexpr int kRootCount = 5;

// The predefined handle of a root and back; false for any other handle value.
bool RootOfPredefined(HKEY key, Root* root);
HKEY PredefinedOf(Root root);
const char* RootName(Root root);  // "HKEY_LOCAL_MACHINE" ...

struct Value {
  std::string name;  // as created (case kept); empty for the default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Where an open key lives: its root, its names from the root down (as created), its
// directory, and the identity of the key when it was opened (the id written at its creation
// and its directory's inode), so that a handle to a key that was deleted is told apart even
// from a key of the same name created since.
struct KeyLocation {
  Root root = Root::LocalMachine;
  std::vector<std::string> path;  // empty for the root itself
  std::filesystem::path dir;
  std::string id;
  dev_t device = 0;
  ino_t inode = 0;
};

// Splits a subkey text ("A\\B\\C") into names: a trailing backslash is allowed, an empty
// name inside or at the front is ERROR_BAD_PATHNAME, a name longer than 255 characters
// (UTF-16 units) ERROR_INVALID_PARAMETER. Null and "" give no names.
LONG SplitSubkey(const char* text, std::vector<std::string>* names);

// The store's directory: what SetDirectory set, else $ZEL_REGISTRY_DIR, else
// ~/.zel/registry (an empty path goes back to those). Changing it also makes every root
// writable again.
std::filesystem::path Directory();
void SetDirectory(const std::filesystem::path& dir);
void SetReadOnly(Root root, bool readOnly);
bool IsReadOnly(Root root);

// Key operations. Results are Win32 error codes. `checkAccess` false is for the control
// surface, which may write below a read-only root.
LONG LocateRoot(Root root, KeyLocation* out);
LONG OpenKey(const KeyLocation& base, const std::vector<std::string>& names, KeyLocation* out);
LONG CreateKey(const KeyLocation& base, const std::vector<std::string>& names, KeyLocation* out, bool* created,
               bool checkAccess = true);
// Deletes the key base\names (which must have no subkeys; base itself when names is empty).
LONG DeleteKey(const KeyLocation& base, const std::vector<std::string>& names, bool checkAccess = true);
// ERROR_KEY_DELETED when the key is gone (or replaced by a new key of the same name).
LONG CheckAlive(const KeyLocation& key);

LONG QueryValue(const KeyLocation& key, const std::string& name, Value* out);
// A name over 16,383 UTF-16 units is ERROR_INVALID_PARAMETER, data over kMaxValueData
// ERROR_NO_SYSTEM_RESOURCES (what the registry answers when a value does not fit its hive);
// either way nothing is written.
LONG SetValue(const KeyLocation& key, const Value& value, bool checkAccess = true);
LONG DeleteValue(const KeyLocation& key, const std::string& name, bool checkAccess = true);
// Subkey names (as created) and values, both in the order of their folded names.
LONG ListSubkeys(const KeyLocation& key, std::vector<std::string>* names);
LONG ListValues(const KeyLocation& key, std::vector<Value>* values);
// Last write time of the key (its directory) as a FILETIME count of 100 ns since 1601.
LONG LastWriteTime(const KeyLocation& key, uint64_t* filetime);

}  // namespace zel_registry
