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

% This file holds the help text only; the function itself is compiled. It
% runs only when the compiled function is missing from this folder.
error('MATLAB:bandtile:notCompiled', ...
      ['The compiled bandtile function is missing. Build it by running ' ...
       'build_bandtile in this folder (MATLAB or Octave), or with CMake; see the README.']);
end
