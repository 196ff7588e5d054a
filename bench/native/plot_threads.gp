# The whole native call against the one-thread fill floor, for each large
# case, at each thread count, from threads.dat of bandtile_bench --out_dir.
# gnuplot -e "datafile='threads.dat'; outfile='threads.png'" plot_threads.gp
set terminal pngcairo size 1000,650 noenhanced font ",11"
set output outfile
set logscale x 2
stats datafile using 1 skip 1 nooutput
most = STATS_max
set xrange [0.8:most * 1.3]
set yrange [0:1.8]
set xtics (1, 2, 4, 8)
set xtics add (sprintf("%d", most) most)
set xlabel "threads filling B (BANDTILE_NUM_THREADS)"
set ylabel "whole call / one-thread fill floor"
set title "B = bandtile(A, n, k), native, on a host that hands over untouched memory"
set key top right
set grid
stats datafile skip 1 nooutput
cases = STATS_columns
plot for [i=2:cases] datafile using 1:i with linespoints lw 2 pt 7 title columnheader(i), \
     1.0 with lines dt 2 lc rgb "black" title "one-thread floor", \
     0.45 with lines dt 3 lc rgb "red" title "target 0.45"
