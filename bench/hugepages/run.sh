#!/bin/sh
# The huge-page advice of the build flow, judged per front end: each form
# built into a copy of the source (hugepage: src/call/adviseHugePages.cpp as
# it is; none and populate: forms/ put in its place), then the
# same calls timed under every form in turn, process by process, the forms'
# order turned each round, and the table of median, 90th percentile and
# maximum per front end, size and form printed (table.py), with the
# kernel's direct compactions and huge-page faults while each form ran.
#
#   bench/hugepages/run.sh [build] [measure ROUNDS] [table]   (default: all three, 6 rounds)
#
# HUGEPAGES_DIR (default /tmp/bandtile-hugepages) holds the copies, their
# builds and venvs and raw.txt; JOBS (default 4) the build's parallel jobs;
# PETSC_DIR (default Debian's real, 32-bit) the PETSc of bandtile.petsc.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${HUGEPAGES_DIR:-/tmp/bandtile-hugepages}
jobs=${JOBS:-4}
petsc=${PETSC_DIR:-/usr/lib/petscdir/petsc3.18/x86_64-linux-gnu-real}
forms="none hugepage populate"
# M p n calls-per-process: B of 2.5e6, 1e7 and 1e8 entries (30 MB, 120 MB, 1.2 GB in 32-bit indices)
sizes="50:2:50:12 100:2:50:12 100:2:500:4"
fronts="native oct mex python python-own petsc"
ompi="OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"

build() {
  for f in $forms; do
    src=$dir/src-$f
    mkdir -p "$src"
    rsync -a --delete --exclude '/build*' --exclude '_skbuild' --exclude '.git' "$root/" "$src/"
    if [ -f "$here/forms/$f.cpp" ]; then
      cp "$here/forms/$f.cpp" "$src/src/call/adviseHugePages.cpp"
    fi
    cmake -S "$src" -B "$dir/build-$f" -DCMAKE_BUILD_TYPE=Release -DBANDTILE_BENCH=ON -DBANDTILE_PETSC=OFF \
      -DBUILD_TESTING=OFF > "$dir/build-$f.log"
    cmake --build "$dir/build-$f" -j "$jobs" --target bandtile_hugepage_calls bandtile_octave bandtile_octave_oct \
      >> "$dir/build-$f.log"
    [ -x "$dir/venv-$f/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$dir/venv-$f"
    (cd "$src" && env PETSC_DIR="$petsc" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" \
      "$dir/venv-$f/bin/pip" install -q --no-build-isolation --force-reinstall --no-deps .) >> "$dir/build-$f.log" 2>&1
    echo "built $f"
  done
}

# the kernel's counters of direct compaction and huge-page faults, machine-wide
counters() {
  awk '$1 == "compact_stall" || $1 == "thp_fault_alloc" || $1 == "thp_fault_fallback" { printf "%s ", $2 }' /proc/vmstat
}

# one process of `calls` calls: FRONT FORM M p n calls, a line per call
one() {
  front=$1 f=$2 M=$3 p=$4 n=$5 calls=$6 b=$dir/build-$2
  case $front in
    native) "$b/bench/hugepages/bandtile_hugepage_calls" "$M" "$p" "$n" "$calls" ;;
    oct|mex)
      sub=octave-oct; [ "$front" = mex ] && sub=octave
      # Octave's own note at exit on this machine, not ours, left out
      { octave --no-gui --norc -q --eval \
          "addpath('$b/$sub'); addpath('$here'); octave_calls($M, $p, $n, $calls)" 2>&1 1>&3 |
          grep -v 'ignoring const execution_exception& while preparing to exit' >&2 || true; } 3>&1 ;;
    *) (cd "$dir" && env $ompi PETSC_DIR="$petsc" "$dir/venv-$f/bin/python" "$here/python_calls.py" \
          "$front" "$M" "$p" "$n" "$calls") ;;
  esac | awk -v t="$front $f $M:$p:$n" '{ print t, NR, $1 }'
}

measure() {
  rounds=$1 raw=$dir/raw.txt
  : > "$raw"
  : > "$dir/counters.txt"
  r=0
  while [ "$r" -lt "$rounds" ]; do
    # the forms' order turned each round: none first, then hugepage first, ...
    set -- $forms
    i=0
    while [ "$i" -lt $((r % 3)) ]; do first=$1; shift; set -- "$@" "$first"; i=$((i + 1)); done
    order="$*"
    for s in $sizes; do
      IFS=: read -r M p n calls <<END
$s
END
      for front in $fronts; do
        for f in $order; do
          before=$(counters)
          one "$front" "$f" "$M" "$p" "$n" "$calls" >> "$raw"
          echo "$front $f $M:$p:$n $before $(counters)" >> "$dir/counters.txt"
        done
      done
    done
    r=$((r + 1))
    echo "round $r of $rounds"
  done
}

steps=${*:-build measure 6 table}
set -- $steps
while [ $# -gt 0 ]; do
  case $1 in
    build) build ;;
    measure) measure "$2"; shift ;;
    table) /usr/bin/python3 "$here/table.py" "$dir/raw.txt" "$dir/counters.txt" ;;
    *) echo "run.sh: unknown step $1" >&2; exit 2 ;;
  esac
  shift
done
