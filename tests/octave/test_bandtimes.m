% bandtimes(A, n, k, X) = B * X for B = bandtile(A, n, k), B never stored:
% against the stored B's product on a table of shapes, inside pcg, gmres and
% eigs against the same solvers on the stored B, NaN and Inf as B * X has
% them, the threads, A's malformed or unsorted storage
% (fixtures/malformed_storage.tsv, through the test helper
% sparseFromStorage), and every error of its own, exact
% (fixtures/matlab_errors.tsv).

%!function A = blocks(M, p, sparse_, complex_, seed)
%!  % A of 2p+1 blocks of M x M, without NaN or Inf, a third of it zero
%!  rand('state', seed);
%!  A = round(8 * rand(M, (2 * p + 1) * M) - 4) .* (rand(M, (2 * p + 1) * M) < 0.7);
%!  if complex_
%!    A = complex(A, round(8 * rand(size(A)) - 4));
%!  end
%!  if sparse_
%!    A = sparse(A);
%!  end
%!endfunction

%!function ok = close_to(Y, R, B, X)
%!  % Y as R = B * X, but for rounding: within a few ulps of |B| |X|
%!  bound = 8 * eps * (abs(B) * abs(X)) + realmin;
%!  ok = isequal(size(Y), size(R)) && ! issparse(Y) && isa(Y, 'double') && all(abs(Y(:) - R(:)) <= bound(:));
%!endfunction

%% values
%!test
%! % a seeded table: M, p, k below, at and above p, n from 0, full or sparse
%! % A, real or complex A and X, one column or several
%! seed = 0;
%! failures = {};
%! for M = [1 2 3]
%!   for p = [0 1 2]
%!     for k = unique([max(p - 1, 0), p, p + 2])
%!       for n = [0 1 2]
%!         for sparse_ = [false true]
%!           for complexA = [false true]
%!             seed += 1;
%!             A = blocks(M, p, sparse_, complexA, seed);
%!             B = bandtile(A, n, k);
%!             D = M * (4 * n + 1);
%!             for complexX = [false true]
%!               for cols = [1 3]
%!                 X = randn(D, cols);
%!                 if complexX
%!                   X = complex(X, randn(D, cols));
%!                 end
%!                 Y = bandtimes(A, n, k, X);
%!                 R = B * X;
%!                 what = sprintf('M=%d p=%d k=%d n=%d sparse=%d complexA=%d complexX=%d cols=%d', ...
%!                                M, p, k, n, sparse_, complexA, complexX, cols);
%!                 if ! close_to(Y, R, B, X)
%!                   failures{end + 1} = [what, ': values'];
%!                 end
%!                 % (Octave keeps a complex result whose imaginary parts are all zero as a real one)
%!                 if iscomplex(Y) != iscomplex(R)
%!                   failures{end + 1} = [what, ': complexity'];
%!                 end
%!               end
%!             end
%!           end
%!         end
%!       end
%!     end
%!   end
%! end
%! assert(isempty(failures), "%s", strjoin(failures, "\n"));

%!test
%! % X without columns gives Y of B's order and no columns
%! Y = bandtimes(ones(2, 6), 1, 1, zeros(10, 0));
%! assert(size(Y), [10 0]);
%! assert(isa(Y, 'double') && ! issparse(Y));

%!test
%! % B's columns through the identity, in the compact forms Octave keeps it
%! % in (a diagonal matrix, real or complex), are B itself
%! A = blocks(2, 1, false, true, 7);
%! B = full(bandtile(A, 1, 1));
%! assert(isequal(bandtimes(A, 1, 1, eye(10)), B));
%! assert(isequal(bandtimes(A, 1, 1, 1i * eye(10)), 1i * B));
%! assert(isequal(bandtimes(real(A), 1, 1, (1:10)'), real(B) * (1:10)'));

%!test
%! % NaN and Inf in X or A meet what B * X meets them with: a stored zero of
%! % A (every element of a full A) gives NaN against Inf
%! D = 2 * 9;
%! X = ones(D, 2);
%! X(3, 1) = Inf; X(8, 2) = NaN; X(12, 2) = -Inf;
%! for A = {[0 1 2 0 0 0; 3 0 0 4 0 0], [1 2 Inf 1 1 1; 1 1 1 1 NaN 1], complex([0 1 2 0 0 0; 3 0 0 4 0 Inf], 1)}
%!   assert(isequaln(bandtimes(A{1}, 2, 1, X), bandtile(A{1}, 2, 1) * X));
%! end

%!test
%! % a sparse A: an entry A does not store may count as a zero times X's
%! % (as the dense B's product has it) or not at all (as the stored B's):
%! % Y lies between the two, and is either wherever they agree
%! D = 2 * 9;
%! X = ones(D, 2);
%! X(3, 1) = Inf; X(8, 2) = NaN; X(12, 2) = -Inf;
%! A = sparse([0 1 2 0 0 0; 3 0 0 4 0 0]);
%! B = bandtile(A, 2, 1);
%! Y = bandtimes(A, 2, 1, X);
%! stored = B * X;
%! dense = full(B) * X;
%! assert(isequaln(Y(isnan(dense) == isnan(stored)), stored(isnan(dense) == isnan(stored))));
%! assert(all(isnan(Y(:)) <= isnan(dense(:))));
%! assert(isequal(Y(! isnan(Y)), stored(! isnan(Y))));

%!test
%! % the same bits on one thread and on several, for a product large enough
%! % to be shared among them
%! A = blocks(8, 2, false, true, 11);
%! X = complex(randn(8 * 401, 4), randn(8 * 401, 4));
%! saved = getenv('BANDTILE_NUM_THREADS');
%! unwind_protect
%!   setenv('BANDTILE_NUM_THREADS', '1');
%!   one = bandtimes(A, 100, 2, X);
%!   setenv('BANDTILE_NUM_THREADS', '5');
%!   many = bandtimes(A, 100, 2, X);
%! unwind_protect_cleanup
%!   if isempty(saved)
%!     unsetenv('BANDTILE_NUM_THREADS');
%!   else
%!     setenv('BANDTILE_NUM_THREADS', saved);
%!   end
%! end_unwind_protect
%! assert(isequal(one, many));
%! B = bandtile(A, 100, 2);
%! assert(close_to(one, B * X, B, X));

%!test
%! % a compressed A stored as no matrix can be refused as bandtile refuses it;
%! % one stored out of order or with duplicates applied as the B it defines
%! here = fileparts(which('run_octave_test'));
%! text = fileread(fullfile(here, '..', 'fixtures', 'malformed_storage.tsv'));
%! [id, message] = matlab_error('bandtimes_A_malformed');
%! failures = {};
%! for line = strsplit(text, "\n")
%!   f = strsplit(line{1}, "\t", "CollapseDelimiters", false);
%!   if isempty(line{1}) || line{1}(1) == '#'
%!     continue;
%!   end
%!   [m, n] = deal(str2double(f{2}), str2double(f{3}));
%!   jc = str2double(strsplit(f{4}, ','));
%!   ir = zeros(1, 0);
%!   if ! isempty(f{5})
%!     ir = str2double(strsplit(f{5}, ','));
%!   end
%!   values = 1:numel(ir);
%!   A = sparseFromStorage(m, n, jc, ir, values);
%!   X = (1:m * 5)';
%!   try
%!     Y = bandtimes(A, 1, 1, X);
%!     stored = 1:jc(end);
%!     R = bandtile(sparse(ir(stored) + 1, repelem(1:n, diff(jc)), values(stored), m, n), 1, 1) * X;
%!     if ! strcmp(f{6}, 'valid') || ! isequal(Y, R)
%!       failures{end + 1} = [f{1}, ': a Y, not as defined or where none is'];
%!     end
%!   catch err
%!     if strcmp(f{6}, 'valid') || ! strcmp(err.identifier, id) || ! strcmp(err.message, message)
%!       failures{end + 1} = [f{1}, ': ', err.identifier, ': ', err.message];
%!     end
%!   end
%!   clear A
%! end
%! assert(isempty(failures), "%s", strjoin(failures, "\n"));

%!test
%! % a compressed A stored out of order or with a position stored twice is
%! % applied as its sorted and summed form
%! cases = {{2, 6, [0 2 3 3 5 5 6], [1 0 1 1 0 0], [1 2 3 4 5 6], 1, 1}, ...
%!          {3, 3, [0 3 3 4], [2 0 2 1], [1 2 4 8], 2, 0}};
%! for c = 1:numel(cases)
%!   [m, n, jc, ir, values, bn, bk] = cases{c}{:};
%!   A = sparseFromStorage(m, n, jc, ir, values);
%!   sorted = sparse(ir + 1, repelem(1:n, diff(jc)), values, m, n);   % sums what is stored twice
%!   X = reshape(1:2 * m * (4 * bn + 1), [], 2);
%!   assert(isequal(bandtimes(A, bn, bk, X), bandtile(sorted, bn, bk) * X));
%!   clear A
%! end

%% inside the solvers
%!test
%! % pcg on a symmetric positive definite B (M = 2, A_{-1} = A_{1}'): the
%! % iterates of the stored B's, to rounding
%! A0 = [6 1; 1 5];
%! A1 = [-1 0.5; -0.25 -1];
%! A = [A1', A0, A1];
%! n = 200;
%! B = bandtile(A, n, 1);
%! b = sin(1:rows(B))';
%! [x, flag, relres, iter] = pcg(@(x) bandtimes(A, n, 1, x), b, 1e-12, 500);
%! [xs, flags, relress, iters] = pcg(B, b, 1e-12, 500);
%! assert([flag, flags], [0, 0]);
%! assert(iter, iters);
%! assert(norm(x - xs) <= 1e-10 * norm(xs));
%! assert(norm(B * x - b) <= 1e-11 * norm(b));

%!test
%! % gmres on a nonsymmetric complex B
%! A = [-1 4+1i -2];
%! n = 300;
%! B = bandtile(A, n, 1);
%! b = cos(1:rows(B))';
%! [x, flag, relres, iter] = gmres(@(x) bandtimes(A, n, 1, x), b, 20, 1e-12, 50);
%! [xs, flags] = gmres(B, b, 20, 1e-12, 50);
%! assert([flag, flags], [0, 0]);
%! assert(norm(x - xs) <= 1e-9 * norm(xs));
%! assert(norm(B * x - b) <= 1e-11 * norm(b));

%!test
%! % eigs through the product: the 3 largest eigenvalues of a symmetric B,
%! % as eigs finds them for the stored B
%! A0 = [4 1 0; 1 3 1; 0 1 5];
%! A1 = [1 0 0.5; 0 -1 0; 0.25 0 1];
%! A = [A1', A0, A1];
%! n = 50;
%! B = bandtile(A, n, 1);
%! D = rows(B);
%! opts = struct('issym', true, 'tol', 1e-12, 'v0', ones(D, 1));
%! e = eigs(@(x) bandtimes(A, n, 1, x), D, 3, 'lm', opts);
%! es = eigs(B, 3, 'lm', opts);
%! assert(sort(e), sort(es), 1e-9 * max(abs(es)));

%% errors
%!function err = call_bandtimes(nout, args)
%!  % the error of one call, or []
%!  err = [];
%!  try
%!    switch nout
%!      case 0
%!        bandtimes(args{:});
%!      case 1
%!        Y = bandtimes(args{:});
%!      case 2
%!        [Y, Z] = bandtimes(args{:});
%!    end
%!  catch e
%!    err = e;
%!  end
%!endfunction

%!test
%! % every error, by its line of the fixture, with the order between them:
%! % counts, then A, n, k as bandtile checks them, then X
%! X = ones(10, 1);
%! table = {
%!   1, {},                               'bandtimes_invalid_num_inputs'
%!   1, {[1 2 3], 2, 1},                  'bandtimes_invalid_num_inputs'
%!   1, {[1 2 3], 2, 1, X, 1},            'bandtimes_invalid_num_inputs'
%!   2, {[1 2 3], 2, 1, X},               'bandtimes_invalid_num_outputs'
%!   2, {'abc', 2, 1},                    'bandtimes_invalid_num_inputs'
%!   1, {'abc', 2, 1, X},                 'bandtimes_A_not_double'
%!   1, {single([1 2 3]), 2, 1, 'X'},     'bandtimes_A_not_double'
%!   1, {ones(1, 3, 2), 2, 1, X},         'bandtimes_A_not_two_dimensional'
%!   1, {zeros(0, 2^31), 2, 1, X},        'bandtimes_A_beyond_32_bits'
%!   1, {ones(2, 4), 2, 1, X},            'bandtimes_A_dimension'
%!   1, {[], 'n', 1, X},                  'bandtimes_A_dimension'
%!   1, {[1 2 3], 'n', 1, X},             'bandtimes_n_not_double'
%!   1, {[1 2 3], [1 2], 1, X},           'bandtimes_n_not_scalar'
%!   1, {[1 2 3], -1, 'k', X},            'bandtimes_n_negative'
%!   1, {[1 2 3], NaN, 1, X},             'bandtimes_n_negative'
%!   1, {[1 2 3], 536870912, 1, X},       'bandtimes_n_too_large'
%!   1, {[1 2 3], 2, int8(1), X},         'bandtimes_k_not_double'
%!   1, {[1 2 3], 2, [], X},              'bandtimes_k_not_scalar'
%!   1, {[1 2 3], 2, -1, 'X'},            'bandtimes_k_negative'
%!   0, {[1 2 3], 2, NaN, X},             'bandtimes_k_negative'
%!   1, {[1 2 3], 2, 1, 'X'},             'bandtimes_X_not_double'
%!   1, {[1 2 3], 2, 1, single(X)},       'bandtimes_X_not_double'
%!   1, {[1 2 3], 2, 1, X > 0},           'bandtimes_X_not_double'
%!   1, {[1 2 3], 2, 1, {X}},             'bandtimes_X_not_double'
%!   1, {[1 2 3], 2, 1, ones(9, 1, 2)},   'bandtimes_X_not_two_dimensional'
%!   1, {[1 2 3], 2, 1, sparse(X)},       'bandtimes_X_sparse'
%!   1, {[1 2 3], 2, 1, sparse(9, 1)},    'bandtimes_X_sparse'
%! };
%! failures = {};
%! for i = 1:rows(table)
%!   [nout, args, name] = table{i, :};
%!   [id, message] = matlab_error(name);
%!   printed = evalc('err = call_bandtimes(nout, args);');
%!   if isempty(err)
%!     failures{end + 1} = sprintf('row %d (%s): no error', i, name);
%!   elseif ! strcmp(err.identifier, id) || ! strcmp(err.message, message)
%!     failures{end + 1} = sprintf('row %d (%s): %s: %s', i, name, err.identifier, err.message);
%!   elseif ! isempty(printed)
%!     failures{end + 1} = sprintf('row %d (%s): printed "%s"', i, name, printed);
%!   end
%! end
%! assert(isempty(failures), "%s", strjoin(failures, "\n"));

%!test
%! % X of the wrong number of rows names B's order and X's rows
%! [id, message] = matlab_error('bandtimes_X_rows');
%! A = ones(5, 15);                         % M = 5, p = 1: B's order 45 at n = 2
%! err = call_bandtimes(1, {A, 2, 1, ones(44, 2)});
%! assert(err.identifier, id);
%! assert(err.message, message);           % 45 rows, the order of B; 44
%! for X = {ones(46, 1), zeros(0, 0), ones(1, 45), ones(15, 3)}
%!   err = call_bandtimes(1, {A, 2, 1, X{1}});
%!   assert(err.identifier, id);
%!   assert(! isempty(strfind(err.message, sprintf('it has %d.', rows(X{1})))));
%! end

%!test
%! % junk in any argument ends in one of bandtimes' own errors, or in a
%! % valid Y, never in a crash or a foreign error
%! junk = {'abc', {1}, struct('a', 1), @sin, true, sparse(true), int8(1), uint64(1), single(1), ...
%!         [], zeros(0, 3), zeros(1, 1, 2), NaN, Inf, -Inf, 1 + 2i, sparse(1), sparse(1, 1), ...
%!         1e300, -1e-300, ones(3, 3), ones(5, 1), 1:5, (1:5)', 2 * eye(5)};
%! failures = {};
%! for position = 1:4
%!   for j = 1:numel(junk)
%!     args = {[1 2 3], 1, 1, ones(5, 1)};
%!     args{position} = junk{j};
%!     err = call_bandtimes(1, args);
%!     if ! isempty(err) && isempty(regexp(err.identifier, '^MATLAB:bandtimes:invalidInput:[AnkX]$', 'once'))
%!       failures{end + 1} = sprintf('argument %d, junk %d: %s', position, j, err.identifier);
%!     end
%!   end
%! end
%! assert(failures, {});

%% help
%!test
%! % help bandtimes shows the help of bandtimes.m
%! text = evalc('help bandtimes');
%! assert(! isempty(strfind(text, 'Product with the block-banded block-Toeplitz matrix of BANDTILE')));
%! assert(! isempty(strfind(text, 'Y = BANDTIMES(A, n, k, X)')));
%! assert(! isempty(strfind(text, 'pcg(@(x) bandtimes(A, n, 1, x), b')));
%! assert(! isempty(strfind(text, 'See also BANDTILE, PCG, GMRES, EIGS.')));
