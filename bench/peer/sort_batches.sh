#!/bin/sh
# The batched peer of a sort, made of standard tools: the JPEGs of SOURCE split into one batch per
# processor this shell may use (nproc), each batch shrunk to 640 px by vipsthumbnail, classified by
# a bare OpenCV forward pass of the same model (classify.py, one thread) and copied by cp into
# DEST/<label>/. Prints nothing; its time is the figure.
#
#   sort_batches.sh PACKAGE SOURCE DEST
set -eu
package=$1 source=$2 dest=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
batches=$(nproc)
pids=""
find "$source" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sort > "$work/all"
split -n "r/$batches" -d "$work/all" "$work/batch-"
for list in "$work"/batch-*; do
  (
    thumbs="$list.thumbs"
    mkdir -p "$thumbs"
    # vipsthumbnail names each output after its input's stem.
    xargs -d '\n' vipsthumbnail --size 640 -o "$thumbs/%s.jpg[Q=90]" < "$list"
    while IFS= read -r f; do
      n=$(basename "$f"); printf '%s\n' "$thumbs/${n%.*}.jpg"
    done < "$list" | xargs -d '\n' /usr/bin/python3 "$here/classify.py" "$package" > "$list.labels"
    while IFS="$(printf '\t')" read -r thumb label; do
      n=$(basename "$thumb" .jpg)
      original=$(grep -m1 "/$n\.[^/]*\$" "$list")
      folder=$(printf '%s' "${label:-_Uncertain}" | tr '/' '_')
      mkdir -p "$dest/$folder"
      cp "$original" "$dest/$folder/"
    done < "$list.labels"
  ) &
  pids="$pids $!"
done
for pid in $pids; do wait "$pid"; done
