#!/usr/bin/env bash
# Records, once, what Debian's `gio trash` (libglib2.0-bin) makes of
# scenario.txt: for each item trashed, its trash folder, the name it got in
# files/ and its info file with the date left out. The second file system
# is an ext4 image on a loop device (gio refuses tmpfs as a system mount),
# mounted in a mount namespace of its own, so this runs as root. The trash
# test compares move_to_trash with record.txt. CI never runs this.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != inside ]; then
  exec unshare -m "$0" inside
fi
root=$(mktemp -d)
trap 'umount "$root/mnt" 2>/dev/null || true; rm -rf "$root"' EXIT
mkdir -p "$root/home/.local/share" "$root/home/docs" "$root/mnt"
truncate -s 16M "$root/disk.img"
mkfs.ext4 -q "$root/disk.img"
mount -o loop "$root/disk.img" "$root/mnt"
export HOME="$root/home" XDG_DATA_HOME="$root/home/.local/share"
uid=$(id -u)
out="$here/record.txt"
echo "# Written by record.sh from scenario.txt: where gio trash put each item." > "$out"

while IFS=$'\t' read -r where path; do
  case "$where" in ''|'#'*) continue ;; esac
  if [ "$where" = shared ]; then
    mkdir "$root/mnt/.Trash"
    chmod 1777 "$root/mnt/.Trash"
    continue
  fi
  if [ "$where" = home ]; then
    base="$root/home/docs" trash="$XDG_DATA_HOME/Trash" label=home
  elif [ -d "$root/mnt/.Trash" ]; then
    base="$root/mnt" trash="$root/mnt/.Trash/$uid" label="top/.Trash/@UID@"
  else
    base="$root/mnt" trash="$root/mnt/.Trash-$uid" label="top/.Trash-@UID@"
  fi
  item="$base/${path%/}"
  mkdir -p "$(dirname "$item")"
  if [ "${path%/}" != "$path" ]; then
    mkdir -p "$item" && echo in > "$item/inside.txt"
  else
    echo "$path" > "$item"
  fi
  before=$(ls -A "$trash/files" 2>/dev/null || true)
  gio trash "$item"
  name=$(comm -13 <(printf '%s\n' "$before" | sort) <(ls -A "$trash/files" | sort))
  # The info file on one line: its newlines as "|", the date left out, the
  # docs folder's own path as @DOCS@.
  info=$(sed -e 's/^DeletionDate=.*/DeletionDate=@DATE@/' -e "s|^Path=$root/home/docs|Path=@DOCS@|" \
    "$trash/info/$name.trashinfo" | paste -sd '|')
  printf '%s\t%s\t%s\n' "$label" "$name" "$info" >> "$out"
done < "$here/scenario.txt"
