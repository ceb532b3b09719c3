// The matrix wrapper: its matrix saves and loads as one raw field.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "render/RE_MatrixClass.h"

namespace {

// Checks that a wrapped matrix keeps its values through creation, streaming and in-place edits,
// and that it starts on a cache-line boundary. Owned holds the wrapper in the first three tests
// and calls Free when the scope ends, even after a failed EXPECT. Sample supplies a rotated and
// translated matrix, so a lost or misplaced element shows up in the comparisons.
template <class T> struct Owned {
    T* p;
    explicit Owned(T* obj) : p(obj) {}
    ~Owned() { p->Free(); }
    T* operator->() { return p; }
};

D3DXMATRIX Sample() {
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, 0.25f);
    // Must follow the rotation call, which writes all sixteen elements and would clear the
    // translation.
    MatrixSetTranslation(m, {1.5f, -2.0f, 300.0f});
    return m;
}

} // namespace

TEST(RE_MatrixClass, CreateIsTheIdentityAndSavesAsOneBlock) {
    Owned<MatrixClass> m(MatrixClass::Create());
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    EXPECT_TRUE(m->GetMatrix() == id);
    EXPECT_EQ(m->FieldCount(), 1u);

    TStringStream s;
    m->SaveToString(&s);
    // 64 bytes: the size, then 16 little-endian floats; 1.0 is 0000803F.
    const std::string one = "0000803F", zero = "00000000";
    const std::string row1 = one + zero + zero + zero, row2 = zero + one + zero + zero,
                      row3 = zero + zero + one + zero, row4 = zero + zero + zero + one;
    // The size prefix is hex with the high digit first (0x40 = 64), unlike the floats' byte order.
    // Total length is 8 + 16 * 8 = 136 characters.
    EXPECT_EQ(s.DataString(), "00000040" + row1 + row2 + row3 + row4);
}

TEST(RE_MatrixClass, LoadRestoresTheSavedMatrix) {
    Owned<MatrixClass> a(MatrixClass::CreateFrom(Sample()));
    TStringStream s;
    a->SaveToString(&s);

    Owned<MatrixClass> b(MatrixClass::Create());
    // Rewinds to the size prefix, since loading continues from the stream's current position.
    s.SetPosition(0);
    b->LoadFromString(&s);
    EXPECT_TRUE(b->GetMatrix() == Sample());
    D3DXVECTOR3 p;
    b->GetPosition(p);
    EXPECT_EQ(p, D3DXVECTOR3(1.5f, -2.0f, 300.0f));
}

TEST(RE_MatrixClass, OperationsWorkOnTheWrappedMatrix) {
    ResetErrorRouter();
    Owned<MatrixClass> m(MatrixClass::CreateFrom(Sample()));
    // Parallel to up: the fall-back up is used, the translation stays.
    EXPECT_FALSE(m->SetBasisFromDir({0, 0, 2}, {0, 0, 1}));
    D3DXVECTOR3 x, z;
    m->GetAxes(&x, nullptr, &z);
    // The direction (0,0,2) comes back as the x axis at unit length; z is the fall-back up,
    // already perpendicular to it.
    EXPECT_EQ(x, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(z, D3DXVECTOR3(0, 1, 0));
    D3DXVECTOR3 p;
    m->GetPosition(p);
    EXPECT_EQ(p, D3DXVECTOR3(1.5f, -2.0f, 300.0f));

    D3DXMATRIX scaled;
    D3DXMatrixScaling(&scaled, 2, 3, 4);
    m->SetMatrix(scaled);
    m->SetPosition({7, 8, 9});
    D3DXVECTOR3 scale;
    m->GetScale(scale);
    EXPECT_EQ(scale, D3DXVECTOR3(2, 3, 4));
    m->RemoveScale();
    D3DXMATRIX expected;
    D3DXMatrixTranslation(&expected, 7, 8, 9);
    EXPECT_TRUE(m->GetMatrix() == expected);
    // The fall-back is signalled by the false result alone, not through the error router.
    EXPECT_TRUE(ReportedErrors().empty());
}

// Each wrapped matrix fills one cache line, made among other blocks and made
// again in freed room.
TEST(RE_MatrixClass, TheMatrixFillsOneLine) {
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    for (int round = 0; round < 2; ++round) {
        std::vector<MatrixClass*> made;
        std::vector<void*> between;
        for (int i = 0; i < 12; ++i) {
            made.push_back(i % 2 ? MatrixClass::Create() : MatrixClass::CreateFrom(Sample()));
            // Sizes run from 8 to 272 bytes, so the heap between matrices is unevenly filled.
            between.push_back(::operator new(size_t(8 + 24 * i)));
        }
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&made[i]->GetMatrix()) % kCacheLine, 0u)
                << "round " << round << ", matrix " << i;
            // Checked once all twelve exist, so a matrix overwritten by a later neighbour is
            // noticed.
            EXPECT_TRUE(made[i]->GetMatrix() == (i % 2 ? id : Sample())) << i;
        }
        for (MatrixClass* m : made)
            m->Free();
        for (void* b : between)
            ::operator delete(b);
    }
}
