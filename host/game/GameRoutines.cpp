// The code behind the stand-in game's fixed routine entries. Each function
// is the routine's own work; the entry at the build's address jumps here
// (see make_layout.py), so these are reached only through those addresses.
#include "host/game/GameRoutines.h"

#include "host/game/GameState.h"

// Runs a small simulated game: an update steps the clock, sends control changes and hits and moves
// vertices, while a scene render draws the map and the model. Both hand their work to other
// routines through At and a fixed address, so whatever is installed at that address receives the
// call. The routines share the one object behind State(), counting themselves in its log and using
// its clock, bones, map and device. Map drawing needs the map structure already set in the scene
// object, and the bone array takes its size from a count that model creation writes. The macro
// gives a function an unmangled symbol for its entry to jump to.
#define STANDIN_ROUTINE(name) __asm__("standin_" #name)

namespace game {

GameState& State()
{
    // Constructed on the first call and kept until the process ends, so pointers to its members,
    // such as those the interface getters return, stay valid between calls.
    static GameState state;
    return state;
}

namespace {

// The game's own update step: what the frame-time routine is given.
LARGE_INTEGER g_lastUpdate;

// Measures the time since the previous call, so it must run once per update: a second call would
// return only the tiny gap since the first. A zero g_lastUpdate marks the first call, which has
// nothing to measure and returns 1/60 s. Later, 200,000 ticks at 10,000,000 ticks per second give
// 0.02 s.
double OwnStep()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    const double step = g_lastUpdate.QuadPart == 0
        ? 1.0 / 60.0
        : static_cast<double>(now.QuadPart - g_lastUpdate.QuadPart) / static_cast<double>(frequency.QuadPart);
    g_lastUpdate = now;
    return step;
}

// Hit messages: target id at 0, pose at 4, weapon type at 6.
struct HitMessage {
    int16_t target;
    // Holds the two bytes that keep pose at offset 4; receivers read this message by offset, so
    // the field order and sizes must not change.
    int16_t unused;
    int16_t pose;
    int16_t weapon;
    int32_t more[2];
};

// One row of the script below: kind travels as an argument of the hit call, while pose and weapon
// are copied into the message.
struct HitCase {
    int kind;
    int16_t pose;
    int16_t weapon;
};

// What the game's characters send each other, in turn: hits of kind 5
// (a defence-breaking pose, a negative pose, a plain one) and a message of
// another kind.
const HitCase kHits[] = {{5, 1030, 2}, {5, -5, 1}, {4, 7, 3}, {5, 12, 4}};
// Derived from the array, so a row added to kHits joins the cycle without another edit.
constexpr int kHitCount = sizeof(kHits) / sizeof(kHits[0]);
// Character ids the player takes control of, in turn.
const int kControlled[] = {101, 102, 103};

} // namespace

// Every update: the game's clock, its characters and effects.
void UpdateRoutineCode() STANDIN_ROUTINE(UpdateRoutine);
// The clock moves first, so the vertex animation at the end already sees this update's time.
void UpdateRoutineCode()
{
    GameState& s = State();
    // The count before the increment, so the first update is number 0 and the schedules below
    // start from there.
    const int n = s.log.updates++;
    // Taken once and used for both the clock and the vertex animation; a detour that alters the
    // step given to the clock therefore leaves the animation's step as it was.
    const double step = OwnStep();
    // Added before the call, so this sum holds what the game passed while frameTimeSum holds what
    // arrived; comparing them shows whether the step was changed on the way.
    s.log.ownStepSum += step;
    At<FrameTimeFn>(at::FrameTimeRoutine)(&s.clock, static_cast<float>(step));
    // Fires at updates 10, 40, 70 and 100; n / 30 gives 0, 1, 2 and 3, so the ids go 101, 102, 103
    // and then 101 again, unless heroControlled puts the hero's id in their place.
    if (n % 30 == 10)
        At<PlayerControlFn>(at::PlayerControlRoutine)(&s.player,
                                                      s.heroControlled ? s.hero.id : kControlled[(n / 30) % 3]);
    // Fires at updates 5, 25, 45 and 65 with rows 0 to 3 of kHits, and at 85 starts again with row
    // 0.
    if (n % 20 == 5) {
        const HitCase& c = kHits[(n / 20) % kHitCount];
        HitMessage m = {};
        // The id is 32 bits in Character but 16 in the message, so it has to fit an int16_t.
        m.target = static_cast<int16_t>(s.enemy.id);
        m.pose = c.pose;
        m.weapon = c.weapon;
        // The message lives on this stack frame, so its pointer is good only for the length of the
        // call.
        At<HitFn>(at::HitRoutine)(&s.hero, c.kind, &m, 0, 0);
    }
    if (!s.model.empty())
        At<EffectVertexUpdateFn>(at::EffectVertexUpdateRoutine)(s.model.data());
    if (s.map.Loaded()) {
        // The object array is reached through the pointer stored in the map structure; the call
        // below takes its third record, 2 * 688 = 1376 bytes in.
        void* objects = Field<void*>(s.map.Structure(), map_offsets::kObjects);
        At<EffectVertexAnimationFn>(at::EffectVertexAnimationRoutine)(
            static_cast<uint8_t*>(objects) + 2 * map_offsets::kObjectSize, s.mapScene.data(), static_cast<float>(step));
    }
}

// The game's own text drawing: kept for the frame's end, when it is drawn.
int TextRoutineCode(int x, int y, const char* text, int red, int green, int blue) STANDIN_ROUTINE(TextRoutine);
// Null and empty texts are counted but not queued. The text is copied into a std::string, so the
// caller may reuse its buffer at once, and each colour keeps only its low 8 bits, so 256 would
// become 0.
int TextRoutineCode(int x, int y, const char* text, int red, int green, int blue)
{
    GameState& s = State();
    ++s.log.texts;
    if (text && *text)
        s.ownTexts.push_back(
            {x, y, text, static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)});
    return 0;
}

// The game's own fit of its interface: stretched to the full width.
void InterfaceScaleRoutineCode() STANDIN_ROUTINE(InterfaceScaleRoutine);
// Objects are rescaled by the ratio of new to old scale, because their own scale is multiplied and
// not set. At width 1280 the target is 2, so from 1 the factor is 2; a later change to 1920 gives
// 3 / 2 = 1.5 and takes an object from 2 to 3. Running it again at the same width gives factor 1.
// The stored scale must not be zero, as it is the divisor.
void InterfaceScaleRoutineCode()
{
    GameState& s = State();
    ++s.log.interfaceScale;
    float* scale = Variable<float>(at::InterfaceScale);
    const float target = static_cast<float>(s.width) / 640.0f;
    At<InterfaceRescaleFn>(at::FirstInterfaceRescale)(At<InterfaceGetterFn>(at::FirstInterfaceGetter)(),
                                                      target / *scale);
    // Saved before the variable is overwritten; dividing by the new value would make the second
    // object's factor 1.
    const float previous = *scale;
    *scale = target;
    void* second = At<InterfaceGetterFn>(at::SecondInterfaceGetter)();
    // The second object is refreshed before it is rescaled; the first one gets no refresh.
    At<InterfaceRefreshFn>(at::SecondInterfaceRefresh)(second);
    At<InterfaceRescaleFn>(at::SecondInterfaceRescale)(second, target / previous);
}

// An asm label is accepted on a declaration but not on a function definition, which is why each
// routine is declared just ahead of its body.
int STANDIN_THISCALL CentredWidthRoutineCode(void* object) STANDIN_ROUTINE(CentredWidthRoutine);
// The field is read while the routine runs, so a width that a detour sets just for this call shows
// up in the log and in the result.
int STANDIN_THISCALL CentredWidthRoutineCode(void* object)
{
    GameState& s = State();
    ++s.log.centredWidth;
    s.log.centredWidthSeen = Field<int32_t>(object, 12);
    return s.log.centredWidthSeen;
}

int OffsetSecondArgRoutineCode(int, int x) STANDIN_ROUTINE(OffsetSecondArgRoutine);
// Takes x as its second argument, where the routine below takes it first; a detour that shifts x
// has to pick the matching one. The x that arrived is logged and returned unchanged.
int OffsetSecondArgRoutineCode(int, int x)
{
    GameState& s = State();
    ++s.log.offsetSecond;
    s.log.offsetSecondX = x;
    return x;
}

int OffsetFirstArgRoutineCode(int x, int) STANDIN_ROUTINE(OffsetFirstArgRoutine);
int OffsetFirstArgRoutineCode(int x, int)
{
    GameState& s = State();
    ++s.log.offsetFirst;
    s.log.offsetFirstX = x;
    return x;
}

int STANDIN_THISCALL FrameTimeRoutineCode(void* clock, float seconds) STANDIN_ROUTINE(FrameTimeRoutine);
// The clock must point to a double. The float step is widened before it is added, so the sum keeps
// double precision over a long run.
int STANDIN_THISCALL FrameTimeRoutineCode(void* clock, float seconds)
{
    GameState& s = State();
    ++s.log.frameTime;
    s.log.frameTimeSum += seconds;
    *static_cast<double*>(clock) += seconds;
    return 1;
}

void* FirstInterfaceGetterCode() STANDIN_ROUTINE(FirstInterfaceGetter);
void* FirstInterfaceGetterCode()
{
    return &State().firstInterface;
}

void* SecondInterfaceGetterCode() STANDIN_ROUTINE(SecondInterfaceGetter);
void* SecondInterfaceGetterCode()
{
    return &State().secondInterface;
}

// Shared body of both rescale entries. Factors multiply up over calls, and the count is kept per
// object as well as in the log's total.
void STANDIN_THISCALL RescaleCode(void* object, float factor)
{
    InterfaceObject* o = static_cast<InterfaceObject*>(object);
    o->scale *= factor;
    ++o->rescales;
    ++State().log.rescales;
}

void STANDIN_THISCALL FirstInterfaceRescaleCode(void* object, float factor) STANDIN_ROUTINE(FirstInterfaceRescale);
void STANDIN_THISCALL FirstInterfaceRescaleCode(void* object, float factor)
{
    RescaleCode(object, factor);
}

void STANDIN_THISCALL SecondInterfaceRescaleCode(void* object, float factor) STANDIN_ROUTINE(SecondInterfaceRescale);
void STANDIN_THISCALL SecondInterfaceRescaleCode(void* object, float factor)
{
    RescaleCode(object, factor);
}

void STANDIN_THISCALL SecondInterfaceRefreshCode(void* object) STANDIN_ROUTINE(SecondInterfaceRefresh);
// Only counts, on the object and in the log, so a refresh can be told apart by object.
void STANDIN_THISCALL SecondInterfaceRefreshCode(void* object)
{
    ++static_cast<InterfaceObject*>(object)->refreshes;
    ++State().log.refreshes;
}

// Draws a run of map parts, each through its material routine.
int STANDIN_THISCALL ObjectDrawnRoutineCode(void* sceneObject, void* parts, int count)
    STANDIN_ROUTINE(ObjectDrawnRoutine);
// Returns the number of triangles drawn, leaving out parts whose material routine returned 0.
// Without a map or a device it returns 0 before touching the parts.
int STANDIN_THISCALL ObjectDrawnRoutineCode(void* sceneObject, void* parts, int count)
{
    GameState& s = State();
    ++s.log.objectDrawn;
    // Null once the scene object has been released, so a late draw call ends here.
    void* map = Field<void*>(sceneObject, map_offsets::kSceneMap);
    if (!map || !s.device)
        return 0;
    uint8_t* vertices = Field<uint8_t*>(map, map_offsets::kDrawVertices);
    // Map geometry is in world coordinates.
    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    // Set on each call because the model's draw leaves its own world matrix on the device.
    s.device->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
    int drawn = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t* part = static_cast<uint8_t*>(parts) + map_offsets::kPartSize * static_cast<size_t>(i);
        const int first = Field<int32_t>(part, map_offsets::kPartFirstTriangle);
        const int triangles = Field<int32_t>(part, map_offsets::kPartTriangleCount);
        void* object = Field<void*>(part, map_offsets::kPartObject);
        void* argument = Field<void*>(part, map_offsets::kPartDrawArgument);
        // Must come before the draw, as it sets the blend and depth states the part is drawn with.
        if (At<MaterialDrawFn>(at::MaterialDrawRoutine)(object, argument) == 0)
            continue;
        // The vertices are not indexed, so each triangle owns three in a row. A part with first
        // triangle 10 and 12 triangles starts at vertex 30, byte 30 * 24 = 720, and draws 36
        // vertices.
        s.device->DrawPrimitive(D3DPT_TRIANGLELIST, kDrawVertexFvf,
                                vertices + map_offsets::kDrawVertexSize * static_cast<size_t>(first * 3),
                                static_cast<DWORD>(triangles * 3), 0);
        drawn += triangles;
    }
    s.log.trianglesDrawn += drawn;
    return drawn;
}

void STANDIN_THISCALL ObjectReleasedRoutineCode(void* sceneObject) STANDIN_ROUTINE(ObjectReleasedRoutine);
void STANDIN_THISCALL ObjectReleasedRoutineCode(void* sceneObject)
{
    GameState& s = State();
    ++s.log.objectReleased;
    // Cleared before the map is released, so the scene object does not keep a pointer into memory
    // the map gives up.
    SetField<void*>(sceneObject, map_offsets::kSceneMap, nullptr);
    s.map.Release();
}

int STANDIN_THISCALL MapLoadedRoutineCode(void* sceneObject) STANDIN_ROUTINE(MapLoadedRoutine);
int STANDIN_THISCALL MapLoadedRoutineCode(void* sceneObject)
{
    GameState& s = State();
    ++s.log.mapLoaded;
    s.map.Load(sceneObject);
    return 1;
}

// Draws the model with the cull mode the game uses for it.
int STANDIN_THISCALL CullModeRoutineCode(void* model, int mode) STANDIN_ROUTINE(CullModeRoutine);
// Draws only when given the state's one model and an open device; otherwise it returns 0. Mode 0
// culls counter-clockwise faces and any other mode draws both sides.
int STANDIN_THISCALL CullModeRoutineCode(void* model, int mode)
{
    GameState& s = State();
    ++s.log.cullMode;
    if (!s.device || model != s.model.data())
        return 0;
    s.device->SetRenderState(D3DRENDERSTATE_CULLMODE, mode == 0 ? D3DCULL_CCW : D3DCULL_NONE);
    s.device->SetTransform(D3DTRANSFORMSTATE_WORLD, &s.sphereWorld);
    // The format fixes the layout of the byte vector: 12 bytes of position, 4 of diffuse, 4 of
    // specular and 8 of texture coordinates, 32 per vertex. The vertex count is passed separately
    // because the vector's size is in bytes.
    s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1,
                                   s.sphereVertices.data(), s.sphereVertexCount, s.sphereIndices.data(),
                                   static_cast<DWORD>(s.sphereIndices.size()), 0);
    // Culling is switched off again because the map drawing sets no cull mode of its own and would
    // inherit the model's.
    s.device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    return 1;
}

int STANDIN_THISCALL MainScenePreDrawRoutineCode(void*) STANDIN_ROUTINE(MainScenePreDrawRoutine);
int STANDIN_THISCALL MainScenePreDrawRoutineCode(void*)
{
    ++State().log.preDraw;
    return 1;
}

int STANDIN_THISCALL PassThroughRoutine1Code(void*) STANDIN_ROUTINE(PassThroughRoutine1);
// The three pass-through routines differ only in the slot they count in, which shows which of them
// was reached.
int STANDIN_THISCALL PassThroughRoutine1Code(void*)
{
    ++State().log.passThrough[0];
    return 1;
}

int STANDIN_THISCALL PassThroughRoutine2Code(void*) STANDIN_ROUTINE(PassThroughRoutine2);
int STANDIN_THISCALL PassThroughRoutine2Code(void*)
{
    ++State().log.passThrough[1];
    return 1;
}

int STANDIN_THISCALL PassThroughRoutine3Code(void*) STANDIN_ROUTINE(PassThroughRoutine3);
int STANDIN_THISCALL PassThroughRoutine3Code(void*)
{
    ++State().log.passThrough[2];
    return 1;
}

// The frame's 3D scene: the map's opaque parts, the model, the shadow the
// game draws under it, the transparent parts.
int STANDIN_THISCALL SceneRenderRoutineCode(void* scene, int argument) STANDIN_ROUTINE(SceneRenderRoutine);
// The order matters for blending: opaque parts and the model fill the depth buffer first, then
// transparent parts blend over them without writing depth.
int STANDIN_THISCALL SceneRenderRoutineCode(void* scene, int argument)
{
    GameState& s = State();
    ++s.log.sceneRender;
    s.log.sceneArgumentSum += argument;
    At<SceneStepFn>(at::MainScenePreDrawRoutine)(scene);
    if (s.map.Loaded())
        At<ObjectDrawnFn>(at::ObjectDrawnRoutine)(s.mapScene.data(), s.map.Parts(), s.map.OpaquePartCount());
    At<SceneStepFn>(at::PassThroughRoutine1)(scene);
    // This address and the next may be zero; calling through it would jump to null, so the step is
    // left out.
    if (at::PassThroughRoutine2)
        At<SceneStepFn>(at::PassThroughRoutine2)(scene);
    if (at::PassThroughRoutine3)
        At<SceneStepFn>(at::PassThroughRoutine3)(scene);
    // A result of 0 means the shadow is drawn. The routine's own code returns 0, so the shadow
    // goes missing only when something at that address answers otherwise.
    if (At<SceneStepFn>(at::ShadowSkippedRoutine)(s.model.data()) == 0)
        At<SceneStepFn>(at::SuppressedDrawRoutine)(s.model.data());
    // Sets neither blending nor depth writes, so the model is drawn with the states the last
    // opaque part's material left.
    At<CullModeFn>(at::CullModeRoutine)(s.model.data(), 0);
    if (s.map.Loaded())
        At<ObjectDrawnFn>(at::ObjectDrawnRoutine)(s.mapScene.data(), s.map.TransparentParts(),
                                                  s.map.TransparentPartCount());
    return 1;
}

// The game's own blob shadow under the model.
int STANDIN_THISCALL SuppressedDrawRoutineCode(void*) STANDIN_ROUTINE(SuppressedDrawRoutine);
int STANDIN_THISCALL SuppressedDrawRoutineCode(void*)
{
    ++State().log.suppressed;
    return 1;
}

int STANDIN_THISCALL EffectVertexUpdateRoutineCode(void* model) STANDIN_ROUTINE(EffectVertexUpdateRoutine);
// Writes only the vertical translation of the first bone and leaves the rest of its matrix alone.
// With no bones, as after the model's destruction, it just counts the call.
int STANDIN_THISCALL EffectVertexUpdateRoutineCode(void* model)
{
    GameState& s = State();
    ++s.log.vertexUpdate;
    // One bone: the model's place in the world, bobbing with the game's clock.
    if (model == s.model.data() && !s.bones.empty())
        s.bones[0]._42 = 0.0f;
    return 0;
}

int STANDIN_THISCALL ObjectCreatedRoutineCode(void* model) STANDIN_ROUTINE(ObjectCreatedRoutine);
// Writes the bone count that ArrayResizeRoutine reads, so it has to run before the resize for the
// model to get its one bone.
int STANDIN_THISCALL ObjectCreatedRoutineCode(void* model)
{
    ++State().log.created;
    SetField<int32_t>(model, kModelBoneCount, 1);
    SetField<float>(model, kModelAlpha, 1.0f);
    return 1;
}

int STANDIN_THISCALL ObjectDestroyedRoutineCode(void* model) STANDIN_ROUTINE(ObjectDestroyedRoutine);
// Resets the count along with the array, so a resize after this yields no bones.
int STANDIN_THISCALL ObjectDestroyedRoutineCode(void* model)
{
    GameState& s = State();
    ++s.log.destroyed;
    SetField<int32_t>(model, kModelBoneCount, 0);
    s.bones.clear();
    return 1;
}

int STANDIN_THISCALL ArrayResizeRoutineCode(void* model) STANDIN_ROUTINE(ArrayResizeRoutine);
int STANDIN_THISCALL ArrayResizeRoutineCode(void* model)
{
    GameState& s = State();
    ++s.log.resized;
    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    // Replaces the whole array, so earlier bone transforms are lost and each bone restarts at
    // identity. The count must not be negative, as the cast would turn it into a huge size.
    s.bones.assign(static_cast<size_t>(Field<int32_t>(model, kModelBoneCount)), identity);
    return 1;
}

int STANDIN_THISCALL ShadowSkippedRoutineCode(void*) STANDIN_ROUTINE(ShadowSkippedRoutine);
int STANDIN_THISCALL ShadowSkippedRoutineCode(void*)
{
    ++State().log.shadowSkipped;
    return 0;
}

// Sets a map part's material up for its draw; 0 would skip the part.
int STANDIN_THISCALL MaterialDrawRoutineCode(void*, void* argument) STANDIN_ROUTINE(MaterialDrawRoutine);
// A draw argument with value 2 makes the part transparent: blending on, depth writes off. Other
// values and a null argument count as opaque. It returns 1 even without a device, so its own code
// never makes the caller skip a part.
int STANDIN_THISCALL MaterialDrawRoutineCode(void*, void* argument)
{
    GameState& s = State();
    ++s.log.materialDraw;
    const PartDrawArgument* a = static_cast<const PartDrawArgument*>(argument);
    const bool transparent = a && a->value == 2;
    if (s.device) {
        // The states are set for opaque parts too, so a transparent part drawn earlier leaves
        // nothing behind.
        s.device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, transparent);
        // Weights the new colour by its alpha and the old one by the remainder: at alpha 0.25 the
        // pixel becomes a quarter new and three quarters old.
        s.device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        s.device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        s.device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, !transparent);
    }
    return 1;
}

int STANDIN_THISCALL PassBracketRoutineCode(void*) STANDIN_ROUTINE(PassBracketRoutine);
int STANDIN_THISCALL PassBracketRoutineCode(void*)
{
    ++State().log.passBracket;
    return 0;
}

// Ripples the water: its draw vertices follow the game's clock.
bool STANDIN_THISCALL EffectVertexAnimationRoutineCode(void* object, void* sceneObject, float frameTime)
    STANDIN_ROUTINE(EffectVertexAnimationRoutine);
// Scrolls an object's texture coordinates in the draw vertices; positions stay put. Without a map,
// or with the object's scroll switch at 0, it changes nothing but still returns true.
bool STANDIN_THISCALL EffectVertexAnimationRoutineCode(void* object, void* sceneObject, float frameTime)
{
    GameState& s = State();
    ++s.log.vertexAnimation;
    void* map = Field<void*>(sceneObject, map_offsets::kSceneMap);
    if (!map || Field<int32_t>(object, map_offsets::kObjectScrollOn) == 0)
        return true;
    SetField<float>(map, map_offsets::kAnimationTime, static_cast<float>(s.clock));
    uint8_t* vertices = Field<uint8_t*>(map, map_offsets::kDrawVertices);
    // The scroll fields are speeds per second: a speed of 0.5 and a frame of 0.02 s move the
    // coordinate by 0.01.
    const float du = frameTime * Field<float>(object, map_offsets::kObjectScrollU);
    const float dv = frameTime * Field<float>(object, map_offsets::kObjectScrollV);
    const int first = Field<int32_t>(object, map_offsets::kObjectFirstVertex);
    const int count = Field<int32_t>(object, map_offsets::kObjectVertexCount);
    // Covers the object's own run in the shared vertex array: first 8 and count 4 touch vertices 8
    // to 11, and a count of 0 touches none.
    for (int i = first; i < first + count; ++i) {
        uint8_t* v = vertices + map_offsets::kDrawVertexSize * static_cast<size_t>(i);
        // Bytes 16 and 20 are the texture coordinates, after 12 bytes of position and 4 of
        // diffuse. The step is added to the stored value, so the offset builds up from frame to
        // frame.
        SetField<float>(v, 16, Field<float>(v, 16) + du);
        SetField<float>(v, 20, Field<float>(v, 20) + dv);
    }
    return true;
}

int STANDIN_THISCALL PlayerControlRoutineCode(void* player, int id) STANDIN_ROUTINE(PlayerControlRoutine);
// The object must have Character's layout, with the id at offset 24. The old id is read before it
// is overwritten, because it is the return value.
int STANDIN_THISCALL PlayerControlRoutineCode(void* player, int id)
{
    GameState& s = State();
    ++s.log.playerControl;
    Character* c = static_cast<Character*>(player);
    const int previous = c->id;
    c->id = id;
    s.log.lastControlled = id;
    return previous;
}

int STANDIN_THISCALL HitRoutineCode(void*, int, const void*, int, int) STANDIN_ROUTINE(HitRoutine);
// Ignores the message and the kind, and reports the hit as handled, so the log counts just the
// hits that got this far.
int STANDIN_THISCALL HitRoutineCode(void*, int, const void*, int, int)
{
    ++State().log.hits;
    return 1;
}

} // namespace game
