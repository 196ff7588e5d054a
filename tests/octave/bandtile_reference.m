function [V, I, J, D] = bandtile_reference(A, n, k)
% The entries of B = bandtile(A, n, k) from its definition: block (r, c) of B
% is A_{c-r} when |c - r| <= min(p, k), where A = [A_{-p} ... A_{p}].
% Every element of a full A counts as stored, and so does every stored entry
% of a sparse one. Returns the stored entries of B as values V at rows I and
% columns J (1-based, in column order, rows increasing), and B's size D.
[M, N] = size(A);
p = (N / M - 1) / 2;
K = min(p, fix(k));
L = 4 * fix(n) + 1;
D = L * M;
if issparse(A)
    [ia, ja, va] = find(A);
    ia = ia(:); ja = ja(:); va = va(:);
else
    [ia, ja] = ndgrid(1:M, 1:N);
    ia = ia(:); ja = ja(:); va = A(:);
end
I = zeros(0, 1); J = zeros(0, 1); V = zeros(0, 1);
for c = 0:L-1
    for r = 0:L-1
        d = c - r;
        if abs(d) > K
            continue;
        end
        % the stored entries of A_{d}, which starts at column (d + p)M + 1
        sel = ja > (d + p) * M & ja <= (d + p + 1) * M;
        I = [I; r * M + ia(sel)];
        J = [J; c * M + ja(sel) - (d + p) * M];
        V = [V; va(sel)];
    end
end
[~, order] = sortrows([J, I]);
I = I(order); J = J(order); V = V(order);
end
