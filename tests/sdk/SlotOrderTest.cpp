// Every PluginSDK operation must land in its fixed table slot with the
// callee-cleans convention, whichever compiler built the caller. Each case
// calls one operation through the interface on an object whose table is
// hand-made: only the expected slot holds a function of the operation's
// signature, every other slot holds a trap. A call through the wrong slot
// records the trap (or, under the callee-cleans convention, corrupts the
// stack and fails the run).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/PluginSDK.h"

using namespace PluginSDK;

namespace {

// Holds the slot number written by the fake that ran, -1 when nothing has been called since the
// last reset, or -2 when a trap was hit.
int g_slotHit = -1;

// The value -2 differs from every slot index and from the reset value, so a wrong slot can be told
// from a call that never arrived.
void PLUGINSDK_CALL Trap(void*)
{
    g_slotHit = -2;
}

// Only declared, so a type that matches neither specialisation below stops the build instead of
// producing a fake with the wrong signature.
template <class M>
struct FakeOf;

// Turns a member function type into a static function with the same result and arguments, the
// object pointer becoming an explicit first parameter. For a setter taking an int this gives
// Call(void*, int). It relies on the calling convention passing the object like an ordinary first
// argument, so both sides agree on how many argument bytes the callee removes.
template <class R, class C, class... A>
struct FakeOf<R (PLUGINSDK_CALL C::*)(A...)> {
    template <int Slot>
    static R PLUGINSDK_CALL Call(void*, A...)
    {
        g_slotHit = Slot;
        // R() is zero or null for scalar and pointer results and is also valid for void. The
        // arguments are never read, which is why the cases may pass null freely.
        return R();
    }
};

// A const member function has a different pointer type, which the specialisation above does not
// match. The body is the same, because const does not alter how the arguments are passed.
template <class R, class C, class... A>
struct FakeOf<R (PLUGINSDK_CALL C::*)(A...) const> {
    template <int Slot>
    static R PLUGINSDK_CALL Call(void*, A...)
    {
        g_slotHit = Slot;
        return R();
    }
};

// One row of a test. The fake is stored as void* so that operations with different signatures fit
// in one vector; its real type matters only when the call arrives through the table.
struct SlotCase {
    const char* operation;
    int slot;
    void* fake;
    // A plain function pointer, to which the macro's lambda converts only as long as it captures
    // nothing.
    void (*invoke)(void* object);
};

// Builds one row: the operation's fake at `slot` and a call through `Iface`.
#define SLOT_CASE(Iface, slot, member, call)                                                                           \
    SlotCase                                                                                                           \
    {                                                                                                                  \
#Iface "::" #member, slot,                                                                  \
            reinterpret_cast<void*>(&FakeOf<decltype(member)>::template Call<slot>),                \
            [](void* object) {                                                                      \
                Iface* self = reinterpret_cast<Iface*>(object);                                     \
                call;                                                                               \
            }                          \
    }

// Mimics the start of a C++ object with virtual functions: one pointer to its function table at
// offset zero. Cast to an interface pointer, it makes a virtual call pick its target from the
// hand-made table. It has no other data, so only virtual calls may be made on it.
struct FakeObject {
    void** table;
};

// Each case gets a fresh table with a single real entry, so a fake left from an earlier case
// cannot answer for a wrong slot.
void RunCases(const std::vector<SlotCase>& cases)
{
    for (const SlotCase& c : cases) {
        // The 64 entries reach well past 42, the highest slot tested here, so a call that is some
        // slots too far still lands on a trap and not in foreign memory.
        std::vector<void*> table(64, reinterpret_cast<void*>(&Trap));
        table[static_cast<size_t>(c.slot)] = c.fake;
        // The object only points into the vector, so the table must stay alive and unresized until
        // the call is over.
        FakeObject object{table.data()};
        // Without this reset, a call that reached no entry could leave the number of the previous
        // case behind.
        g_slotHit = -1;
        c.invoke(&object);
        EXPECT_EQ(g_slotHit, c.slot) << c.operation;
    }
}

// Out-parameters of the calls; the cases are captureless functions.
char g_buffer[8];
WideChar g_wideBuffer[8];
// The fakes never write through their arguments, so these stay null; they only give the calls
// something of the right type to point at.
void* g_out;
IString* g_text;
IVariant* g_variant;
IVariantMap* g_map;
IObject* g_object;
void* g_address;
uint32_t g_size;

} // namespace

// The four IObject operations take slots 0 to 3. IString repeats two of them, 0 and 3, to show
// that a derived interface keeps the inherited positions and that its own operations begin at 4.
TEST(SlotOrder, ObjectAndStringOperations)
{
    RunCases({
        SLOT_CASE(IObject, 0, &IObject::QueryInterface, self->QueryInterface("IObject", &g_out)),
        SLOT_CASE(IObject, 1, &IObject::GetInterfaceName, self->GetInterfaceName()),
        SLOT_CASE(IObject, 2, &IObject::AddRef, self->AddRef()),
        SLOT_CASE(IObject, 3, &IObject::Release, self->Release()),
        SLOT_CASE(IString, 0, &IString::QueryInterface, self->QueryInterface("IRefCounted", nullptr)),
        SLOT_CASE(IString, 3, &IString::Release, self->Release()),
        SLOT_CASE(IString, 4, &IString::SetAnsi, self->SetAnsi("a")),
        SLOT_CASE(IString, 5, &IString::SetWide, self->SetWide(g_wideBuffer)),
        SLOT_CASE(IString, 6, &IString::SetUtf8, self->SetUtf8("a")),
        SLOT_CASE(IString, 7, &IString::GetAnsi, self->GetAnsi(g_buffer, 8)),
        SLOT_CASE(IString, 8, &IString::GetWide, self->GetWide(g_wideBuffer, 8)),
        SLOT_CASE(IString, 9, &IString::GetUtf8, self->GetUtf8(g_buffer, 8)),
        SLOT_CASE(IString, 10, &IString::GetLength, self->GetLength()),
    });
}

// Counting kinds from 1 for bool in the order listed, a getter's slot is 4 plus its kind: GetBool
// is 4 + 1 = 5 and GetPointer is 4 + 19 = 23. GetType takes slot 4 itself. Inserting a kind in the
// middle would shift every later getter.
TEST(SlotOrder, VariantGettersSitAtFourPlusKind)
{
    RunCases({
        SLOT_CASE(IVariant, 4, &IVariant::GetType, self->GetType()),
        SLOT_CASE(IVariant, 5, &IVariant::GetBool, self->GetBool()),
        SLOT_CASE(IVariant, 6, &IVariant::GetInt, self->GetInt()),
        SLOT_CASE(IVariant, 7, &IVariant::GetUInt, self->GetUInt()),
        SLOT_CASE(IVariant, 8, &IVariant::GetFloat, self->GetFloat()),
        SLOT_CASE(IVariant, 9, &IVariant::GetDouble, self->GetDouble()),
        SLOT_CASE(IVariant, 10, &IVariant::GetVec2A, self->GetVec2A()),
        SLOT_CASE(IVariant, 11, &IVariant::GetVec3A, self->GetVec3A()),
        SLOT_CASE(IVariant, 12, &IVariant::GetVec4A, self->GetVec4A()),
        SLOT_CASE(IVariant, 13, &IVariant::GetVec2B, self->GetVec2B()),
        SLOT_CASE(IVariant, 14, &IVariant::GetVec3B, self->GetVec3B()),
        SLOT_CASE(IVariant, 15, &IVariant::GetVec4B, self->GetVec4B()),
        SLOT_CASE(IVariant, 16, &IVariant::GetMat3x3, self->GetMat3x3()),
        SLOT_CASE(IVariant, 17, &IVariant::GetMat3x4, self->GetMat3x4()),
        SLOT_CASE(IVariant, 18, &IVariant::GetMat4x4, self->GetMat4x4()),
        SLOT_CASE(IVariant, 19, &IVariant::GetString, self->GetString()),
        SLOT_CASE(IVariant, 20, &IVariant::GetRefA, self->GetRefA()),
        SLOT_CASE(IVariant, 21, &IVariant::GetRefB, self->GetRefB()),
        SLOT_CASE(IVariant, 22, &IVariant::GetObject, self->GetObject()),
        SLOT_CASE(IVariant, 23, &IVariant::GetPointer, self->GetPointer()),
    });
}

// The setters follow straight after the last getter in the same order of kinds, so SetBool is 23 +
// 1 = 24 and SetPointer is 23 + 19 = 42. A setter therefore sits 19 slots above the getter of its
// kind.
TEST(SlotOrder, VariantSettersSitAtTwentyThreePlusKind)
{
    RunCases({
        SLOT_CASE(IVariant, 24, &IVariant::SetBool, self->SetBool(true)),
        SLOT_CASE(IVariant, 25, &IVariant::SetInt, self->SetInt(1)),
        SLOT_CASE(IVariant, 26, &IVariant::SetUInt, self->SetUInt(1u)),
        SLOT_CASE(IVariant, 27, &IVariant::SetFloat, self->SetFloat(1.0f)),
        SLOT_CASE(IVariant, 28, &IVariant::SetDouble, self->SetDouble(1.0)),
        SLOT_CASE(IVariant, 29, &IVariant::SetVec2A, self->SetVec2A(nullptr)),
        SLOT_CASE(IVariant, 30, &IVariant::SetVec3A, self->SetVec3A(nullptr)),
        SLOT_CASE(IVariant, 31, &IVariant::SetVec4A, self->SetVec4A(nullptr)),
        SLOT_CASE(IVariant, 32, &IVariant::SetVec2B, self->SetVec2B(nullptr)),
        SLOT_CASE(IVariant, 33, &IVariant::SetVec3B, self->SetVec3B(nullptr)),
        SLOT_CASE(IVariant, 34, &IVariant::SetVec4B, self->SetVec4B(nullptr)),
        SLOT_CASE(IVariant, 35, &IVariant::SetMat3x3, self->SetMat3x3(nullptr)),
        SLOT_CASE(IVariant, 36, &IVariant::SetMat3x4, self->SetMat3x4(nullptr)),
        SLOT_CASE(IVariant, 37, &IVariant::SetMat4x4, self->SetMat4x4(nullptr)),
        SLOT_CASE(IVariant, 38, &IVariant::SetString, self->SetString(nullptr)),
        SLOT_CASE(IVariant, 39, &IVariant::SetRefA, self->SetRefA(nullptr)),
        SLOT_CASE(IVariant, 40, &IVariant::SetRefB, self->SetRefB(nullptr)),
        SLOT_CASE(IVariant, 41, &IVariant::SetObject, self->SetObject(nullptr)),
        SLOT_CASE(IVariant, 42, &IVariant::SetPointer, self->SetPointer(nullptr)),
    });
}

// Get and ForEach each have a const and a non-const overload, so decltype on the bare member name,
// as SLOT_CASE uses it, would be ambiguous. These types spell out the signature instead, and one
// fake type serves both overloads because their arguments are the same.
typedef void (PLUGINSDK_CALL IVariantMap::*MapGet)(const char*, IVariant**);
typedef void (PLUGINSDK_CALL IVariantMap::*MapForEach)(void*, VariantMapCallback);

TEST(SlotOrder, VariantMapOperations)
{
    // The two entries of Get and of ForEach behave alike, so either may sit
    // first; the non-const form is what callers reach.
    const std::vector<SlotCase> single = {
        SLOT_CASE(IVariantMap, 6, &IVariantMap::GetCount, self->GetCount()),
        SLOT_CASE(IVariantMap, 7, &IVariantMap::Set, self->Set("k", nullptr)),
    };
    RunCases(single);
    {
        // Built by hand because two slots must be live at once. Each fake reports its own number,
        // which shows the overload's actual position.
        std::vector<void*> table(64, reinterpret_cast<void*>(&Trap));
        table[4] = reinterpret_cast<void*>(&FakeOf<MapGet>::Call<4>);
        table[5] = reinterpret_cast<void*>(&FakeOf<MapGet>::Call<5>);
        FakeObject object{table.data()};
        g_slotHit = -1;
        reinterpret_cast<IVariantMap*>(&object)->Get("k", &g_variant);
        // Saved before the const call, which overwrites the shared record.
        const int first = g_slotHit;
        reinterpret_cast<const IVariantMap*>(&object)->Get("k", &g_variant);
        EXPECT_TRUE(first == 4 || first == 5);
        // Equal numbers would mean that both overloads went through the same entry.
        EXPECT_NE(first, g_slotHit) << "the two Get entries are distinct slots";
    }
    // The same scheme for ForEach in slots 8 and 9, with a new table in which the Get slots are
    // traps again. The null callback does no harm, since the fake never calls it.
    std::vector<void*> table(64, reinterpret_cast<void*>(&Trap));
    table[8] = reinterpret_cast<void*>(&FakeOf<MapForEach>::Call<8>);
    table[9] = reinterpret_cast<void*>(&FakeOf<MapForEach>::Call<9>);
    FakeObject object{table.data()};
    g_slotHit = -1;
    reinterpret_cast<IVariantMap*>(&object)->ForEach(nullptr, nullptr);
    const int first = g_slotHit;
    reinterpret_cast<const IVariantMap*>(&object)->ForEach(nullptr, nullptr);
    EXPECT_TRUE(first == 8 || first == 9);
    EXPECT_NE(first, g_slotHit);
}

// Slots 0 to 3 belong to the inherited IObject operations, so the handler's own three start at 4.
TEST(SlotOrder, EventHandlerOperations)
{
    RunCases({
        SLOT_CASE(IEventHandler, 4, &IEventHandler::HandleEvent, self->HandleEvent("e", nullptr)),
        SLOT_CASE(IEventHandler, 5, &IEventHandler::GetOwner, self->GetOwner()),
        SLOT_CASE(IEventHandler, 6, &IEventHandler::GetHandlerFunction, self->GetHandlerFunction()),
    });
}

// Unlike the other interfaces here, the context has its own operations from slot 0, with no
// reference counting in front of them. The two removals are both called as RemoveEventHandler and
// told apart by argument count: the handler alone must reach slot 7, an event name with a handler
// slot 8.
TEST(SlotOrder, ContextOperations)
{
    RunCases({
        SLOT_CASE(IContext, 0, &IContext::CreateString, self->CreateString(&g_text)),
        SLOT_CASE(IContext, 1, &IContext::CreateVariant, self->CreateVariant(&g_variant)),
        SLOT_CASE(IContext, 2, &IContext::CreateVariantMap, self->CreateVariantMap(&g_map)),
        SLOT_CASE(IContext, 3, &IContext::AddService, self->AddService("s", nullptr)),
        SLOT_CASE(IContext, 4, &IContext::RemoveService, self->RemoveService("s")),
        SLOT_CASE(IContext, 5, &IContext::GetService, self->GetService("s", &g_object)),
        SLOT_CASE(IContext, 6, &IContext::AddEventHandler, self->AddEventHandler("e", nullptr)),
        SLOT_CASE(IContext, 7, &IContext::RemoveEventHandlerFromAll, self->RemoveEventHandler(nullptr)),
        SLOT_CASE(IContext, 8, &IContext::RemoveEventHandlerFromEvent, self->RemoveEventHandler("e", nullptr)),
        SLOT_CASE(IContext, 9, &IContext::SendEvent, self->SendEvent(nullptr, "e", nullptr)),
        SLOT_CASE(IContext, 10, &IContext::GetEventSender, self->GetEventSender()),
        SLOT_CASE(IContext, 11, &IContext::GetPluginDirectory, self->GetPluginDirectory(&g_text)),
        SLOT_CASE(IContext, 12, &IContext::GetAssetDirectory, self->GetAssetDirectory(&g_text)),
        SLOT_CASE(IContext, 13, &IContext::GetGameDirectory, self->GetGameDirectory(&g_text)),
        SLOT_CASE(IContext, 14, &IContext::EnumPlugins, self->EnumPlugins(nullptr, nullptr)),
        SLOT_CASE(IContext, 15, &IContext::GetModuleSection, self->GetModuleSection(".text", &g_address, &g_size)),
    });
}

// ObjectImpl puts its destructor after the interface's own slots, so a
// component's table starts exactly like the interface's.
namespace {
// Implements everything except AddRef and Release, which come from ObjectImpl, so the test below
// exercises the shared counting and not code of its own.
class Probe final : public ObjectImpl<IEventHandler> {
public:
    int32_t PLUGINSDK_CALL QueryInterface(const char*, void**) override { return 0; }
    const char* PLUGINSDK_CALL GetInterfaceName() override { return "Probe"; }
    // The 7 is just a recognisable result, by which the test knows that the call through the
    // interface arrived here.
    int32_t PLUGINSDK_CALL HandleEvent(const char*, IVariantMap*) override { return 7; }
    void* PLUGINSDK_CALL GetOwner() override { return this; }
    void* PLUGINSDK_CALL GetHandlerFunction() override { return nullptr; }
};
} // namespace

TEST(SlotOrder, ObjectImplCountsFromZeroAndDestroysAtZero)
{
    // Must come from new, because the last Release destroys the object.
    Probe* probe = new Probe();
    // The count begins at zero, so the creator holds no reference until it calls AddRef. The
    // results run 1, 2, 1 and finally 0.
    EXPECT_EQ(probe->AddRef(), 1);
    EXPECT_EQ(probe->AddRef(), 2);
    EXPECT_EQ(probe->Release(), 1);
    IEventHandler* asInterface = probe;
    // Called through the interface pointer, so this goes through the table the compiler built for
    // Probe, where the earlier tests use a hand-made one.
    EXPECT_EQ(asInterface->HandleEvent("x", nullptr), 7);
    // Both probe and asInterface dangle after this line and must not be used again.
    EXPECT_EQ(asInterface->Release(), 0); // destroyed here; ASan reports a leak otherwise
}
