function bench_bandtile(outDir, reps)
% BENCH_BANDTILE  Times B = bandtile(A, n, k) in Octave against the ways of
% writing B in the Octave language and against the host floor.
%   bench_bandtile(outDir, reps) runs every case reps times, the contenders
%   alternating in a rotating order, checks first that all of them return the
%   same B, prints the medians and the ratios, and writes outDir/bench_octave.md
%   (the table) and outDir/bench_octave.dat (times against stored entries).
%
%   Contenders: bandtile; the Kronecker sum
%   sum_j kron(spdiags(ones(L,1), j, L, L), A_j); one call
%   sparse(I, J, V, D, D) with I, J, V built beforehand (untimed); and
%   hostFloor, our MEX that only creates a D x D sparse result with E entries
%   and writes it once, in order (Octave zero-fills it at creation and copies
%   it on return, so no MEX can go below it).
if nargin < 2
  reps = 9;
end
cases = {
  'full_real_M100_p2_k2_n50',          'full',    100,    2, 2, 50
  'full_complex_M100_p2_k2_n50',       'complex', 100,    2, 2, 50
  'full_real_M20_p3_k3_n400',          'full',    20,     3, 3, 400
  'full_real_M400_p1_k1_n12',          'full',    400,    1, 1, 12
  'sparse_tridiag_M100000_p1_k1_n20',  'tridiag', 100000, 1, 1, 20
};
names = {'bandtile', 'floor', 'kron', 'sparse'};
lines = {};
dat = zeros(rows(cases), 5);
for ci = 1:rows(cases)
  [name, kind, M, p, k, n] = cases{ci, :};
  A = benchInput(kind, M, p);
  K = min(p, k);
  L = 4 * n + 1;
  D = L * M;
  isComplex = ~isreal(A);
  [I, J, V] = bandTriplets(A, M, p, K, L);
  E = numel(V);
  run = {@() bandtile(A, n, k), @() hostFloor(D, E, isComplex), ...
         @() kronSum(A, M, p, K, L), @() sparse(I, J, V, D, D)};

  % the same B from bandtile and both idioms: values, and pattern (no value
  % of A is zero, so every stored entry is one of the pattern)
  B = run{1}();
  for c = [3 4]
    X = run{c}();
    if ~(isequal(size(X), [D D]) && nnz(X) == nnz(B) && nzmax(B) == E && isequal(X, B) ...
         && isequal(spones(X), spones(B)))
      error('bench_bandtile: %s: %s and bandtile differ', name, names{c});
    end
    clear X;
  end
  S = run{2}();
  if ~(isequal(size(S), [D D]) && nnz(S) == E && isreal(S) == isreal(B))
    error('bench_bandtile: %s: the host floor is not of B''s size', name);
  end
  clear B S;

  t = zeros(reps, numel(run));
  for r = 1:reps
    for c = circshift(1:numel(run), [0, 1 - r])
      tic;
      X = run{c}();
      t(r, c) = toc;
      clear X;
    end
  end
  med = median(t, 1);
  printf('%s: E = %d, median ms: bandtile %.1f, floor %.1f, kron %.1f, sparse %.1f\n', ...
         name, E, 1e3 * med);
  fflush(stdout);
  lines{end + 1} = sprintf('| %s | %d | %.1f | %.1f | %.1f | %.1f | %.3f | %.2f | %.2f |', name, E, ...
                          1e3 * med, med(1) / med(2), med(3) / med(1), med(4) / med(1));
  dat(ci, :) = [E, med];
  clear A I J V run;
end

table = sprintf('%s\n', ...
  '| case | stored entries E | bandtile (ms) | host floor (ms) | kron (ms) | sparse (ms) | bandtile/floor | kron/bandtile | sparse/bandtile |', ...
  '|---|---:|---:|---:|---:|---:|---:|---:|---:|', lines{:});
printf('\nOctave, medians of %d alternating repetitions:\n\n%s', reps, table);
fid = fopen(fullfile(outDir, 'bench_octave.md'), 'w');
fputs(fid, table);
fclose(fid);
fid = fopen(fullfile(outDir, 'bench_octave.dat'), 'w');
fprintf(fid, '# E bandtile floor kron sparse (seconds, medians) case\n');
for ci = 1:rows(cases)
  fprintf(fid, '%d %.6g %.6g %.6g %.6g %s\n', dat(ci, :), cases{ci, 1});
end
fclose(fid);
end

function A = benchInput(kind, M, p)
% The native benchmark's A: no stored value is zero.
N = (2 * p + 1) * M;
value = @(i, j, salt) 1 + mod(i * 7 + j * 13 + salt * 31, 101) / 8;
if strcmp(kind, 'tridiag')
  % every M x M block tridiagonal
  [i, j] = deal([], []);
  for d = -1:1
    jj = max(0, d):min(M - 1, M - 1 + d);
    i = [i, jj - d];
    j = [j, jj];
  end
  cols = reshape(j(:) + M * (0:2 * p), [], 1);
  rowsA = repmat(i(:), 2 * p + 1, 1);
  A = sparse(rowsA + 1, cols + 1, value(rowsA, cols, 2), M, N);
else
  [i, j] = ndgrid(0:M - 1, 0:N - 1);
  A = value(i, j, 0);
  if strcmp(kind, 'complex')
    A = complex(A, -value(i, j, 1));
  end
end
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
