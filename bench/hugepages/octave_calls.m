## octave_calls (M, p, n, calls): B = bandtile (A, n, p) called again and
## again with the bandtile first on the path (the oct-file or the MEX file),
## A full real M x (2p+1)M; prints each call's wall time in seconds.
function octave_calls (M, p, n, calls)
  A = 1 + mod (reshape (0:(M * (2 * p + 1) * M - 1), M, []), 97);
  for c = 1:calls
    t = tic ();
    B = bandtile (A, n, p);
    clear B;   # freed inside the time, and never two B at once
    printf ("%.6f\n", toc (t));
  endfor
endfunction
