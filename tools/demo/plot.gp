# Draws the demo's picture: a short stretch of each wave shape at two bend
# factors, one panel per shape.
#
#   gnuplot -e "data='shapes.dat'; out='osc-demo.png'; rate='44100'" plot.gp
#
# `data` holds the columns the headless demo writes: time in milliseconds,
# then for each shape (sine, square, triangle, sawtooth) its samples at the
# first and at the second bend factor, all from fresh nodes at 220 Hz. The
# bend factors are read from the header line of `data`.

if (!exists("data") || !exists("out")) {
    print "plot.gp: set data='FILE' and out='FILE.png'"
    exit status 2
}
if (!exists("rate")) rate = "44100"

# The header is "# time_ms sine_bend_0.5 sine_bend_0.75 ..."
header = system(sprintf("head -n 1 '%s'", data))
bend_a = substr(word(header, 3), 11, 20)
bend_b = substr(word(header, 4), 11, 20)

# pngcairo draws with antialiasing and fontconfig's fonts (DejaVu Sans comes
# with gnuplot-nox's dependencies); png (libgd) is the fallback.
if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
    set terminal pngcairo size 1400,900 enhanced font "DejaVu Sans,12" linewidth 1.2
} else {
    set terminal png size 1400,900 enhanced font "DejaVu Sans,12"
}
set output out

set style line 1 linecolor rgb "#1f6fb4" linewidth 2.6
set style line 2 linecolor rgb "#e8710a" linewidth 1.6
set style line 9 linecolor rgb "#d0d0d0" linewidth 0.8
set grid xtics ytics linestyle 9
set border 3 linecolor rgb "#555555"
set tics nomirror out
set xrange [0:*]
set yrange [-1.25:1.75]
set ytics -1,0.5,1
set xlabel "time (ms)"
set ylabel "sample"
set key top center horizontal opaque samplen 3 spacing 1.1 width 2

set multiplot layout 2,2 \
    title sprintf("{/:Bold=15 Osc: the four shapes at 220 Hz, bend factor %s and %s}\n{/=11 each curve from a fresh node (phase 0), %s frames a second}", bend_a, bend_b, rate) \
    margins 0.07,0.98,0.08,0.86 spacing 0.08,0.13

names = "sine square triangle sawtooth"
do for [i=1:4] {
    set title sprintf("{/:Bold %s}", word(names, i))
    plot data using 1:(column(2*i)) with lines linestyle 1 title sprintf("bend %s", bend_a), \
         ''   using 1:(column(2*i+1)) with lines linestyle 2 title sprintf("bend %s", bend_b)
}
unset multiplot
