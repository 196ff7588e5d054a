function test_bandtile_out_of_memory(mode)
% Run under a limit on the address space (ulimit -v): calls of bandtile
% whose B cannot be allocated fail at each of the three arrays of B's
% storage in turn (values, row indices, column starts). Each must end in
% Octave's own out-of-memory error, leave the address space and the resident
% memory where they were (a leaked array of B would stay mapped), and the
% session must go on: a B that fits only if nothing leaked comes out right.
% Errors out on any failure. test_bandtile_out_of_memory('address_space')
% only prints the address space in KiB after the same warm-up, for choosing
% the limit.
B = bandtile([1 2 3], 1, 1);            % warm-up: the oct-file loaded, threads tried
clear B;
if nargin > 0 && strcmp(mode, 'address_space')
  printf('%d\n', status_kib('VmSize'));
  return;
end
headroom = address_limit() - status_kib('VmSize') * 1024;
if ~(headroom > 256 * 2^20 && headroom < 8 * 2^30)
  error('oom:limit', 'run under ulimit -v with 256 MiB to 8 GiB to spare, not %.0f MiB', headroom / 2^20);
end

% A = 2.5 (p = 0): B is 2.5 * speye(D) with D = 4n + 1, each of its three
% arrays 8 D bytes; a fraction f of the headroom per array makes the first,
% second or third allocation the one that fails
fractions = struct('values', 1.5, 'row_indices', 0.75, 'column_starts', 0.4);
failures = {};
for step = fieldnames(fractions)'
  n = floor(fractions.(step{1}) * headroom / 8 / 4);
  before = [status_kib('VmSize'), status_kib('VmRSS')];
  for attempt = 1:3
    try
      B = bandtile(2.5, n, 0);
      failures{end + 1} = sprintf('%s: a B of %d columns was allocated', step{1}, 4 * n + 1);
      clear B;
    catch err
      if ~strcmp(err.identifier, 'Octave:bad-alloc')
        failures{end + 1} = sprintf('%s: error %s: %s', step{1}, err.identifier, err.message);
      end
    end
  end
  after = [status_kib('VmSize'), status_kib('VmRSS')];
  printf('%s: %d columns, address space %+d KiB, resident %+d KiB\n', step{1}, 4 * n + 1, after - before);
  % a failed allocation may leave the C library a new arena (64 MiB of
  % address space, reserved once and reused); any array of B is larger
  if after(1) - before(1) > 80 * 1024 || after(2) - before(2) > 16 * 1024
    failures{end + 1} = sprintf('%s: grew by %d KiB (address space), %d KiB (resident)', step{1}, after - before);
  end
end
if ~isempty(failures)
  error('oom:failures', '%s\n', failures{:});
end

% the session goes on: 30 % of the headroom for B, which a leak of the
% arrays of the second or third step above (75 % or 80 %) would not leave;
% D entries, all on the diagonal and all 2.5, are 2.5 * speye(D)
n = floor(0.3 * headroom / 24 / 4);
B = bandtile(2.5, n, 0);
D = 4 * n + 1;
if ~(issparse(B) && isequal(size(B), [D D]) && nnz(B) == D && nzmax(B) == D && full(all(diag(B) == 2.5)))
  error('oom:session', 'a B of %d columns that fits came out wrong', D);
end
clear B;
expected = sparse(toeplitz([2 1 0 0 0], [2 3 0 0 0]));
if ~isequal(bandtile([1 2 3], 1, 1), expected)
  error('oom:session', 'the worked example came out wrong');
end
printf('bandtile out of memory: 1 passed, 0 failed\n');
end

function kib = status_kib(field)
tok = regexp(fileread('/proc/self/status'), [field ':\s*(\d+)\s*kB'], 'tokens', 'once');
kib = str2double(tok{1});
end

function bytes = address_limit()
tok = regexp(fileread('/proc/self/limits'), 'Max address space\s+(\d+)', 'tokens', 'once');
if isempty(tok)
  error('oom:limit', 'no limit on the address space: run under ulimit -v');
end
bytes = str2double(tok{1});
end
