// The COM reference holder against an object that counts its references.
#include "framework/ComPtr.h"

#include <gtest/gtest.h>

namespace {

// The object lives on the test's stack, so Release frees nothing and only notes in destroyed that
// the count reached 0. Both fields stay readable after the last reference is gone.
struct Counted {
    int count = 1; // as a creation call hands it out
    int destroyed = 0;
    unsigned long AddRef() { return static_cast<unsigned long>(++count); }
    unsigned long Release()
    {
        if (--count == 0)
            ++destroyed;
        return static_cast<unsigned long>(count);
    }
};

// A creation call of the COM shape: one reference for the caller.
long Create(Counted* object, Counted** out)
{
    *out = object;
    return 0;
}

TEST(ComPtr, AdoptTakesTheCallersReferenceAndReleasesItOnce)
{
    Counted o;
    {
        // Adopt takes over the creation reference without an AddRef: the count stays 1 inside the
        // block and falls to 0 once p ends.
        ComPtr<Counted> p = ComPtr<Counted>::Adopt(&o);
        EXPECT_EQ(1, o.count);
        EXPECT_EQ(&o, p.Get());
    }
    EXPECT_EQ(0, o.count);
    EXPECT_EQ(1, o.destroyed);
}

TEST(ComPtr, ConstructionFromAPointerAddsItsOwnReference)
{
    Counted o;
    {
        ComPtr<Counted> p(&o);
        EXPECT_EQ(2, o.count);
        ComPtr<Counted> copy = p;
        EXPECT_EQ(3, o.count);
        // A move passes the reference on, so the count stays 3 and copy is left empty. Leaving the
        // block then releases only p and moved, 3 to 1.
        ComPtr<Counted> moved = std::move(copy);
        EXPECT_EQ(3, o.count);
        EXPECT_FALSE(copy);
    }
    EXPECT_EQ(1, o.count);
}

TEST(ComPtr, ReceiveReleasesWhatWasHeldBeforeTheCallStores)
{
    Counted first, second;
    ComPtr<Counted> p = ComPtr<Counted>::Adopt(&first);
    // The argument p.Receive() is evaluated before Create's body runs, so first is released before
    // the pointer to second is written.
    ASSERT_EQ(0, Create(&second, p.Receive()));
    EXPECT_EQ(0, first.count);
    EXPECT_EQ(1, second.count);
    EXPECT_EQ(&second, p.Get());
    p = nullptr;
    EXPECT_EQ(0, second.count);
    EXPECT_EQ(nullptr, p.Get());
}

TEST(ComPtr, DetachAndCopyToHandReferencesOut)
{
    Counted o;
    ComPtr<Counted> p = ComPtr<Counted>::Adopt(&o);
    Counted* out = nullptr;
    p.CopyTo(&out);
    EXPECT_EQ(&o, out);
    EXPECT_EQ(2, o.count);
    Counted* raw = p.Detach();
    EXPECT_EQ(&o, raw);
    EXPECT_FALSE(p);
    EXPECT_EQ(2, o.count); // the caller owns both now
    ComPtr<Counted> empty;
    // A non-null start value shows that CopyTo on an empty holder writes null instead of leaving
    // the variable alone.
    Counted* none = &o;
    empty.CopyTo(&none);
    EXPECT_EQ(nullptr, none);
}

TEST(ComPtr, ResetWithCountReportsWhatOthersStillHold)
{
    Counted o;
    ComPtr<Counted> p = ComPtr<Counted>::Adopt(&o);
    // The copy makes the count 2, so the first reset reports 1 and the last one 0.
    ComPtr<Counted> other = p;
    EXPECT_EQ(1u, p.ResetWithCount()) << "the other holder's reference";
    EXPECT_FALSE(p);
    EXPECT_EQ(0u, p.ResetWithCount()) << "nothing held, nothing released";
    EXPECT_EQ(0u, other.ResetWithCount());
    EXPECT_EQ(1, o.destroyed);
}

TEST(ComPtr, SelfAssignmentKeepsTheReference)
{
    Counted o;
    ComPtr<Counted> p = ComPtr<Counted>::Adopt(&o);
    ComPtr<Counted>& alias = p;
    p = alias;
    EXPECT_EQ(1, o.count);
    EXPECT_EQ(&o, p.Get());
}

} // namespace
