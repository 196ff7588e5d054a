% bandtile on an A that Octave keeps in one of its compact forms (a
% diagonal or permutation matrix, a range, a scalar): the same B as from
% full(A). Each call runs in a child octave-cli, so that a host that
% crashes on one of them fails that case, not the suite.

%!function [status, output] = in_child(code)
%!  % runs code in a fresh octave-cli with this session's bandtile on its path
%!  folder = fileparts(which('bandtile'));
%!  exe = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
%!  code = sprintf('addpath(''%s''); %s', folder, code);
%!  [status, output] = system(sprintf('"%s" --no-window-system --quiet --no-init-file --no-history --eval "%s" 2>&1', ...
%!                                    exe, code));
%!endfunction

%!test
%! % A expression, n, k; M x (2p+1)M with p = 0 or 1
%! table = {
%!   'eye(3) * (2 + 1i)',           1, 0
%!   'eye(2, 6) * (1 - 2i)',        1, 1
%!   'eye(3) * 2',                  1, 0
%!   'eye(2, 6) * 3',               2, 1
%!   'eye(3)(:, [2 3 1])',          1, 0
%!   '1:3',                         2, 1
%!   '(1:3) * (1 + 1i)',            1, 1
%!   '2 + 1i',                      1, 0
%! };
%! % B against the B of full(A): values, pattern, complex flag, capacity
%! check = ['A = %s; B = bandtile(A, %d, %d); R = bandtile(full(A), %d, %d); ', ...
%!          '[i, j, v] = find(B); [ri, rj, rv] = find(R); ', ...
%!          'same = isequal([i, j], [ri, rj]) && isequal(v, rv) && isequal(size(B), size(R)) ', ...
%!          '&& iscomplex(B) == iscomplex(R) && nnz(B) == nnz(R) && nzmax(B) == nzmax(R); ', ...
%!          'printf(''same=%%d\\n'', same);'];
%! failures = {};
%! for row = 1:rows(table)
%!   [A, n, k] = table{row, :};
%!   [status, output] = in_child(sprintf(check, A, n, k, n, k));
%!   if status != 0 || isempty(strfind(output, 'same=1'))
%!     failures{end+1} = sprintf('%s: status %d, %s', A, status, strtrim(output));
%!   end
%! end
%! assert(failures, {});
