function A = benchInput(kind, M, p)
% A = benchInput(kind, M, p): the native benchmark's A of M x (2p+1)M, full
% real ('full'), full complex ('complex') or sparse with tridiagonal blocks
% ('tridiag'); no stored value is zero.
N = (2 * p + 1) * M;
value = @(i, j, salt) 1 + mod(i * 7 + j * 13 + salt * 31, 101) / 8;
if strcmp(kind, 'tridiag')
  % every M x M block tridiagonal
  [i, j] = deal([], []);
  for d = -1:1
    jj = max(0, d):min(M - 1, M - 1 + d);
    i = [i, jj - d];
    j = [j, jj];
  end
  cols = reshape(j(:) + M * (0:2 * p), [], 1);
  rowsA = repmat(i(:), 2 * p + 1, 1);
  A = sparse(rowsA + 1, cols + 1, value(rowsA, cols, 2), M, N);
else
  [i, j] = ndgrid(0:M - 1, 0:N - 1);
  A = value(i, j, 0);
  if strcmp(kind, 'complex')
    A = complex(A, -value(i, j, 1));
  end
end
end
