//=½=
int
t<int//½=
struc=44444444444444444444444.eŠ4G.GGGG