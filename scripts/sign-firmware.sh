#!/usr/bin/env bash
# The maker's side of firmware signatures, with OpenSSL alone: makes a signing key, signs a firmware file or
# package (NAME.sig beside it, in the form package/firmware_signature.h describes) and checks a signature
# the way the tool does.
#
#   bash scripts/sign-firmware.sh --new-key DIR --id ID --name NAME
#       DIR/private-key.pem (mode 600, ECDSA P-256) and DIR/public-key.txt, its public half as a key list
#       entry for resources/firmware-keys/maker-keys.txt. Keep the private key off the repository.
#   bash scripts/sign-firmware.sh --key PRIVATE-KEY [--id ID] --kind package FILE
#   bash scripts/sign-firmware.sh --key PRIVATE-KEY [--id ID] --kind image --hardware-version N FILE
#       writes FILE.sig, which says what FILE is: a firmware package, or an image for hardware version N
#       (0 to 99). The kind is required: it is what the tool lets the file be written as, and a guess from
#       the file's name is what a renamed file would fool. The key id is --id or the one in public-key.txt
#       beside the key.
#   bash scripts/sign-firmware.sh --verify FILE [--keys KEY-LIST]
#       checks FILE.sig against the key list (resources/firmware-keys/maker-keys.txt unless given), and
#       what it says FILE is against what the tool does with a file of FILE's name (.bin and .7z are
#       unpacked as packages, .img is written as an image): exit 0 when valid, 1 when not, each with one
#       line saying why. Signatures of the first format (without a kind) are checked as the tool does:
#       valid for a package only.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: bash scripts/sign-firmware.sh --new-key DIR --id ID --name NAME" >&2
  echo "       bash scripts/sign-firmware.sh --key PRIVATE-KEY [--id ID] --kind package FILE" >&2
  echo "       bash scripts/sign-firmware.sh --key PRIVATE-KEY [--id ID] --kind image --hardware-version N FILE" >&2
  echo "       bash scripts/sign-firmware.sh --verify FILE [--keys KEY-LIST]" >&2
  exit 2
}
refuse() {
  echo "sign-firmware: $*" >&2
  exit 1
}

first_line='Vandrel firmware signature 2'
first_format_line='Vandrel firmware signature 1'
max_signature_bytes=4096  # kMaxSignatureFileBytes
# A P-256 public key as DER (SubjectPublicKeyInfo) up to its point's X and Y.
spki_prefix=3059301306072a8648ce3d020106082a8648ce3d03010703420004
id_pattern='^[A-Za-z0-9._-]{1,64}$'
hardware_version_pattern='^(0|[1-9][0-9]?)$'

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }
bytes_of_hex() { perl -e 'print pack("H*", $ARGV[0])' "$1"; }

# The 128 hexadecimal digits of the private key's public point (X and Y); fails unless it is ECDSA P-256.
public_point() {
  local der
  openssl pkey -in "$1" -pubout -outform DER -out "$scratch/public.der" 2>/dev/null || return 1
  der=$(hex_of "$scratch/public.der")
  [ "${#der}" -eq $((${#spki_prefix} + 128)) ] && [ "${der:0:${#spki_prefix}}" = "$spki_prefix" ] || return 1
  echo "${der:${#spki_prefix}}"
}

# DER INTEGER content as a 64-digit unsigned number: the sign byte dropped, left-padded.
integer_to_32_bytes() {
  local value=$1
  while [ "${#value}" -gt 64 ] && [ "${value:0:2}" = 00 ]; do value=${value:2}; done
  [ "${#value}" -le 64 ] || return 1
  printf '%064s' "$value" | tr ' ' 0
}

# The DER ECDSA signature in file $1 as r and s, 128 hexadecimal digits.
der_to_rs() {
  local der length r_length r s_length s
  der=$(hex_of "$1")
  [ "${der:0:2}" = 30 ] || return 1
  length=$((16#${der:2:2}))
  [ $((2 * length + 4)) -eq "${#der}" ] && [ "${der:4:2}" = 02 ] || return 1
  r_length=$((16#${der:6:2}))
  r=${der:8:$((2 * r_length))}
  local rest=${der:$((8 + 2 * r_length))}
  [ "${rest:0:2}" = 02 ] || return 1
  s_length=$((16#${rest:2:2}))
  s=${rest:4:$((2 * s_length))}
  [ "${#rest}" -eq $((4 + 2 * s_length)) ] || return 1
  echo "$(integer_to_32_bytes "$r")$(integer_to_32_bytes "$s")"
}

# One 32-byte number as DER INTEGER content: leading zero bytes dropped, a zero byte before a high bit.
integer_content() {
  local value=$1
  while [ "${#value}" -gt 2 ] && [ "${value:0:2}" = 00 ]; do value=${value:2}; done
  [ $((16#${value:0:1})) -lt 8 ] || value=00$value
  printf '02%02x%s' $((${#value} / 2)) "$value"
}

# r and s (128 hexadecimal digits) as a DER ECDSA signature, in hexadecimal.
rs_to_der() {
  local content
  content=$(integer_content "${1:0:64}")$(integer_content "${1:64:64}")
  printf '30%02x%s' $((${#content} / 2)) "$content"
}

# verify_over POINT SIGNED-FILE RS: whether RS is POINT's signature over the file's SHA-256.
verify_over() {
  bytes_of_hex "$spki_prefix$1" > "$scratch/key.der"
  bytes_of_hex "$(rs_to_der "$3")" > "$scratch/signature.der"
  openssl dgst -sha256 -verify "$scratch/key.der" -keyform DER -signature "$scratch/signature.der" "$2" >/dev/null 2>&1
}

new_key() {
  local dir=$1 id=$2 name=$3 point
  [[ "$id" =~ $id_pattern ]] || refuse "--id: a key id is 1 to 64 letters, digits, '.', '_' or '-': '$id'"
  [ -n "$name" ] && ! [[ "$name" =~ [[:cntrl:]] ]] || refuse "--name: give a name of one line"
  [ ! -e "$dir/private-key.pem" ] || refuse "$dir/private-key.pem exists: a key is never overwritten"
  mkdir -p "$dir"
  (umask 077 && openssl ecparam -name prime256v1 -genkey -noout -out "$dir/private-key.pem") ||
    refuse "OpenSSL cannot make the key"
  chmod 600 "$dir/private-key.pem"
  point=$(public_point "$dir/private-key.pem") || refuse "cannot read the public half of $dir/private-key.pem"
  {
    echo "# The public half of private-key.pem, made $(date -u +%Y-%m-%d) by scripts/sign-firmware.sh. For the tool"
    echo "# to trust it, add these three lines to resources/firmware-keys/maker-keys.txt."
    echo "key: $id"
    echo "name: $name"
    echo "public: $point"
  } > "$dir/public-key.txt"
  echo "sign-firmware: made $dir/private-key.pem (keep it secret, off the repository) and $dir/public-key.txt ($id)"
}

sign() {
  local key=$1 id=$2 package=$3 kind=$4 point beside size sha256 rs
  [ -f "$key" ] || refuse "--key: no such file: $key"
  [ -f "$package" ] || refuse "no such file: $package"
  point=$(public_point "$key") || refuse "$key is not an ECDSA P-256 private key OpenSSL can read"
  beside=$(dirname "$key")/public-key.txt
  if [ -z "$id" ]; then
    [ -f "$beside" ] || refuse "give --id ID: there is no public-key.txt beside $key to take it from"
    id=$(sed -n 's/^key: //p' "$beside" | tr -d '\r')
    [ "$(sed -n 's/^public: //p' "$beside" | tr -d '\r' | tr 'A-F' 'a-f')" = "$point" ] ||
      refuse "$beside is not the public half of $key: give --id ID"
  fi
  [[ "$id" =~ $id_pattern ]] || refuse "the key id '$id' is not 1 to 64 letters, digits, '.', '_' or '-'"
  size=$(stat -c %s "$package")
  sha256=$(sha256sum "$package" | cut -d' ' -f1)
  printf '%s\nkey: %s\nkind: %s\nsize: %s\nsha256: %s\nsigned: %s\n' "$first_line" "$id" "$kind" "$size" "$sha256" \
    "$(date -u +%Y-%m-%dT%H:%M:%SZ)" > "$scratch/signed.txt"
  openssl dgst -sha256 -sign "$key" -out "$scratch/signature.der" "$scratch/signed.txt" ||
    refuse "OpenSSL cannot sign with $key"
  rs=$(der_to_rs "$scratch/signature.der") || refuse "OpenSSL gave a signature of a form this script does not read"
  # Checked before it is written: a signature the tool would refuse is never handed out.
  verify_over "$point" "$scratch/signed.txt" "$rs" || refuse "the signature made does not verify"
  { cat "$scratch/signed.txt"; echo "signature: $rs"; } > "$package.sig.new"
  mv -f "$package.sig.new" "$package.sig"
  echo "sign-firmware: wrote $package.sig (key $id, $kind, $size bytes, SHA-256 $sha256)"
}

# The kind line's value from --kind and --hardware-version; refuses what the tool would not read.
kind_line() {
  local kind=$1 version=$2
  case "$kind" in
    package)
      [ -z "$version" ] || refuse "--hardware-version is for an image: a package holds the image for every version"
      echo package ;;
    image)
      [ -n "$version" ] || refuse "--kind image needs --hardware-version N: the version of the transmitter the image is for"
      [[ "$version" =~ $hardware_version_pattern ]] ||
        refuse "--hardware-version: a number from 0 to 99 without leading zeros, not '$version'"
      echo "image V$version" ;;
    "") refuse "give --kind package or --kind image --hardware-version N: the signature says what the file is" ;;
    *) refuse "--kind: package or image, not '$kind'" ;;
  esac
}

# not_valid WHY: the one line of a failed check.
not_valid() {
  echo "sign-firmware: $package: NOT VALID: $*" >&2
  exit 1
}

verify() {
  local package=$1 keys=$2 id kind= size sha256 signed rs point name as signed_lines
  [ -f "$package" ] || refuse "no such file: $package"
  [ -f "$keys" ] || refuse "--keys: no such file: $keys"
  [ -f "$package.sig" ] || not_valid "there is no signature file $package.sig"
  [ "$(stat -c %s "$package.sig")" -le "$max_signature_bytes" ] ||
    not_valid "$package.sig is larger than $max_signature_bytes bytes"
  local lines=()
  mapfile -t lines < <(sed 's/\r$//' "$package.sig")
  # Where the size line stands: the first format has no kind line, so its fields stand one line higher.
  local k=2
  if [ "${#lines[@]}" -eq 7 ] && [ "${lines[0]}" = "$first_line" ] &&
    [[ "${lines[2]}" =~ ^kind:\ (package|image\ V(0|[1-9][0-9]?))$ ]]; then
    kind=${BASH_REMATCH[1]}
    k=3
  elif ! { [ "${#lines[@]}" -eq 6 ] && [ "${lines[0]}" = "$first_format_line" ]; }; then
    not_valid "$package.sig is not a signature file of the form package/firmware_signature.h describes"
  fi
  [[ "${lines[1]}" =~ ^key:\ ([A-Za-z0-9._-]{1,64})$ ]] && id=${BASH_REMATCH[1]} &&
    [[ "${lines[k]}" =~ ^size:\ (0|[1-9][0-9]{0,19})$ ]] && size=${BASH_REMATCH[1]} &&
    [[ "${lines[k + 1]}" =~ ^sha256:\ ([0-9A-Fa-f]{64})$ ]] && sha256=${BASH_REMATCH[1],,} &&
    [[ "${lines[k + 2]}" =~ ^signed:\ ([0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])T([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]Z)$ ]] &&
    signed=${BASH_REMATCH[1]} &&
    [[ "${lines[k + 3]}" =~ ^signature:\ ([0-9A-Fa-f]{128})$ ]] && rs=${BASH_REMATCH[1],,} ||
    not_valid "$package.sig is not a signature file of the form package/firmware_signature.h describes"
  point=$(awk -v id="$id" '{ sub(/\r$/, "") }
    $0 == "key: " id { found = NR } found && NR == found + 1 { sub(/^name: /, ""); name = $0 }
    found && NR == found + 2 { sub(/^public: /, ""); print tolower($0) "\n" name; exit }' "$keys")
  [ -n "$point" ] || not_valid "signed with the key '$id', which $keys does not hold"
  name=$(sed -n 2p <<<"$point")
  point=$(sed -n 1p <<<"$point")
  signed_lines=$((${#lines[@]} - 1))
  printf '%s\n' "${lines[@]:0:signed_lines}" > "$scratch/signed.txt"
  verify_over "$point" "$scratch/signed.txt" "$rs" || not_valid "the signature was not made by the key '$id' over these lines"
  [ "$size" = "$(stat -c %s "$package")" ] && [ "$sha256" = "$(sha256sum "$package" | cut -d' ' -f1)" ] ||
    not_valid "signed for another file: its size or SHA-256 differs from $package's"
  # What the tool does with a file of this name (its extension alone decides), against what was signed.
  case "$kind" in
    package) as="as a package" ;;
    image*) as="as an image for ${kind#image }" ;;
    *) as="in the first format, which does not say what the file is" ;;
  esac
  case "${package,,}" in
    *.bin | *.7z)
      [ "${kind%% *}" != image ] || not_valid "signed $as, but the tool unpacks a file of this name as a package" ;;
    *.img)
      [ "$kind" != package ] || not_valid "signed $as, but the tool writes a file of this name as an image"
      [ -n "$kind" ] || not_valid "signed $as, which the tool accepts for a package only, and writes a file of this name as an image" ;;
  esac
  echo "sign-firmware: $package: valid, signed $signed by $name ($id) $as"
}

mode= dir= id= name= key= kind= hardware_version= keys=$repo/resources/firmware-keys/maker-keys.txt package=
while [ $# -gt 0 ]; do
  case "$1" in
    --new-key) [ $# -ge 2 ] || usage; mode=new-key dir=$2; shift 2 ;;
    --key) [ $# -ge 2 ] || usage; mode=sign key=$2; shift 2 ;;
    --verify) [ $# -ge 2 ] || usage; mode=verify package=$2; shift 2 ;;
    --id) [ $# -ge 2 ] || usage; id=$2; shift 2 ;;
    --name) [ $# -ge 2 ] || usage; name=$2; shift 2 ;;
    --keys) [ $# -ge 2 ] || usage; keys=$2; shift 2 ;;
    --kind) [ $# -ge 2 ] || usage; kind=$2; shift 2 ;;
    --hardware-version) [ $# -ge 2 ] || usage; hardware_version=$2; shift 2 ;;
    -*) usage ;;
    *) [ -z "$package" ] || usage; package=$1; shift ;;
  esac
done
command -v openssl >/dev/null || refuse "OpenSSL is not installed (bash scripts/install-deps.sh installs it)"
case "$mode" in
  new-key) [ -n "$id" ] && [ -n "$name" ] && [ -z "$package$kind$hardware_version" ] || usage
    new_key "$dir" "$id" "$name" ;;
  sign) [ -n "$package" ] || usage; kind=$(kind_line "$kind" "$hardware_version") || exit 1
    sign "$key" "$id" "$package" "$kind" ;;
  verify) [ -z "$kind$hardware_version" ] || usage; verify "$package" "$keys" ;;
  *) usage ;;
esac
