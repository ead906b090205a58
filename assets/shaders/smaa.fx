// Subpixel morphological anti-aliasing in three passes:
//   1. edge detection (luma, colour or depth) into the edges target:
//      r = edge on the pixel's left, g = edge on its top;
//   2. blending weights into the blend target: r = how much the pixel takes
//      from the pixel above, g = how much that pixel takes from this one,
//      b and a the same for the pixel on the left;
//   3. neighbourhood blending of the colour input by those weights.
//
// The second pass follows each edge line to its ends (two pixels per step,
// decoded through the search table), classifies the line by the crossing
// edges at its ends and reads the covered area from the area table; 45-degree
// staircases are followed along the diagonal and read from the diagonal part
// of the area table; at real corners of shapes the blending is scaled by the
// corner rounding. The layout of both tables is described with their
// generator (tools/smaatables/SmaaTables.h).
//
// Loops are unrolled and branches written as arithmetic, so the shaders stay
// within what every Direct3D 9 shader compiler accepts.
//
// Macros: SMAA_PIXEL_SIZE float2(1 / width, 1 / height); one preset macro
// SMAA_PRESET_LOW, _MEDIUM, _HIGH, _ULTRA or _CUSTOM.

#ifndef SMAA_PIXEL_SIZE
#define SMAA_PIXEL_SIZE float2(1.0 / 1280, 1.0 / 720)
#endif

// Each preset fixes its own search lengths, threshold and corner rounding;
// only the custom preset takes them from the parameters below at run time
// (within the longest searches the loops allow).
#if defined(SMAA_PRESET_LOW)
#define SMAA_MAX_STEPS 4
#define SMAA_MAX_STEPS_DIAG 0
#define SMAA_CORNERS 0
#define SMAA_PRESET_THRESHOLD 0.15
#elif defined(SMAA_PRESET_MEDIUM)
#define SMAA_MAX_STEPS 8
#define SMAA_MAX_STEPS_DIAG 0
#define SMAA_CORNERS 0
#define SMAA_PRESET_THRESHOLD 0.1
#elif defined(SMAA_PRESET_ULTRA) || defined(SMAA_PRESET_CUSTOM)
#define SMAA_MAX_STEPS 32
#define SMAA_MAX_STEPS_DIAG 16
#define SMAA_CORNERS 1
#define SMAA_PRESET_THRESHOLD 0.05
#else  // high
#define SMAA_MAX_STEPS 16
#define SMAA_MAX_STEPS_DIAG 8
#define SMAA_CORNERS 1
#define SMAA_PRESET_THRESHOLD 0.1
#endif

#if defined(SMAA_PRESET_CUSTOM)
#define SMAA_THRESHOLD threshld
#define SMAA_SEARCH_STEPS maxSearchSteps
#define SMAA_SEARCH_STEPS_DIAG maxSearchStepsDiag
#define SMAA_CORNER_ROUNDING cornerRounding
#else
#define SMAA_THRESHOLD SMAA_PRESET_THRESHOLD
#define SMAA_SEARCH_STEPS float(SMAA_MAX_STEPS)
#define SMAA_SEARCH_STEPS_DIAG float(SMAA_MAX_STEPS_DIAG)
#define SMAA_CORNER_ROUNDING 0.25
#endif

#define SMAA_AREA_SIZE float2(160.0, 560.0)
#define SMAA_SEARCH_SIZE float2(66.0, 33.0)

float threshld = 0.1;
float maxSearchSteps = 16.0;
float maxSearchStepsDiag = 8.0;
float cornerRounding = 0.25;
// Literals of the unrolled search steps, kept in parameters: a compiler that
// gives every unrolled use of a literal a constant register of its own runs
// out of the 224 a pixel shader has. pixelScale is always 1.
float pixelScale = 1.0;
float4 searchLiterals = {32.0, 0.5, 1.5, 2.007874};          // table scale, half, continue, count scale
float4 searchTexel = {0.015151515, 0.030303030, 33.0, 10000.0};  // 1 / table size, right half, sharpness

// step() and round() for the discrete values of the searches, written with
// the parameters above instead of literals.
#define SMAA_STEP(edge, x) saturate(((x) - (edge)) * searchTexel.w)
float SmaaRound(float x)
{
    float v = x + searchLiterals.y;
    return v - frac(v);
}

texture2D colorTex2D;
texture2D depthTex2D;
texture2D edgesTex2D;
texture2D blendTex2D;
texture2D areaTex2D;
texture2D searchTex2D;

sampler2D colorTex = sampler_state {
    Texture = <colorTex2D>;
    AddressU = CLAMP; AddressV = CLAMP;
    MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = NONE;
    SRGBTexture = FALSE;
};
sampler2D colorTexPoint = sampler_state {
    Texture = <colorTex2D>;
    AddressU = CLAMP; AddressV = CLAMP;
    MinFilter = POINT; MagFilter = POINT; MipFilter = NONE;
    SRGBTexture = FALSE;
};
sampler2D depthTex = sampler_state {
    Texture = <depthTex2D>;
    AddressU = CLAMP; AddressV = CLAMP;
    MinFilter = POINT; MagFilter = POINT; MipFilter = NONE;
};
sampler2D edgesTex = sampler_state {
    Texture = <edgesTex2D>;
    AddressU = CLAMP; AddressV = CLAMP;
    MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = NONE;
};
sampler2D blendTex = sampler_state {
    Texture = <blendTex2D>;
    AddressU = CLAMP; AddressV = CLAMP;
    MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = NONE;
};
sampler2D areaTex = sampler_state {
    Texture = <areaTex2D>;
    AddressU = CLAMP; AddressV = CLAMP;
    MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = NONE;
};
sampler2D searchTex = sampler_state {
    Texture = <searchTex2D>;
    AddressU = CLAMP; AddressV = CLAMP;
    MinFilter = POINT; MagFilter = POINT; MipFilter = NONE;
};

struct SmaaVertex {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

SmaaVertex SmaaVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    SmaaVertex v;
    v.position = float4(position, 1.0);
    v.uv = uv;
    return v;
}

// Edges of the pixel at uv shifted by a whole or fractional pixel offset.
float4 Edges(float2 uv, float2 offset)
{
    return tex2D(edgesTex, uv + offset * SMAA_PIXEL_SIZE);
}

//-----------------------------------------------------------------------------
// Edge detection

// Keeps an edge only where it is not much weaker than the strongest edge
// around it, so a strong edge does not drag its weak neighbours along.
float2 LocalContrast(float2 delta, float4 deltasNear, float4 deltasFar)
{
    float2 strongest = max(delta, deltasNear.xy);
    strongest = max(strongest, max(deltasNear.zw, deltasFar.xy));
    float finalDelta = max(max(strongest.x, strongest.y), max(deltasFar.z, deltasFar.w));
    return step(SMAA_THRESHOLD, delta) * step(finalDelta, 2.0 * delta);
}

float Luma(float2 uv, float2 offset)
{
    return dot(tex2D(colorTexPoint, uv + offset * SMAA_PIXEL_SIZE).rgb, float3(0.2126, 0.7152, 0.0722));
}

float4 LumaEdgeDetectionPS(float2 uv : TEXCOORD0) : COLOR0
{
    float l = Luma(uv, float2(0, 0));
    float left = Luma(uv, float2(-1, 0)), top = Luma(uv, float2(0, -1));
    float2 delta = abs(l - float2(left, top));
    float topLeft = Luma(uv, float2(-1, -1));
    float4 deltasNear = abs(float4(l, l, left, top) -
                            float4(Luma(uv, float2(1, 0)), Luma(uv, float2(0, 1)), topLeft, topLeft));
    float4 deltasFar = float4(abs(float2(left, top) - float2(Luma(uv, float2(-2, 0)), Luma(uv, float2(0, -2)))),
                              deltasNear.zw);
    return float4(LocalContrast(delta, deltasNear, deltasFar), 0, 0);
}

float ColorDelta(float3 a, float3 b)
{
    float3 d = abs(a - b);
    return max(max(d.r, d.g), d.b);
}

float3 Color(float2 uv, float2 offset)
{
    return tex2D(colorTexPoint, uv + offset * SMAA_PIXEL_SIZE).rgb;
}

float4 ColorEdgeDetectionPS(float2 uv : TEXCOORD0) : COLOR0
{
    float3 c = Color(uv, float2(0, 0));
    float3 left = Color(uv, float2(-1, 0)), top = Color(uv, float2(0, -1));
    float2 delta = float2(ColorDelta(c, left), ColorDelta(c, top));
    float4 deltasNear = float4(ColorDelta(c, Color(uv, float2(1, 0))), ColorDelta(c, Color(uv, float2(0, 1))),
                               ColorDelta(left, Color(uv, float2(-1, -1))), ColorDelta(top, Color(uv, float2(-1, -1))));
    float4 deltasFar = float4(ColorDelta(left, Color(uv, float2(-2, 0))), ColorDelta(top, Color(uv, float2(0, -2))),
                              deltasNear.z, deltasNear.w);
    return float4(LocalContrast(delta, deltasNear, deltasFar), 0, 0);
}

float4 DepthEdgeDetectionPS(float2 uv : TEXCOORD0) : COLOR0
{
    float d = tex2D(depthTex, uv).r;
    float left = tex2D(depthTex, uv + float2(-1, 0) * SMAA_PIXEL_SIZE).r;
    float top = tex2D(depthTex, uv + float2(0, -1) * SMAA_PIXEL_SIZE).r;
    float2 delta = abs(d - float2(left, top));
    return float4(step(0.1 * SMAA_THRESHOLD, delta), 0, 0);
}

//-----------------------------------------------------------------------------
// Blending weights

// Pixels of a searched pair that continue the line, from the search table:
// crossing and line are the bilinear reads of the pair; half 0 weights the
// nearer pixel 3/4, half 1 weights it 1/4.
float SearchCount(float crossing, float lineRead, float rightHalf)
{
    float2 texel = float2(SmaaRound(crossing * searchLiterals.x) + searchTexel.z * rightHalf,
                          SmaaRound(lineRead * searchLiterals.x));
    return SmaaRound(tex2D(searchTex, (texel + searchLiterals.y) * searchTexel.xy).r * searchLiterals.w);
}

// Distance in pixels to the end of a line, two pixels a step. Backward
// searches (left, up) read the line edges of the pair and the crossing edges
// one pixel nearer; forward searches (right, down) read both in one fetch.
// LINE and CROSS are the edge channels of the line and of crossing edges.
#define SMAA_SEARCHES(NAME, LINE, CROSS)                                                         \
float NAME##Backward(float2 uv, float2 forward)                                                  \
{                                                                                                \
    float2 stride = -2.0 * forward * SMAA_PIXEL_SIZE * pixelScale;                               \
    float2 linePos = uv - 1.25 * forward * SMAA_PIXEL_SIZE;                                      \
    float2 crossPos = uv - 0.25 * forward * SMAA_PIXEL_SIZE;                                     \
    float dist = 0.0, going = 1.0, remaining = SMAA_SEARCH_STEPS;                            \
    [unroll] for (int i = 0; i < SMAA_MAX_STEPS; i++) {                                          \
        float count = SearchCount(tex2D(edgesTex, crossPos).CROSS, tex2D(edgesTex, linePos).LINE, 0.0); \
        float active = going * SMAA_STEP(searchLiterals.y, remaining);                                \
        dist += active * count;                                                              \
        going = active * SMAA_STEP(searchLiterals.z, count);                                          \
        remaining -= pixelScale;                                                                 \
        linePos += stride;                                                                       \
        crossPos += stride;                                                                      \
    }                                                                                            \
    return dist;                                                                             \
}                                                                                                \
float NAME##Forward(float2 uv, float2 forward)                                                   \
{                                                                                                \
    float2 stride = 2.0 * forward * SMAA_PIXEL_SIZE * pixelScale;                                \
    float2 pos = uv + 1.75 * forward * SMAA_PIXEL_SIZE;                                          \
    float dist = 0.0, going = 1.0, remaining = SMAA_SEARCH_STEPS;                            \
    [unroll] for (int i = 0; i < SMAA_MAX_STEPS; i++) {                                          \
        float4 e = tex2D(edgesTex, pos);                                                         \
        float count = SearchCount(e.CROSS, e.LINE, pixelScale);                                  \
        float active = going * SMAA_STEP(searchLiterals.y, remaining);                                \
        dist += active * count;                                                              \
        going = active * SMAA_STEP(searchLiterals.z, count);                                          \
        remaining -= pixelScale;                                                                 \
        pos += stride;                                                                           \
    }                                                                                            \
    return dist;                                                                             \
}

// Horizontal lines are top edges (g) crossed by left edges (r); vertical
// lines the other way round.
SMAA_SEARCHES(SearchHorizontal, g, r)
SMAA_SEARCHES(SearchVertical, r, g)

// Covered area for a line with the given distances and crossing-edge reads.
float2 Area(float2 distances, float crossStart, float crossEnd)
{
    float2 texel = 16.0 * round(4.0 * float2(crossStart, crossEnd)) + sqrt(distances);
    float4 s = tex2D(areaTex, (texel + 0.5) / SMAA_AREA_SIZE);
    return float2(s.r, s.a);
}

// Weights across one orthogonal edge of the pixel, from the distances to
// the line's ends. forward runs along the line (right or down), side points
// across it to the neighbour (up or left); crossMask picks the channel of the
// crossing edges.
float2 OrthoWeights(float2 uv, float back, float ahead, float2 forward, float2 side, float2 crossMask)
{
    // Crossing edges at both ends, 3/4 from the pixel's row, 1/4 from the
    // neighbour's row.
    float2 startPixel = -forward * back, endPixel = forward * (ahead + 1.0);
    float crossStart = dot(Edges(uv, startPixel + 0.25 * side).rg, crossMask);
    float crossEnd = dot(Edges(uv, endPixel + 0.25 * side).rg, crossMask);
    float2 weights = Area(float2(back, ahead), crossStart, crossEnd);
#if SMAA_CORNERS
    // A crossing edge that goes on past the line's two rows is a corner of a
    // shape, not a step of a staircase: keep most of it sharp.
    float2 nearer = float2(step(back, ahead), step(ahead, back));
    nearer /= nearer.x + nearer.y;
    float2 factor = float2(1.0, 1.0);
    float rounding = 1.0 - SMAA_CORNER_ROUNDING;
    factor.x -= rounding * (nearer.x * dot(Edges(uv, startPixel - side).rg, crossMask) +
                            nearer.y * dot(Edges(uv, endPixel - side).rg, crossMask));
    factor.y -= rounding * (nearer.x * dot(Edges(uv, startPixel + 2.0 * side).rg, crossMask) +
                            nearer.y * dot(Edges(uv, endPixel + 2.0 * side).rg, crossMask));
    weights *= saturate(factor);
#endif
    return weights;
}

#if SMAA_MAX_STEPS_DIAG > 0
// Stair pixels after the current one in the step direction, and whether the
// search ran out of steps (then the end is unknown). Rising staircases have
// stair pixels with edges on their left and top, falling ones on their top
// and right.
#define SMAA_STAIRS(NAME, STAIR)                                                 \
float2 NAME(float2 uv, float2 stepDir)                                           \
{                                                                                \
    float2 stride = stepDir * SMAA_PIXEL_SIZE * pixelScale;                      \
    float2 right = float2(SMAA_PIXEL_SIZE.x, 0) * pixelScale;                    \
    float2 pos = uv + stride;                                                    \
    float dist = 0.0, going = 1.0, remaining = SMAA_SEARCH_STEPS_DIAG;       \
    [unroll] for (int i = 0; i < SMAA_MAX_STEPS_DIAG; i++) {                     \
        float2 e = tex2D(edgesTex, pos).rg;                                      \
        going *= (STAIR) * SMAA_STEP(searchLiterals.y, remaining);                    \
        dist += going;                                                       \
        remaining -= pixelScale;                                                 \
        pos += stride;                                                           \
    }                                                                            \
    return float2(dist, going);                                              \
}

SMAA_STAIRS(SearchRisingStairs, e.r * e.g)
SMAA_STAIRS(SearchFallingStairs, e.g * tex2D(edgesTex, pos + right).r)

// Weights of a stair pixel from the diagonal part of the area table, or 0
// when the pixel is not on a staircase of at least two stairs. Rising: the
// staircase starts down-left and ends up-right; falling mirrors it (starts
// down-right, ends up-left) and reads right edges as the left edges of the
// pixel one to the right.
float2 DiagWeights(float2 uv, float rising, float isStair, float2 start, float2 end)
{
    float flip = 2.0 * rising - 1.0;
    float rightEdge = 1.0 - rising;
    float2 startPixel = float2(-flip, 1) * start.x, endPixel = float2(flip, -1) * end.x;
    float startCode = Edges(uv, startPixel + float2(-flip, 1)).g +
                      2.0 * Edges(uv, startPixel + float2(rightEdge, 1)).r;
    float endCode = Edges(uv, endPixel + float2(flip, 0)).g +
                    2.0 * Edges(uv, endPixel + float2(flip + rightEdge, -1)).r;
    startCode *= 1.0 - start.y;
    endCode *= 1.0 - end.y;
    float2 texel = float2(80.0 + 20.0 * round(startCode) + start.x, 20.0 * round(endCode) + end.x);
    float4 s = tex2D(areaTex, (texel + 0.5) / SMAA_AREA_SIZE);
    return float2(s.r, s.a) * isStair * step(0.5, start.x + end.x);
}
#endif

float4 BlendWeightCalculationPS(float2 uv : TEXCOORD0) : COLOR0
{
    float2 e = Edges(uv, float2(0, 0)).rg;
    float4 weights = float4(0, 0, 0, 0);
    // Edge on top: the line runs right, the neighbour is above.
    float2 right = float2(1, 0), up = float2(0, -1);
    float2 top = OrthoWeights(uv, SearchHorizontalBackward(uv, right), SearchHorizontalForward(uv, right), right, up,
                              float2(1, 0)) * e.g;
#if SMAA_MAX_STEPS_DIAG > 0
    float rightNeighbourLeft = Edges(uv, float2(1, 0)).r;
    float2 rising = DiagWeights(uv, 1.0, e.r * e.g, SearchRisingStairs(uv, float2(-1, 1)),
                                SearchRisingStairs(uv, float2(1, -1)));
    float2 falling = DiagWeights(uv, 0.0, e.g * rightNeighbourLeft, SearchFallingStairs(uv, float2(1, 1)),
                                 SearchFallingStairs(uv, float2(-1, -1)));
    float2 diag = lerp(falling, rising, step(1e-5, rising.x + rising.y));
    top = lerp(top, diag, step(1e-5, diag.x + diag.y));
#endif
    weights.rg = top;
    // Edge on the left: the line runs down, the neighbour is on the left.
    float2 down = float2(0, 1), left = float2(-1, 0);
    weights.ba = OrthoWeights(uv, SearchVerticalBackward(uv, down), SearchVerticalForward(uv, down), down, left,
                              float2(0, 1)) * e.r;
    return weights;
}

//-----------------------------------------------------------------------------
// Neighbourhood blending

float4 NeighborhoodBlendingPS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 a;
    a.x = tex2D(blendTex, uv + float2(1, 0) * SMAA_PIXEL_SIZE).a;  // the right pixel gives to this one
    a.y = tex2D(blendTex, uv + float2(0, 1) * SMAA_PIXEL_SIZE).g;  // the pixel below gives to this one
    a.wz = tex2D(blendTex, uv).rb;                                 // this pixel takes from above / left
    float4 plain = tex2D(colorTex, uv);
    bool horizontal = max(a.x, a.z) > max(a.y, a.w);
    float4 offsets = horizontal ? float4(a.x, 0, -a.z, 0) : float4(0, a.y, 0, -a.w);
    float2 w = horizontal ? a.xz : a.yw;
    w /= max(w.x + w.y, 1e-5);
    // Bilinear reads at fractional offsets mix the pixel with its neighbour.
    float4 blended = w.x * tex2D(colorTex, uv + offsets.xy * SMAA_PIXEL_SIZE) +
                     w.y * tex2D(colorTex, uv + offsets.zw * SMAA_PIXEL_SIZE);
    return lerp(plain, blended, step(1e-5, dot(a, float4(1, 1, 1, 1))));
}

//-----------------------------------------------------------------------------

#define SMAA_PASS_STATES \
    ZEnable = FALSE; ZWriteEnable = FALSE; AlphaBlendEnable = FALSE; AlphaTestEnable = FALSE; \
    StencilEnable = FALSE; CullMode = NONE; SRGBWriteEnable = FALSE; \
    ColorWriteEnable = RED | GREEN | BLUE | ALPHA;

technique LumaEdgeDetection {
    pass {
        SMAA_PASS_STATES
        VertexShader = compile vs_3_0 SmaaVS();
        PixelShader = compile ps_3_0 LumaEdgeDetectionPS();
    }
}
technique ColorEdgeDetection {
    pass {
        SMAA_PASS_STATES
        VertexShader = compile vs_3_0 SmaaVS();
        PixelShader = compile ps_3_0 ColorEdgeDetectionPS();
    }
}
technique DepthEdgeDetection {
    pass {
        SMAA_PASS_STATES
        VertexShader = compile vs_3_0 SmaaVS();
        PixelShader = compile ps_3_0 DepthEdgeDetectionPS();
    }
}
technique BlendWeightCalculation {
    pass {
        SMAA_PASS_STATES
        VertexShader = compile vs_3_0 SmaaVS();
        PixelShader = compile ps_3_0 BlendWeightCalculationPS();
    }
}
technique NeighborhoodBlending {
    pass {
        SMAA_PASS_STATES
        VertexShader = compile vs_3_0 SmaaVS();
        PixelShader = compile ps_3_0 NeighborhoodBlendingPS();
    }
}
