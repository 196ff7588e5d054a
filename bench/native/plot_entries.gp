# Time against stored entries of B: the whole call at the default thread
# count, the one-thread floor and the all-core limit, from sweep.dat (E,
# call, floor, limit in seconds, medians).
# gnuplot -e "datafile='sweep.dat'; outfile='entries.png'" plot_entries.gp
set terminal pngcairo size 1000,650 noenhanced font ",11"
set output outfile
set logscale xy
set xrange [5e2:2e8]
set xlabel "stored entries of B"
set ylabel "median time per call (s)"
set title "B = bandtile(A, n, k), full real A, M = 32, p = k = 1: time against stored entries"
set key top left
set grid
set format x "%.0e"
set format y "%.0e"
plot datafile using 1:3 with linespoints pt 6 ps 1.4 title "one-thread floor (calloc + write once, in order)", \
     datafile using 1:4 with linespoints pt 4 ps 1.4 title "all-core limit (fresh memory of B's bytes, every core writes a slice)", \
     datafile using 1:2 with linespoints pt 7 ps 1.4 lw 2 lc rgb "#c00000" title "bandtile call (default threads)"
