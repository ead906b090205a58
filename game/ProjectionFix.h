// The game renders for 4:3. Its projections are recognised by their
// diagonal and rewritten for the back buffer's shape: the 3D camera gets
// the wider horizontal field of view, the 2D interface stays in a centred
// column of the game's aspect (or is pushed off screen when hidden).
#pragma once

#include "sdk/IWidescreen.h"

enum class ProjectionKind {
    Other,
    GameCamera,   // the game's 3D camera
    NarrowCamera, // a second, narrower camera
    Interface,    // the 800 x 600 orthographic projection of the 2D interface
};

struct ProjectionTarget {
    float backBufferWidth = 0;
    float backBufferHeight = 0;
    int gameWidth = 640;
    int gameHeight = 480;
    bool hideInterface = false;
};

// |x - c| <= max(c, |x|) * 2^-23: one float step either way.
bool NearlyEqual(float x, float c);
// Matrices are row-major 4x4 (m11 = m[0], m22 = m[5], m41 = m[12]).
ProjectionKind ClassifyProjection(const float* m);
// Rewrites `m` in place; returns what it was.
ProjectionKind FixProjection(float* m, const ProjectionTarget& target);
// Stores a fixed 3D projection in the camera: matrix, inverse, near and far.
void StoreCameraProjection(const float* m, PluginSDK::GameCamera& camera);
// The game camera before the first projection: near 2, far 4000, vertical
// field of view 46.932 degrees, aspect 4/3.
PluginSDK::GameCamera MakeGameCamera();

bool InvertMatrix(const float* m, float* out);
