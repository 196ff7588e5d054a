% bandtile on a sparse A whose columns are stored out of order or with a
% position stored twice, as a MEX function may leave one: the same B as from
% A's sorted and summed form. Needs the test helper sparseFromStorage.

%!function check_unsorted(m, n, jc, ir, values, bn, bk)
%!  A = sparseFromStorage(m, n, jc, ir, values);
%!  [i, j] = deal([]);
%!  for c = 1:n
%!    i = [i, ir(jc(c) + 1:jc(c + 1)) + 1];
%!    j = [j, repmat(c, 1, jc(c + 1) - jc(c))];
%!  end
%!  sorted = sparse(i, j, values, m, n);   % sums what is stored twice
%!  B = bandtile(A, bn, bk);
%!  R = bandtile(sorted, bn, bk);
%!  assert(isequal(B, R));
%!  assert(nnz(B), nnz(R));
%!  assert(nzmax(B), nzmax(R));

%!test
%! % rows falling within a column: 2 x 6, p = 1
%! check_unsorted(2, 6, [0 2 3 3 5 5 6], [1 0 1 1 0 0], [1 2 3 4 5 6], 1, 1);

%!test
%! % a position stored twice is summed
%! check_unsorted(3, 3, [0 3 3 4], [2 0 2 1], [1 2 4 8], 2, 0);

%!test
%! % out of order only in columns B does not use (k = 0 takes A_0 alone)
%! check_unsorted(1, 5, [0 1 2 3 4 5], [0 0 0 0 0], [1 2 3 4 5], 1, 0);

%!test
%! % column starts or rows no matrix can have: the error for A, never a B
%! % that would take Octave down when used
%! bad = {{2, 6, [0 1 1 1 1 1 1], 7, 1}, ...     % a row beyond A's two
%!        {2, 6, [0 2 1 2 2 2 2], [0 1], [1 2]}, ... % column starts falling
%!        {2, 6, [0 5 1 1 1 1 1], 0, 1}};          % a start past the stored count
%! for i = 1:numel(bad)
%!   A = sparseFromStorage(bad{i}{:});
%!   try
%!     bandtile(A, 1, 1);
%!     error('test:noError', 'case %d: no error', i);
%!   catch err
%!     [identifier, message] = matlab_error('A_malformed');
%!     assert(err.identifier, identifier);
%!     assert(err.message, message);
%!   end
%! end
%! % the session goes on
%! assert(full(bandtile([1 2 3], 1, 1)), toeplitz([2 1 0 0 0], [2 3 0 0 0]));
