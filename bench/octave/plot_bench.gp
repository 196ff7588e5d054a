# Time against stored entries of B for the oct-file, the MEX file, the host
# floor, the two idioms and the all-core limit, from the medians of
# bench_bandtile.m (one point per case; columns: E, oct, mex, floor, kron,
# sparse, limit, case).
# gnuplot -e "datafile='bench_octave.dat'; outfile='bench.png'" plot_bench.gp
set terminal pngcairo size 1000,650 noenhanced font ",11"
set output outfile
set logscale xy
set xrange [2e6:2e8]
set yrange [0.002:10]
set xlabel "stored entries of B"
set ylabel "median time per call (s)"
set title "B = bandtile(A, n, k) in GNU Octave 7: time against stored entries"
set key top left
set grid
set format x "%.0e"
plot datafile using 1:5 with points pt 9 ps 1.6 title "kron sum idiom", \
     datafile using 1:6 with points pt 5 ps 1.4 title "sparse(I, J, V, D, D)", \
     datafile using 1:4 with points pt 6 ps 2.2 title "host floor of any MEX (create + write + return)", \
     datafile using 1:3 with points pt 7 ps 1.6 title "bandtile.mex", \
     datafile using 1:2 with points pt 13 ps 1.8 lc rgb "#c00000" title "bandtile.oct (Octave's own storage, no zero-fill)", \
     datafile using 1:7 with points pt 4 ps 1.8 lc rgb "#006000" title "all-core limit (fresh memory of B's bytes, every core writes a slice)", \
     datafile using 1:(column(2)*0.75):(strcol(8)) with labels font ",8" rotate by -20 left notitle
