#!/usr/bin/env bash
# Mounts (start) or unmounts (stop) the stalling file system of tests/app/stalling_files.py in FOLDER:
# FOLDER/source is served at FOLDER/mount, whose reads wait until FOLDER/release exists. FOLDER/mounted
# tells the tests that it is there; without it they skip, with the reason in FOLDER/log.
# usage: stalling_files.sh start|stop FOLDER
set -u
action=$1
folder=$2
here=$(cd "$(dirname "$0")" && pwd)

stop() {
  touch "$folder/release"
  if mountpoint -q "$folder/mount" 2>/dev/null; then fusermount -u "$folder/mount" || fusermount -uz "$folder/mount"; fi
  rm -f "$folder/mounted"
}

case "$action" in
start)
  mkdir -p "$folder"
  stop
  rm -rf "$folder/source" "$folder/release"
  mkdir -p "$folder/source" "$folder/mount"
  if [ ! -e /dev/fuse ] || ! /usr/bin/python3 -c 'import fusepy' 2>/dev/null || ! command -v fusermount >/dev/null; then
    echo "no FUSE here (/dev/fuse, python3-fusepy and fuse3 are needed: scripts/install-deps.sh)" > "$folder/log"
    exit 0
  fi
  setsid /usr/bin/python3 "$here/stalling_files.py" "$folder/source" "$folder/mount" "$folder/release" \
    > "$folder/log" 2>&1 < /dev/null &
  for _ in $(seq 100); do
    if mountpoint -q "$folder/mount"; then touch "$folder/mounted"; exit 0; fi
    sleep 0.05
  done
  echo "the stalling file system could not be mounted" >> "$folder/log"
  ;;
stop) stop ;;
esac
exit 0
