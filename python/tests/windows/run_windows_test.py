"""Checks a cross-compiled trelvan_python.dll: its exports and imports with
MinGW objdump, then its C interface under wine (binding_windows_test.exe).

Usage: run_windows_test.py BUILD_DIR

BUILD_DIR is a build tree configured with cmake/x86_64-w64-mingw32.cmake
holding trelvan_python.dll, binding_windows_test.exe and the API table's
JSON copy. The expected exports are counted from that copy (the entries of
the built rows, every description record and checksum entry) plus the
buffer and contract-version entries, so they follow the table as rows are
built. Wine runs with its prefix inside BUILD_DIR. Python standard library
only.
"""
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

# Written by hand in buffer_entries.cpp and version.cpp, not from the table.
FIXED_ENTRIES = [
    "ffi_trelvan_python_crossbind_contract_version",
    "ffi_trelvan_python_lumenbuffer_alloc",
    "ffi_trelvan_python_lumenbuffer_from_bytes",
    "ffi_trelvan_python_lumenbuffer_free",
    "ffi_trelvan_python_lumenbuffer_reserve",
]
# The DLL loads alone: the C and C++ runtimes and winpthread are linked in.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}


def objdump_exports_and_imports(dll):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(dll)], capture_output=True, text=True,
                         check=True).stdout
    exports, imports, in_names = [], [], False
    for line in out.splitlines():
        if line.strip() == "[Ordinal/Name Pointer] Table":
            in_names = True
            continue
        if in_names:
            if not line.strip().startswith("["):
                in_names = False
                continue
            exports.append(line.split()[-1])
        elif line.strip().startswith("DLL Name:"):
            imports.append(line.split(":", 1)[1].strip())
    return exports, imports


def check_exports(build, table):
    exports, imports = objdump_exports_and_imports(build / "trelvan_python.dll")
    expected = set(FIXED_ENTRIES) | set(table["entries"])
    for d in table["descriptions"]:
        expected.add(d["symbol"])
        if d["checksum_entry"]:
            expected.add(d["checksum_entry"])
    ok = True
    if len(exports) != len(set(exports)) or set(exports) != expected:
        missing = sorted(expected - set(exports))
        extra = sorted(set(exports) - expected)
        print(f"exports: {len(exports)}, expected {len(expected)}; missing {missing[:10]}, extra {extra[:10]}")
        ok = False
    else:
        print(f"exports: exactly the {len(expected)} expected names ({len(table['entries'])} entries of built rows, "
              f"{len(table['descriptions'])} description records, "
              f"{sum(1 for d in table['descriptions'] if d['checksum_entry'])} checksum entries, "
              f"{len(FIXED_ENTRIES)} buffer and version entries)")
    other = [i for i in imports if i.lower() not in SYSTEM_DLLS]
    if other:
        print(f"imports other than the system's DLLs: {other}")
        ok = False
    return ok


def wine_program():
    for name in ("wine64", "wine"):
        if shutil.which(name):
            return name
    if os.path.exists("/usr/lib/wine/wine64"):
        return "/usr/lib/wine/wine64"
    raise SystemExit("wine is not installed")


def run_under_wine(build, table):
    lines = [f"{d['symbol']} {d['bytes']} {d['checksum_entry'] or '-'} "
             f"{'-' if d['checksum'] is None else d['checksum']}" for d in table["descriptions"]]
    (build / "descriptions.txt").write_text("\n".join(lines) + "\n")
    env = dict(os.environ, WINEPREFIX=str((build / "wineprefix").resolve()), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe=")
    started = time.monotonic()
    proc = subprocess.run([wine_program(), "binding_windows_test.exe", "trelvan_python.dll", "descriptions.txt"],
                          cwd=build, env=env, capture_output=True, text=True, timeout=600)
    print(proc.stdout, end="")
    # Wine's own start-up notes (a first run makes the prefix) are shown only on failure.
    if proc.returncode != 0:
        print(proc.stderr, end="")
    print(f"wine run: exit {proc.returncode} in {time.monotonic() - started:.1f}s")
    return proc.returncode == 0


def main():
    build = Path(sys.argv[1])
    table = json.loads((build / "generated/python/src/lib/api_table.json").read_text())
    ok = check_exports(build, table)
    ok = run_under_wine(build, table) and ok
    print("Windows DLL checks passed" if ok else "Windows DLL checks FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
