// The two lookup tables of the anti-aliasing post-process, computed from the
// definitions of its area and search functions.
//
// Area table: 160 x 560 texels of two bytes (first: how much the pixel takes
// from its neighbour across the edge, second: how much that neighbour takes
// from the pixel), seven sub-tables of 80 rows, one per sub-sample offset.
// In each sub-table the left 80 columns hold the orthogonal patterns (5 x 5
// cells of 16 x 16 texels, indexed by the crossing-edge codes at the two line
// ends; texel i stands for a distance of i * i pixels, as the shader reads
// the table at sqrt(distance)), the right 80 columns the diagonal patterns
// (4 x 4 cells of 20 x 20 texels, texel i for a distance of i pixels).
//
// Search table: 66 x 33 texels of one byte, two halves of 33 x 33. A search
// step reads the crossing edges and the line edges of a pair of pixels with
// bilinear weights (3/4, 1/4) (left half) or (1/4, 3/4) (right half); the
// texel at (round(32 * crossing), round(32 * line)) holds how many pixels of
// the pair continue the line, times 127.
#pragma once

#include <cstdint>
#include <vector>

namespace smaa {

constexpr int kAreaWidth = 160;
constexpr int kAreaHeight = 560;
constexpr int kAreaPitch = kAreaWidth * 2;
constexpr int kAreaSubTables = 7;
constexpr int kOrthoCell = 16;
constexpr int kDiagCell = 20;
constexpr int kSearchWidth = 66;
constexpr int kSearchHeight = 33;
constexpr int kSearchPitch = kSearchWidth;

struct Area {
    double takes; // the pixel takes this much of its neighbour across the edge
    double gives; // the neighbour takes this much of the pixel
};

// Orthogonal line through the current pixel: dLeft pixels before it and
// dRight after it share the edge; the codes (0 none, 1 crossing edge on the
// neighbour's side, 3 on the pixel's side, 2 and 4 both) tell how the line
// bends at its ends. The reconstructed silhouette runs from the middle of the
// crossing edge at a bent end to the middle of the line, flat elsewhere.
Area OrthoArea(int leftCode, int rightCode, double dLeft, double dRight, double offset);

// 45-degree staircase through the current stair pixel, d1 stair pixels before
// it and d2 after; codes (bit 0: the boundary continues horizontally, bit 1:
// vertically) shift the ideal line at each end by a quarter pixel toward
// where the boundary goes.
Area DiagArea(int startCode, int endCode, double d1, double d2, double offset);

// How many pixels (0..2) of a searched pair continue the line, given the
// crossing edge and the line edge of the nearer and the farther pixel.
int SearchCount(bool nearCrossing, bool farCrossing, bool nearLine, bool farLine);

std::vector<uint8_t> BuildAreaTable();   // kAreaPitch * kAreaHeight bytes
std::vector<uint8_t> BuildSearchTable(); // kSearchPitch * kSearchHeight bytes

// Sub-sample offsets of the seven orthogonal and five diagonal sub-tables.
extern const double kOrthoOffsets[kAreaSubTables];
extern const double kDiagOffsets[5];

} // namespace smaa
