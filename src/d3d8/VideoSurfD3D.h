// The video surface of the Direct3D package: what the texture release asks
// of it.
#pragma once

// Frees the surface's frame buffer and forgets its record (the textures are
// being freed; the host makes a new surface for its next movie).
void gfReleaseVideoSurfD3D();
