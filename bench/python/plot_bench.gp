# Each method's median time against the floor, per case, from
# bench_bandtile.py (columns: index, case, entries, floor, bandtile,
# bandtile on one thread, kron, bmat, diags, coo; nan where not run).
# gnuplot -e "datafile='bench_python.dat'; outfile='bench-python.png'" plot_bench.gp
set terminal pngcairo size 1100,650 noenhanced font ",11"
set output outfile
set logscale y
set yrange [0.1:2000]
set ylabel "median time / floor (one thread writing B's arrays once)"
set title "bandtile(A, n, k) for Python against the idioms SciPy users write (NumPy 1.24, SciPy 1.10)"
set style data histogram
set style histogram cluster gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set key top left
set grid ytics
set xtics rotate by -15 left font ",9"
set datafile missing "nan"
plot datafile using ($5/$4):xtic(2) title "bandtile", \
     '' using ($6/$4) title "bandtile, 1 thread", \
     '' using ($7/$4) title "sum of kron(diags, A_d)", \
     '' using ($8/$4) title "bmat of the blocks", \
     '' using ($9/$4) title "diags (scalar blocks)", \
     '' using ($10/$4) title "coo -> csc from triplets", \
     1 with lines lw 2 lc rgb "black" title "floor"
