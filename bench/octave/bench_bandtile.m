function bench_bandtile(outDir, reps, octDir)
% BENCH_BANDTILE  Times B = bandtile(A, n, k) in Octave, the oct-file and the
% MEX file, against the ways of writing B in the Octave language and against
% the host floor, and measures one call's peak memory against B's bytes.
%   bench_bandtile(outDir, reps, octDir) runs every case reps times, the
%   contenders alternating in a rotating order, checks first that all of them
%   return the same B, prints the medians and the ratios, and writes
%   outDir/bench_octave.md (the tables) and outDir/bench_octave.dat (times
%   against stored entries). The MEX build is the bandtile on the path when
%   it is called (its folder holds hostFloor too); the oct-file is the one in
%   octDir, by default the folder octave-oct beside the MEX build's.
%
%   Contenders: the oct-file; the MEX file; hostFloor, our MEX that only
%   creates a D x D sparse result with E entries and writes it once, in order
%   (Octave zero-fills it at creation and copies it on return, so no MEX can
%   go below it); allCoreLimit, our MEX that only writes fresh memory of the
%   bytes of the oct-file's B from every core, one slice each (no call that
%   hands Octave such a B can go below it); the Kronecker sum sum_j kron(spdiags(ones(L,1), j, L, L),
%   A_j); and one call sparse(I, J, V, D, D) with I, J, V built beforehand
%   (untimed). Peak memory: one call of the oct-file, the MEX file and the
%   host floor, each in a fresh octave-cli. Then pairs of calls with a k far
%   beyond the 4n that can reach B, against the same B with k = 4n.
if nargin < 2
  reps = 9;
end
mexPath = which('bandtile');
[mexDir, ~, ext] = fileparts(mexPath);
if ~strcmp(ext, ['.' mexext()])
  error('bench_bandtile: the bandtile on the path is %s, not the MEX build', mexPath);
end
if nargin < 3
  octDir = fullfile(fileparts(mexDir), 'octave-oct');
end
if ~isfile(fullfile(octDir, 'bandtile.oct'))
  error('bench_bandtile: no bandtile.oct in %s', octDir);
end
% both builds in one session: the MEX file under another name (a MEX
% function is named after its file), the oct-file first on the path
tmp = tempname();
mkdir(tmp);
copyfile(mexPath, fullfile(tmp, ['bandtile_mex.' mexext()]));
addpath(tmp);
addpath(octDir);
rehash();
unwind_protect
  run_all(outDir, reps, mexDir, octDir);
unwind_protect_cleanup
  rmpath(octDir);
  rmpath(tmp);
  confirm_recursive_rmdir(false, 'local');
  rmdir(tmp, 's');
end_unwind_protect
end

function run_all(outDir, reps, mexDir, octDir)
cases = {
  'full_real_M100_p2_k2_n50',          'full',    100,    2, 2, 50
  'full_complex_M100_p2_k2_n50',       'complex', 100,    2, 2, 50
  'full_real_M20_p3_k3_n400',          'full',    20,     3, 3, 400
  'full_real_M400_p1_k1_n12',          'full',    400,    1, 1, 12
  'sparse_tridiag_M100000_p1_k1_n20',  'tridiag', 100000, 1, 1, 20
};
names = {'oct', 'mex', 'floor', 'kron', 'sparse', 'limit'};
lines = {};
dat = zeros(rows(cases), 7);
for ci = 1:rows(cases)
  [name, kind, M, p, k, n] = cases{ci, :};
  A = benchInput(kind, M, p);
  K = min(p, k);
  L = 4 * n + 1;
  D = L * M;
  isComplex = ~isreal(A);
  [I, J, V] = bandTriplets(A, M, p, K, L);
  E = numel(V);
  % the oct-file's B: values, row indices (8 bytes each), D + 1 column starts
  bytes = max(E, 1) * ((1 + isComplex) * 8 + 8) + (D + 1) * 8;
  run = {@() bandtile(A, n, k), @() bandtile_mex(A, n, k), @() hostFloor(D, E, isComplex), ...
         @() kronSum(A, M, p, K, L), @() sparse(I, J, V, D, D), @() allCoreLimit(bytes)};

  % the same B from both builds and both idioms: values, and pattern (no
  % value of A is zero, so every stored entry is one of the pattern)
  B = run{1}();
  if nzmax(B) ~= E
    error('bench_bandtile: %s: the oct-file''s B holds room for %d entries, not %d', name, nzmax(B), E);
  end
  for c = [2 4 5]
    X = run{c}();
    if ~(isequal(size(X), [D D]) && nnz(X) == nnz(B) && nzmax(X) >= nnz(B) && isequal(X, B) ...
         && isequal(spones(X), spones(B)))
      error('bench_bandtile: %s: %s and the oct-file differ', name, names{c});
    end
    if c == 2 && nzmax(X) ~= nzmax(B)
      error('bench_bandtile: %s: the MEX file''s B holds %d entries, the oct-file''s %d', name, nzmax(X), nzmax(B));
    end
    clear X;
  end
  S = run{3}();
  if ~(isequal(size(S), [D D]) && nnz(S) == E && isreal(S) == isreal(B))
    error('bench_bandtile: %s: the host floor is not of B''s size', name);
  end
  clear B S;

  [med, p90] = rotated_medians(run, reps, 1);
  printf('%s: E = %d, median ms: oct %.1f, mex %.1f, floor %.1f, kron %.1f, sparse %.1f, limit %.1f\n', ...
         name, E, 1e3 * med);
  fflush(stdout);
  lines{end + 1} = sprintf('| %s | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.3f | %.2f | %.3f | %.1f | %.1f |', ...
                          name, E, 1e3 * med(1), 1e3 * p90(1), 1e3 * med(2), 1e3 * p90(2), 1e3 * med(3:6), ...
                          med(1) / med(3), med(2) / med(3), med(1) / med(6), ...
                          med(4) / med(1), med(5) / med(1));
  dat(ci, :) = [E, med];
  clear A I J V run;
end
table = sprintf('%s\n', ...
  '| case | stored entries E | oct (ms) | oct p90 (ms) | MEX (ms) | MEX p90 (ms) | host floor (ms) | kron (ms) | sparse (ms) | all-core limit (ms) | oct/floor | MEX/floor | oct/limit | kron/oct | sparse/oct |', ...
  '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|', lines{:});
printf('\nOctave, medians of %d alternating repetitions:\n\n%s', reps, table);

peaks = peak_table(cases, mexDir, octDir);
printf('\nPeak memory of one call, each in a fresh octave-cli (VmHWM):\n\n%s', peaks);
beyond = k_beyond_table(reps);
printf('\nk beyond 4n (the band cannot be wider than 4n blocks), medians of %d alternating repetitions:\n\n%s', ...
       reps, beyond);

fid = fopen(fullfile(outDir, 'bench_octave.md'), 'w');
fprintf(fid, '%s\nPeak memory of one call, each in a fresh octave-cli (VmHWM added by the call):\n\n%s\n', ...
        table, peaks);
fprintf(fid, 'A k far beyond 4n against k = 4n, the same B:\n\n%s', beyond);
fclose(fid);
fid = fopen(fullfile(outDir, 'bench_octave.dat'), 'w');
fprintf(fid, '# E oct mex floor kron sparse limit (seconds, medians) case\n');
for ci = 1:rows(cases)
  fprintf(fid, '%d %.6g %.6g %.6g %.6g %.6g %.6g %s\n', dat(ci, :), cases{ci, 1});
end
fclose(fid);
end

function [med, p90] = rotated_medians(run, reps, inner)
% median and 90th percentile (interpolated between order statistics, as
% the native and Python benchmarks do) of the seconds per call of each
% contender, reps rounds in a rotating order, each round timing `inner`
% calls in a row, the release of the last result included (each earlier
% one is released when the next replaces it)
t = zeros(reps, numel(run));
for r = 1:reps
  for c = circshift(1:numel(run), [0, 1 - r])
    tic;
    for i = 1:inner
      X = run{c}();
    end
    clear X;
    t(r, c) = toc / inner;
  end
end
med = median(t, 1);
p90 = quantile(t, 0.9, 1, 7);
end

function table = peak_table(cases, mexDir, octDir)
% one call per fresh session: the oct-file, the MEX file, the host floor
benchDir = fileparts(mfilename('fullpath'));
contenders = {'oct', octDir, 'bandtile'; 'MEX', mexDir, 'bandtile'; 'host floor', mexDir, 'floor'};
lines = {};
for ci = 1:rows(cases)
  [name, kind, M, p, k, n] = cases{ci, :};
  A = benchInput(kind, M, p);
  [~, ~, V] = bandTriplets(A, M, p, min(p, k), 4 * n + 1);
  E = numel(V);
  clear A V;
  row = sprintf('| %s |', name);
  for c = 1:rows(contenders)
    [label, folder, contender] = contenders{c, :};
    command = sprintf(['octave-cli --no-gui --norc --quiet --eval "addpath(''%s''); addpath(''%s''); ' ...
                       'peak_call(''%s'', %d, %d, %d, %d, ''%s'', %d)"'], ...
                      benchDir, folder, kind, M, p, k, n, contender, E);
    [status, out] = system([command, ' 2>&1']);
    tok = regexp(out, 'peak_kib (\d+) bytes_of_B (\d+)', 'tokens', 'once');
    if status ~= 0 || isempty(tok)
      error('bench_bandtile: %s: the peak call of %s failed:\n%s', name, label, out);
    end
    peak = str2double(tok{1}) * 1024;
    bytes = str2double(tok{2});
    if c == 1
      row = [row, sprintf(' %.1f |', bytes / 2^20)];
    end
    row = [row, sprintf(' %.1f | %.2f |', peak / 2^20, peak / bytes)];
  end
  lines{end + 1} = row;
end
table = sprintf('%s\n', ...
  '| case | bytes of B (MiB) | oct peak (MiB) | oct peak/B | MEX peak (MiB) | MEX peak/B | floor peak (MiB) | floor peak/B |', ...
  '|---|---:|---:|---:|---:|---:|---:|---:|', lines{:});
end

function table = k_beyond_table(reps)
% a k far beyond 4n reaches no more of A than k = 4n does: the same B, and
% the same time
M = 20;
T = spdiags([(1:M)', 2 * (1:M)', 3 * (1:M)'], -1:1, M, M);   % a tridiagonal block
pairs = {
  'full 1 x 8000001, n = 0: k = 1e9 vs k = 0', ones(1, 8e6 + 1), 0, 1e9, 0
  'sparse 20 x 120020, n = 1: k = 3000 vs k = 4', repmat(T, 1, 2 * 3000 + 1), 1, 3000, 4
};
lines = {};
for q = 1:rows(pairs)
  [label, X, n, kFar, kUsed] = pairs{q, :};
  run = {@() bandtile(X, n, kFar), @() bandtile(X, n, kUsed), ...
         @() bandtile_mex(X, n, kFar), @() bandtile_mex(X, n, kUsed)};
  B = run{2}();
  for c = [1 3 4]
    Y = run{c}();
    if ~(isequal(Y, B) && nzmax(Y) == nzmax(B))
      error('bench_bandtile: %s: call %d gives another B', label, c);
    end
  end
  clear B Y;
  % enough calls in a row for a round to last a few milliseconds
  tic;
  run{1}();
  inner = max(1, min(1000, ceil(5e-3 / max(toc, 1e-6))));
  med = rotated_medians(run, reps, inner);
  lines{end + 1} = sprintf('| %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f |', label, 1e3 * med(1:2), ...
                          med(1) / med(2), 1e3 * med(3:4), med(3) / med(4));
end
table = sprintf('%s\n', ...
  '| pair | oct far (ms) | oct k = 4n (ms) | oct far/4n | MEX far (ms) | MEX k = 4n (ms) | MEX far/4n |', ...
  '|---|---:|---:|---:|---:|---:|---:|', lines{:});
end

function B = kronSum(A, M, p, K, L)
% B = sum_j kron(spdiags(ones(L,1), j, L, L), A_j), j = -K .. K
B = sparse(L * M, L * M);
for j = -K:K
  Aj = sparse(A(:, (j + p) * M + (1:M)));
  B = B + kron(spdiags(ones(L, 1), j, L, L), Aj);
end
end

function [I, J, V] = bandTriplets(A, M, p, K, L)
% Every entry of B once: A_j's entries at block rows r, block columns r + j.
[I, J, V] = deal({});
for j = -K:K
  [ii, jj, vv] = find(A(:, (j + p) * M + (1:M)));
  r = max(0, -j):min(L - 1, L - 1 - j);
  I{end + 1} = reshape(ii + M * r, [], 1);
  J{end + 1} = reshape(jj + M * (r + j), [], 1);
  V{end + 1} = repmat(vv, numel(r), 1);
end
I = vertcat(I{:});
J = vertcat(J{:});
V = vertcat(V{:});
end
