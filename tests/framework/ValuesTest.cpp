// Strings, variants and maps from the context's pool: contents, counting,
// and what a value gives back when its last reference goes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/Context.h"
#include "sdk/PluginSDK.h"

using namespace PluginSDK;

namespace {

// A counted object that does not come from the context's pools, so a variant's hold on a foreign
// object can be measured. Its count starts at zero, which is why the tests call AddRef straight
// after new.
class Counted final : public ObjectImpl<IObject> {
public:
    int32_t PLUGINSDK_CALL QueryInterface(const char*, void**) override { return 0; }
    const char* PLUGINSDK_CALL GetInterfaceName() override { return "Counted"; }
    // Release returns the count that is left, so adding one and giving it back reads the count
    // unchanged. Somebody must already hold a reference, otherwise this Release would be the last
    // one.
    int32_t Count()
    {
        AddRef();
        return Release();
    }
};

class ValuesTest : public ::testing::Test {
protected:
    // The caller owns the one reference that comes with the new value and has to release it. Tests
    // that need to see the state straight from the pool call CreateString themselves, because
    // SetUtf8 here would overwrite it.
    IString* NewString(const char* utf8)
    {
        IString* s = nullptr;
        context.CreateString(&s);
        s->SetUtf8(utf8);
        return s;
    }
    IVariant* NewVariant()
    {
        IVariant* v = nullptr;
        context.CreateVariant(&v);
        return v;
    }
    IVariantMap* NewMap()
    {
        IVariantMap* m = nullptr;
        context.CreateVariantMap(&m);
        return m;
    }
    // The same reading as Counted::Count for values whose class the test does not define. It must
    // not be used on a value that is already back in its pool.
    static int32_t CountOf(IObject* o)
    {
        o->AddRef();
        return o->Release();
    }

    // gtest builds a new fixture for each test, so each test starts with full pools and may
    // compare free counts and addresses without regard to the other tests.
    CContext context;
};

} // namespace

TEST_F(ValuesTest, NameQueryAnswersOnlyTheCountedName)
{
    IString* s = NewString("x");
    IVariant* v = NewVariant();
    IVariantMap* m = NewMap();
    struct Case {
        IObject* value;
        const char* interfaceName;
    };
    for (const Case& c : {Case{s, "IString"}, Case{v, "IVariant"}, Case{m, "IVariantMap"}}) {
        EXPECT_STREQ(c.value->GetInterfaceName(), c.interfaceName);
        // A recognisable non-null value: if a refused query wrote anything, even null, the
        // comparison after the refusals would fail.
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(c.value->QueryInterface(c.interfaceName, &out), 0) << c.interfaceName;
        EXPECT_EQ(c.value->QueryInterface("IObject", &out), 0) << c.interfaceName;
        // The two near misses, one in lower case and one with a letter added, show that the name
        // is compared whole and with its case.
        EXPECT_EQ(c.value->QueryInterface("irefcounted", &out), 0) << c.interfaceName;
        EXPECT_EQ(c.value->QueryInterface("IRefCountedX", &out), 0) << c.interfaceName;
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1234)) << "untouched on refusal";
        // A null destination is refused even for the right name and must not add a reference. The
        // count of 2 below depends on it: one from creation and one from the single successful
        // query.
        EXPECT_EQ(c.value->QueryInterface("IRefCounted", nullptr), 0);
        EXPECT_EQ(c.value->QueryInterface("IRefCounted", &out), 1);
        EXPECT_EQ(out, c.value);
        EXPECT_EQ(CountOf(c.value), 2);
        c.value->Release();
        EXPECT_EQ(c.value->Release(), 0);
    }
}

TEST_F(ValuesTest, StringCopyOutIsBoundedAndUnterminated)
{
    IString* s = NewString("abcdef");
    struct Case {
        int32_t size;
        int32_t copied;
        const char* expected;
    };
    // At most size - 1 bytes are copied, or the whole text if that is shorter. For the six bytes
    // of "abcdef", size 4 gives 3, size 1 gives 0, size 7 just fits all 6, and size 100 is limited
    // by the text.
    for (const Case& c : {Case{4, 3, "abc"}, Case{1, 0, ""}, Case{7, 6, "abcdef"}, Case{100, 6, "abcdef"}}) {
        char buffer[128];
        // The filler makes a stray write visible: the byte just after the copied ones must still
        // be '#'. It also means the result has to be cut by the returned count, since nothing ends
        // it.
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(s->GetUtf8(buffer, c.size), c.copied) << c.size;
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(c.copied)), c.expected);
        EXPECT_EQ(buffer[c.copied], '#') << "no terminator written";
    }
    EXPECT_EQ(s->GetLength(), 6);
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(s->GetUtf8(buffer, 0), 0) << "a size below 1 copies nothing";
    EXPECT_EQ(buffer[0], '#');
    s->SetUtf8("");
    EXPECT_EQ(s->GetUtf8(buffer, 4), 0);
    s->Release();
}

TEST_F(ValuesTest, StringConversionsCountTheirOwnUnits)
{
    // "aé中😀": 1 + 2 + 3 + 4 UTF-8 bytes; 1 + 1 + 1 + 2 UTF-16 units.
    const char* text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    IString* s = NewString(text);
    EXPECT_EQ(s->GetLength(), 10);
    // The array starts as zeros, so the units can be read as text whether or not GetWide ends
    // them.
    WideChar wide[16] = {};
    EXPECT_EQ(s->GetWide(wide, 16), 5);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], 0x00E9);
    EXPECT_EQ(wide[2], 0x4E2D);
    // The emoji is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give 0xD83D
    // and whose lower ten bits 0x200 give 0xDE00.
    EXPECT_EQ(wide[3], 0xD83D);
    EXPECT_EQ(wide[4], 0xDE00);
    EXPECT_EQ(s->GetWide(wide, 4), 3);
    // The first call left the high half of the surrogate pair at this index. The zero ends the
    // text before it, so SetWide reads three whole characters of 1 + 2 + 3 = 6 UTF-8 bytes.
    wide[3] = 0; // keep the first three units

    IString* back = NewString("");
    back->SetWide(wide);
    EXPECT_EQ(back->GetLength(), 6) << "a, e-acute and the CJK character";

    // The system code page: é survives, the others become the default character.
    char ansi[16] = {};
    const int32_t n = s->GetAnsi(ansi, 16);
    const std::string narrow(ansi, static_cast<size_t>(n));
    // An assertion, not an expectation, because the lines below index the text and need these
    // characters to exist.
    ASSERT_GE(narrow.size(), 2u);
    EXPECT_EQ(narrow[0], 'a');
    back->SetAnsi(narrow.c_str());
    char utf8[16] = {};
    back->GetUtf8(utf8, 16);
    // Only the first three bytes are compared, a and the two bytes of é. What follows depends on
    // the default character of the code page.
    EXPECT_EQ(std::string(utf8, 3), "a\xC3\xA9");
    s->Release();
    back->Release();
}

TEST_F(ValuesTest, InvalidTextNeverFails)
{
    IString* s = NewString("ok\xFF\xC0\x80\xED\xA0\x80!");
    WideChar wide[32] = {};
    const int32_t units = s->GetWide(wide, 32);
    // The valid characters alone would make 3 units, so more than 3 means the bad bytes left
    // something in their place. The exact number is not fixed here; only the first and last units
    // are, to show that the text around the damage survives.
    EXPECT_GT(units, 3);
    EXPECT_EQ(wide[0], u'o');
    EXPECT_EQ(wide[units - 1], u'!');
    // A high surrogate followed by x and a low surrogate with nothing before it: neither forms a
    // pair. Each becomes U+FFFD, three bytes in UTF-8, so the length is 3 + 1 + 3 = 7.
    const WideChar lone[] = {0xD800, u'x', 0xDC00, 0};
    s->SetWide(lone);
    char utf8[32] = {};
    EXPECT_EQ(s->GetUtf8(utf8, 32), 7) << "two replacement characters and x";
    s->Release();
}

TEST_F(ValuesTest, ScalarAndBlockKindsRoundTrip)
{
    IVariant* v = NewVariant();
    EXPECT_EQ(v->GetType(), VariantType::None);
    v->SetBool(true);
    EXPECT_EQ(v->GetType(), VariantType::Bool);
    EXPECT_TRUE(v->GetBool());
    v->SetInt(5);
    EXPECT_EQ(v->GetType(), VariantType::Int);
    EXPECT_EQ(v->GetInt(), 5);
    v->SetInt(-7);
    // The 32 bits of -7 read as unsigned are 2^32 - 7, which is 0xFFFFFFF9.
    EXPECT_EQ(v->GetUInt(), 0xFFFFFFF9u) << "getters read the payload whatever the kind";
    v->SetUInt(0xDEADBEEFu);
    EXPECT_EQ(v->GetType(), VariantType::UInt);
    EXPECT_EQ(v->GetUInt(), 0xDEADBEEFu);
    // The fractions in this test are exact in binary, so they can be compared for equality without
    // a tolerance.
    v->SetFloat(0.25f);
    EXPECT_EQ(v->GetType(), VariantType::Float);
    EXPECT_EQ(v->GetFloat(), 0.25f);
    v->SetDouble(1e300);
    EXPECT_EQ(v->GetType(), VariantType::Double);
    EXPECT_EQ(v->GetDouble(), 1e300);

    const Vec3A position = {1.5f, -2.0f, 3.25f};
    v->SetVec3A(&position);
    EXPECT_EQ(v->GetType(), VariantType::Vec3A);
    EXPECT_EQ(std::memcmp(v->GetVec3A(), &position, sizeof(position)), 0);
    EXPECT_NE(static_cast<const void*>(v->GetVec3A()), static_cast<const void*>(&position)) << "copied in";
    const Vec4B ints = {1, -2, 3, 0x7FFFFFFF};
    v->SetVec4B(&ints);
    EXPECT_EQ(v->GetType(), VariantType::Vec4B);
    EXPECT_EQ(v->GetVec4B()->w, 0x7FFFFFFF);
    Mat4x4 matrix;
    // Sixteen different values from 0 to 7.5, so a copy that stops early or changes the order of
    // the elements cannot compare equal.
    for (int i = 0; i < 16; ++i)
        matrix.m[i / 4][i % 4] = static_cast<float>(i) * 0.5f;
    v->SetMat4x4(&matrix);
    EXPECT_EQ(v->GetType(), VariantType::Mat4x4);
    EXPECT_EQ(std::memcmp(v->GetMat4x4(), &matrix, sizeof(matrix)), 0) << "all 64 payload bytes";
    int marker = 0;
    v->SetPointer(&marker);
    EXPECT_EQ(v->GetType(), VariantType::Pointer);
    EXPECT_EQ(v->GetPointer(), &marker);
    v->Release();
}

TEST_F(ValuesTest, ReferenceKindsOwnOneReference)
{
    IVariant* v = NewVariant();
    IString* s = NewString("held");
    Counted* object = new Counted();
    object->AddRef();

    v->SetString(s);
    EXPECT_EQ(CountOf(s), 2);
    // The count would read 3 if the setter added a reference without dropping the old one, and 1
    // if it only dropped.
    v->SetString(s);
    EXPECT_EQ(CountOf(s), 2) << "storing the held object again changes nothing";
    IString* got = v->GetString();
    EXPECT_EQ(got, s);
    // The three holders are the test, the variant and the caller of the getter, who must release
    // what it was given.
    EXPECT_EQ(CountOf(s), 3) << "the getter adds a reference";
    got->Release();

    v->SetObject(object);
    EXPECT_EQ(CountOf(s), 1) << "replacing drops the string";
    EXPECT_EQ(object->Count(), 2);
    v->SetInt(3);
    EXPECT_EQ(object->Count(), 1) << "any setter drops a held reference";

    IVariantMap* nested = NewMap();
    v->SetRefB(nested);
    IVariantMap* gotMap = v->GetRefB();
    EXPECT_EQ(gotMap, nested);
    gotMap->Release();
    IVariant* inner = NewVariant();
    v->SetRefA(inner);
    EXPECT_EQ(CountOf(inner), 2);
    // Back to the test's own reference: storing the inner variant dropped the map that SetRefB had
    // stored.
    EXPECT_EQ(CountOf(nested), 1);

    v->SetString(s);
    // Read while the test and the variant both hold the string, so any later change in the number
    // comes from the releases below.
    const size_t freeStrings = context.FreeStrings();
    s->Release(); // the variant's reference keeps it alive
    EXPECT_EQ(context.FreeStrings(), freeStrings);
    EXPECT_EQ(v->Release(), 0);
    EXPECT_EQ(context.FreeStrings(), freeStrings + 1) << "the last release of the variant released the string";
    inner->Release();
    nested->Release();
    object->Release();
}

TEST_F(ValuesTest, PointerGetterReadsThePayloadOfAnyKind)
{
    // GetPointer adds no reference, so it reads the payload like the scalar
    // getters do, whatever kind the variant holds.
    IVariant* v = NewVariant();
    IString* s = NewString("held");
    Counted* object = new Counted();
    object->AddRef();
    int marker = 0;
    struct Case {
        const char* label;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer; what they store has to come in as arguments.
        void (*store)(IVariant*, IString*, IObject*, int*);
        void* expected;
    };
    // The expected address of the object is taken through IObject*, the type SetObject receives.
    // Going from Counted* straight to void* could give another address if the base did not sit at
    // the start.
    const Case cases[] = {
        {"String", [](IVariant* v, IString* s, IObject*, int*) { v->SetString(s); }, s},
        {"Object", [](IVariant* v, IString*, IObject* o, int*) { v->SetObject(o); }, static_cast<IObject*>(object)},
        {"Pointer", [](IVariant* v, IString*, IObject*, int* m) { v->SetPointer(m); }, &marker},
    };
    for (const Case& c : cases) {
        // Each store drops what the case before left in the variant, so the counts are read after
        // it and compared across the getter alone.
        c.store(v, s, object, &marker);
        const int32_t stringCount = CountOf(s);
        const int32_t objectCount = object->Count();
        EXPECT_EQ(v->GetPointer(), c.expected) << c.label;
        EXPECT_EQ(CountOf(s), stringCount) << c.label << ": no reference added";
        EXPECT_EQ(object->Count(), objectCount) << c.label << ": no reference added";
    }
    v->Release();
    s->Release();
    object->Release();
}

TEST_F(ValuesTest, PoolHandsBackTheMostRecentlyReturnedValueEmpty)
{
    IString* s = NewString("left over");
    s->Release();
    IString* again = nullptr;
    // Created directly, since NewString would set a text and hide whatever the last owner had left
    // in it.
    context.CreateString(&again);
    EXPECT_EQ(again, s);
    EXPECT_EQ(again->GetLength(), 0);
    EXPECT_EQ(CountOf(again), 1);

    IVariant* v = NewVariant();
    v->SetFloat(2.0f);
    v->Release();
    IVariant* v2 = NewVariant();
    EXPECT_EQ(v2, v);
    EXPECT_EQ(v2->GetType(), VariantType::None);

    // A value released once too often must not be handed to two owners.
    v2->Release();
    // This release finds the count already at zero. If it put the variant into the pool a second
    // time, the next two requests would both receive the same address.
    v2->Release();
    IVariant* a = NewVariant();
    IVariant* b = NewVariant();
    EXPECT_NE(a, b);
    a->Release();
    b->Release();
    again->Release();
}

TEST_F(ValuesTest, PoolGrowsBeyondItsFill)
{
    std::vector<IVariantMap*> maps;
    // Five more than the pool is filled with. The extra maps are handed out at once and none is
    // left free; on release they stay in the pool, which therefore ends five larger than it began.
    for (size_t i = 0; i < CContext::kPoolFill + 5; ++i)
        maps.push_back(NewMap());
    EXPECT_EQ(context.FreeMaps(), 0u);
    for (IVariantMap* m : maps)
        m->Release();
    EXPECT_EQ(context.FreeMaps(), CContext::kPoolFill + 5);
}

namespace {
struct Walk {
    std::vector<std::string> keys;
    // More than the number of entries in the maps here, so a walk runs to its end unless the test
    // lowers it.
    size_t stopAfter = 100;
};
// The key is copied into a string, so nothing depends on the pointer after the call. The limit is
// tested after the key is added, so a limit of 1 records exactly one key.
bool PLUGINSDK_CALL Visit(const char* key, IVariant* value, void* data)
{
    Walk* walk = static_cast<Walk*>(data);
    walk->keys.push_back(key);
    EXPECT_NE(value, nullptr);
    return walk->keys.size() >= walk->stopAfter;
}
} // namespace

TEST_F(ValuesTest, MapKeepsByteOrderAndOneEntryPerKey)
{
    IVariantMap* m = NewMap();
    IVariant* values[5];
    for (IVariant*& v : values)
        v = NewVariant();
    const char* keys[] = {"a", "B", "ab", "\xC3\xA9", ""};
    for (int i = 0; i < 5; ++i)
        m->Set(keys[i], values[i]);
    EXPECT_EQ(m->GetCount(), 5);

    Walk walk;
    m->ForEach(&walk, &Visit);
    // The empty key comes first, then B (0x42) before a (0x61), and a before the longer ab. The
    // last key starts with 0xC3, which sorts last only because bytes compare as unsigned; as
    // signed char it would be negative and come before B.
    EXPECT_EQ(walk.keys, (std::vector<std::string>{"", "B", "a", "ab", "\xC3\xA9"}));
    Walk constWalk;
    static_cast<const IVariantMap*>(m)->ForEach(&constWalk, &Visit);
    EXPECT_EQ(constWalk.keys, walk.keys);
    Walk stopping;
    stopping.stopAfter = 1;
    m->ForEach(&stopping, &Visit);
    EXPECT_EQ(stopping.keys, (std::vector<std::string>{""})) << "a true result ends the walk";

    // Not null, so the null found after the lookup proves that Get writes its result for a missing
    // key too.
    IVariant* out = reinterpret_cast<IVariant*>(0x1);
    m->Get("missing", &out);
    EXPECT_EQ(out, nullptr);
    m->Get("ab", &out);
    EXPECT_EQ(out, values[2]);
    // Get adds a reference for the caller. Without this release the counts compared further down
    // would be one too high.
    out->Release();
    static_cast<const IVariantMap*>(m)->Get("B", &out);
    EXPECT_EQ(out, values[1]);
    out->Release();
    m->Get("A", &out);
    EXPECT_EQ(out, nullptr) << "keys compare by bytes";

    // Replacing gives the first variant its old count back.
    const int32_t before = CountOf(values[0]);
    IVariant* replacement = NewVariant();
    m->Set("a", replacement);
    EXPECT_EQ(m->GetCount(), 5);
    EXPECT_EQ(CountOf(values[0]), before - 1);
    m->Get("a", &out);
    EXPECT_EQ(out, replacement);
    out->Release();
    m->Set("a", nullptr);
    EXPECT_EQ(m->GetCount(), 5) << "a null value is refused";

    for (IVariant* v : values)
        v->Release();
    replacement->Release();
    m->Release();
}

TEST_F(ValuesTest, LastReleaseOfAMapReleasesEveryVariant)
{
    IVariantMap* m = NewMap();
    IVariant* held[3];
    // Counts for each variant: 1 from creation, 2 after AddRef, 3 after Set, and 2 after the
    // release, which leaves one for the test and one for the map.
    for (int i = 0; i < 3; ++i) {
        held[i] = NewVariant();
        held[i]->AddRef(); // the test keeps one, the map takes one
        m->Set(std::string(1, static_cast<char>('x' + i)).c_str(), held[i]);
        held[i]->Release();
    }
    for (IVariant* v : held)
        ASSERT_EQ(CountOf(v), 2);
    EXPECT_EQ(m->Release(), 0);
    for (IVariant* v : held)
        EXPECT_EQ(CountOf(v), 1);
    IVariantMap* again = NewMap();
    // The same map comes back from the pool, so the empty count and the failed lookup below show
    // that its old entries were removed and not merely that a new map is empty.
    EXPECT_EQ(again, m);
    EXPECT_EQ(again->GetCount(), 0);
    IVariant* out = reinterpret_cast<IVariant*>(0x1);
    again->Get("x", &out);
    EXPECT_EQ(out, nullptr);
    again->Release();
    for (IVariant* v : held)
        v->Release();
}
