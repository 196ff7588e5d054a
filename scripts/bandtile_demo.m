function bandtile_demo(outputFolder)
% A short tour of bandtile: the worked example, a block-tridiagonal matrix
% from a small random A, and a spy plot of a wider band saved as a PNG.

disp('Worked example: A = [a b c] = [1 2 3], n = 1, k = 1');
A = [1 2 3];
B = bandtile(A, 1, 1);
disp(full(B));
[i, j, v] = find(B);
printf('stored entries (row, column, value), column by column:\n');
printf('  (%d, %d) = %g\n', [i, j, v]');

disp('');
disp('Block-tridiagonal: M = 2, p = 1, n = 1, k = 1 from a random A = [A_{-1} A_{0} A_{1}]');
rand('state', 1);
A = round(9 * rand(2, 6));
disp(A);
B = bandtile(A, 1, 1);
disp(full(B));
printf('size %d x %d, %d stored entries (every element of a full A is stored)\n', rows(B), columns(B), nnz(B));

disp('');
M = 6; p = 3; n = 3; k = 2;
A = sprand(M, (2 * p + 1) * M, 0.5);
B = bandtile(A, n, k);
printf('Spy plot: M = %d, p = %d, n = %d, k = %d gives a %d x %d B with %d stored entries\n', ...
       M, p, n, k, rows(B), columns(B), nnz(B));
warning('off', 'Octave:gnuplot-graphics');
figure('visible', 'off');
spy(B);
title(sprintf('bandtile(A, %d, %d), A of size %d x %d, K = %d', n, k, M, (2 * p + 1) * M, min(p, k)));
file = fullfile(outputFolder, 'spy.png');
print('-dpng', '-r90', file);
close all;
printf('written: %s\n', file);
end
