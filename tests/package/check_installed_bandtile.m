function check_installed_bandtile(folder, kind)
% Checks the bandtile that Octave finds now: it is the compiled one from
% FOLDER (or below it), the oct-file or the MEX file as KIND ('oct' or 'mex')
% says, it computes the worked example, and `help bandtile` shows its help
% text.
found = which('bandtile');
assert(strncmp(found, folder, numel(folder)), 'bandtile found at "%s", not under "%s"', found, folder);
assert(exist('bandtile') == 3, 'bandtile is not a compiled function: %s', found);
extensions = struct('oct', '.oct', 'mex', ['.' mexext()]);
[~, ~, ext] = fileparts(found);
assert(strcmp(ext, extensions.(kind)), 'bandtile is not the %s file: %s', kind, found);

% worked example: A = [a b c] with n = 1 and k = 1 is tridiagonal, every
% element of the full A stored on each of its diagonals
B = bandtile([1 2 3], 1, 1);
expected = sparse([1 2 1 2 3 2 3 4 3 4 5 4 5], [1 1 2 2 2 3 3 3 4 4 4 5 5], ...
                  [2 1 3 2 1 3 2 1 3 2 1 3 2], 5, 5);
assert(issparse(B) && isreal(B), 'the worked example is not a real sparse matrix');
assert(isequal(B, expected), 'the worked example differs');
assert(nzmax(B) == 13, 'the worked example stores %d entries, not 13', nzmax(B));

text = evalc('help bandtile');
for line = {'BANDTILE  Sparse block-banded block-Toeplitz matrix', 'B = BANDTILE(A, n, k)', ...
            'See also KRON, SPDIAGS, SPARSE.'}
  assert(! isempty(strfind(text, line{1})), 'help bandtile lacks "%s":\n%s', line{1}, text);
end
end
