#!/usr/bin/env bash
# Cross-builds `tivora-expand` for x86_64-pc-windows-gnu with mingw-w64 and
# checks that it does not depend on mingw's runtime DLLs (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll), which are on the PATH of a
# developer's MSYS2 shell but not of rustc.exe started by cargo elsewhere. The
# proc-macro DLL links the engine with the same directives as this binary.
#
# With wine installed it also runs the binary, with no mingw directory on wine's
# PATH, on three items: one that expands, one whose derive the engine abandons
# by throwing and catching a C++ exception (`Deref` on a union), and one whose
# attribute does not parse (an error value, no exception).
#
# Needs: apt-get install g++-mingw-w64-x86-64-posix, rustup target add
# x86_64-pc-windows-gnu; wine64 (optional). Build output goes to
# target/windows-gnu.
set -euo pipefail
cd "$(dirname "$0")/.."

target=x86_64-pc-windows-gnu
out=target/windows-gnu
# The target's own variables, as a cross build names its compiler (the posix
# thread model: the win32 one of g++ 12 has no std::shared_mutex).
export CXX_x86_64_pc_windows_gnu=${CXX_x86_64_pc_windows_gnu:-x86_64-w64-mingw32-g++-posix}
export AR_x86_64_pc_windows_gnu=${AR_x86_64_pc_windows_gnu:-x86_64-w64-mingw32-ar}
export CARGO_TARGET_X86_64_PC_WINDOWS_GNU_LINKER=${CARGO_TARGET_X86_64_PC_WINDOWS_GNU_LINKER:-x86_64-w64-mingw32-gcc}
objdump=x86_64-w64-mingw32-objdump

cargo build --locked -p tivora-expand --target "$target" --target-dir "$out" -j "${JOBS:-4}"
exe=$out/$target/debug/tivora-expand.exe

status=0
imports=$("$objdump" -p "$exe" | awk '/DLL Name:/ {print $3}')
echo "imports: $(tr '\n' ' ' <<<"$imports")"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  if grep -qix "$dll" <<<"$imports"; then
    echo "FAIL: tivora-expand.exe imports $dll" >&2
    status=1
  fi
done

if ! command -v wine >/dev/null 2>&1; then
  echo "wine not found: the binary was not run"
  exit "$status"
fi

export WINEPREFIX=$PWD/$out/wine WINEDEBUG=-all
unset WINEPATH
wine cmd /c exit >/dev/null 2>&1 || true
system32=$WINEPREFIX/drive_c/windows/system32
if [ ! -e "$system32/bcryptprimitives.dll" ]; then
  # Rust's std imports ProcessPrng from bcryptprimitives.dll (Windows 10 and
  # later); wine 8 has no such DLL, so stand one in that asks bcrypt instead.
  cat >"$out/bcryptprimitives.c" <<'EOF'
#include <windows.h>
#include <bcrypt.h>
__declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T len) {
  while (len) {
    ULONG n = len > 0x40000000 ? 0x40000000 : (ULONG)len;
    if (BCryptGenRandom(NULL, data, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return FALSE;
    data += n;
    len -= n;
  }
  return TRUE;
}
EOF
  x86_64-w64-mingw32-gcc -O2 -shared -o "$system32/bcryptprimitives.dll" "$out/bcryptprimitives.c" -lbcrypt
fi

# Runs the expander on ITEM and checks its exit status and that PATTERN is in
# what it printed (standard output and error together).
expect() {
  local item=$1 want_status=$2 pattern=$3 got_status=0 output
  output=$(printf '%s\n' "$item" | wine "$exe" - 2>&1) || got_status=$?
  if [ "$got_status" != "$want_status" ] || ! grep -qF -- "$pattern" <<<"$output"; then
    echo "FAIL: $item" >&2
    echo "  exit status $got_status (expected $want_status), output:" >&2
    sed 's/^/  | /' <<<"$output" >&2
    status=1
  else
    echo "ok: $item"
  fi
}
expect '#[derive(tivora::Display)] #[display("x")] struct S;' 0 'impl tivora::core::fmt::Display for S'
expect '#[derive(tivora::Deref)] union U { a: u8 }' 1 'cannot derive(Deref) for union'
expect '#[derive(tivora::Display)] #[display(] struct S;' 1 'mismatched closing delimiter'
exit "$status"
