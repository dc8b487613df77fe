#!/usr/bin/env bash
# memory_budget.sh BENCH_BIN CORPUS_DIR [MODES...]
# Peak resident memory of the real window over the hostile folders of CORPUS_DIR (made here
# when missing: gif1 gif4 gif6 gif16 with the 54-byte GIF bomb, jpg3 jpg16 with a progressive
# 16000 x 16000 JPEG), in every mode, three ways:
#   budget    the process's own decode budget
#   as-limit  the same under prlimit --as of twice (budget + base): must end, not die
#   none      a budget too large to matter, or the bench built from a tree before the budget
#             when BEFORE_BIN names it; under an 8 GiB address-space limit so that it
#             cannot take the machine down
# FOLDERS="gif1 ..." runs on those folders only (the progressive JPEG is made only for jpg*).
set -uo pipefail
bin="$1"; corpus="$2"; shift 2
modes=("$@"); [ ${#modes[@]} -gt 0 ] || modes=(strip viewer tile grid flash print all)
mkdir -p "$corpus"
bomb=474946383961060004e6f10000ff0000aa00555500aa0000ff21f904b35b0100002c4d4d002a0600aa00000207841fa9c23d0f0b003b
[ -f "$corpus/bomb.gif" ] || echo "$bomb" | xxd -r -p > "$corpus/bomb.gif"
folders=(${FOLDERS:-gif1 gif4 gif6 gif16 jpg3 jpg16})
if [[ " ${folders[*]}" == *" jpg"* ]] && [ ! -f "$corpus/prog16k.jpg" ]; then
  vips gaussnoise "$corpus/n.v" 16000 16000 --mean 128 --sigma 30
  vips bandjoin "$corpus/n.v $corpus/n.v $corpus/n.v" "$corpus/n3.v"
  vips copy "$corpus/n3.v" "$corpus/base16k.jpg[Q=20]"
  jpegtran -progressive -outfile "$corpus/prog16k.jpg" "$corpus/base16k.jpg"
  rm -f "$corpus/n.v" "$corpus/n3.v" "$corpus/base16k.jpg"
fi
for n in 1 4 6 16; do mkdir -p "$corpus/gif$n"; for k in $(seq 1 $n); do cp -n "$corpus/bomb.gif" "$corpus/gif$n/bomb$k.gif"; done; done
[ -f "$corpus/prog16k.jpg" ] &&
  for n in 3 16; do mkdir -p "$corpus/jpg$n"; for k in $(seq 1 $n); do cp -n "$corpus/prog16k.jpg" "$corpus/jpg$n/p$k.jpg"; done; done
run() {  # label prlimit-bytes program args...
  local label="$1" as="$2" program="$3"; shift 3
  local out rc
  out=$(timeout 900 prlimit --as="$as" "$program" "$@" 2>/dev/null); rc=$?
  printf "%-7s %-9s %s%s\n" "$(basename "$2")" "$label" "${out:-(no output)}" "$([ $rc = 0 ] || echo "  EXIT $rc")"
}
for folder in "${folders[@]}"; do
  for mode in "${modes[@]}"; do
    line=$(timeout 900 "$bin" "$mode" "$corpus/$folder" 2>/dev/null)
    printf '%-7s %-9s %s\n' "$folder" budget "$line"
    budget=$(sed -n 's/.*budget *\([0-9]*\) MiB.*/\1/p' <<<"$line")
    base=$(sed -n 's/.*MiB  base *\([0-9]*\) MiB.*/\1/p' <<<"$line")
    if [ -n "$budget" ] && [ -n "$base" ]; then
      run as-limit $(( 2 * (budget + base) * 1048576 )) "$bin" "$mode" "$corpus/$folder"
    fi
    run none $(( 8 << 30 )) "${BEFORE_BIN:-$bin}" "$mode" "$corpus/$folder" --budget-mb 100000000
  done
done
