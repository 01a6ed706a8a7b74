Resolution=2
PageWidth=7000
MajorSteps=30000
PenPowers=10 20 30
Taper=1
PixelBits=8
