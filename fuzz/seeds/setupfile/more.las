SlewScan=1
DebugOptions=0
PenRates=5 100
Orientation=1
PageHeight=4000
PenSpeedsCips=1000 7
