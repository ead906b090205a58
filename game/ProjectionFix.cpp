/*
 * Recognises a projection matrix by two of its diagonal terms and rewrites its horizontal scale
 * for the back buffer's shape. FixProjection classifies the matrix first and then edits it in
 * place. StoreCameraProjection takes a matrix that is already final, copies it to the camera and
 * derives inverse, near and far from it; MakeGameCamera supplies the values used before that. No
 * state is kept between calls.
 */
#include "game/ProjectionFix.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kEpsilon = 1.1920929e-7f; // 2^-23

// Copies the bytes instead of casting the pointer, which would break the aliasing rules.
float BitsToFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Row vector (x, y, z, 1) times `m`, divided by w.
float TransformedZ(const float* m, float x, float y, float z)
{
    // With a row vector, z and w come from the third and fourth columns, hence the steps of four
    // through the array.
    const float tz = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float tw = x * m[3] + y * m[7] + z * m[11] + m[15];
    // A zero w has no quotient, so z is returned undivided.
    return tw != 0.0f ? tz / tw : tz;
}

} // namespace

// The tolerance grows with the values. For c = 1.7320524 it is about 2.06e-7 while neighbouring
// floats lie 1.19e-7 apart, so one step passes and two fail. A NaN never matches.
bool NearlyEqual(float x, float c)
{
    return std::fabs(x - c) <= std::fmax(c, std::fabs(x)) * kEpsilon;
}

// Both terms must match. A matrix rewritten for a wider back buffer has a new m11 and comes out as
// Other, so it is not corrected twice.
ProjectionKind ClassifyProjection(const float* m)
{
    const float m11 = m[0], m22 = m[5];
    if (NearlyEqual(m11, 1.7320524f) && NearlyEqual(m22, 2.3036299f))
        return ProjectionKind::GameCamera;
    if (NearlyEqual(m11, 4.577916f) && NearlyEqual(m22, 6.0886283f))
        return ProjectionKind::NarrowCamera;
    // 2/800 and 2/600, the scales that map 800 x 600 units onto a clip range two units wide.
    if (NearlyEqual(m11, 0.0025f) && NearlyEqual(m22, 0.0033333334f))
        return ProjectionKind::Interface;
    return ProjectionKind::Other;
}

ProjectionKind FixProjection(float* m, const ProjectionTarget& target)
{
    const ProjectionKind kind = ClassifyProjection(m);
    // Without both sizes there is no aspect to fix for: left as the game set it.
    if (target.backBufferWidth <= 0 || target.backBufferHeight <= 0 || target.gameHeight <= 0)
        return ProjectionKind::Other;
    const float backAspect = target.backBufferWidth / target.backBufferHeight;
    const float gameAspect = static_cast<float>(target.gameWidth) / static_cast<float>(target.gameHeight);
    switch (kind) {
    // The vertical scale stays and only the horizontal one follows the shape: at 1920 x 1080,
    // 2.3036 / 1.7778 gives 1.2958 in place of 1.7321, a wider view.
    case ProjectionKind::GameCamera: m[0] = m[5] / backAspect; break;
    case ProjectionKind::NarrowCamera: m[0] = m[5] / gameAspect; break;
    case ProjectionKind::Interface: {
        const float wb = target.backBufferWidth, hb = target.backBufferHeight;
        // Must run before m[0] is replaced, since m[5] / m[0] is the interface's own aspect. At
        // 1920 x 1080 that is 4/3, the column is 1440 wide and the shift is 480 / 1920 = 0.25. An
        // m41 of -1 becomes -0.75, which puts the left edge at pixel 240.
        m[12] = m[12] + (wb - (m[5] / m[0]) * hb) / wb;
        m[0] = m[5] / backAspect;
        if (target.hideInterface)
            m[12] = 1e8f;
        break;
    }
    case ProjectionKind::Other: break;
    }
    return kind;
}

// Builds the adjugate, already transposed, in a local array and divides it by the determinant.
// `out` may therefore be the same array as `m`, and it stays untouched when the result is false.
bool InvertMatrix(const float* m, float* out)
{
    // Cofactor expansion; the determinant decides whether there is an inverse.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
        m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
        m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
        m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
        m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
        m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
        m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
        m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
        m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
        m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
        m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
        m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
        m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
        m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
        m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
        m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
        m[8] * m[2] * m[5];
    // First row of `m` times first column of the adjugate, which reuses the cofactors computed
    // above.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f)
        return false;
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] / det;
    return true;
}

// If the matrix has no inverse, the new projection is still stored and marked defined, while
// inverse, near and far keep their earlier values.
void StoreCameraProjection(const float* m, PluginSDK::GameCamera& camera)
{
    std::memcpy(camera.projection, m, sizeof(camera.projection));
    camera.projectionDefined = 1;
    camera.projectionDirty = 0;
    if (!InvertMatrix(m, camera.inverseProjection))
        return;
    // Depths 0 and 1 are the ends of Direct3D's depth range; taken back through the inverse they
    // give the near and far planes. The sign is turned because points ahead of a camera looking
    // along -z have negative z.
    camera.nearDistance = -TransformedZ(camera.inverseProjection, 0, 0, 0);
    camera.farDistance = -TransformedZ(camera.inverseProjection, 0, 0, 1);
}

PluginSDK::GameCamera MakeGameCamera()
{
    PluginSDK::GameCamera camera = {};
    camera.nearDistance = 2.0f;
    camera.farDistance = 4000.0f;
    camera.fieldOfViewY = BitsToFloat(0x423BBA5E);
    camera.aspect = 4.0f / 3.0f;
    // Elements 0, 5, 10 and 15 are the diagonal, so all three matrices start as identity.
    for (int i = 0; i < 4; ++i)
        camera.projection[i * 5] = camera.inverseProjection[i * 5] = camera.view[i * 5] = 1.0f;
    camera.rotation[3] = 1.0f; // no rotation
    camera.zoom = 1.0f;
    // Dirty and not yet defined, the reverse of what StoreCameraProjection leaves behind.
    camera.projectionDirty = 1;
    return camera;
}
