function test_bandtile_stress(calls)
% 10,000 calls of bandtile in one session, valid and invalid mixed: every
% call must end as expected, every valid one with the B of its definition
% (checked on the first call of each case, and every later call must give
% that same B), the resident memory must not grow beyond noise, and afterwards
% bandtile must still pass the tests that bandtile.m carries, which check it
% against B's definition. Errors out on any failure.
if nargin < 1
  calls = 10000;
end
cases = stress_cases();

firsts = run_calls(cases, 1000, {});    % warm-up: let the allocator settle
before = resident_kib();
run_calls(cases, calls, firsts);
after = resident_kib();

growth = after - before;
printf('bandtile stress: %d calls, resident memory %d KiB -> %d KiB (%+d KiB)\n', ...
       calls, before, after, growth);
% a leaked working matrix of the large cases alone would be ~40 KiB a call
if growth > 16 * 1024
  error('stress:memory', 'resident memory grew by %d KiB over %d calls', growth, calls);
end

% the session goes on
B = bandtile([1 2 3], 1, 1);
expected = sparse(toeplitz([2 1 0 0 0], [2 3 0 0 0]));
if ~isequal(B, expected) || ~issparse(B)
  error('stress:session', 'a valid call after the stress run gave a wrong B');
end
[passed, total] = test('bandtile', 'quiet', stdout);
if total == 0 || passed ~= total
  error('stress:session', 'after the stress run, %d of the %d tests of bandtile.m passed', passed, total);
end
printf('bandtile stress: 1 passed, 0 failed\n');
end

function firsts = run_calls(cases, count, firsts)
% FIRSTS holds the B of each valid case's first call; later calls must match it
for i = 1:count
  at = mod(i - 1, numel(cases)) + 1;
  c = cases{at};
  id = '';
  if c.usage
    printed = evalc('id = call_one(c.args);');
    if isempty(strfind(printed, 'bandtile'))
      error('stress:usage', 'call %d (%s): the usage text was not printed', i, c.name);
    end
  else
    [id, B] = call_one(c.args);
    if isempty(c.id) && ~(issparse(B) && isequal(size(B), c.size))
      error('stress:result', 'call %d (%s): wrong B', i, c.name);
    end
    if isempty(c.id)
      if numel(firsts) < at || isempty(firsts{at})
        if ~isequal(full(B), full(kronecker_sum(c.args{:})))  % B stores zeros, the sum does not
          error('stress:result', 'call %d (%s): B differs from its definition', i, c.name);
        end
        firsts{at} = B;
      elseif ~(isequaln(B, firsts{at}) && nnz(B) == nnz(firsts{at}))
        error('stress:result', 'call %d (%s): B differs from the first call''s', i, c.name);
      end
    end
  end
  if ~strcmp(id, c.id)
    error('stress:identifier', 'call %d (%s): identifier "%s", expected "%s"', i, c.name, id, c.id);
  end
end
end

function B = kronecker_sum(A, n, k)
% B's values from its definition, block diagonal by block diagonal:
% the sum over |d| <= min(p, k) of kron(ones on diagonal d of L x L, A_d)
M = rows(A);
p = (columns(A) / M - 1) / 2;
L = 4 * fix(n) + 1;
B = sparse(L * M, L * M);
for d = -min(p, fix(k)):min(p, fix(k))
  B += kron(spdiags(ones(L, 1), d, L, L), sparse(A(:, (d + p) * M + (1:M))));
end
end

function [id, B] = call_one(args)
id = '';
B = [];
try
  B = bandtile(args{:});
catch e
  id = e.identifier;
end
end

function kib = resident_kib()
status = fileread('/proc/self/status');
tok = regexp(status, 'VmRSS:\s*(\d+)\s*kB', 'tokens', 'once');
kib = str2double(tok{1});
end

function cases = stress_cases()
addpath(fullfile(fileparts(mfilename('fullpath')), '..'));  % matlab_error, the errors' one source
big = reshape(mod(1:30*90, 17) - 8, 30, 90);     % M = 30, p = 1
bigc = big + 1i * fliplr(big);
sp = sprandn(40, 200, 0.2);                      % M = 40, p = 2
cases = {
  struct('name', 'full real',          'args', {{big, 2, 1}},        'id', '', 'size', [270 270], 'usage', false)
  struct('name', 'full complex',       'args', {{bigc, 1, 5}},       'id', '', 'size', [150 150], 'usage', false)
  struct('name', 'sparse',             'args', {{sp, 1, 2}},         'id', '', 'size', [200 200], 'usage', false)
  struct('name', 'p = 0',              'args', {{magic(4), 0, 0}},   'id', '', 'size', [4 4], 'usage', false)
  refused('char A',              {'abc', 1, 1},         'A_not_double')
  refused('3-D A',               {ones(2,2,2), 1, 1},   'A_not_two_dimensional')
  refused('even quotient',       {big(:, 1:60), 1, 1},  'A_dimension')
  refused('negative n, A held',  {bigc, -1, 1},         'n_negative')
  refused('NaN n, A held',       {sp, NaN, 1},          'n_negative')
  refused('char n',              {big, 'n', 1},         'n_not_double')
  refused('k not scalar',        {bigc, 1, [1 2]},      'k_not_scalar')
  refused('negative k',          {sp, 1, -1},           'k_negative')
  refused('two inputs',          {big, 1},              'invalid_num_inputs')
};
end

function c = refused(name, args, error_name)
% a call that ends in the error named error_name in fixtures/matlab_errors.tsv
[id, ~, usage] = matlab_error(error_name);
c = struct('name', name, 'args', {args}, 'id', id, 'size', [], 'usage', usage);
end
