% bandtile's results in Octave, against the definition of B.

%!function check_against_reference(A, n, k, label)
%!  B = bandtile(A, n, k);
%!  [V, I, J, D] = bandtile_reference(A, n, k);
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
