#!/usr/bin/env python3
"""Checks what the Windows libraries export against the Linux library and the Java natives.

  check_exports.py LIBZEL_SO ZEL_DLL_64 ZEL_DLL_32 JAVA_SOURCE_DIR

- The 64-bit zel.dll exports exactly the names libzel.so exports (the undecorated JNI names
  and JNI_OnLoad).
- The 32-bit zel.dll exports each of them in its stdcall form, _name@N, where N is the bytes
  of the native's arguments as the Java declaration gives them (JNIEnv* and the object or
  class, 4 bytes each; long and double 8; every other type 4), and JNI_OnLoad as
  _JNI_OnLoad@8; nothing else.
Prints each difference and exits 1 when there is one.
"""
import pathlib
import re
import subprocess
import sys


def so_exports(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.split()[1:2] == ["T"]}


def dll_exports(path, objdump):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    names, inside = set(), False
    for line in out.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            inside = True
        elif inside and not line.strip():
            break
        elif inside:
            names.add(line.split()[-1])
    return names


def jni_escape(name):
    """A Java name as JNI writes it in a symbol: '_' is _1, '$' and other non-ASCII _0xxxx."""
    out = []
    for ch in name:
        if ch == "_":
            out.append("_1")
        elif ch.isascii() and ch.isalnum():
            out.append(ch)
        else:
            out.append("_0%04x" % ord(ch))
    return "".join(out)


NATIVE = re.compile(r"\bnative\s+[\w\[\]<>.,\s]+?\s(\w+)\s*\(([^)]*)\)", re.S)


def argument_bytes(params):
    size = 8  # JNIEnv* and the jobject or jclass
    for param in filter(None, (p.strip() for p in params.split(","))):
        words = [w for w in re.sub(r"@\w+", "", param).split() if w != "final"]
        java_type = words[0] if len(words) > 1 else param
        size += 8 if java_type in ("long", "double") else 4
    return size


def java_natives(source_dir):
    """The JNI name of every native method and its argument bytes on 32-bit Windows."""
    natives = {}
    for path in sorted(pathlib.Path(source_dir).rglob("*.java")):
        text = re.sub(r"//[^\n]*|/\*.*?\*/", "", path.read_text(encoding="utf-8"), flags=re.S)
        package = re.search(r"^\s*package\s+([\w.]+)\s*;", text, re.M)
        prefix = "Java_" + "_".join(jni_escape(p) for p in package.group(1).split(".")) if package else "Java"
        prefix += "_" + jni_escape(path.stem)
        for m in NATIVE.finditer(text):
            name = prefix + "_" + jni_escape(m.group(1))
            size = argument_bytes(m.group(2))
            if natives.get(name, size) != size:
                sys.exit(f"{name}: overloaded native; the short JNI name does not tell them apart")
            natives[name] = size
    return natives


def report(title, missing, extra):
    for name in sorted(missing):
        print(f"{title}: missing {name}")
    for name in sorted(extra):
        print(f"{title}: unexpected {name}")
    return bool(missing or extra)


def main():
    so, dll64, dll32, java = sys.argv[1:5]
    linux = so_exports(so)
    windows64 = dll_exports(dll64, "x86_64-w64-mingw32-objdump")
    windows32 = dll_exports(dll32, "i686-w64-mingw32-objdump")
    natives = java_natives(java)

    failed = report("zel.dll (64-bit) against libzel.so", linux - windows64, windows64 - linux)
    expected32 = set()
    for name in linux:
        if name == "JNI_OnLoad":
            expected32.add("_JNI_OnLoad@8")
        elif name in natives:
            expected32.add(f"_{name}@{natives[name]}")
        else:
            print(f"libzel.so exports {name}, which no Java class declares native")
            failed = True
    failed |= report("zel.dll (32-bit) against the Java natives", expected32 - windows32, windows32 - expected32)
    print(f"exports: {len(linux)} in libzel.so, {len(windows64)} in zel.dll (64-bit), "
          f"{len(windows32)} in zel.dll (32-bit); {'DIFFERENT' if failed else 'the same'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
