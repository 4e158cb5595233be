#!/usr/bin/env bash
# scripts/boundary-check.sh against a copy of the product with one call planted at a time: each planted
# act on a name outside its room, each function missing from docs/security.md and each unlisted wait
# without a time limit must fail the check, naming the file, the line and the function; what is allowed
# (a call in its room, an unnamed object, a mention in a comment or a string) must not.
set -euo pipefail
repo=${1:?usage: planted_calls_test.sh REPOSITORY}
check=$repo/scripts/boundary-check.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy_product() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  local folder
  for folder in app common upgrade workspace package driver secure_files framework docs; do
    [ -d "$repo/$folder" ] && cp -r "$repo/$folder" "$work/tree/"
  done
}

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# expect_refused NAME FILE EXPECTED-LINE-TEXT BODY: plants BODY as FILE's content; the check must exit 1
# and print EXPECTED-LINE-TEXT.
expect_refused() {
  local name=$1 file=$2 expected=$3 body=$4
  copy_product
  mkdir -p "$(dirname "$work/tree/$file")"
  printf '%s\n' "$body" >"$work/tree/$file"
  local output status=0
  output=$(bash "$check" --root "$work/tree" 2>&1) || status=$?
  if [ "$status" -ne 1 ]; then fail "$name: exit code $status, not 1"; echo "$output"; return; fi
  if ! grep -qF -- "$expected" <<<"$output"; then fail "$name: no line '$expected' in:"; echo "$output"; return; fi
  echo "ok: $name refused: $(grep -F -- "$expected" <<<"$output" | head -n 1)"
}

# expect_allowed NAME FILE BODY: plants BODY; the check must name nothing in FILE (whether the rest of
# the product passes is the test boundary_check's).
expect_allowed() {
  local name=$1 file=$2 body=$3
  copy_product
  mkdir -p "$(dirname "$work/tree/$file")"
  printf '%s\n' "$body" >"$work/tree/$file"
  local output
  output=$(bash "$check" --root "$work/tree" 2>&1) || true
  if grep -qF -- "$file:" <<<"$output"; then fail "$name: refused:"; grep -F -- "$file:" <<<"$output"; return; fi
  echo "ok: $name allowed"
}

expect_refused "a file deleted by name in app/" app/planted.cpp \
  "app/planted.cpp:3: DeleteFileW: a file act outside the file room" \
  $'#include <windows.h>\nvoid Planted() {\n    ::DeleteFileW(L"C:\\\\x");\n}'
expect_refused "a file opened by name in a call that spans lines" package/planted.cpp \
  "package/planted.cpp:4: CreateFileW: a file act outside the file room" \
  $'#include <windows.h>\nHANDLE Planted(const wchar_t* path) {\n    return\n        CreateFileW(path, GENERIC_READ, 0,\n                    nullptr, OPEN_EXISTING, 0, nullptr);\n}'
expect_refused "a DLL loaded outside the loaders" driver/planted.cpp \
  "driver/planted.cpp:2: LoadLibraryExW: a DLL load act outside the DLL loaders" \
  $'#include <windows.h>\nHMODULE Planted() { return ::LoadLibraryExW(L"x.dll", nullptr, 0); }'
expect_refused "a process started outside the process room" upgrade/planted.cpp \
  "upgrade/planted.cpp:2: ShellExecuteExW: a process act outside the process room" \
  $'#include <windows.h>\nbool Planted(SHELLEXECUTEINFOW* info) { return ::ShellExecuteExW(info); }'
expect_refused "the registry opened outside its room" workspace/planted.cpp \
  "workspace/planted.cpp:2: RegOpenKeyExW: a registry act outside the registry room" \
  $'#include <windows.h>\nLONG Planted(HKEY* key) { return ::RegOpenKeyExW(HKEY_CURRENT_USER, L"x", 0, KEY_READ, key); }'
expect_refused "a named event outside the named-object room" app/planted.cpp \
  "app/planted.cpp:2: CreateEventW: a named object act outside the named-object room" \
  $'#include <windows.h>\nHANDLE Planted() { return ::CreateEventW(nullptr, TRUE, FALSE, L"Local\\\\Planted"); }'
expect_refused "a function in its room that docs/security.md does not name" secure_files/planted.cpp \
  "secure_files/planted.cpp:2: ReplaceFileW: not named in the tables of docs/security.md" \
  $'#include <windows.h>\nBOOL Planted() { return ::ReplaceFileW(L"a", L"b", nullptr, 0, nullptr, nullptr); }'
expect_refused "a wait without a time limit that the table does not name" common/planted.cpp \
  "common/planted.cpp:3: INFINITE in PlantedWait" \
  $'#include <windows.h>\nDWORD PlantedWait(HANDLE h) {\n    return ::WaitForSingleObject(h, INFINITE);\n}'

expect_allowed "an unnamed event anywhere" app/planted.cpp \
  $'#include <windows.h>\nHANDLE Planted() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }'
expect_allowed "mentions in comments and strings" app/planted.cpp \
  $'// DeleteFileW(path) is never called here, nor LoadLibraryW(x), and INFINITE waits are not made.\n/* CreateProcessW( */\nconst wchar_t* kText = L"MoveFileExW(a, b) INFINITE";'
expect_allowed "a method of our own that shares a Win32 name" app/planted.cpp \
  $'bool Planted(Files& files, Files* more) { return files.DeleteFileW(1) && more->CopyFileW(2); }'

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every planted call was refused and every allowed one passed"
