#!/usr/bin/env bash
# The maker's signing script (scripts/sign-firmware.sh) and the tool agree. The script makes a key (private
# half mode 600, public half in the key list format), signs a file only when told what it is (a package, or
# an image for one hardware version), accepts its signature and refuses it after one changed byte of the file
# or of the signature file (its kind included), for a key the list does not hold, and for a kind that does
# not fit what the tool does with a file of that name. The tool's own parser and verifier
# (firmware-signature-check.exe under Wine) accept what the script signed, and read the same kind from it,
# with the script's new key and with the tests' key that development builds carry, also with CRLF line
# ends; and the script accepts what the tool's side signed through CNG, in the first format too (for a
# package only).
#
#   sign_firmware_test.sh BIN-FOLDER WINE-COMMAND...   (run by CTest)
set -uo pipefail
bin=$1
shift
wine_command=("$@")
repo=$(cd "$(dirname "$0")/../.." && pwd)
script=$repo/scripts/sign-firmware.sh
keys=$repo/tests/package/keys
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# flip_byte FILE OFFSET: inverts the bits of one byte in place.
flip_byte() {
  local value
  value=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((value ^ 0xff)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# check FILE [KEY-LIST]: the tool's verdict on FILE.sig, in $said; its exit code.
check() {
  local status=0
  "${wine_command[@]}" "$bin/firmware-signature-check.exe" "$@" > "$work/checked.txt" 2>&1 || status=$?
  said=$(tr -d '\r' < "$work/checked.txt")
  return "$status"
}
# verify FILE [--keys KEY-LIST]: the script's verdict, in $said; its exit code.
verify() { said=$(bash "$script" --verify "$@" 2>&1); }

maker=$work/maker
bash "$script" --new-key "$maker" --id shell-test-key --name "Shell test key" >/dev/null ||
  fail "--new-key did not make a key"
[ "$(stat -c %a "$maker/private-key.pem")" = 600 ] || fail "the private key is not mode 600"
grep -qx "key: shell-test-key" "$maker/public-key.txt" && grep -qx "name: Shell test key" "$maker/public-key.txt" &&
  grep -qE "^public: [0-9a-f]{128}$" "$maker/public-key.txt" || fail "public-key.txt is not a key list entry"
if bash "$script" --new-key "$maker" --id other --name Other >/dev/null 2>&1; then
  fail "--new-key overwrote a key"
fi

firmware=$work/fw_V3.img
head -c 200000 /dev/urandom > "$firmware"
# Told what the file is, or nothing is signed.
for wrong in "" "--kind image" "--kind image --hardware-version 01" "--kind image --hardware-version 100" \
  "--kind image --hardware-version V3" "--kind package --hardware-version 3" "--kind bootloader"; do
  # shellcheck disable=SC2086 # the options are meant to split
  if bash "$script" --key "$maker/private-key.pem" $wrong "$firmware" >/dev/null 2>&1; then
    fail "signed with '$wrong'"
  fi
  [ ! -e "$firmware.sig" ] || fail "a signature file was written with '$wrong'"
done
bash "$script" --key "$maker/private-key.pem" --kind image --hardware-version 3 "$firmware" >/dev/null ||
  fail "--key did not sign"
[ "$(head -n 1 "$firmware.sig")" = "Vandrel firmware signature 2" ] || fail "the signature file has another first line"
grep -qx "key: shell-test-key" "$firmware.sig" || fail "the key id was not taken from public-key.txt beside the key"
[ "$(sed -n 3p "$firmware.sig")" = "kind: image V3" ] || fail "the signature file does not say what the file is after the key"
grep -qx "size: 200000" "$firmware.sig" || fail "the signature file does not give the size"
grep -qx "sha256: $(sha256sum "$firmware" | cut -d' ' -f1)" "$firmware.sig" || fail "the signature file does not give the SHA-256"
[ "$(wc -l < "$firmware.sig")" -eq 7 ] || fail "the signature file is not seven lines"

verify "$firmware" --keys "$maker/public-key.txt" &&
  grep -q "valid, signed .* by Shell test key (shell-test-key) as an image for V3" <<<"$said" ||
  fail "the script does not accept its own signature: $said"
check "$firmware" "$maker/public-key.txt" && [ "$said" = "valid: signed by shell-test-key as image V3" ] ||
  fail "the tool does not accept the script's signature: $said"
verify "$firmware" && fail "the script accepts a key the maker's list does not hold"
grep -q "which .*maker-keys.txt does not hold" <<<"$said" || fail "the script does not say the key is unknown: $said"
check "$firmware" && fail "the tool accepts a key it does not carry"
[ "$said" = "unknown key shell-test-key" ] || fail "the tool does not find the key unknown: $said"

# The kind is signed: changed, the signature no longer verifies, in the script or the tool.
cp "$firmware" "$work/kind-changed.img"
sed 's/^kind: image V3$/kind: image V1/' "$firmware.sig" > "$work/kind-changed.img.sig"
verify "$work/kind-changed.img" --keys "$maker/public-key.txt" && fail "the script accepts a changed kind"
grep -q "NOT VALID: the signature was not made by the key" <<<"$said" || fail "the script does not say why: $said"
check "$work/kind-changed.img" "$maker/public-key.txt" && fail "the tool accepts a changed kind"
[ "$said" = "not made by the key shell-test-key" ] || fail "the tool does not say why: $said"

# A package's signature: the file's name is not signed, so renamed it stays valid as a package, but the
# script, like the tool, does not let it pass for an image.
package=$work/Quorra2_fw.bin
head -c 150000 /dev/urandom > "$package"
bash "$script" --key "$maker/private-key.pem" --kind package "$package" >/dev/null || fail "--kind package did not sign"
[ "$(sed -n 3p "$package.sig")" = "kind: package" ] || fail "the package's signature does not say it is one"
check "$package" "$maker/public-key.txt" && [ "$said" = "valid: signed by shell-test-key as package" ] ||
  fail "the tool does not read the package's kind: $said"
cp "$package" "$work/renamed copy.7z"
cp "$package.sig" "$work/renamed copy.7z.sig"
verify "$work/renamed copy.7z" --keys "$maker/public-key.txt" && grep -q "as a package$" <<<"$said" ||
  fail "the script does not accept a renamed package: $said"
cp "$package" "$work/package-as.img"
cp "$package.sig" "$work/package-as.img.sig"
verify "$work/package-as.img" --keys "$maker/public-key.txt" && fail "the script lets a package pass for an image"
grep -q "NOT VALID: signed as a package, but the tool writes a file of this name as an image" <<<"$said" ||
  fail "the script does not say the kind does not fit: $said"
cp "$firmware" "$work/image-as.bin"
cp "$firmware.sig" "$work/image-as.bin.sig"
verify "$work/image-as.bin" --keys "$maker/public-key.txt" && fail "the script lets an image pass for a package"
grep -q "NOT VALID: signed as an image for V3, but the tool unpacks a file of this name as a package" <<<"$said" ||
  fail "the script does not say the kind does not fit: $said"

# CRLF line ends, as a Windows editor or a mail program may leave them, change nothing.
sed -i 's/$/\r/' "$firmware.sig"
verify "$firmware" --keys "$maker/public-key.txt" || fail "the script refuses CRLF line ends: $said"
check "$firmware" "$maker/public-key.txt" || fail "the tool refuses CRLF line ends: $said"

cp "$firmware" "$work/changed.img"
cp "$firmware.sig" "$work/changed.img.sig"
flip_byte "$work/changed.img" 100000
verify "$work/changed.img" --keys "$maker/public-key.txt" && fail "the script accepts a file with one byte changed"
grep -q "NOT VALID: signed for another file" <<<"$said" || fail "the script does not say the file differs: $said"
check "$work/changed.img" "$maker/public-key.txt" && fail "the tool accepts a file with one byte changed"
[ "$said" = "signed for another file" ] || fail "the tool does not say the file differs: $said"

cp "$firmware.sig" "$work/sig-changed.img.sig"
cp "$firmware" "$work/sig-changed.img"
sed -i 's/^signed: .*Z/signed: 2001-01-01T00:00:00Z/' "$work/sig-changed.img.sig"
verify "$work/sig-changed.img" --keys "$maker/public-key.txt" && fail "the script accepts a changed signature file"
grep -q "NOT VALID: the signature was not made by the key" <<<"$said" || fail "the script does not say why: $said"
check "$work/sig-changed.img" "$maker/public-key.txt" && fail "the tool accepts a changed signature file"

# The tests' key, which development builds carry: the script's signature is valid for the tool as it is.
bash "$script" --key "$keys/test-signing-key.pem" --id vandrel-test-key --kind image --hardware-version 3 "$firmware" \
  >/dev/null || fail "--key with --id did not sign"
check "$firmware" && [ "$said" = "valid: signed by vandrel-test-key as image V3" ] ||
  fail "the tool does not accept the script's signature with the key it carries: $said"
verify "$firmware" --keys "$keys/test-keys.txt" || fail "the script does not accept the test key's signature: $said"

# The other way: signed through CNG, checked by the script.
other=$work/other.img
head -c 5000 /dev/urandom > "$other"
"${wine_command[@]}" "$bin/firmware-signature-check.exe" --sign "$other" image 2 >/dev/null 2>&1 ||
  fail "the tests' signer did not sign"
[ "$(sed -n 3p "$other.sig" | tr -d '\r')" = "kind: image V2" ] || fail "the tests' signer did not say what the file is"
verify "$other" --keys "$keys/test-keys.txt" && grep -q "as an image for V2$" <<<"$said" ||
  fail "the script does not accept a signature made through CNG: $said"
"${wine_command[@]}" "$bin/firmware-signature-check.exe" --sign "$package" package >/dev/null 2>&1 ||
  fail "the tests' signer did not sign the package"
verify "$package" --keys "$keys/test-keys.txt" && grep -q "as a package$" <<<"$said" ||
  fail "the script does not accept a package's signature made through CNG: $said"

# Signatures of the first format, made before signatures said what the file is: still valid for a package,
# in the script as in the tool, and for nothing written as an image.
"${wine_command[@]}" "$bin/firmware-signature-check.exe" --sign "$package" first-format >/dev/null 2>&1 ||
  fail "the tests' signer did not sign in the first format"
[ "$(head -n 1 "$package.sig" | tr -d '\r')" = "Vandrel firmware signature 1" ] && ! grep -q "^kind:" "$package.sig" ||
  fail "the first format has another first line or a kind"
verify "$package" --keys "$keys/test-keys.txt" && grep -q "in the first format, which does not say what the file is$" <<<"$said" ||
  fail "the script does not accept a package's signature of the first format: $said"
check "$package" && [ "$said" = "valid: signed by vandrel-test-key in the first format" ] ||
  fail "the tool does not read the first format: $said"
cp "$package" "$work/first-format.img"
cp "$package.sig" "$work/first-format.img.sig"
verify "$work/first-format.img" --keys "$keys/test-keys.txt" && fail "the script accepts the first format for an image"
grep -q "NOT VALID: signed in the first format, .* which the tool accepts for a package only" <<<"$said" ||
  fail "the script does not say the first format is for a package only: $said"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "sign-firmware: all checks passed"
