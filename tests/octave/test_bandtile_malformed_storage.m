% bandtile on the shared table of compressed storage no matrix can have
% (fixtures/malformed_storage.tsv), each row as a sparse A whose arrays hold
% exactly the row's positions (nzmax apart from the column starts), with the
% columns of every block used (k = 1) or A_0's alone (k = 0): a malformed A
% ends in the error for A, never a B; a valid one gives B as its definition
% says. Needs the test helper sparseFromStorage.

%!function table = storage_table()
%!  % one row a case: behaviour, rows, cols, jc, ir, valid
%!  here = fileparts(which('run_octave_test'));
%!  text = fileread(fullfile(here, '..', 'fixtures', 'malformed_storage.tsv'));
%!  table = cell(0, 6);
%!  for line = strsplit(text, "\n")
%!    l = line{1};
%!    if isempty(l) || l(1) == '#'
%!      continue;
%!    end
%!    f = strsplit(l, "\t", "CollapseDelimiters", false);
%!    assert(numel(f) == 6, 'not six fields: %s', l);
%!    assert(any(strcmp(f{6}, {'valid', 'malformed'})), 'no outcome: %s', l);
%!    table(end + 1, :) = {f{1}, str2double(f{2}), str2double(f{3}), integers(f{4}), integers(f{5}), ...
%!                         strcmp(f{6}, 'valid')};
%!  end
%!endfunction

%!function v = integers(field)
%!  % an empty field is an empty list
%!  v = zeros(1, 0);
%!  if ! isempty(field)
%!    v = str2double(strsplit(field, ','));
%!    assert(all(v == fix(v)), 'not integers: %s', field);
%!  end
%!endfunction

%!function B = by_definition(A, n, k)
%!  % block (r, c) of B is A_{c-r} when |c - r| <= min(p, k)
%!  [M, N] = size(A);
%!  p = (N / M - 1) / 2;
%!  L = 4 * n + 1;
%!  B = sparse(L * M, L * M);
%!  for d = -min(p, k):min(p, k)
%!    B = B + kron(spdiags(ones(L, 1), d, L, L), A(:, (d + p) * M + (1:M)));
%!  end
%!endfunction

%!test
%! table = storage_table();
%! assert(any([table{:, 6}]) && ! all([table{:, 6}]));
%! [malformed_id, malformed] = matlab_error('A_malformed');
%! failures = {};
%! for r = 1:rows(table)
%!   [name, m, n, jc, ir, valid] = table{r, :};
%!   % position q holds q + 1, slack included: no entry of B is a zero
%!   values = 1:numel(ir);
%!   for k = [1 0]
%!     A = sparseFromStorage(m, n, jc, ir, values);
%!     what = sprintf('%s, k = %d', name, k);
%!     try
%!       B = bandtile(A, 1, k);
%!       if ! valid
%!         failures{end + 1} = [what, ': a B, no error'];
%!       else
%!         stored = 1:jc(end);
%!         columns = repelem(1:n, diff(jc));
%!         R = by_definition(sparse(ir(stored) + 1, columns, values(stored), m, n), 1, k);
%!         if ! (isequal(B, R) && nnz(B) == nnz(R) && nzmax(B) == max(nnz(R), 1) && ! iscomplex(B))
%!           failures{end + 1} = [what, ': B differs from its definition'];
%!         end
%!       end
%!     catch err
%!       if valid
%!         failures{end + 1} = [what, ': ', err.message];
%!       elseif ! strcmp(err.identifier, malformed_id) || ! strcmp(err.message, malformed)
%!         failures{end + 1} = [what, ': ', err.identifier, ': ', err.message];
%!       end
%!     end
%!     clear A
%!   end
%! end
%! assert(isempty(failures), "%s", strjoin(failures, "\n"));
%! % the session goes on
%! assert(full(bandtile([1 2 3], 1, 1)), toeplitz([2 1 0 0 0], [2 3 0 0 0]));
