/*
 * Builds a small map in memory from three fixed quads, laid out as raw records at the offsets the
 * map_offsets names give. Load sizes the arrays, fills an object, two triangles, six vertices, a
 * material and a part for each quad, then links the arrays into the map record and the map into
 * the scene object. Those links are plain pointers into this object's vectors, so they hold only
 * until the next Load or Release. TransparentParts relies on the counts that Load leaves behind.
 */
#include "host/game/GameMap.h"

namespace game {

namespace {

using namespace map_offsets;

struct Quad {
    const char* name;
    float corners[4][3]; // in the order top-left, top-right, bottom-left, bottom-right
    float normal[3];
    uint32_t colour; // 0xAARRGGBB
    bool twoSided;
};

// Ground, a wall behind the scene and a pool of water on the ground.
const Quad kQuads[] = {
    {"ground", {{-6, 0, 14}, {6, 0, 14}, {-6, 0, 2}, {6, 0, 2}}, {0, 1, 0}, 0xFF4A6A3A, false},
    {"wall01", {{-6, 4, 12}, {6, 4, 12}, {-6, 0, 12}, {6, 0, 12}}, {0, 0, -1}, 0xFF7A5A3A, false},
    {"water", {{-2, 0.05f, 7}, {2, 0.05f, 7}, {-2, 0.05f, 4}, {2, 0.05f, 4}}, {0, 1, 0}, 0x803060C0, true},
};
constexpr int kQuadCount = sizeof(kQuads) / sizeof(kQuads[0]);
// The opaque quads must stand first in kQuads: parts are made in table order, and those from this
// index on count as transparent.
constexpr int kOpaqueQuads = 2;

void PutFloats(uint8_t* at, const float* values, int n)
{
    std::memcpy(at, values, sizeof(float) * static_cast<size_t>(n));
}

} // namespace

void GameMap::Load(void* sceneObject)
{
    Release();
    const int triangles = kQuadCount * 2;
    // Every triangle has vertices of its own, so a vertex's index is the
    // same in the indexed and in the draw vertex array.
    const int drawn = triangles * 3;
    const int indexed = drawn;
    // Each array gets its full size before an address in it is taken; growing one later could move
    // it and leave the stored pointers dangling. The zero fill also gives fields not set below
    // their value.
    map_.assign(kMapSize, 0);
    objects_.assign(kObjectSize * kQuadCount, 0);
    triangles_.assign(kTriangleSize * static_cast<size_t>(triangles), 0);
    indexedVertices_.assign(kIndexedVertexSize * static_cast<size_t>(indexed), 0);
    drawVertices_.assign(kDrawVertexSize * static_cast<size_t>(drawn), 0);
    materials_.assign(kMaterialSize * kQuadCount, 0);
    materialInfo_.assign(512, 0);
    drawArguments_.assign(kQuadCount, PartDrawArgument());
    parts_.assign(kPartSize * kQuadCount, 0);

    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Two triangles share the diagonal from top-right to bottom-left and wind the same way:
    // corners 0, 1, 2 and then 2, 1, 3.
    const int corner[6] = {0, 1, 2, 2, 1, 3};
    for (int q = 0; q < kQuadCount; ++q) {
        const Quad& quad = kQuads[q];
        uint8_t* object = &objects_[kObjectSize * static_cast<size_t>(q)];
        std::strncpy(reinterpret_cast<char*>(object + kObjectName), quad.name, 32);
        SetField<int32_t>(object, kObjectTriangleCount, 2);
        SetField<int32_t>(object, kObjectFirstVertex, q * 6);
        SetField<int32_t>(object, kObjectVertexCount, 6);
        // The bounds start inside out, so the first corner replaces both. The ground ends with
        // (-6, 0, 2) and (6, 0, 14), a box with no height.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = quad.corners[c][k] < lo[k] ? quad.corners[c][k] : lo[k];
                hi[k] = quad.corners[c][k] > hi[k] ? quad.corners[c][k] : hi[k];
            }
        }
        PutFloats(object + kObjectBoxMin, lo, 3);
        PutFloats(object + kObjectBoxMax, hi, 3);
        // Tied to the water's place in kQuads, so reordering the table means changing this index.
        if (q == 2) { // the water ripples and scrolls
            SetField<int32_t>(object, kObjectAnimated, 1);
            SetField<int32_t>(object, kObjectScrollOn, 1);
            SetField<float>(object, kObjectScrollU, 0.05f);
            SetField<float>(object, kObjectScrollV, 0.02f);
            SetField<int32_t>(object, kObjectFluidOn, 1);
            SetField<int32_t>(object, kObjectFluidMode, 1);
            SetField<float>(object, kObjectFluidAmplitude, 0.02f);
            SetField<float>(object, kObjectFluidSpeed, 0.5f);
            SetField<float>(object, kObjectFluidWavelength, 1.0f);
        }
        for (int t = 0; t < 2; ++t) {
            const int triangle = q * 2 + t;
            uint8_t* tri = &triangles_[kTriangleSize * static_cast<size_t>(triangle)];
            SetField<int32_t>(tri, kTriangleMaterial, q);
            for (int k = 0; k < 3; ++k) {
                const int c = corner[t * 3 + k];
                // Indices count through the whole map, not from the object's first vertex. For the
                // wall (q 1), second triangle (t 1) and last corner (k 2), the triangle is 3, the
                // vertex 11 and the corner 3, at (6, 0, 12).
                const int vertex = triangle * 3 + k;
                SetField<int32_t>(tri, kTriangleIndices + 4 * static_cast<size_t>(k), vertex);
                uint8_t* v = &indexedVertices_[kIndexedVertexSize * static_cast<size_t>(vertex)];
                PutFloats(v, quad.corners[c], 3);
                // The indexed vertex has position at 0, normal at 12, colour at 24 and texture
                // coordinates at 28. The draw vertex below has no normal, so its colour moves up
                // to 12 and its coordinates to 16.
                PutFloats(v + 12, quad.normal, 3);
                SetField<uint32_t>(v, 24, quad.colour);
                PutFloats(v + 28, uv[c], 2);
                uint8_t* d = &drawVertices_[kDrawVertexSize * static_cast<size_t>(vertex)];
                PutFloats(d, quad.corners[c], 3);
                SetField<uint32_t>(d, 12, quad.colour);
                PutFloats(d + 16, uv[c], 2);
            }
        }
        uint8_t* material = &materials_[kMaterialSize * static_cast<size_t>(q)];
        material[kMaterialTwoSided] = quad.twoSided ? 1 : 0;
        drawArguments_[static_cast<size_t>(q)].value = static_cast<uint32_t>(q);
        // All draw arguments share the one zero-filled material block.
        drawArguments_[static_cast<size_t>(q)].material = materialInfo_.data();
        uint8_t* part = &parts_[kPartSize * static_cast<size_t>(q)];
        // Parts match quads one to one, so the water's part starts at triangle 4 and covers two.
        SetField<int32_t>(part, kPartFirstTriangle, q * 2);
        SetField<int32_t>(part, kPartTriangleCount, 2);
        SetField<const void*>(part, kPartDrawArgument, &drawArguments_[static_cast<size_t>(q)]);
        SetField<const void*>(part, kPartObject, object);
    }

    void* map = map_.data();
    SetField<int32_t>(map, kObjectCount, kQuadCount);
    SetField<void*>(map, kObjects, objects_.data());
    SetField<int32_t>(map, kAnimationMode, 1);
    SetField<void*>(map, kTriangles, triangles_.data());
    SetField<void*>(map, kIndexedVertices, indexedVertices_.data());
    SetField<int32_t>(map, kVertexCount, indexed);
    SetField<int32_t>(map, kTriangleCount, triangles);
    SetField<int32_t>(map, kMaterialCount, kQuadCount);
    SetField<void*>(map, kDrawVertices, drawVertices_.data());
    SetField<void*>(map, kMaterials, materials_.data());
    SetField<void*>(map, kParts, parts_.data());
    SetField<int32_t>(map, kOpaquePartCount, kOpaqueQuads);
    SetField<int32_t>(map, kTransparentGap, 0);
    SetField<int32_t>(map, kTransparentPartCount, kQuadCount - kOpaqueQuads);
    opaqueParts_ = kOpaqueQuads;
    transparentParts_ = kQuadCount - kOpaqueQuads;
    // The scene object gets the map last, when its record is completely filled.
    SetField<void*>(sceneObject, kSceneMap, map);
}

// Needs a loaded map, as both the map record and the parts are empty after Release.
void* GameMap::TransparentParts()
{
    // The gap is read back from the map record, so a change made there moves the start too. As
    // loaded it is 2 + 0, the water's part.
    const int start = opaqueParts_ + Field<int32_t>(map_.data(), kTransparentGap);
    return &parts_[kPartSize * static_cast<size_t>(start)];
}

void GameMap::Release()
{
    map_.clear();
    objects_.clear();
    triangles_.clear();
    indexedVertices_.clear();
    drawVertices_.clear();
    materials_.clear();
    materialInfo_.clear();
    drawArguments_.clear();
    parts_.clear();
    opaqueParts_ = transparentParts_ = 0;
}

} // namespace game
