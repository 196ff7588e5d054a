function bench_bandtimes(outDir, reps, scale)
% BENCH_BANDTIMES  Times Y = bandtimes(A, n, k, X), B never stored, against
% the stored B's B * X in Octave, for one and eight right-hand sides.
%   bench_bandtimes(outDir, reps, scale) runs every case reps times (default
%   9), the contenders alternating in a rotating order, checks first that
%   every contender's Y is the stored B's to rounding, prints the medians
%   and the ratios, and writes outDir/bench_bandtimes.md. scale (default 1)
%   multiplies every case's n, for a quick trial run.
%
%   Contenders: the oct-file with bandtile's default threads (every core
%   for a product this large) and with BANDTILE_NUM_THREADS=1; the MEX
%   file (default threads); and B * X for the stored B = bandtile(A, n, k)
%   (Octave's sparse product, one thread), B built untimed. The oct-file
%   is the bandtimes first on the path (octave-oct), the MEX file the one
%   in the folder octave beside it.
if nargin < 2
  reps = 9;
end
if nargin < 3
  scale = 1;
end
octPath = which('bandtimes');
[octDir, ~, ext] = fileparts(octPath);
if ~strcmp(ext, '.oct')
  error('bench_bandtimes: the bandtimes on the path is %s, not the oct-file', octPath);
end
mexPath = fullfile(fileparts(octDir), 'octave', ['bandtimes.' mexext()]);
if ~isfile(mexPath)
  error('bench_bandtimes: no MEX build at %s', mexPath);
end
% both builds in one session: the MEX file under another name
tmp = tempname();
mkdir(tmp);
copyfile(mexPath, fullfile(tmp, ['bandtimes_mex.' mexext()]));
addpath(tmp);
rehash();
saved = getenv('BANDTILE_NUM_THREADS');
unwind_protect
  unsetenv('BANDTILE_NUM_THREADS');
  run_all(outDir, reps, scale);
unwind_protect_cleanup
  if isempty(saved)
    unsetenv('BANDTILE_NUM_THREADS');
  else
    setenv('BANDTILE_NUM_THREADS', saved);
  end
  rmpath(tmp);
  confirm_recursive_rmdir(false, 'local');
  rmdir(tmp, 's');
end_unwind_protect
end

function run_all(outDir, reps, scale)
% name, kind, M, p, k, n, right-hand sides; B's order M(4n+1)
cases = {
  'M1_p1_order_4e6',            'full',    1,   1, 1, 1000000, 1
  'M4_p1_order_2e6',            'full',    4,   1, 1, 125000,  1
  'M16_p2_order_4e5',           'full',    16,  2, 2, 6250,    1
  'M100_p1_order_1e5',          'full',    100, 1, 1, 250,     1
  'complex_M4_p1_order_1e6',    'complex', 4,   1, 1, 62500,   1
  'M1_p1_order_4e6_8rhs',       'full',    1,   1, 1, 1000000, 8
  'M4_p1_order_2e6_8rhs',       'full',    4,   1, 1, 125000,  8
  'M16_p2_order_4e5_8rhs',      'full',    16,  2, 2, 6250,    8
  'M100_p1_order_1e5_8rhs',     'full',    100, 1, 1, 250,     8
  'complex_M4_p1_order_1e6_8rhs', 'complex', 4, 1, 1, 62500,   8
};
lines = {};
for ci = 1:rows(cases)
  [name, kind, M, p, k, n, cols] = cases{ci, :};
  n = max(1, round(n * scale));
  A = benchInput(kind, M, p);
  D = M * (4 * n + 1);
  rand('state', ci);
  X = rand(D, cols);
  B = bandtile(A, n, k);
  run = {@() bandtimes(A, n, k, X), @() one_thread(A, n, k, X), @() bandtimes_mex(A, n, k, X), @() B * X};

  % every contender's Y is the stored B's, to rounding
  R = run{4}();
  scale_ = norm(abs(B) * abs(X), 'fro');
  for c = 1:3
    Y = run{c}();
    if ~isequal(size(Y), size(R)) || norm(Y - R, 'fro') > 1e-13 * scale_
      error('bench_bandtimes: %s: contender %d differs from B * X', name, c);
    end
  end
  clear Y R;

  [med, p90] = rotated_medians(run, reps);
  printf('%s: D = %d, %d column(s), median ms: oct %.3f, oct 1 thread %.3f, mex %.3f, B*X %.3f\n', ...
         name, D, cols, 1e3 * med);
  fflush(stdout);
  lines{end + 1} = sprintf('| %s | %d | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.1fx | %.1fx | %.1fx |', ...
                          name, D, cols, 1e3 * med(1), 1e3 * p90(1), 1e3 * med(2:4), 1e3 * p90(4), ...
                          med(4) / med(1), med(4) / med(2), med(4) / med(3));
  clear A B X run;
end
table = sprintf('%s\n', ...
  '| case | order D | columns | oct (ms) | oct p90 (ms) | oct, 1 thread (ms) | MEX (ms) | stored B * X (ms) | B * X p90 (ms) | B*X / oct | B*X / oct 1 thread | B*X / MEX |', ...
  '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|', lines{:});
printf('\nbandtimes against the stored B''s B * X, medians of %d alternating repetitions:\n\n%s', reps, table);
fid = fopen(fullfile(outDir, 'bench_bandtimes.md'), 'w');
fprintf(fid, '%s', table);
fclose(fid);
end

function Y = one_thread(A, n, k, X)
setenv('BANDTILE_NUM_THREADS', '1');
unwind_protect
  Y = bandtimes(A, n, k, X);
unwind_protect_cleanup
  unsetenv('BANDTILE_NUM_THREADS');
end_unwind_protect
end

function [med, p90] = rotated_medians(run, reps)
% each repetition runs every contender once, starting one further along;
% the median and the 90th percentile (interpolated between order
% statistics, as the native and Python benchmarks do) of each contender
count = numel(run);
t = zeros(reps, count);
for r = 1:reps
  for j = 0:count - 1
    c = mod(r + j - 1, count) + 1;
    tic();
    Y = run{c}();
    t(r, c) = toc();
    clear Y;
  end
end
med = median(t, 1);
p90 = quantile(t, 0.9, 1, 7);
end
