/*
 * Checks the game-specific rules that work on plain data: recognising a build from its code bytes,
 * reading the resolution from configuration text, rewriting projection matrices and placing the
 * 4:3 interface column. For builds, a byte pattern is made from version numbers, planted in a
 * filler section and searched for, first by pointer and size, then through a context's named
 * sections. For projections, two diagonal entries decide the kind of matrix, which is then changed
 * in place using the back buffer's and the game's sizes. The tests build their own inputs and
 * share no state, so their order does not matter.
 */
#include "game/GameConfigFile.h"
#include "game/InterfaceLayout.h"
#include "game/ProjectionFix.h"
#include "game/VersionDetection.h"

#include "framework/Context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A fake code section with routines of the given builds at given offsets.
std::vector<uint8_t> SectionWith(size_t size, std::vector<std::pair<size_t, const KnownBuild*>> at)
{
    // The filler differs from the pattern's first byte, so a match can begin only where a routine
    // was planted.
    std::vector<uint8_t> section(size, 0xCC);
    for (const auto& p : at) {
        const auto pattern = VersionRoutinePattern(p.second->major, p.second->minor, p.second->build);
        // Nothing checks the bounds here: offset plus pattern length must fit in the section. The
        // tightest rows are 100 + 30 in 130 bytes and 0 + 30 in 30.
        std::memcpy(section.data() + p.first, pattern.data(), pattern.size());
    }
    return section;
}

// Returns a pointer into the table of known builds, so results can be compared by address. An
// unknown name gives null, which SectionWith would dereference; hence the assertion before the
// rows are built.
const KnownBuild* Build(const char* name)
{
    size_t count = 0;
    const KnownBuild* builds = KnownBuilds(&count);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(builds[i].name, name) == 0)
            return &builds[i];
    return nullptr;
}

TEST(VersionDetection, FirstKnownBuildInSearchOrderWins)
{
    const KnownBuild* b1083 = Build("CGamePatcher1083");
    const KnownBuild* b90716 = Build("CGamePatcher90716");
    const KnownBuild* b10716 = Build("CGamePatcher10716");
    const KnownBuild* b9081 = Build("CGamePatcher9081");
    ASSERT_TRUE(b1083 && b90716 && b10716 && b9081);
    // The second row plants 1.7.16 at offset 10 and 9.7.16 at 2000, and the later one must win:
    // the search takes builds in table order and not by position. The 130-byte row checks that the
    // last possible start, 130 - 30 = 100, is still tried.
    struct Row {
        const char* what;
        std::vector<uint8_t> section;
        const KnownBuild* expected;
    } rows[] = {
        {"1.8.3 alone", SectionWith(4096, {{100, b1083}}), b1083},
        {"9.7.16 before 1.7.16 in search order", SectionWith(4096, {{10, b10716}, {2000, b90716}}), b90716},
        {"9.8.1 at offset 0", SectionWith(64, {{0, b9081}}), b9081},
        {"pattern ending at the section's end", SectionWith(130, {{100, b1083}}), b1083},
        {"exactly the pattern", SectionWith(30, {{0, b1083}}), b1083},
        {"no routine", SectionWith(4096, {}), nullptr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FindKnownBuild(row.section.data(), row.section.size()), row.expected) << row.what;

    std::vector<uint8_t> section = SectionWith(64, {{0, b1083}});
    EXPECT_EQ(FindKnownBuild(section.data(), 29), nullptr) << "shorter than the pattern";
    // Byte 26 still holds the build number 3, so a search that compared only the low byte of the
    // constant would wrongly match.
    section[29] = 0x01; // last byte of the build constant's word
    EXPECT_EQ(FindKnownBuild(section.data(), section.size()), nullptr) << "a changed byte is another routine";
}

TEST(VersionDetection, PatternIsTheVersionRoutine)
{
    const auto p = VersionRoutinePattern(1, 8, 3);
    const uint8_t expectedHead[] = {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x4C, 0x24, 0x08, 0x8B, 0x54, 0x24, 0x0C};
    EXPECT_EQ(std::memcmp(p.data(), expectedHead, sizeof(expectedHead)), 0);
    EXPECT_EQ(p[12], 0xC7);
    // The version numbers sit six bytes apart in the order major, minor, build. Three different
    // values make a swapped argument visible.
    EXPECT_EQ(p[14], 1);
    EXPECT_EQ(p[20], 8);
    EXPECT_EQ(p[26], 3);
    size_t count = 0;
    KnownBuilds(&count);
    // Adding a build to the table means raising this number too.
    EXPECT_EQ(count, 5u);
}

TEST(VersionDetection, ThroughTheContextsTextSection)
{
    PluginSDK::CContext context;
    EXPECT_EQ(DetectGameBuild(&context), nullptr) << "no host sections: unknown build";
    std::vector<uint8_t> code = SectionWith(8192, {{5000, Build("CGamePatcher1081")}});
    nexil::HostModule host;
    nexil::HostSection data;
    // The same bytes are offered first as .data and later as .text, so the section's name alone
    // explains the different results. Both entries point into the vector's storage, which must
    // stay alive and unresized while the contexts are used.
    data.name = ".data";
    data.address = code.data();
    data.size = static_cast<uint32_t>(code.size());
    host.sections.push_back(data);
    context.Initialize(host, nullptr);
    EXPECT_EQ(DetectGameBuild(&context), nullptr) << "only the .text section is searched";
    nexil::HostSection text = data;
    text.name = ".text";
    host.sections.push_back(text);
    PluginSDK::CContext withText;
    withText.Initialize(host, nullptr);
    EXPECT_EQ(DetectGameBuild(&withText), Build("CGamePatcher1081"));
    std::shared_ptr<IGamePatcher> patcher = std::make_shared<DummyGamePatcher>();
    ASSERT_TRUE(patcher);
    // Nonzero starting values prove that GetVersion writes the zeros and does not merely leave its
    // outputs alone.
    uint8_t major = 9, minor = 9, build = 9;
    patcher->GetVersion(&major, &minor, &build);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 0);
}

TEST(GameConfigFile, ResolutionLines)
{
    // Each dimension falls back to its own default, 640 or 480, when its key is absent or has no
    // value. "Width=1024" has no space and so is not the key Width. Keys are case-sensitive, and a
    // repeated key takes its last value. A value that is present but not numeric gives 0, not the
    // default.
    struct Row {
        const char* text;
        int width, height;
    } rows[] = {
        {"Width 1024\nHeight 768\n", 1024, 768},
        {"Width=1024\nHeight=768\n", 640, 480},
        {"Width  1280\r\nHeight  720\r\n", 1280, 720},
        {"Width 1600 extra words\nHeight 900 x\n", 1600, 900},
        {"Width\nHeight\n", 640, 480},
        {"width 1024\nHEIGHT 768\n", 640, 480},
        {"Width abc\nHeight 768", 0, 768},
        {"  Width 800\n", 800, 480},
        {"Other 5\nWidth 1920\nWidth 2560\n", 2560, 480},
        {"\rWidth\r 1024\r", 1024, 480},
        {"", 640, 480},
    };
    for (const Row& row : rows) {
        const GameResolution r = ParseGameResolution(row.text);
        EXPECT_EQ(r.width, row.width) << '"' << row.text << '"';
        EXPECT_EQ(r.height, row.height) << '"' << row.text << '"';
    }
}

TEST(GameConfigFile, OnlyTheFirst2048BytesCount)
{
    // After 2040 line feeds only eight bytes are left, which is "Width 10", so the number reads as
    // 10.
    std::string text(2040, '\n');
    text += "Width 1024\n";
    EXPECT_EQ(ParseGameResolution(text).width, 10) << "the value is cut at the 2048th byte";
    // Height starts at byte 11 + 4000 = 4011, outside the part that counts, and keeps its default.
    std::string early = "Width 1024\n" + std::string(4000, '\n') + "Height 768\n";
    const GameResolution r = ParseGameResolution(early);
    EXPECT_EQ(r.width, 1024);
    EXPECT_EQ(r.height, 480);
}

TEST(GameConfigFile, MissingFileGivesTheDefault)
{
    const GameResolution r = ReadGameResolution("no-such-dir/config.ini");
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
}

// Gives the next representable float above x, provided x is below 1e30. Applied twice it makes the
// smallest step that the classification must reject.
float NextUp(float x)
{
    return std::nextafter(x, 1e30f);
}

void Identity(float* m)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1;
}

TEST(ProjectionFix, RecognisedByDiagonalWithinOneStep)
{
    // Both values must fit the same kind. One float step up or down from 1.7320524 is still
    // accepted, two steps are not, and the plain identity diagonal belongs to no known kind.
    struct Row {
        float m11, m22;
        ProjectionKind kind;
    } rows[] = {
        {1.7320524f, 2.3036299f, ProjectionKind::GameCamera},
        {NextUp(1.7320524f), 2.3036299f, ProjectionKind::GameCamera},
        {std::nextafter(1.7320524f, 0.0f), 2.3036299f, ProjectionKind::GameCamera},
        {NextUp(NextUp(1.7320524f)), 2.3036299f, ProjectionKind::Other},
        {1.74f, 2.3036299f, ProjectionKind::Other},
        {4.577916f, 6.0886283f, ProjectionKind::NarrowCamera},
        {0.0025f, 0.0033333334f, ProjectionKind::Interface},
        {1.0f, 1.0f, ProjectionKind::Other},
    };
    for (const Row& row : rows) {
        float m[16];
        Identity(m);
        m[0] = row.m11;
        m[5] = row.m22;
        EXPECT_EQ(ClassifyProjection(m), row.kind) << row.m11 << " " << row.m22;
    }
}

TEST(ProjectionFix, CamerasWidenToTheirAspect)
{
    ProjectionTarget target;
    // The two aspects differ on purpose, 1920 / 1080 = 1.778 against 1280 / 1024 = 1.25, so the
    // result shows which one was used.
    target.backBufferWidth = 1920;
    target.backBufferHeight = 1080;
    target.gameWidth = 1280;
    target.gameHeight = 1024;
    float m[16];
    Identity(m);
    m[0] = 1.7320524f;
    m[5] = 2.3036299f;
    EXPECT_EQ(FixProjection(m, target), ProjectionKind::GameCamera);
    // The horizontal scale is the vertical one divided by the aspect: 2.3036299 / 1.778 = 1.2958.
    // Keeping the vertical scale means that the view gains width without losing height.
    EXPECT_NEAR(m[0], 1.2957918f, 1e-6f);
    EXPECT_FLOAT_EQ(m[5], 2.3036299f);

    Identity(m);
    m[0] = 4.577916f;
    m[5] = 6.0886283f;
    EXPECT_EQ(FixProjection(m, target), ProjectionKind::NarrowCamera);
    EXPECT_NEAR(m[0], 6.0886283f / 1.25f, 1e-6f) << "the game's aspect, not the back buffer's";

    Identity(m);
    m[0] = 1.5f;
    // A translation entry is set as well, so the byte comparison also catches a change outside the
    // diagonal.
    m[12] = 0.3f;
    float before[16];
    std::memcpy(before, m, sizeof(m));
    EXPECT_EQ(FixProjection(m, target), ProjectionKind::Other);
    EXPECT_EQ(std::memcmp(before, m, sizeof(m)), 0);
}

TEST(ProjectionFix, InterfaceMovesIntoACentredColumnOrOffScreen)
{
    ProjectionTarget target;
    target.backBufferWidth = 1920;
    target.backBufferHeight = 1080;
    target.gameWidth = 800;
    target.gameHeight = 600;
    float m[16];
    Identity(m);
    m[0] = 0.0025f;
    m[5] = 0.0033333334f;
    m[12] = -1.0f;
    EXPECT_EQ(FixProjection(m, target), ProjectionKind::Interface);
    // A 4:3 column in 1080 lines is 1440 wide, leaving a margin of 240 on either side. Clip space
    // spans 2 units over 1920 pixels, so the shift is 240 * 2 / 1920 = 0.25.
    EXPECT_NEAR(m[12], -1.0f + 0.25f, 1e-6f);
    EXPECT_NEAR(m[0], 0.0033333334f / (1920.0f / 1080.0f), 1e-9f);

    target.hideInterface = true;
    Identity(m);
    m[0] = 0.0025f;
    m[5] = 0.0033333334f;
    m[12] = -1.0f;
    FixProjection(m, target);
    // Hiding does not skip the draw: the matrix gets a translation far outside the visible range
    // of -1 to 1.
    EXPECT_EQ(m[12], 1e8f);
}

TEST(ProjectionFix, NoBackBufferSizeLeavesTheMatrix)
{
    ProjectionTarget target; // back buffer not known yet
    float m[16];
    Identity(m);
    m[0] = 1.7320524f;
    m[5] = 2.3036299f;
    // With no size there is no aspect to divide by, so even the game camera's diagonal is reported
    // as Other.
    EXPECT_EQ(FixProjection(m, target), ProjectionKind::Other);
    EXPECT_EQ(m[0], 1.7320524f);
}

TEST(ProjectionFix, CameraKeepsInverseNearAndFar)
{
    // A left-handed perspective with near 2 and far 4000 (as D3DX builds it).
    const float zn = 2.0f, zf = 4000.0f, q = zf / (zf - zn);
    float m[16] = {};
    m[0] = 1.2957918f;
    m[5] = 2.3036299f;
    // With row vectors, depth becomes (z * q - q * zn) / z, which is 0 at z = 2 and 1 at z = 4000.
    m[10] = q;
    m[11] = 1.0f;
    m[14] = -q * zn;
    PluginSDK::GameCamera camera = MakeGameCamera();
    EXPECT_EQ(camera.nearDistance, 2.0f);
    EXPECT_EQ(camera.farDistance, 4000.0f);
    // The angle is in degrees and agrees with the game camera's vertical scale: 1 / tan(46.932 /
    // 2) is about 2.3036.
    EXPECT_NEAR(camera.fieldOfViewY, 46.932f, 1e-4f);
    EXPECT_FLOAT_EQ(camera.aspect, 1.3333334f);
    StoreCameraProjection(m, camera);
    EXPECT_EQ(std::memcmp(camera.projection, m, sizeof(m)), 0);
    // projection x inverse = identity
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m[r * 4 + k] * camera.inverseProjection[k * 4 + c];
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-4f) << r << "," << c;
        }
    // The negated z of the unprojected points (0,0,0) and (0,0,1).
    EXPECT_NEAR(camera.nearDistance, -zn, 1e-3f);
    // The tolerance is wide because the far point's w is a small difference of near-equal numbers,
    // about 0.5 - 0.49975 = 0.00025, and float rounding there is magnified by the division.
    EXPECT_NEAR(camera.farDistance, -zf, 1.0f);

    // An all-zero matrix has determinant 0 and cannot be inverted.
    float singular[16] = {};
    PluginSDK::GameCamera untouched = MakeGameCamera();
    StoreCameraProjection(singular, untouched);
    EXPECT_EQ(untouched.nearDistance, 2.0f) << "no inverse: distances kept";
}

TEST(InterfaceLayout, CentredColumnOfTheGameResolution)
{
    const int32_t most = std::numeric_limits<int32_t>::max();
    const int32_t least = std::numeric_limits<int32_t>::min();
    // The column is 4 * height / 3 rounded down, the offset half of width minus column, and the
    // scale column / 640. Rounding differs between the two: height -2 gives -2.67 and floors to
    // -3, whereas the margin 1280 - 1365 = -85 is halved towards zero to -42. A column too large
    // for 32 bits is held at the maximum, and the margin needs a wider type, as least - most
    // shows.
    struct Row {
        int32_t width, height;
        int32_t column, offset;
        float scale;
    } rows[] = {
        {1280, 720, 960, 160, 1.5f},
        {640, 480, 640, 0, 1.0f},
        {1920, 1080, 1440, 240, 2.25f},
        {1366, 768, 1024, 171, 1.6f},           // the margin's odd pixel goes
        {1281, 721, 961, 160, 961 / 640.0f},    // 4 * 721 / 3 = 961.33
        {1280, 1024, 1365, -42, 1365 / 640.0f}, // narrower than 4:3: the column sticks out
        {800, 0, 0, 400, 0.0f},
        {640, -2, -3, 321, -3 / 640.0f},      // floor, not towards zero
        {most, most, most, 0, most / 640.0f}, // no overflow on absurd values
        {least, most, most, least + 1, most / 640.0f},
    };
    for (const Row& row : rows) {
        const InterfaceLayout layout(row.width, row.height);
        EXPECT_EQ(layout.GameWidth(), row.width);
        EXPECT_EQ(layout.ColumnWidth(), row.column) << row.width << "x" << row.height;
        EXPECT_EQ(layout.ColumnOffset(), row.offset) << row.width << "x" << row.height;
        EXPECT_FLOAT_EQ(layout.Scale(), row.scale) << row.width << "x" << row.height;
    }
    const InterfaceLayout wide(1280, 720);
    // Shifted adds the column's offset, (1280 - 960) / 2 = 160, and takes negative positions as
    // well.
    EXPECT_EQ(wide.Shifted(8), 168);
    EXPECT_EQ(wide.Shifted(-200), -40);
    EXPECT_EQ(InterfaceLayout(least, 0).Shifted(0), least / 2) << "a negative margin moves left";
    // The sum 2147483647 + 1073741823 does not fit in 32 bits, so the expected value is worked out
    // in 64 bits and reduced by 2^32, giving -1073741826.
    EXPECT_EQ(InterfaceLayout(most, 0).Shifted(most), int64_t(most) + most / 2 - (int64_t(1) << 32))
        << "wraps around instead of overflowing";
}

} // namespace
