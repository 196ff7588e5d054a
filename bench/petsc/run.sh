#!/usr/bin/env bash
# The PETSc front end against the usual ways of getting B's rows into PETSc,
# on the same B (sparse: M = 20,000 tridiagonal blocks, p = 1, n = 25; full:
# M = 50, p = 2, n = 500), each build in a fresh process, repetitions
# interleaved across the methods; medians.
#   strong: 1 and 4 ranks, free to run on any core (--bind-to none), so that
#           bandtile's fill takes its share of the machine; and PETSc's
#           usual pure-MPI run, 15 ranks one per core (--bind-to core; on a
#           machine of fewer cores, --bind-to none, so they share them);
#   weak:   1, 2 and 4 ranks of the same rows each (n grown with the ranks),
#           every rank on c cores of its own (--map-by slot:PE=c; c = 1, and
#           c = cores/4), so that each has the same resources at every count.
#   blocks: B as a MATBAIJ (block size M = 2, 4, 8, 16, about 3e7 values),
#           bandtile against exact block preallocation + MatSetValuesBlocked
#           and against PETSc's preallocation alone, at 1 rank and 15 ranks
#           placed as above; B*x with BAIJ against AIJ.
#   shell:  B*x by createShell's MATSHELL (one thread a rank, and the rank's
#           default threads) against MatMult of the stored AIJ and BAIJ B,
#           at 1 and 4 ranks free to run on any core; the shell's own cost a
#           product on a B of order 1 (MatMult against the core's product).
# Writes $out/petsc.md and prints it.
#   bench/petsc/run.sh <build dir> <out dir>
#   BANDTILE_PETSC_REPS  repetitions (default 3)
#   BANDTILE_PETSC_ONLY  "blocks" or "shell": those runs alone
set -euo pipefail
build=$1
out=$2
reps=${BANDTILE_PETSC_REPS:-3}
exe=$build/bench/petsc/bandtile_petsc_bench
blocks=$build/bench/petsc/bandtile_petsc_block_bench
shell=$build/bench/petsc/bandtile_petsc_shell_bench
only=${BANDTILE_PETSC_ONLY:-}
mkdir -p "$out"
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
log=$out/petsc_runs.txt
: > "$log"

run() {  # ranks, mpirun placement, bench arguments
  local ranks=$1 placement=$2
  shift 2
  # shellcheck disable=SC2086
  mpirun -n "$ranks" --oversubscribe $placement "$exe" "$@" | tee -a "$log"
}

percore=15
percorePlacement=$([ "$(nproc)" -ge "$percore" ] && echo "--bind-to core" || echo "--bind-to none")

: > "$out/petsc.md"
if [ -z "$only" ]; then
methods="setvalues witharrays coo split bandtile limit"
for kase in sparse full; do
  for ranks in 1 4 "$percore"; do
    placement=$([ "$ranks" = "$percore" ] && echo "$percorePlacement" || echo "--bind-to none")
    run "$ranks" "$placement" "$kase" check
    for rep in $(seq "$reps"); do
      for method in $methods; do
        run "$ranks" "$placement" "$kase" "$method" | sed "s/^/strong /" >> "$log.strong"
      done
    done
  done
done

quarter=$(( $(nproc) / 4 ))
quarter=$(( quarter < 1 ? 1 : quarter ))
for pe in $(echo 1 "$quarter" | tr ' ' '\n' | sort -un); do
  for kase in sparse full; do
    base=$([ "$kase" = sparse ] && echo 25 || echo 500)
    for ranks in 1 2 4; do
      # B's block rows 4n+1 grow with the ranks
      n=$(( (ranks * (4 * base + 1) - 1 + 2) / 4 ))
      for rep in $(seq "$reps"); do
        for method in setvalues bandtile; do
          run "$ranks" "--map-by slot:PE=$pe --bind-to core" "$kase" "$method" "$n" | sed "s/^/weak$pe /" >> "$log.weak"
        done
      done
    done
  done
done

python3 - "$log.strong" "$log.weak" "$percore" "$percorePlacement" >> "$out/petsc.md" <<'PY'
import statistics, sys
from collections import defaultdict

def read(path):
    runs = defaultdict(list)
    for line in open(path):
        words = line.split()
        fields = dict(w.split("=", 1) for w in words[1:] if "=" in w)
        cores = words[0][len("weak"):] if words[0].startswith("weak") else ""
        runs[(fields["case"], fields["method"], int(fields["ranks"])) + ((int(cores),) if cores else ())].append(fields)
    return runs

def median(rs, key):
    return statistics.median(float(r[key]) for r in rs)

def p90(rs, key):
    # interpolated between order statistics, as the other benchmarks do
    v = [float(r[key]) for r in rs]
    return v[0] if len(v) < 2 else statistics.quantiles(v, n=10, method="inclusive")[-1]

strong, weak = read(sys.argv[1]), read(sys.argv[2])
percore, percorePlacement = int(sys.argv[3]), sys.argv[4]
names = {
    "setvalues": "exact preallocation + `MatSetValues` row by row",
    "witharrays": "local CSR + `MatCreateMPIAIJWithArrays` (copies)",
    "coo": "`MatSetPreallocationCOO` + `MatSetValuesCOO`",
    "split": "split CSR, serial fill + `MatCreateMPIAIJWithSplitArrays`",
    "bandtile": "`bandtile::petsc::createMat`",
    "limit": "",
}
print("Strong: seconds (slowest rank), speed-up over `MatSetValues` in the same run, and the")
print("largest rank's peak rise of its resident set over what the build leaves allocated")
print("(the matrix, with PETSc's own per-row arrays; the split idiom's arrays too, which it")
print("must keep). Medians; each build in a fresh process. 1 and 4 ranks free to run on")
print(f"any core; {percore} ranks `{percorePlacement}`.")
print()
print("| how the rows get into PETSc | ranks | sparse s | x | peak/held | full s | x | peak/held |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
for method in names:
    if method == "limit":
        continue
    for ranks in (1, 4, percore):
        cells = []
        for kase in ("sparse", "full"):
            rs = strong[(kase, method, ranks)]
            base = median(strong[(kase, "setvalues", ranks)], "seconds")
            t = median(rs, "seconds")
            cells += [f"{t:.3f}", f"{base / t:.1f}", f"{median(rs, 'ratio'):.3f}"]
        print(f"| {names[method]} | {ranks} | " + " | ".join(cells) + " |")
print()
print("What bounds the speed-up: writing the bytes of a rank's part of B once, into fresh")
print("memory with the cores the rank's fill may use, every rank at once (the write limit),")
print("and PETSc's `MatCreateMPIAIJWithSplitArrays` on those arrays (its assembly, measured")
print("in the split idiom; bandtile's B goes through the same call). No build that writes B")
print("and hands it to PETSc's public assembly takes less than their sum (at one rank the")
print("sequential matrix's `MatCreateSeqAIJWithArrays`, bandtile's there too). Medians, seconds;")
print("bandtile's also the 90th percentile of its fresh processes.")
print()
print("| case | ranks | `MatSetValues` | write limit | PETSc's assembly | limit + assembly | bandtile s | bandtile p90 s | highest x | bandtile x |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for kase in ("sparse", "full"):
    for ranks in (1, 4, percore):
        base = median(strong[(kase, "setvalues", ranks)], "seconds")
        limit = median(strong[(kase, "limit", ranks)], "seconds")
        assembly = median(strong[(kase, "split", ranks)], "assembly")
        ours = median(strong[(kase, "bandtile", ranks)], "seconds")
        tail = p90(strong[(kase, "bandtile", ranks)], "seconds")
        print(f"| {kase} | {ranks} | {base:.3f} | {limit:.3f} | {assembly:.3f} | {limit + assembly:.3f} | "
              f"{ours:.3f} | {tail:.3f} | {base / (limit + assembly):.1f} | {base / ours:.1f} |")
print()
held = {k: median(strong[(k, 'bandtile', 1)], "live") / 2**20 for k in ("sparse", "full")}
arrays = {k: median(strong[(k, 'bandtile', 1)], "arrays") / 2**20 for k in ("sparse", "full")}
print(f"At one rank the matrix holds {held['sparse']:.0f} MiB (sparse) and {held['full']:.0f} MiB (full), "
      f"of which its CSR arrays are {arrays['sparse']:.0f} and {arrays['full']:.0f} MiB.")
print()
print("Weak: the same rows per rank, each rank on cores of its own; seconds, and the time")
print("against one rank's with as many cores.")
print()
print("| case | method | cores per rank | ranks | n | rows per rank | seconds | / 1 rank |")
print("|---|---|---:|---:|---:|---:|---:|---:|")
for cores in sorted({key[3] for key in weak}):
    for kase in ("sparse", "full"):
        for method in ("setvalues", "bandtile"):
            one = median(weak[(kase, method, 1, cores)], "seconds")
            for ranks in (1, 2, 4):
                rs = weak[(kase, method, ranks, cores)]
                n = int(rs[0]["n"])
                M = 20000 if kase == "sparse" else 50
                t = median(rs, "seconds")
                print(f"| {kase} | {method} | {cores} | {ranks} | {n} | {(4 * n + 1) * M // ranks} | {t:.3f} | {t / one:.2f} |")
PY
rm -f "$log.strong" "$log.weak"
fi

if [ -z "$only" ] || [ "$only" = blocks ]; then
for M in 2 4 8 16; do
  for ranks in 1 "$percore"; do
    placement=$([ "$ranks" = "$percore" ] && echo "$percorePlacement" || echo "--bind-to none")
    # shellcheck disable=SC2086
    mpirun -n "$ranks" --oversubscribe $placement "$blocks" "$M" check | tee -a "$log"
    for rep in $(seq "$reps"); do
      for method in blocked bandtile preallocate; do
        # shellcheck disable=SC2086
        mpirun -n "$ranks" --oversubscribe $placement "$blocks" "$M" "$method" | tee -a "$log" >> "$log.blocks"
      done
    done
    # shellcheck disable=SC2086
    mpirun -n "$ranks" --oversubscribe $placement "$blocks" "$M" mult | tee -a "$log" >> "$log.blocks"
  done
done

python3 - "$log.blocks" "$percore" "$percorePlacement" >> "$out/petsc.md" <<'PY'
import statistics, sys
from collections import defaultdict

runs = defaultdict(list)
for line in open(sys.argv[1]):
    fields = dict(w.split("=", 1) for w in line.split() if "=" in w)
    runs[(int(fields["M"]), fields["method"], int(fields["ranks"]))].append(fields)
percore, placement = int(sys.argv[2]), sys.argv[3]

def median(M, method, ranks, key):
    return statistics.median(float(r[key]) for r in runs[(M, method, ranks)])

def best(M, method, ranks):
    return min(float(r["seconds"]) for r in runs[(M, method, ranks)])

print()
print("MATBAIJ: B of block size M (A full, p = 2, about 3e7 values whatever M is), bandtile's build")
print("against exact block preallocation + `MatSetValuesBlocked` block row by block row (blocked),")
print("and against that preallocation alone (PETSc's allocation and zeroing of B's arrays, which")
print("every public way to a MATBAIJ of M > 1 pays: the highest x any build could reach). Seconds")
print("(slowest rank, medians, the fastest run in brackets: one rank per core is at the mercy of")
print("any other load on the machine); peak/live the largest rank's rise of its resident set's high-water")
print(f"mark over what the build leaves allocated. 1 rank free to run on any core; {percore} ranks")
print(f"`{placement}`. `MatMult`: seconds of one product (median of 7 timed loops), AIJ over BAIJ.")
print()
print("| M | ranks | blocked s | bandtile s | x | preallocation s | highest x | peak/live bandtile | "
      "peak/live blocked | MatMult AIJ s | BAIJ s | AIJ / BAIJ |")
print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for M in (2, 4, 8, 16):
    for ranks in (1, percore):
        if not runs[(M, "bandtile", ranks)]:
            continue
        blocked = median(M, "blocked", ranks, "seconds")
        ours = median(M, "bandtile", ranks, "seconds")
        pre = median(M, "preallocate", ranks, "seconds")
        aij = median(M, "mult", ranks, "aij")
        baij = median(M, "mult", ranks, "baij")
        print(f"| {M} | {ranks} | {blocked:.3f} ({best(M, 'blocked', ranks):.3f}) | "
              f"{ours:.3f} ({best(M, 'bandtile', ranks):.3f}) | {blocked / ours:.2f} | "
              f"{pre:.3f} ({best(M, 'preallocate', ranks):.3f}) | {blocked / pre:.2f} | "
              f"{median(M, 'bandtile', ranks, 'ratio'):.3f} | {median(M, 'blocked', ranks, 'ratio'):.3f} | "
              f"{aij:.5f} | {baij:.5f} | {aij / baij:.2f} |")
PY
rm -f "$log.blocks"
fi

if [ -z "$only" ] || [ "$only" = shell ]; then
# OpenBLAS on one thread a rank, as PETSc's MPI runs want it: its threads,
# which PETSc's BAIJ of M = 100 starts in every rank's dense block
# products, otherwise spin beside the other ranks and the shell's threads
# (4 ranks: BAIJ 20x slower)
for rep in $(seq "$reps"); do
  for kase in m1 m4 m16 m100; do
    for ranks in 1 4; do
      OPENBLAS_NUM_THREADS=1 mpirun -n "$ranks" --oversubscribe --bind-to none -x OPENBLAS_NUM_THREADS "$shell" "$kase" |
        tee -a "$log" >> "$log.shell"
    done
  done
  OPENBLAS_NUM_THREADS=1 mpirun -n 1 --oversubscribe --bind-to none -x OPENBLAS_NUM_THREADS "$shell" tiny |
    tee -a "$log" >> "$log.shell"
done

python3 - "$log.shell" >> "$out/petsc.md" <<'PY'
import statistics, sys
from collections import defaultdict

runs = defaultdict(list)
for line in open(sys.argv[1]):
    fields = dict(w.split("=", 1) for w in line.split() if "=" in w)
    runs[(fields["case"], int(fields["ranks"]))].append(fields)

def median(key, case, ranks):
    return statistics.median(float(r[key]) for r in runs[(case, ranks)])

def p90(key, case, ranks):
    # interpolated between order statistics, as the other benchmarks do
    v = [float(r[key]) for r in runs[(case, ranks)]]
    return v[0] if len(v) < 2 else statistics.quantiles(v, n=10, method="inclusive")[-1]

print()
print("MATSHELL: B*x by `createShell`'s shell against `MatMult` of the stored B (bandtile's AIJ and")
print("BAIJ on the same B), seconds of one product (the slowest rank's, median of 7 timed loops,")
print("medians of the runs); the shell on one thread a rank, and on the rank's default threads")
print("(its share of the cores: every core for 1 rank, a quarter each for 4); ranks free to run on")
print("any core; OpenBLAS on one thread a rank. x: the stored B's time over the shell's; shell p90:")
print("the 90th percentile of the shell's runs on the default threads.")
print()
print("| case | order | ranks | shell 1 thread s | shell s | shell p90 s | AIJ s | BAIJ s | AIJ x (1 thread) | BAIJ x (1 thread) | AIJ x | BAIJ x |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
names = {"m1": "M = 1, p = 1", "m4": "M = 4, p = 1", "m16": "M = 16, p = 2", "m100": "M = 100, p = 1"}
for case in names:
    for ranks in (1, 4):
        if not runs[(case, ranks)]:
            continue
        one, many = median("shell1", case, ranks), median("shell", case, ranks)
        aij, baij = median("aij", case, ranks), median("baij", case, ranks)
        order = runs[(case, ranks)][0]["order"]
        print(f"| {names[case]} | {order} | {ranks} | {one:.6f} | {many:.6f} | {p90('shell', case, ranks):.6f} | "
              f"{aij:.6f} | {baij:.6f} | "
              f"{aij / one:.2f} | {baij / one:.2f} | {aij / many:.2f} | {baij / many:.2f} |")
print()
shell, core, aij = (median(k, "tiny", 1) for k in ("shell_us", "core_us", "aij_us"))
print("The shell's own cost a product (B of order 1, one rank), medians:")
print()
print("| call | µs |")
print("|---|---:|")
print(f"| `MatMult` of the shell | {shell:.3f} |")
print(f"| the core's product alone | {core:.3f} |")
print(f"| the shell's own cost | {shell - core:.3f} |")
print(f"| `MatMult` of the AIJ of that B | {aij:.3f} |")
PY
rm -f "$log.shell"
fi
cat "$out/petsc.md"
