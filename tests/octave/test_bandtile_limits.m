% bandtile near the memory limit: run in a process whose address space is
% capped (ulimit -v, about 6 GB), so that the large calls below meet it.

%!test
%! % a B that cannot be had fails in the host's own allocation, reported
%! % by the host, never as an internal error of ours
%! try
%!   B = bandtile(1, 2^27, 0);
%!   error('test:noError', 'a B of 13 GB was created under the limit');
%! catch e
%!   assert(! strcmp(e.identifier, matlab_error('internal_error')), e.message);
%!   assert(isempty(strfind(e.message, 'Internal error')), e.message);
%!   assert(! strcmp(e.identifier, 'test:noError'), e.message);
%!   % as the README has it: Octave's MEX interface names the bytes it could
%!   % not allocate, without an identifier; the oct-file meets Octave's own
%!   [~, ~, extension] = fileparts(which('bandtile'));
%!   if strcmp(extension, '.oct')
%!     assert(e.identifier, 'Octave:bad-alloc');
%!   else
%!     assert(e.identifier, '');
%!     assert(! isempty(regexp(e.message, '^bandtile: failed to allocate \d+ bytes of memory$', 'once')), e.message);
%!   end
%! end
%! % the session goes on
%! assert(full(bandtile([1 2 3], 1, 1)), toeplitz([2 1 0 0 0], [2 3 0 0 0]));

%!test
%! % an A without rows is rejected without being copied (its column starts
%! % alone would be 16 GB)
%! try
%!   bandtile(zeros(0, 2^31-1), 1, 1);
%!   error('test:noError', 'accepted');
%! catch e
%!   [identifier, message] = matlab_error('A_dimension');
%!   assert(e.identifier, identifier);
%!   assert(e.message, message);
%! end

%!test
%! % a valid A of 2.4 GB is read where it lies, not copied: it fits
%! A = zeros(1, 300000001);
%! A(150000001) = 7;
%! B = bandtile(A, 0, 0);
%! assert(size(B), [1 1]);
%! assert(full(B), 7);

%!test
%! % a k far beyond what B can show costs what the smallest such k costs:
%! % B is 1 x 1, A_0 alone
%! A = ones(1, 1e8 + 1);
%! A(5e7 + 1) = 3;
%! assert(isequal(bandtile(A, 0, 1e9), bandtile(A, 0, 0), sparse(3)));
