// The stand-in game's map in the game's own memory layout: a map scene
// object pointing at a map structure with its objects, triangles, indexed
// and draw vertices, materials and parts, at the offsets the module reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace game {

// Offsets within the game's structures.
namespace map_offsets {
constexpr size_t kSceneMap = 288; // map scene object: the map structure

constexpr size_t kObjectCount = 56;
constexpr size_t kObjects = 60;
constexpr size_t kAnimationMode = 104;
constexpr size_t kAnimationTime = 208;
constexpr size_t kTriangles = 212;
constexpr size_t kIndexedVertices = 216;
constexpr size_t kVertexCount = 228;
constexpr size_t kTriangleCount = 236;
constexpr size_t kMaterialCount = 244;
constexpr size_t kDrawVertices = 256;
constexpr size_t kMaterials = 260;
constexpr size_t kParts = 264;
constexpr size_t kOpaquePartCount = 280;
constexpr size_t kTransparentGap = 284;
constexpr size_t kTransparentPartCount = 288;
constexpr size_t kMapSize = 292;

constexpr size_t kObjectSize = 688;
constexpr size_t kObjectName = 8;
constexpr size_t kObjectScrollOn = 452;
constexpr size_t kObjectScrollU = 456;
constexpr size_t kObjectScrollV = 460;
constexpr size_t kObjectFluidOn = 484;
constexpr size_t kObjectFluidMode = 488;
constexpr size_t kObjectFluidAmplitude = 492;
constexpr size_t kObjectFluidSpeed = 496;
constexpr size_t kObjectFluidWavelength = 500;
constexpr size_t kObjectAnimated = 508;
constexpr size_t kObjectTriangleCount = 516;
constexpr size_t kObjectVertexCount = 520;
constexpr size_t kObjectFirstVertex = 524;
constexpr size_t kObjectBoxMin = 544;
constexpr size_t kObjectBoxMax = 556;

constexpr size_t kTriangleSize = 84;
constexpr size_t kTriangleMaterial = 8;
constexpr size_t kTriangleIndices = 16;

constexpr size_t kIndexedVertexSize = 36; // position, normal, diffuse, texture coordinates
constexpr size_t kDrawVertexSize = 24;    // position, diffuse, texture coordinates
constexpr size_t kMaterialSize = 40;
constexpr size_t kMaterialTwoSided = 16;

// A map part: first triangle, triangle count, then the owning object.
constexpr size_t kPartSize = 48;
constexpr size_t kPartFirstTriangle = 0;
constexpr size_t kPartTriangleCount = 4;
constexpr size_t kPartDrawArgument = 8;
constexpr size_t kPartObject = 12;
} // namespace map_offsets

constexpr uint32_t kIndexedVertexFvf = 338; // XYZ | NORMAL | DIFFUSE | TEX1
constexpr uint32_t kDrawVertexFvf = 322;    // XYZ | DIFFUSE | TEX1

// Reads and writes a field of a game structure at its offset.
template <class T>
T Field(const void* base, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
    return value;
}

template <class T>
void SetField(void* base, size_t offset, T value)
{
    std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(T));
}

// What a map part draws with: the material's structure (byte 464: drawn
// by another routine) and a value the material routine takes.
struct PartDrawArgument {
    uint32_t reserved[2];
    uint32_t value;          // at 8
    const uint8_t* material; // at 12
};

// The map's memory, owned here; the structures point into it.
class GameMap {
public:
    // Builds the map into the scene object: a ground, a wall and water.
    void Load(void* sceneObject);
    void Release();

    void* Structure() { return map_.data(); }
    void* Parts() { return parts_.data(); }
    int OpaquePartCount() const { return opaqueParts_; }
    // The transparent parts start after the opaque ones and the gap.
    void* TransparentParts();
    int TransparentPartCount() const { return transparentParts_; }
    bool Loaded() const { return !map_.empty(); }

private:
    std::vector<uint8_t> map_;
    std::vector<uint8_t> objects_;
    std::vector<uint8_t> triangles_;
    std::vector<uint8_t> indexedVertices_;
    std::vector<uint8_t> drawVertices_;
    std::vector<uint8_t> materials_;
    std::vector<uint8_t> materialInfo_;
    std::vector<PartDrawArgument> drawArguments_;
    std::vector<uint8_t> parts_;
    int opaqueParts_ = 0;
    int transparentParts_ = 0;
};

} // namespace game
