#!/usr/bin/env bash
# The archive recipe of the man page, on this machine: GNU Parallel makes a sheet of each of 20
# folders with --skip-existing, one job is killed midway, and a rerun of the failed jobs makes
# only that sheet; the finished ones are left alone.
#   parallel_rerun.sh QUILTMERE-SHEET PICTURE
set -euo pipefail
sheet=$1 picture=$2
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Qt's runtime folder inside ours, not left behind in the temporary folder.
mkdir -m 700 runtime
export XDG_RUNTIME_DIR="$work/runtime"
mkdir archive
for n in $(seq -w 1 20); do
  mkdir "archive/box $n"
  for k in 1 2 3; do cp "$picture" "archive/box $n/p$k.png"; done
done
# The job to be killed has enough pictures to be still at work when the signal comes.
for k in $(seq 1 400); do cp "$picture" "archive/box 07/q$k.png"; done
find archive -mindepth 1 -maxdepth 1 -type d | sort > folders.txt
# Stands in for a node that dies: the first run of box 07 is killed with SIGKILL.
cat > job.sh <<JOB
#!/usr/bin/env bash
if [ "\$1" = "archive/box 07" ] && mkdir killed.once 2>/dev/null; then
  "$sheet" -q --skip-existing -j 1 --caption name "\$1" -o "\$1.png" &
  pid=\$!
  sleep 0.2
  kill -KILL \$pid
  wait \$pid
  exit \$?
fi
exec "$sheet" -q --skip-existing -j 2 --caption name "\$1" -o "\$1.png"
JOB
chmod +x job.sh

status=0
parallel --will-cite -j 4 --joblog run.log ./job.sh {} :::: folders.txt || status=$?
[ "$status" -eq 1 ] || { echo "first pass: parallel exited $status, not 1 (one failed job)"; exit 1; }
[ ! -e "archive/box 07.png" ] || { echo "the killed job left a sheet"; exit 1; }
leftovers=$(find archive -maxdepth 1 -name '.*' | wc -l)
[ "$leftovers" -eq 0 ] || { echo "the killed job left $leftovers temporary files"; ls -a archive; exit 1; }
done_first=$(ls archive/*.png | wc -l)
[ "$done_first" -eq 19 ] || { echo "first pass made $done_first sheets, not 19"; exit 1; }
# The killed job is the one the log records as failed (exit 137: 128 + SIGKILL).
failed=$(awk -F'\t' 'NR > 1 && $7 != 0 { print $9 }' run.log)
case "$failed" in *"box 07"*) ;; *) echo "the log names no failed box 07: $failed"; exit 1 ;; esac
stamp() { find archive -maxdepth 1 -name '*.png' ! -name 'box 07.png' -printf '%p %T@\n' | sort; }
before=$(stamp)

# The rerun retries only what failed; a whole rerun is as safe, --skip-existing leaving the rest.
parallel --will-cite -j 4 --joblog run.log --resume-failed ./job.sh {} :::: folders.txt
[ -s "archive/box 07.png" ] || { echo "the rerun made no sheet of box 07"; exit 1; }
[ "$(stamp)" = "$before" ] || { echo "the rerun touched finished sheets"; exit 1; }
parallel --will-cite -j 4 ./job.sh {} :::: folders.txt
[ "$(stamp)" = "$before" ] || { echo "a whole rerun remade finished sheets"; exit 1; }
[ "$(ls archive/*.png | wc -l)" -eq 20 ] || { echo "not 20 sheets"; exit 1; }
echo "20 sheets; the killed one made again, the others left alone"
