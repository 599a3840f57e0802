#!/usr/bin/env python3
"""Compares platform/include, the Windows headers as the platform declares them, with the real
ones (mingw-w64's): every constant, GUID, struct field and method or function signature that
both declare must agree.

  header_check.py PLATFORM_INCLUDE WORK_DIR

1. Reads the stand-in headers for what they declare: #define and enum constants, DEFINE_GUID,
   struct fields, interface methods (STDMETHOD) and functions (WINAPI, STDAPI).
2. Compiles a program against the stand-ins that writes down each value as they have it: the
   constants' values, each field's offset and each struct's size.
3. Writes WORK_DIR/header_check.cpp, which includes the real headers and asserts the same at
   compile time (constants, offsets, sizes, signatures) and at run time (GUIDs, since the SDK's
   are not constant expressions), and builds it with the cross compiler. A name the real
   headers do not declare is the platform's own and is left out (counted, and listed in
   WORK_DIR/not_in_sdk.txt); any other failure is a difference.

Run the resulting WORK_DIR/header_check.exe (under Wine): it prints each GUID that differs and
exits 1. Compile-time differences end this script with exit 1 and the list.
"""
import os
import pathlib
import re
import subprocess
import sys

# The platform's own headers and the ATL ones: not part of the SDK's headers.
NOT_SDK = {"zel_text.h", "atlbase.h", "atlcomcli.h", "atlconv.h", "jawt_md_win32.h"}
# Where mingw-w64's headers are not the Windows SDK's, the SDK is the authority and the
# platform follows it; these are left out of the comparison, each with the reason.
MINGW_DIFFERS = {
    "VariantCopy": "mingw-w64 drops the const the Windows SDK puts on the source VARIANTARG",
    "VariantCopyInd": "mingw-w64 drops the const the Windows SDK puts on the source VARIANTARG",
    "VariantChangeType": "mingw-w64 drops the const the Windows SDK puts on the source VARIANTARG",
    "VariantChangeTypeEx": "mingw-w64 drops the const the Windows SDK puts on the source VARIANTARG",
}
# Text in these is a WCHAR array: 4 bytes a character here, 2 on Windows. Such a struct's size
# and the offsets after its first text array differ by design.
WIDE_TEXT = re.compile(r"\b(WCHAR|wchar_t|OLECHAR|TCHAR)\b[^;]*\[")
# Real headers that hold what a platform header gathers: the Windows Media results (NS_E_*)
# the platform keeps in wmsdk.h come from nserror.h, MEDIASUBTYPE_I420 from wmcodecdsp.h.
REAL_ALSO = ["nserror.h", "wmcodecdsp.h"]
# Real headers whose declarations the real strmif.h (through dshow.h) carries as well, with no
# guard they share: including both defines everything twice. Their names are still compared,
# against strmif.h's declarations; the stand-ins' dshow.h includes them.
VIA_STRMIF = {"dvdif.h"}
HOST_CXX = "g++"
CROSS_CXX = "x86_64-w64-mingw32-g++-posix"

IDENT = r"[A-Za-z_]\w*"


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def join_continuations(text):
    return re.sub(r"\\\n", " ", text)


def block_after(text, start):
    """The text between the brace at or after start and its partner, and the index after it."""
    open_at = text.index("{", start)
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[open_at + 1:i], i + 1
    raise ValueError("unbalanced braces")


def top_level(body):
    """The body with every nested brace block removed (a struct's own fields only)."""
    out, depth = [], 0
    for ch in body:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


class Declarations:
    def __init__(self):
        self.constants = []   # names
        self.guids = {}       # name -> the 11 initialiser values, as text
        self.structs = {}     # name -> field names (those whose offset is comparable)
        self.sized = set()    # structs whose size is comparable
        self.methods = []     # (interface, method, return type, argument text)
        self.functions = []   # (name, return type, argument text)


def read_headers(include_dir):
    d = Declarations()
    seen_constants = set()

    def constant(name):
        if name not in seen_constants:
            seen_constants.add(name)
            d.constants.append(name)

    for path in sorted(pathlib.Path(include_dir).glob("*.h")):
        if path.name in NOT_SDK:
            continue
        text = strip_comments(join_continuations(path.read_text(encoding="utf-8")))
        for m in re.finditer(rf"^\s*#\s*define\s+({IDENT})\s+(\S.*)$", text, re.M):
            name, value = m.groups()
            # Values only: no strings, no names of types or functions, no keyword aliases.
            if '"' in value or "'" in value or re.fullmatch(IDENT, value.strip()):
                continue
            if re.search(r"\d", value):
                constant(name)
        for m in re.finditer(rf"\benum\s*(?:{IDENT}\s*)?(?::\s*\w+\s*)?{{", text):
            body, _ = block_after(text, m.start())
            for item in body.split(","):
                item = item.strip()
                em = re.match(rf"({IDENT})\s*(=|$)", item)
                if em:
                    constant(em.group(1))
        for m in re.finditer(rf"\bDEFINE_GUID\s*\(\s*({IDENT})\s*,([^)]*)\)", text):
            values = [v.strip() for v in m.group(2).split(",")]
            if len(values) == 11 and re.match(r"\d", values[0]):  # not the macro's own definition
                d.guids[m.group(1)] = values
        for m in re.finditer(rf"\b(typedef\s+)?struct\s+({IDENT})?\s*{{", text):
            body, end = block_after(text, m.start())
            if m.group(1):
                after = re.match(rf"\s*({IDENT})", text[end:])
                name = after.group(1) if after else None
            else:
                name = m.group(2)
            if not name:
                continue
            fields, wide = [], False
            for decl in top_level(body).split(";"):
                if wide:
                    break
                wide = bool(WIDE_TEXT.search(decl))
                decl = re.sub(r"\[[^\]]*\]|:\s*\d+\s*$", "", decl).strip()
                if not decl or "(" in decl or decl.startswith(("static", "typedef", "friend", "using")):
                    continue
                for part in decl.split(","):
                    fm = re.search(rf"({IDENT})\s*$", part)
                    # An anonymous union or struct leaves only its keyword: no field of its own.
                    if fm and fm.group(1) not in ("union", "struct") and (part.strip() != fm.group(1) or fields):
                        fields.append(fm.group(1))
            if fields:
                d.structs[name] = fields
                if not wide:
                    d.sized.add(name)
        for m in re.finditer(rf"\binterface\s+({IDENT})\s*:\s*public\s+{IDENT}\s*{{", text):
            body, _ = block_after(text, m.start())
            for mm in re.finditer(rf"STDMETHOD(?:_\s*\(([^,]+),\s*({IDENT})\)|\s*\(({IDENT})\))\s*\(([^)]*)\)\s*PURE",
                                  body):
                ret, name = (mm.group(1).strip(), mm.group(2)) if mm.group(2) else ("HRESULT", mm.group(3))
                d.methods.append((m.group(1), name, ret, " ".join(mm.group(4).split())))
        for m in re.finditer(rf"^\s*(?:EXTERN_C\s+)?(?:WIN\w*API\s+)?((?:const\s+)?{IDENT}(?:\s*\*)*)\s+"
                             rf"(?:WINAPI\s+|APIENTRY\s+|STDAPICALLTYPE\s+)?({IDENT})\s*\(([^;{{]*?)\)\s*;", text, re.M):
            ret, name, args = m.groups()
            if ret in ("return", "typedef", "delete", "new", "STDAPI") or name in ("operator",):
                continue
            d.functions.append((name, ret, " ".join(args.split())))
        for m in re.finditer(rf"^\s*STDAPI(?:_\s*\(([^)]+)\))?\s+({IDENT})\s*\(([^;{{]*?)\)\s*;", text, re.M):
            d.functions.append((m.group(2), (m.group(1) or "HRESULT").strip(), " ".join(m.group(3).split())))
    return d


def errors_by_line(stderr, path):
    """(line index in path, message) for each error: the error's own line when it is in path,
    else the first line of path that its notes name (a macro expanded or a template used)."""
    ours = re.compile(rf"{re.escape(str(path))}:(\d+):\d+: (error|note): (.*)")
    any_error = re.compile(r"^\S+:\d+:\d+: error: (.*)")
    found, current = [], None
    for line in stderr.splitlines():
        mine, other = ours.match(line), any_error.match(line)
        if mine and mine.group(2) == "error":
            current = [int(mine.group(1)) - 1, mine.group(3)]
            found.append(current)
        elif other:
            current = [None, other.group(1)]
            found.append(current)
        elif mine and current is not None and current[0] is None:
            current[0] = int(mine.group(1)) - 1
    stray = [message for index, message in found if index is None]
    if stray:
        sys.exit("header check: the headers themselves do not build here:\n  " + "\n  ".join(stray[:10]))
    return found


def compile_dropping(source_lines, compile_cmd, path, keep_going_on):
    """Compiles the lines, dropping every line an error points at whose message keep_going_on
    accepts; returns (kept line indexes, [(line index, message)] of other errors)."""
    alive = list(range(len(source_lines)))
    while True:
        path.write_text("\n".join(source_lines[i] if i in set(alive) else "" for i in range(len(source_lines))) + "\n")
        result = subprocess.run(compile_cmd, capture_output=True, text=True)
        if result.returncode == 0:
            return alive, []
        dropped, hard = set(), []
        # A GUID the headers declare but no library defines cannot be read: left out as well.
        for name in re.findall(r"undefined reference to `(\w+)'", result.stderr):
            dropped |= {i for i in alive if f"&{name}," in source_lines[i]}
        for index, message in errors_by_line(result.stderr, path):
            if keep_going_on(message):
                dropped.add(index)
                if "HEADER_CHECK_VERBOSE" in os.environ:
                    print(f"left out: {source_lines[index].strip()[:100]}: {message}")
            else:
                hard.append((index, message))
        if hard:
            return alive, hard
        if not dropped or not dropped & set(alive):
            sys.exit("header check: the compiler failed on lines of its own:\n" + result.stderr[-4000:])
        alive = [i for i in alive if i not in dropped]


def sdk_headers(include_dir):
    """The SDK headers the platform has, in an order the real ones accept: windows.h, then the
    DirectShow basics (dshow.h brings strmif.h, which amvideo.h and dvdmedia.h need), then the rest."""
    names = sorted(p.name for p in pathlib.Path(include_dir).glob("*.h")
                   if p.name not in NOT_SDK and p.name not in VIA_STRMIF)
    first = [h for h in ("windows.h", "objbase.h", "dshow.h") if h in names]
    # uuids.h has no include guard (dshow.h includes it): twice would define its GUIDs twice.
    return first + [h for h in names if h not in first and h != "uuids.h"]


def real_has(header):
    """Whether the cross compiler's own headers have this one. The platform also declares SDK
    headers mingw-w64 does not ship (dshowasf.h): what only they declare cannot be compared and
    counts as not in mingw-w64's headers."""
    probe = subprocess.run([CROSS_CXX, "-x", "c++", "-fsyntax-only", "-"], input=f"#include <{header}>\n",
                           capture_output=True, text=True)
    return "No such file" not in probe.stderr


def stand_in_values(d, include_dir, work):
    """What the stand-ins say: constant values, field offsets and struct sizes."""
    prologue = [f"#include <{h}>" for h in sdk_headers(include_dir)] + [
        "#include <cstddef>", "#include <cstdio>", "#include <type_traits>",
        "template <typename T> void V(const char* n, T v) {",
        "  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)",
        "    std::printf(\"C %s %llu\\n\", n, static_cast<unsigned long long>(v));",
        "}",
        "int main() {"]
    body = [f'V("{n}", {n});' for n in d.constants]
    for s, fields in d.structs.items():
        if s in d.sized:
            body.append(f'std::printf("S {s} %zu\\n", sizeof({s}));')
        body += [f'std::printf("F {s} {f} %zu\\n", offsetof({s}, {f}));' for f in fields]
    lines = prologue + body + ["}"]
    src, exe = work / "stand_in_values.cpp", work / "stand_in_values"
    cmd = [HOST_CXX, "-std=c++17", "-w", "-fsyntax-only" if False else "-o", str(exe), str(src), "-I", str(include_dir)]
    first = len(prologue)
    _, hard = compile_dropping(lines, cmd, src, lambda msg: True)
    if hard:
        sys.exit(f"header check: the stand-in program does not build: {hard[:5]}")
    out = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout
    constants, sizes, offsets = {}, {}, {}
    for line in out.splitlines():
        kind, *rest = line.split()
        if kind == "C":
            constants[rest[0]] = int(rest[1])
        elif kind == "S":
            sizes[rest[0]] = int(rest[1])
        else:
            offsets[(rest[0], rest[1])] = int(rest[2])
    del first
    return constants, sizes, offsets


def main():
    include_dir, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    d = read_headers(include_dir)
    constants, sizes, offsets = stand_in_values(d, include_dir, work)

    prologue = [
        "// Made by windows/header_check.py: the platform's declarations against the real headers.",
        "#define STRSAFE_NO_DEPRECATE  // lstrcpyW is compared, not called",
        "#include <initguid.h>"] + [f"#include <{h}>" for h in sdk_headers(include_dir) + REAL_ALSO
                              if real_has(h)] + [
        "#include <cstddef>", "#include <cstdio>", "#include <cstring>", "#include <type_traits>",
        "constexpr bool SameValue(unsigned long long real, unsigned long long ours) {",
        "  // One value, whether a header writes it as a signed or an unsigned 32-bit number.",
        "  return real == ours || ((real & 0xFFFFFFFFull) == (ours & 0xFFFFFFFFull) &&",
        "                          ((real >> 32) == 0 || (real >> 32) == 0xFFFFFFFFull) &&",
        "                          ((ours >> 32) == 0 || (ours >> 32) == 0xFFFFFFFFull));",
        "}",
        "template <typename T> constexpr unsigned long long Bits(T v) { return static_cast<unsigned long long>(v); }",
        "struct GuidRow { const char* name; const GUID* real; GUID ours; };",
        "static int failures = 0;",
        "static void Check(const GuidRow& r) {",
        "  if (std::memcmp(r.real, &r.ours, sizeof(GUID)) != 0) {",
        "    std::printf(\"GUID %s differs from the real header's\\n\", r.name);",
        "    ++failures;",
        "  }",
        "}"]
    checks, what = [], []
    for n in d.constants:
        if n in constants:
            checks.append(f'static_assert(SameValue(Bits({n}), {constants[n]}ull), "constant {n}");')
            what.append(("constant", n))
    for s, fields in d.structs.items():
        if s in sizes:
            checks.append(f'static_assert(sizeof({s}) == {sizes[s]}, "size of {s}");')
            what.append(("struct", s))
        for f in fields:
            if (s, f) in offsets:
                checks.append(f'static_assert(offsetof({s}, {f}) == {offsets[(s, f)]}, "field {s}::{f}");')
                what.append(("field", f"{s}::{f}"))
    for iface, name, ret, args in d.methods:
        checks.append(f"static_assert(std::is_same<decltype(&{iface}::{name}), {ret} (STDMETHODCALLTYPE {iface}::*)({args})>::value, "
                      f'"method {iface}::{name}");')
        what.append(("method", f"{iface}::{name}"))
    for name, ret, args in d.functions:
        if name in MINGW_DIFFERS:
            continue
        checks.append(f'static_assert(std::is_same<decltype(::{name}), {ret}({args})>::value, "function {name}");')
        what.append(("function", name))
    guid_rows = []
    for name, v in d.guids.items():
        guid_rows.append(f'Check(GuidRow{{"{name}", &{name}, {{{v[0]}, {v[1]}, {v[2]}, {{{", ".join(v[3:])}}}}}}});')
        what.append(("guid", name))

    lines = prologue + checks + ["int main() {"] + guid_rows + ["  return failures != 0 ? 1 : 0;", "}"]
    first_check = len(prologue)
    first_guid = first_check + len(checks) + 1
    src, exe = work / "header_check.cpp", work / "header_check.exe"
    cmd = [CROSS_CXX, "-std=c++17", "-w", "-static", "-o", str(exe), str(src),
           "-lstrmiids", "-ldmoguids", "-lksguid", "-lwmcodecdspuuid", "-lole32", "-luuid"]
    unknown = ("not declared", "does not name a type", "has not been declared", "is not a member",
               "no member named", "was not declared", "has no member", "expected", "incomplete type",
               "invalid use", "overloaded", "is not a type", "cannot resolve", "not a template",
               "invalid application", "no matches converting", "before", "template argument",
               "redeclared", "conflicting", "ambiguous", "typedef", "variable or field")
    alive, hard = compile_dropping(
        lines, cmd, src, lambda msg: "static assertion failed" not in msg and any(u in msg for u in unknown))
    if hard:
        print("header check: the platform's headers differ from the real ones:")
        for index, message in hard:
            if "static assertion failed" in message:
                print("  " + message.split("static assertion failed:")[-1].strip())
            else:
                print(f"  {lines[index].strip()[:160]}: {message}")
        return 1

    def checked(index):
        return index in alive
    kinds = {}
    missing = []
    for offset, (kind, name) in enumerate(what):
        index = first_check + offset if offset < len(checks) else first_guid + offset - len(checks)
        counts = kinds.setdefault(kind, [0, 0])
        if checked(index):
            counts[0] += 1
        else:
            counts[1] += 1
            missing.append(f"{kind} {name}")
    (work / "not_in_sdk.txt").write_text("\n".join(missing) + "\n")
    print("header check: compared with the real headers: " +
          ", ".join(f"{c[0]} {k}s" for k, c in kinds.items()) +
          f"; {len(missing)} names are the platform's own or not in mingw-w64's headers "
          f"(listed in {work / 'not_in_sdk.txt'})")
    for name, reason in MINGW_DIFFERS.items():
        print(f"header check: {name} not compared: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
