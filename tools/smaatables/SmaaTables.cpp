#include "tools/smaatables/SmaaTables.h"

#include <cmath>

namespace smaa {

const double kOrthoOffsets[kAreaSubTables] = {0.0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375};
const double kDiagOffsets[5] = {0.0, 0.25, -0.25, 0.125, -0.125};

namespace {

// Height of the silhouette at a bent end: +1/2 on the neighbour's side, -1/2
// on the pixel's side; ends that cross both ways or not at all stay flat.
double OrthoHeight(int code, double offset)
{
    switch (code) {
    case 1: return 0.5 + offset;
    case 3: return -0.5 + offset;
    default: return 0.0;
    }
}

// Adds the integral of the linear piece (x0, y0)-(x1, y1) clipped to [0, 1];
// the piece never changes sign, since it runs from an end height to zero.
void AddPiece(double x0, double y0, double x1, double y1, Area* area)
{
    double a = std::fmax(x0, 0.0), b = std::fmin(x1, 1.0);
    if (b <= a || x1 <= x0)
        return;
    auto at = [&](double x) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); };
    double integral = (at(a) + at(b)) * 0.5 * (b - a);
    if (integral < 0)
        area->takes -= integral;
    else
        area->gives += integral;
}

uint8_t ToByte(double v)
{
    double scaled = std::round(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0);
    return static_cast<uint8_t>(scaled);
}

} // namespace

Area OrthoArea(int leftCode, int rightCode, double dLeft, double dRight, double offset)
{
    Area area{0.0, 0.0};
    const double xl = -dLeft, xr = dRight + 1.0, xm = (xl + xr) * 0.5;
    AddPiece(xl, OrthoHeight(leftCode, offset), xm, 0.0, &area);
    AddPiece(xm, 0.0, xr, OrthoHeight(rightCode, offset), &area);
    return area;
}

Area DiagArea(int startCode, int endCode, double d1, double d2, double offset)
{
    // Shift of the ideal 45-degree line (in pixels, toward the neighbour's
    // side when positive) at the start and at the end of the staircase.
    static const double kStartShift[4] = {0.0, 0.25, -0.25, 0.0};
    static const double kEndShift[4] = {0.0, -0.25, 0.25, 0.0};
    const double ts = -d1, te = d2 + 1.0, tm = (ts + te) * 0.5;
    const double us = kStartShift[startCode & 3], ue = kEndShift[endCode & 3];
    auto shift = [&](double t) {
        return t < tm ? us + (0.0 - us) * (t - ts) / (tm - ts) : (ue - 0.0) * (t - tm) / (te - tm);
    };
    // The stair pixel loses the corner triangle above the line, its
    // neighbour the one below; both are quadratic in the shift, so
    // Simpson's rule on each linear piece is exact.
    Area area{0.0, 0.0};
    auto integrate = [&](double a, double b) {
        if (b <= a)
            return;
        double m = (a + b) * 0.5;
        auto takes = [&](double t) {
            double u = std::fmin(std::fmax(shift(t) + offset, -0.5), 0.5);
            return (0.5 - u) * (0.5 - u) * 0.5;
        };
        auto gives = [&](double t) {
            double u = std::fmin(std::fmax(shift(t) + offset, -0.5), 0.5);
            return (0.5 + u) * (0.5 + u) * 0.5;
        };
        area.takes += (b - a) / 6.0 * (takes(a) + 4.0 * takes(m) + takes(b));
        area.gives += (b - a) / 6.0 * (gives(a) + 4.0 * gives(m) + gives(b));
    };
    if (tm > 0.0 && tm < 1.0) {
        integrate(0.0, tm);
        integrate(tm, 1.0);
    } else {
        integrate(0.0, 1.0);
    }
    return area;
}

int SearchCount(bool nearCrossing, bool farCrossing, bool nearLine, bool farLine)
{
    if (!nearLine || nearCrossing)
        return 0;
    if (!farLine || farCrossing)
        return 1;
    return 2;
}

std::vector<uint8_t> BuildAreaTable()
{
    std::vector<uint8_t> table(static_cast<size_t>(kAreaPitch) * kAreaHeight, 0);
    auto put = [&](int x, int y, const Area& a) {
        size_t at = static_cast<size_t>(y) * kAreaPitch + static_cast<size_t>(x) * 2;
        table[at] = ToByte(a.takes);
        table[at + 1] = ToByte(a.gives);
    };
    for (int sub = 0; sub < kAreaSubTables; ++sub) {
        const int top = sub * 80;
        for (int e2 = 0; e2 < 5; ++e2)
            for (int e1 = 0; e1 < 5; ++e1)
                for (int j = 0; j < kOrthoCell; ++j)
                    for (int i = 0; i < kOrthoCell; ++i)
                        put(e1 * kOrthoCell + i, top + e2 * kOrthoCell + j,
                            OrthoArea(e1, e2, double(i) * i, double(j) * j, kOrthoOffsets[sub]));
        if (sub >= 5)
            continue;
        for (int c2 = 0; c2 < 4; ++c2)
            for (int c1 = 0; c1 < 4; ++c1)
                for (int j = 0; j < kDiagCell; ++j)
                    for (int i = 0; i < kDiagCell; ++i)
                        put(80 + c1 * kDiagCell + i, top + c2 * kDiagCell + j,
                            DiagArea(c1, c2, i, j, kDiagOffsets[sub]));
    }
    return table;
}

std::vector<uint8_t> BuildSearchTable()
{
    std::vector<uint8_t> table(static_cast<size_t>(kSearchPitch) * kSearchHeight, 0);
    for (int half = 0; half < 2; ++half) {
        const double nearWeight = half == 0 ? 0.75 : 0.25;
        for (int y = 0; y < kSearchHeight; ++y) {
            for (int x = 0; x < 33; ++x) {
                // The legal fetch nearest to this texel decides it.
                double crossing = x / 32.0, line = y / 32.0;
                int best = 0;
                double bestDistance = 1e9;
                for (int code = 0; code < 16; ++code) {
                    bool nc = code & 1, fc = code & 2, nl = code & 4, fl = code & 8;
                    double c = nearWeight * nc + (1.0 - nearWeight) * fc;
                    double l = nearWeight * nl + (1.0 - nearWeight) * fl;
                    double d = std::fabs(c - crossing) + std::fabs(l - line);
                    if (d < bestDistance - 1e-9) {
                        bestDistance = d;
                        best = code;
                    }
                }
                int count = SearchCount(best & 1, best & 2, best & 4, best & 8);
                table[static_cast<size_t>(y) * kSearchPitch + half * 33 + x] = static_cast<uint8_t>(count * 127);
            }
        }
    }
    return table;
}

} // namespace smaa
