% The worked use of docs/octave-matlab.md (a block-tridiagonal system built
% by bandtile beside the Kronecker sum it replaces), run as the page shows
% it: it must print what the page says it prints, and its B must be the
% block-Toeplitz matrix of its A, block by block.

%!function [code, printed] = worked_use()
%!  % the section's first ```matlab block and the ```text block after it,
%!  % read from the page when the test runs
%!  here = fileparts(which('run_octave_test'));
%!  page = fileread(fullfile(here, '..', '..', 'docs', 'octave-matlab.md'));
%!  at = strfind(page, "\n## A worked use");
%!  assert(numel(at), 1);
%!  parts = regexp(page(at:end), '```matlab\n(.*?)```[^`]*```text\n(.*?)```', 'tokens', 'once');
%!  assert(numel(parts), 2);
%!  [code, printed] = parts{:};
%!endfunction

%!test
%! [code, printed] = worked_use();
%! assert(evalc(code), printed);
%! % its variables, as the block left them
%! L = 4 * n + 1;
%! assert(size(B), [L * M, L * M]);
%! assert(issparse(B) && isreal(B));
%! Bf = full(B);
%! for r = 0:L-1
%!   for c = 0:L-1
%!     d = c - r;
%!     if abs(d) <= 1
%!       want = full(A(:, (d + 1) * M + (1:M)));
%!     else
%!       want = zeros(M);
%!     end
%!     assert(Bf(r * M + (1:M), c * M + (1:M)), want);
%!   end
%! end
%! % every entry A stores, and nothing else, in each of its copies
%! assert(nnz(B), nzmax(B));
%! assert(nnz(B), L * nnz(A_0) + (L - 1) * (nnz(A_minus) + nnz(A_plus)));
