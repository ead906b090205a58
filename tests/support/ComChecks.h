// Reference counts and QueryInterface checked from a table, in the manner of
// the platform's own conformance tests: each row asks one object for one
// identifier and names the object that must come back, whose count is the only
// one that moves (none when the request is refused).
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace testsupport {

// The reference count of a COM object as AddRef and Release report it.
inline ULONG CountOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

struct QueryRow {
    const char* label;
    IUnknown* asked; // the object QueryInterface is called on
    const IID* iid;
    HRESULT expected;
    IUnknown* answer; // handed out with one more reference; null: refused, out-parameter cleared
};

// Runs every row; `watched` are the objects whose counts must stay put apart
// from the answer's (the asked and answering objects are watched anyway).
inline void CheckQueryTable(const std::vector<QueryRow>& rows, std::initializer_list<IUnknown*> watched = {})
{
    for (const QueryRow& row : rows) {
        std::vector<IUnknown*> objects(watched);
        objects.push_back(row.asked);
        if (row.answer)
            objects.push_back(row.answer);
        std::vector<ULONG> before;
        for (IUnknown* o : objects)
            before.push_back(CountOf(o));

        void* out = reinterpret_cast<void*>(0xdeadbeef);
        EXPECT_EQ(row.expected, row.asked->QueryInterface(*row.iid, &out)) << row.label;
        EXPECT_EQ(static_cast<void*>(row.answer), out) << row.label;
        for (size_t i = 0; i < objects.size(); ++i) {
            // An object listed twice (asked and answer alike) is counted once.
            bool seenEarlier = false;
            for (size_t j = 0; j < i; ++j)
                seenEarlier = seenEarlier || objects[j] == objects[i];
            if (seenEarlier)
                continue;
            const ULONG expected = before[i] + (objects[i] == row.answer ? 1 : 0);
            EXPECT_EQ(expected, CountOf(objects[i])) << row.label << ": count of watched object " << i;
        }
        if (out && out != reinterpret_cast<void*>(0xdeadbeef))
            static_cast<IUnknown*>(out)->Release();
    }
}

} // namespace testsupport
