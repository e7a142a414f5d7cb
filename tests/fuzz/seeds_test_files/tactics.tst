title WAC.001 (Win at Chess)
sd 8
setboard 2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1
solution Qg6
title WAC.002 (Win at Chess)
setboard 8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1
solution Rxb2
title WAC.003 (Win at Chess)
setboard 5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - - 0 1
solution Rg3
title WAC.004 (Win at Chess)
setboard r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - - 0 1
solution Qxh7+
title WAC.005 (Win at Chess)
setboard 5k2/6pp/p1qN4/1p1p4/3P4/2PKP2Q/PP3r2/3R4 b - - 0 1
solution Qc4+
title BK.01 (Bratko-Kopec)
setboard 1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1
solution Qd1+
end
