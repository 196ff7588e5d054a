% bandtile as a user meets it: its help text, and its build script.

%!test
%! % help bandtile shows the help of the companion file
%! text = evalc('help bandtile');
%! assert(! isempty(strfind(text, 'BANDTILE  Sparse block-banded block-Toeplitz matrix')));
%! assert(! isempty(strfind(text, 'B = BANDTILE(A, n, k)')));
%! assert(! isempty(strfind(text, 'See also KRON, SPDIAGS, SPARSE.')));

%!test
%! % build_bandtile compiles a working bandtile with Octave's own mex
%! here = fileparts(which('bandtile_reference'));
%! scripts = fullfile(here, '..', '..', 'matlab');
%! out = tempname();
%! mkdir(out);
%! unwind_protect
%!   addpath(scripts, '-end');
%!   evalc('build_bandtile('''', out);');
%!   assert(exist(fullfile(out, 'bandtile.mex'), 'file') == 3);
%!   addpath(out);
%!   rehash();
%!   assert(strcmp(which('bandtile'), fullfile(out, 'bandtile.mex')));
%!   B = bandtile([1 2 3], 1, 1);
%!   [V, I, J, D] = bandtile_reference([1 2 3], 1, 1);
%!   assert(isequal(B, sparse(I, J, V, D, D)));
%!   assert(nzmax(B), 13);
%! unwind_protect_cleanup
%!   rmpath(out);
%!   rmpath(scripts);
%!   rehash();
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(out, 's');
%! end_unwind_protect

%!error <No Eigen headers>
%! here = fileparts(which('bandtile_reference'));
%! addpath(fullfile(here, '..', '..', 'matlab'), '-end');
%! build_bandtile(tempdir());
