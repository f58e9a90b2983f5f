// NTSC artifacting: the false colours that single hi-res pixels of ANTIC
// modes 2, 3 and F show on a television.
#pragma once

// Installs the normal-row renderers of modes 2, 3 and F for ANTIC_artif_mode
// (0: ANTIC's plain hi-res renderer; 1 Blue/Brown 1, 2 Blue/Brown 2, 3 GTIA,
// 4 CTIA, and any larger value with the GTIA colours: the artifacting
// renderer) and rebuilds both window tables. Lines fetched from then on use
// the new renderer.
void ARTIFACT_Setup();
