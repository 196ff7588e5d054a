function B = bandtile(A, n, k)
%BANDTILE  Sparse block-banded block-Toeplitz matrix from a row of blocks.
%   B = BANDTILE(A, n, k) takes A = [A_{-p} ... A_{0} ... A_{p}], a double
%   matrix of size M x (2p+1)M made of 2p+1 square M x M blocks, and returns
%   the sparse M(4n+1) x M(4n+1) matrix B with 4n+1 block rows and columns
%   whose block (r, c) is A_{c-r} when |c - r| <= K = min(p, k), and zero
%   elsewhere:
%
%       [ A_{0}   A_{1}   ...   A_{K}                         ]
%       [ A_{-1}  A_{0}   A_{1}   ...    A_{K}                  ]
%       [   :       .       .       .            .              ]
%       [ A_{-K}    .       .       .       .         A_{K}     ]
%       [         A_{-K}   ...   A_{-1}   A_{0}       A_{1}     ]
%       [                 A_{-K}   ...    A_{-1}      A_{0}     ]
%
%   A   double, full or sparse, real or complex, M x N with N = (2p+1)M.
%   n   double scalar, a non-negative integer (a fraction is truncated).
%   k   double scalar, a non-negative integer: only A_{-K} .. A_{K} are used.
%   B   sparse double, complex exactly when A is complex. Every entry stored
%       in A stays stored in B, zeros included (every element of a full A).
%       (Octave turns a complex result whose imaginary parts are all zero
%       into a real one, dropping stored zeros as it does so.)
%
%   BANDTILE() with no arguments prints the usage text.
%
%   Threads: B is filled on several threads when it is large (by default
%   one per core the process may run on; a small B on the calling thread
%   alone). The environment variable BANDTILE_NUM_THREADS, a whole number
%   from 1 to 1024, sets their count (1 = the calling thread alone; any
%   other value is ignored). It is read at every call, so it can be set in
%   the session:
%       setenv('BANDTILE_NUM_THREADS', '4');   % the calls from here on
%       setenv('BANDTILE_NUM_THREADS', '');    % the default again
%   B is the same bit for bit for any count.
%
%   Example:
%       A = [1 2 3];              % M = 1, p = 1: A_{-1} = 1, A_{0} = 2, A_{1} = 3
%       B = bandtile(A, 1, 1);    % 5 x 5 tridiagonal: 2 on the diagonal,
%       full(B)                   % 1 below it and 3 above it
%
%   Errors have identifiers MATLAB:bandtile:invalidNumInputs,
%   MATLAB:bandtile:invalidNumOutputs, MATLAB:bandtile:invalidInput,
%   MATLAB:bandtile:invalidInput:A, :n and :k, MATLAB:bandtile:outOfMemory
%   and MATLAB:bandtile:internalError.
%
%   See also KRON, SPDIAGS, SPARSE.

% This file holds the help text and, below, the tests; the function itself is
% compiled. This body runs only when the compiled function is missing from
% this folder.
error('MATLAB:bandtile:notCompiled', ...
      ['The compiled bandtile function is missing. Build it by running ' ...
       'build_bandtile in this folder (MATLAB or Octave), or with CMake; see the README.']);
end

% Tests, for `test bandtile` in Octave (MATLAB reads them as comments). They
% check the compiled bandtile on this folder's path against B's definition.

%% B from its definition
%!function [V, I, J, D] = bandtile_by_definition(A, n, k)
%! % The entries of B = bandtile(A, n, k) from its definition: block (r, c) of B
%! % is A_{c-r} when |c - r| <= min(p, k), where A = [A_{-p} ... A_{p}].
%! % Every element of a full A counts as stored, and so does every stored entry
%! % of a sparse one. Returns the stored entries of B as values V at rows I and
%! % columns J (1-based, in column order, rows increasing), and B's size D.
%! [M, N] = size(A);
%! p = (N / M - 1) / 2;
%! K = min(p, fix(k));
%! L = 4 * fix(n) + 1;
%! D = L * M;
%! if issparse(A)
%!     [ia, ja, va] = find(A);
%!     ia = ia(:); ja = ja(:); va = va(:);
%! else
%!     [ia, ja] = ndgrid(1:M, 1:N);
%!     ia = ia(:); ja = ja(:); va = A(:);
%! end
%! I = zeros(0, 1); J = zeros(0, 1); V = zeros(0, 1);
%! for c = 0:L-1
%!     for r = 0:L-1
%!         d = c - r;
%!         if abs(d) > K
%!             continue;
%!         end
%!         % the stored entries of A_{d}, which starts at column (d + p)M + 1
%!         sel = ja > (d + p) * M & ja <= (d + p + 1) * M;
%!         I = [I; r * M + ia(sel)];
%!         J = [J; c * M + ja(sel) - (d + p) * M];
%!         V = [V; va(sel)];
%!     end
%! end
%! [~, order] = sortrows([J, I]);
%! I = I(order); J = J(order); V = V(order);
%!endfunction

%% values
%!function check_against_reference(A, n, k, label)
%!  B = bandtile(A, n, k);
%!  [V, I, J, D] = bandtile_by_definition(A, n, k);
%!  assert(issparse(B) && strcmp(class(B), 'double'), '%s: not a sparse double', label);
%!  assert(isequal(size(B), [D D]), '%s: size', label);
%!  R = zeros(D);
%!  R(sub2ind([D D], I, J)) = V;
%!  assert(isequaln(full(B), R), '%s: values differ', label);
%!  % Octave turns a complex result with all-zero imaginary parts into a
%!  % real one and drops its stored zeros; the pattern is checked elsewhere
%!  narrowed = iscomplex(A) && all(imag(V) == 0);
%!  assert(iscomplex(B) == (iscomplex(A) && ~narrowed), '%s: complex flag', label);
%!  if ~narrowed
%!    [ib, jb] = find(B);
%!    assert(isequal([ib(:) jb(:)], [I J]), '%s: stored pattern', label);
%!    assert(nnz(B) == numel(V), '%s: stored count', label);
%!    assert(nzmax(B) == max(numel(V), 1), '%s: capacity', label);
%!  end
%!endfunction

%!function A = awkward(M, N, sparse_, complex_, seed)
%!  pool = [0, 0, 1, -2.5, 3.25e-300, 7e300, Inf, -Inf, NaN, 0.1, -17, 42];
%!  rand('state', seed);
%!  A = pool(randi(numel(pool), M, N));
%!  if complex_
%!    A = complex(A, pool(randi(numel(pool), M, N)));
%!  end
%!  if sparse_
%!    A = sparse(A .* (rand(M, N) < 0.5));
%!  end
%!endfunction

%!test
%! % worked example: A = [a b c] with n = 1 and k = 1 is tridiagonal
%! B = bandtile([1 2 3], 1, 1);
%! assert(full(B), full(spdiags(repmat([1 2 3], 5, 1), -1:1, 5, 5)));
%! assert(nzmax(B), 13);

%!test
%! % a seeded table of shapes: M, p, k below, at and above p, n, full or
%! % sparse, real or complex, with zeros, NaN and infinities
%! seed = 0;
%! for M = [1 2 3]
%!   for p = [0 1 2]
%!     for k = unique([max(p - 1, 0), p, p + 2])
%!       for n = [0 1 2]
%!         for sparse_ = [false true]
%!           for complex_ = [false true]
%!             seed += 1;
%!             A = awkward(M, (2 * p + 1) * M, sparse_, complex_, seed);
%!             check_against_reference(A, n, k, sprintf('M=%d p=%d k=%d n=%d sparse=%d complex=%d', ...
%!                                                       M, p, k, n, sparse_, complex_));
%!           end
%!         end
%!       end
%!     end
%!   end
%! end

%!test
%! % fractional n and k are truncated toward zero: -0.5 is 0
%! A = magic(3)(:, [1 2 3 1 2 3 1 2 3]);
%! assert(isequal(bandtile(A, 1.9, 1.2), bandtile(A, 1, 1)));
%! assert(isequal(bandtile(A, -0.5, -0.5), bandtile(A, 0, 0)));
%! check_against_reference(A, 1.9, -0.5, 'truncated');

%!test
%! % every element of a full A is stored in B, zeros included
%! A = [0 1 0; 0 0 2];
%! A = [A(:, 1:2), zeros(2, 4)];
%! B = bandtile(A, 1, 1);
%! assert(nnz(B), 4 * 13);
%! assert(nzmax(B), 4 * 13);
%! check_against_reference(A, 1, 1, 'full with zeros');

%!test
%! % a complex A with a non-zero imaginary part keeps its stored zeros
%! B = bandtile(complex([0 1 0], [0 1 0]), 1, 1);
%! assert(iscomplex(B));
%! assert(nnz(B), 13);

%!test
%! % large sparse blocks: M = 100000 tridiagonal, p = 1, n = 2, k = 1; the
%! % capacity is exactly what is stored (not M^2 per block)
%! M = 100000;
%! T = spdiags(ones(M, 3), -1:1, M, M);
%! B = bandtile([T, 2 * T, 3 * T], 2, 1);
%! L = 9;
%! expected = kron(speye(L), 2 * T) + kron(spdiags(ones(L, 1), 1, L, L), 3 * T) ...
%!            + kron(spdiags(ones(L, 1), -1, L, L), T);
%! assert(isequal(B, expected));
%! assert(nnz(B), nnz(expected));
%! assert(nzmax(B), nnz(B));

%!test
%! % a complex A whose imaginary parts are all zero: Octave narrows B to a
%! % real one and drops its stored zeros on the way
%! A = complex([0 1 2 0 0 0; 3 0 0 0 0 0], 0);
%! assert(iscomplex(A));
%! B = bandtile(A, 1, 1);
%! [V, I, J, D] = bandtile_by_definition(A, 1, 1);
%! assert(! iscomplex(B));
%! assert(isequal(full(B), full(sparse(I, J, real(V), D, D))));
%! assert(nnz(B), nnz(V));
%! assert(nzmax(B), nnz(V));

%% threads
%!test
%! % a BANDTILE_NUM_THREADS that is not a whole number from 1 to 1024 is
%! % ignored: a B large enough for threads is still right, nothing is said
%! M = 40;
%! A = reshape(1:3 * M^2, M, 3 * M);   % p = 1, no zeros: every entry shows
%! [V, I, J, D] = bandtile_by_definition(A, 8, 1);
%! R = sparse(I, J, V, D, D);
%! saved = getenv('BANDTILE_NUM_THREADS');
%! unwind_protect
%!   for value = {'0', '1025', '-2', 'abc', '4x', '2.5'}
%!     setenv('BANDTILE_NUM_THREADS', value{1});
%!     lastwarn('');
%!     printed = evalc('B = bandtile(A, 8, 1);');
%!     assert(isequal(B, R), value{1});
%!     assert([nnz(B), nzmax(B)], [numel(V), numel(V)]);
%!     assert(printed, '');
%!     assert(lastwarn(), '');
%!   end
%! unwind_protect_cleanup
%!   if isempty(saved)
%!     unsetenv('BANDTILE_NUM_THREADS');
%!   else
%!     setenv('BANDTILE_NUM_THREADS', saved);
%!   end
%! end_unwind_protect

%% errors
%!function [err, printed] = call_bandtile(nout, args)
%!  % the error (or []) and everything printed by one call
%!  err = [];
%!  printed = evalc('err = call_quietly(nout, args);');
%!endfunction

%!function err = call_quietly(nout, args)
%!  err = [];
%!  try
%!    switch nout
%!      case 0
%!        bandtile(args{:});
%!      case 1
%!        B = bandtile(args{:});
%!      case 2
%!        [B, C] = bandtile(args{:});
%!    end
%!  catch e
%!    err = e;
%!  end
%!endfunction

%!function t = ifelse_text(usageFirst, usage)
%!  if usageFirst
%!    t = usage;
%!  else
%!    t = '';
%!  end
%!endfunction

%!test
%! % no inputs: the text once, and an empty 0 x 0 real double per output
%! printed = evalc('[a, b, c] = bandtile();');
%! assert(numel(strfind(printed, "help for MEX function 'bandtile':")), 1);
%! for x = {a, b, c}
%!   assert(x{1}, zeros(0, 0));
%!   assert(! issparse(x{1}) && ! iscomplex(x{1}));
%! end

%!test
%! % every row of the error table, with the precedence between them
%! hint = "\nFor help, type 'bandtile()'.";
%! aType = ["Incorrect value of input A.\n  --> MATLAB:matrixPointer2SparseComplex: input must be of type double.", hint];
%! aDims = ["Incorrect value of input A.\n  --> MATLAB:matrixPointer2SparseComplex: input must be two dimensional.", hint];
%! aLimits = ["Incorrect value of input A.\n  --> MATLAB:matrixPointer2SparseComplex: input exceeds the 32-bit limits of rows, columns or stored entries.", hint];
%! dimension = "Incorrect dimension of input matrix A.\n --> If A is of size [M x N] then M and N must obey: N = (1 + 2*p) * M for given p in {0,1,2,...}For help, type 'bandtile()'";
%! nType = ["Incorrect value of input n.\n  --> MATLAB:mxArray2ScalarReal: input must be of type double.", hint];
%! nShape = ["Incorrect value of input n.\n  --> MATLAB:mxArray2ScalarReal: input must be a scalar [1 x 1].", hint];
%! nSign = ["Incorrect value of input n.\n  --> n must be a non-negative integer.", hint];
%! nLarge = ["Incorrect value of input n.\n  --> n must not exceed 536870911.", hint];
%! kType = ["Incorrect value of input k.\n  --> MATLAB:mxArray2ScalarReal: input must be of type double.", hint];
%! kShape = ["Incorrect value of input k.\n  --> MATLAB:mxArray2ScalarReal: input must be a scalar [1 x 1].", hint];
%! kSign = ["Incorrect value of input k.\n  --> k must be a non-negative integer.", hint];
%! inputs = "MATLAB:bandtile:invalidNumInputs";
%! A = "MATLAB:bandtile:invalidInput:A";
%! table = {
%!   1, {1},                        inputs, ["Three input arguments are required.", hint], false
%!   2, {1, 0},                     inputs, ["Three input arguments are required.", hint], false
%!   1, {1, 0, 0, 0},               inputs, ["Three input arguments are required.", hint], false
%!   2, {1, 0, 0},                  "MATLAB:bandtile:invalidNumOutputs", ["No more than one output argument is allowed.", hint], false
%!   1, {'abc', 1, 1},              A, aType, false
%!   1, {single([1 2 3]), 1, 1},    A, aType, false
%!   1, {sparse(true(2, 6)), 1, 1}, A, aType, false
%!   1, {ones(2, 2, 2), 1, 1},      A, aDims, false
%!   1, {zeros(0, 2^31), 1, 1},     A, aLimits, false
%!   1, {zeros(2^31, 0), 1, 1},     A, aLimits, false
%!   1, {ones(2, 4), 1, 1},         A, dimension, false
%!   1, {ones(2, 5), 1, 1},         A, dimension, false
%!   1, {ones(3, 0), 1, 1},         A, dimension, false
%!   1, {ones(0, 3), 1, 1},         A, dimension, false
%!   1, {[], 1, 1},                 A, dimension, false
%!   1, {'abc', 'n', 1},            A, aType, false
%!   1, {ones(2, 4), -1, 1},        A, dimension, false
%!   1, {1, 'n', 1},                "MATLAB:bandtile:invalidInput:n", nType, false
%!   1, {1, int32(1), 1},           "MATLAB:bandtile:invalidInput:n", nType, false
%!   1, {1, [1 2], 1},              "MATLAB:bandtile:invalidInput:n", nShape, false
%!   1, {1, -1, 1},                 "MATLAB:bandtile:invalidInput", nSign, false
%!   1, {1, NaN, 1},                "MATLAB:bandtile:invalidInput", nSign, false
%!   1, {1, Inf, 1},                "MATLAB:bandtile:invalidInput", nSign, false
%!   1, {1, 3e9, 1},                "MATLAB:bandtile:invalidInput", nSign, false
%!   1, {1, 536870912, 1},          "MATLAB:bandtile:invalidInput:n", nLarge, false
%!   1, {1, -1, 'k'},               "MATLAB:bandtile:invalidInput", nSign, false
%!   1, {1, 1, 'k'},                "MATLAB:bandtile:invalidInput:k", kType, false
%!   1, {1, 1, [1 2]},              "MATLAB:bandtile:invalidInput:k", kShape, false
%!   1, {1, 1, -1},                 "MATLAB:bandtile:invalidInput:k", kSign, true
%!   0, {[1 2 3], 0, NaN},          "MATLAB:bandtile:invalidInput:k", kSign, true
%! };
%! usage = evalc('bandtile();');
%! failures = {};
%! for i = 1:rows(table)
%!   [nout, args, id, message, usageFirst] = table{i, :};
%!   [err, printed] = call_bandtile(nout, args);
%!   if isempty(err)
%!     failures{end+1} = sprintf('row %d: no error', i);
%!     continue;
%!   end
%!   if ! strcmp(err.identifier, id)
%!     failures{end+1} = sprintf('row %d: identifier %s', i, err.identifier);
%!   end
%!   if ! strcmp(err.message, ['bandtile: ', message])
%!     failures{end+1} = sprintf('row %d: message "%s"', i, err.message);
%!   end
%!   if ! strcmp(printed, ifelse_text(usageFirst, usage))
%!     failures{end+1} = sprintf('row %d: printed %d characters', i, numel(printed));
%!   end
%! end
%! assert(failures, {});

%!test
%! % junk in any argument ends in one of bandtile's own errors, or in a valid
%! % B, never in a crash or a foreign error
%! junk = {'abc', {1}, struct('a', 1), @sin, true, sparse(true), int8(1), uint8(1), ...
%!         int16(1), uint16(1), int32(1), uint32(1), int64(1), uint64(1), single(1), ...
%!         [], zeros(0, 3), zeros(1, 1, 2), NaN, Inf, -Inf, 1 + 2i, sparse(1), sparse(1, 1), ...
%!         1e300, -1e-300, ones(3, 3)};
%! failures = {};
%! for position = 1:3
%!   for j = 1:numel(junk)
%!     args = {[1 2 3], 1, 1};
%!     args{position} = junk{j};
%!     [err, printed] = call_bandtile(1, args);
%!     if isempty(err)
%!       continue;
%!     end
%!     if isempty(regexp(err.identifier, '^MATLAB:bandtile:(invalidInput(:[Ank])?)$', 'once'))
%!       failures{end+1} = sprintf('argument %d, junk %d: %s', position, j, err.identifier);
%!     end
%!   end
%! end
%! assert(failures, {});

%% help
%!test
%! % help bandtile shows this file's help
%! text = evalc('help bandtile');
%! assert(! isempty(strfind(text, 'BANDTILE  Sparse block-banded block-Toeplitz matrix')));
%! assert(! isempty(strfind(text, 'B = BANDTILE(A, n, k)')));
%! assert(! isempty(strfind(text, 'See also KRON, SPDIAGS, SPARSE.')));
