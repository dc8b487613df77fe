# Sourced by the peer scripts: the tools they need, the inputs as numbered links, ImageMagick's
# raised limits, and timing a peer command RUNS times with its median.
P=$(nproc)
RUNS=${RUNS:-3}

need() {  # need TOOL:PACKAGE...
  local t
  for t in "$@"; do
    command -v "${t%%:*}" >/dev/null || { echo "missing ${t%%:*}: apt-get install ${t#*:}" >&2; exit 1; }
  done
}

# Debian's stock policy caps the pixel cache and a picture's side; a sheet of many pictures
# needs more.
im_policy() {  # im_policy DIR
  mkdir -p "$1"
  cat > "$1/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="32GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
</policymap>
XML
}

# The files of SRC matching the find tests, in name order, as links 000001.EXT... in DEST
# (no spaces for the peers' command lines), read once; sets COUNT, K (files a process when
# split over P) and exports OUT P K.
link_inputs() {  # link_inputs SRC DEST [FIND TESTS...]
  local src=$1 dest=$2 f ext
  shift 2
  mkdir -p "$dest" "$OUT/vt"
  rm -f "$dest"/* "$OUT"/vt/*
  COUNT=0
  while IFS= read -r f; do
    COUNT=$((COUNT + 1)); ext=${f##*.}
    ln -s "$(realpath "$f")" "$dest/$(printf %06d "$COUNT").${ext,,}"
  done < <(if [ $# -gt 0 ]; then find "$src" -maxdepth 1 -type f \( "$@" \); else find "$src" -maxdepth 1 -type f; fi |
           LC_ALL=C sort)
  [ "$COUNT" -gt 0 ] || { echo "no pictures in $src" >&2; exit 1; }
  cat "$dest"/* >/dev/null
  K=$(( (COUNT + P - 1) / P ))
  export OUT P K
}

median() { sort -n | awk '{v[NR] = $1} END {print (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2}'; }

# RUNS timed runs of COMMAND: "NAME run R WALL CPU PEAK_MIB", then
# "NAME median wall S s, P pictures/s" (over COUNT pictures).
measure() {  # measure NAME COMMAND...
  local name=$1 r w u s m walls=()
  shift
  for ((r = 1; r <= RUNS; r++)); do
    /usr/bin/time -f '%e %U %S %M' -o "$OUT/time.txt" "$@" >/dev/null 2>"$OUT/$name.log" ||
      { echo "$name: failed, see $OUT/$name.log" >&2; cat "$OUT/$name.log" >&2; return 0; }
    read -r w u s m < <(tail -n 1 "$OUT/time.txt")
    printf '%-20s run %d %8.2f %8.2f %8.0f\n' "$name" "$r" "$w" "$(awk "BEGIN{print $u + $s}")" "$((m / 1024))"
    walls+=("$w")
  done
  w=$(printf '%s\n' "${walls[@]}" | median)
  printf '%-20s median wall %.2f s, %s pictures/s\n' "$name" "$w" \
    "$(awk "BEGIN{if ($w > 0) printf \"%.1f\", $COUNT / $w; else print \"n/a\"}")"
}
