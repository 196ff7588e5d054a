% bandtile's errors, usage text and junk arguments in Octave.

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

%!function text = usage_text()
%!  here = fileparts(which('bandtile_reference'));
%!  block = fileread(fullfile(here, '..', 'fixtures', 'usage_block.txt'));
%!  text = ["\n", block, "\n", "Authors:\n"];
%!endfunction

%!test
%! % the usage text: a leading line feed, the help block, the authors, and a
%! % final empty line
%! [err, printed] = call_bandtile(0, {});
%! assert(isempty(err));
%! head = usage_text();
%! assert(strncmp(printed, head, numel(head)));
%! authors = strsplit(printed(numel(head) + 1:end), "\n", "CollapseDelimiters", false);
%! assert(numel(authors), 4);
%! assert(! isempty(regexp(authors{1}, '^  \S(.*\S)? \([^()\s]+@[^()\s]+\)$', 'once')));
%! assert(! isempty(regexp(authors{2}, '^  \S(.*\S)? \([^()\s]+@[^()\s]+\)$', 'once')));
%! assert(authors(3:4), {'', ''});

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
