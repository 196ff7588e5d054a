function Y = bandtimes(A, n, k, X)
%BANDTIMES  Product with the block-banded block-Toeplitz matrix of BANDTILE, never stored.
%   Y = BANDTIMES(A, n, k, X) is B * X for B = BANDTILE(A, n, k), computed
%   from A alone: B is never formed, so the product reads only A (its 2K+1
%   central M x M blocks, K = min(p, k)), X and Y, and works for a B too
%   large to store. Block row r of Y (r = 0 .. 4n) is the sum, over
%   d = -K .. K with 0 <= r + d <= 4n, of A_{d} times block row r + d of X.
%
%   A   double, full or sparse, real or complex, M x N with N = (2p+1)M,
%       as BANDTILE takes it.
%   n   double scalar, a non-negative integer (a fraction is truncated).
%   k   double scalar, a non-negative integer: only A_{-K} .. A_{K} are used.
%   X   full double, real or complex, with M(4n+1) rows (B's order) and any
%       number of columns. A sparse X is refused: pass full(X).
%   Y   full double, M(4n+1) x size(X, 2), complex when A or X is. NaN and
%       Inf propagate as in B * X.
%
%   As a function handle it serves the iterative solvers and eigs, which
%   then apply B without storing it:
%
%       A = [-1 4 -1];                  % M = 1, p = 1: B = tridiag(-1, 4, -1)
%       n = 1000; D = 4 * n + 1;        % B is symmetric positive definite
%       b = ones(D, 1);
%       x = pcg(@(x) bandtimes(A, n, 1, x), b, 1e-10, 200);
%       norm(bandtimes(A, n, 1, x) - b)           % small
%
%       C = [-1 4 -2];                  % nonsymmetric
%       x = gmres(@(x) bandtimes(C, n, 1, x), b, [], 1e-10, 200);
%       e = eigs(@(x) bandtimes(A, 50, 1, x), 201, 3, 'lm', struct('issym', true));
%
%   Threads: by default as many as the product's work pays for, up to one
%   per core the process may run on. The environment variable
%   BANDTILE_NUM_THREADS, a whole number from 1 to 1024, sets their count
%   for bandtimes as for BANDTILE (1 = the calling thread alone; any other
%   value is ignored). It is read at every call:
%       setenv('BANDTILE_NUM_THREADS', '4');   % the calls from here on
%       setenv('BANDTILE_NUM_THREADS', '');    % the default again
%   Y is the same bit for bit for any count.
%
%   Errors have identifiers MATLAB:bandtimes:invalidNumInputs,
%   MATLAB:bandtimes:invalidNumOutputs, MATLAB:bandtimes:invalidInput:A,
%   :n, :k and :X, MATLAB:bandtimes:outOfMemory and
%   MATLAB:bandtimes:internalError. A, n and k are refused for the same
%   reasons, in the same order, as by BANDTILE; then X.
%
%   See also BANDTILE, PCG, GMRES, EIGS.

% This file holds the help text; the function itself is compiled. This body
% runs only when the compiled function is missing from this folder.
error('MATLAB:bandtimes:notCompiled', ...
      ['The compiled bandtimes function is missing. Build it by running ' ...
       'build_bandtile in this folder (MATLAB or Octave), or with CMake; see the README.']);
end
