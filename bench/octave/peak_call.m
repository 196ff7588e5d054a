function peak_call(kind, M, p, k, n, contender, E)
% peak_call(kind, M, p, k, n, contender, E): one call, in a fresh session,
% of bandtile (whichever is first on the path) or of hostFloor (for a B of
% E entries) on benchInput's A. Prints 'peak_kib <added> bytes_of_B <bytes>':
% how far the call raised the session's peak resident memory (VmHWM) above
% its resident memory just before, and the bytes of the storage of the B
% it returned (values, row indices, column starts).
A = benchInput(kind, M, p);
D = (4 * n + 1) * M;
if strcmp(contender, 'floor')
  run = @(tiny) hostFloor(ifelse_(tiny, 1, D), ifelse_(tiny, 1, E), iscomplex(A));
else
  run = @(tiny) bandtile(ifelse_(tiny, A(1, 1), A), ifelse_(tiny, 0, n), k);
end
X = run(true);                            % warm-up: the function loaded
clear X;
% the peak so far (building A) is set back to what is resident now
fid = fopen('/proc/self/clear_refs', 'w');
fputs(fid, '5');
fclose(fid);
before = status_kib('VmRSS');
X = run(false);
peak = status_kib('VmHWM') - before;
bytes = nzmax(X) * (8 * (1 + iscomplex(X)) + 8) + (columns(X) + 1) * 8;
printf('peak_kib %d bytes_of_B %d\n', peak, bytes);
end

function x = ifelse_(condition, a, b)
if condition
  x = a;
else
  x = b;
end
end

function kib = status_kib(field)
tok = regexp(fileread('/proc/self/status'), [field ':\s*(\d+)\s*kB'], 'tokens', 'once');
kib = str2double(tok{1});
end
