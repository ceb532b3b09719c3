// Space dust: the fade with distance, streaks from the camera's motion, the
// cells kept by their slots and the end of the vertex buffer.
#include <cmath>
#include <cstring>
#include <limits>

#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "world/WE_Dust.h"
#include "world/WorldFixture.h"

namespace {

struct Vertex {
    D3DXVECTOR3 position;
    uint32_t colour;
    float tex[4];
};

class DustTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        dust = TBaseRenderUnit::New<DustClass>(engine);
        engine->AddChild(dust);
    }
    // Eight slots of one point each, every point far outside the shell, and
    // slot 0's points given (slot 0 takes the camera's own cell first).
    void Points(const std::vector<D3DXVECTOR3>& points, int count = 8) {
        dust->Setup(count, 250, 25);
        for (int i = 0; i < DustClass::kSlots; ++i)
            dust->Slot(i).SetOffsets({D3DXVECTOR3(0, 0, 0)});
        dust->Slot(0).SetOffsets(points);
    }
    std::vector<Vertex> Vertices() {
        std::vector<Vertex> out(dust->VerticesWritten());
        void* p = nullptr;
        if (out.empty() ||
            dust->GetRO()->LockVertices(&p, 0, uint32_t(out.size()), D3DLOCK_READONLY) != D3D_OK)
            return {};
        std::memcpy(out.data(), p, out.size() * sizeof(Vertex));
        dust->GetRO()->UnlockVertices();
        return out;
    }
    void CameraAt(float x, float y, float z) {
        camera.pos = {x, y, z};
        camera.target = camera.pos + D3DXVECTOR3(1, 0, 0);
    }
    DustClass* dust = nullptr;
};

TEST_F(DustTest, InitGivesTheDocumentedDust) {
    EXPECT_EQ(dust->Name, "dust");
    EXPECT_EQ(dust->strID, "dust");
    EXPECT_TRUE(dust->Is(bru::PASS1 | 0x10000));
    EXPECT_EQ(dust->Count, 5000);
    EXPECT_EQ(dust->PerCell, 625);
    EXPECT_EQ(dust->Fade, 112.5f);
    EXPECT_EQ(dust->CellSize, 500.0f);
    EXPECT_EQ(dust->BaseColor, 0xFF302020u);
    EXPECT_EQ(dust->GetRO()->GetVertexCount(), 10000u);
    for (int i = 0; i < DustClass::kSlots; ++i) {
        EXPECT_EQ(dust->Slot(i).cell[0], DustClass::kNoCell);
        ASSERT_EQ(dust->Slot(i).Offsets().size(), 625u);
        for (const D3DXVECTOR3& p : dust->Slot(i).Offsets())
            for (float c : {p.x, p.y, p.z})
                ASSERT_TRUE(c >= 0 && c <= 499 && c == std::floor(c)) << c;
    }
}

TEST_F(DustTest, ColourFadesWithDistanceAndHoldsAt255) {
    struct Case {
        uint32_t base;
        float d, length;
        uint32_t colour;
    } cases[] = {
        {0xFF302020, 81.25f, 0, 0xFF302020},    {0xFF302020, 137.5f, 0, 0xFF604040},
        {0xFFC08080, 137.5f, 0, 0xFFFFFFFF},    {0xFF302020, 25, 0, 0xFF000000},
        {0xFF302020, 250, 0, 0xFF000000},       {0xFF302020, 193.75f, 0, 0xFF302020},
        {0xFF302020, 137.5f, 1500, 0xFF302020}, {0x80302020, 137.5f, 0, 0xFF302020},
    };
    for (const Case& c : cases) {
        dust->BaseColor = c.base;
        EXPECT_EQ(dust->StreakColour(c.d, c.length), c.colour) << c.d << " " << c.length;
    }
}

TEST_F(DustTest, AStillCameraDrawsFadedPointsInsideTheShell) {
    Points({{81.25f, 0, 0}, {0, 137.5f, 0}, {20, 0, 0}, {251, 0, 0}});
    dust->Tick(10);
    dust->Tick(10);
    const std::vector<Vertex> v = Vertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(dust->GetRO()->GetMaterial(0)->GetPrimitiveCount(), 4);
    EXPECT_EQ(v[0].colour, 0u);
    EXPECT_EQ(v[1].colour, 0xFF302020u);
    EXPECT_EQ(v[1].position, D3DXVECTOR3(81.25f, 0, 0));
    EXPECT_EQ(v[5].colour, 0xFF604040u);
    EXPECT_EQ(v[5].position, D3DXVECTOR3(0, 137.5f, 0));
    EXPECT_TRUE(ReportedErrors().empty());
}

// A point is drawn while its distance from the camera, the length of their
// difference, lies within the radii, on them included: points about each
// radius, some exactly on it, along the axes and across them, about a camera
// away from the cell's corner.
TEST_F(DustTest, PointsOnTheShellsEdgesAreDrawnByTheirLength) {
    const D3DXVECTOR3 camera(3.25f, -1.5f, 0.75f);
    CameraAt(camera.x, camera.y, camera.z);
    std::vector<D3DXVECTOR3> points;
    for (float radius : {25.0f, 250.0f})
        for (const D3DXVECTOR3& dir : {D3DXVECTOR3{1, 0, 0}, D3DXVECTOR3{0, 0.6f, 0.8f},
                                       D3DXVECTOR3{0.48f, 0.6f, 0.64f}, D3DXVECTOR3{0, 0, -1}})
            for (int k = -3; k <= 3; ++k)
                points.push_back(camera + dir * (radius + 0.00002f * float(k) * radius));
    // A point that is no number fails both comparisons, and is drawn.
    points.push_back({std::numeric_limits<float>::quiet_NaN(), 0, 0});
    Points(points, 8 * int(points.size()));
    dust->Tick(10);
    dust->Tick(10);
    std::vector<D3DXVECTOR3> want;
    for (const D3DXVECTOR3& p : points) {
        const float d = VectorLength(p - camera);
        if (!(d < 25 || d > 250)) want.push_back(p);
    }
    const std::vector<Vertex> v = Vertices();
    ASSERT_EQ(v.size(), 4 * want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(std::memcmp(&v[4 * i + 1].position, &want[i], sizeof want[i]), 0) << i;
    // Points exactly on a radius are among those drawn, and points beyond
    // each radius among those left out.
    EXPECT_EQ(VectorLength(points[3] - camera), 25.0f);
    EXPECT_EQ(VectorLength(points[31] - camera), 250.0f);
    EXPECT_GT(want.size(), points.size() / 3);
    EXPECT_LT(want.size(), points.size());
}

// The walk tests only the points of a slot's groups that reach the shell:
// the streaks are still those of every point whose distance lies within the
// radii, slot by slot and each slot's points in their order, with the
// documented dust's points, under a camera flying through several cells,
// and with points given to a slot meanwhile, some of them about the radii.
TEST_F(DustTest, TheStreaksAreThoseOfEveryPointInTheShellInTheirOrder) {
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        CameraAt(-300 + frame * 37.5f, 120 - frame * 11.25f, frame * 7.0f - 100);
        if (frame == 20) {
            // Points about the camera in the cell slot 3 holds, some about
            // each radius.
            DustClass::CellSlot& slot = dust->Slot(3);
            const D3DXVECTOR3 base(slot.cell[0] * dust->CellSize, slot.cell[1] * dust->CellSize,
                                   slot.cell[2] * dust->CellSize);
            std::vector<D3DXVECTOR3> points;
            for (int k = 0; k < 300; ++k) {
                const float r = (k % 2 ? 25.0f : 250.0f) + float(k % 7) - 3;
                const D3DXVECTOR3 dir(std::sin(0.37f * k), std::cos(0.37f * k), 0.1f * (k % 5));
                D3DXVECTOR3 unit;
                VectorNormalize(dir, unit);
                points.push_back(camera.pos - base + unit * r);
            }
            slot.SetOffsets(points);
            // And a short row of points across the inner radius in slot 5,
            // all of its bounds inside the radius but for a little.
            DustClass::CellSlot& row = dust->Slot(5);
            const D3DXVECTOR3 rowBase(row.cell[0] * dust->CellSize, row.cell[1] * dust->CellSize,
                                      row.cell[2] * dust->CellSize);
            std::vector<D3DXVECTOR3> across;
            for (int k = 0; k < 20; ++k)
                across.push_back(camera.pos - rowBase +
                                 D3DXVECTOR3(24.9f + 0.02f * float(k), 0, 0));
            row.SetOffsets(across);
        }
        dust->Tick(16);
        std::vector<D3DXVECTOR3> want;
        for (int i = 0; i < DustClass::kSlots; ++i) {
            const DustClass::CellSlot& slot = dust->Slot(i);
            const D3DXVECTOR3 base(slot.cell[0] * dust->CellSize, slot.cell[1] * dust->CellSize,
                                   slot.cell[2] * dust->CellSize);
            for (const D3DXVECTOR3& o : slot.Offsets()) {
                const D3DXVECTOR3 p = o + base;
                const float d = VectorLength(p - camera.pos);
                if (!(d < 25 || d > 250)) want.push_back(p);
            }
        }
        const std::vector<Vertex> v = Vertices();
        ASSERT_EQ(v.size(), 4 * want.size());
        ASSERT_GT(want.size(), 50u);
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(std::memcmp(&v[4 * i + 1].position, &want[i], sizeof want[i]), 0) << i;
    }
}

TEST_F(DustTest, StreaksFollowTheCameraUnlessTheFrameIsLong) {
    Points({{100, 50, 0}});
    dust->Tick(20);
    CameraAt(10, 0, 0);
    dust->Tick(20);
    std::vector<Vertex> v = Vertices();
    ASSERT_EQ(v.size(), 4u);
    // Moved 10 in 20 ms: scale 10 / 20 * 15; the point carried along with the
    // camera lies 10 behind.
    EXPECT_FLOAT_EQ(dust->StreakScale, 7.5f);
    EXPECT_NEAR(v[0].position.x, 100 + 7.5f, 1e-4);
    EXPECT_NEAR(v[2].position.x, 100 - 7.5f, 1e-4);
    EXPECT_EQ(v[1].position, D3DXVECTOR3(100, 50, 0));

    CameraAt(20, 0, 0);
    dust->Tick(150);
    v = Vertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(dust->StreakScale, 0);
    EXPECT_EQ(v[0].position, v[1].position);
    EXPECT_EQ(v[2].position, v[3].position);
}

TEST_F(DustTest, CrossingACellKeepsTheSlotsThatStayInTheBlock) {
    Points({});
    dust->Tick(10);
    const std::vector<D3DXVECTOR3> offsets1 = dust->Slot(1).Offsets();
    EXPECT_EQ(dust->Slot(0).cell, (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(dust->Slot(1).cell, (std::array<int32_t, 3>{-1, 0, 0}));
    EXPECT_EQ(dust->Slot(7).cell, (std::array<int32_t, 3>{-1, -1, -1}));
    CameraAt(300, 0, 0);
    dust->Tick(10);
    const std::array<int32_t, 3> expected[DustClass::kSlots] = {{0, 0, 0},   {1, 0, 0},  {0, 0, -1},
                                                                {1, 0, -1},  {0, -1, 0}, {1, -1, 0},
                                                                {0, -1, -1}, {1, -1, -1}};
    for (int i = 0; i < DustClass::kSlots; ++i)
        EXPECT_EQ(dust->Slot(i).cell, expected[i]) << i;
    EXPECT_EQ(dust->Slot(1).Offsets(), offsets1);
    // The nearest cell corner: halves go to even.
    CameraAt(250, 750, -250);
    dust->Tick(10);
    EXPECT_EQ(dust->CameraCell(), (std::array<int32_t, 3>{0, 2, 0}));
}

TEST_F(DustTest, ACameraFarOutClampsItsCellIndex) {
    Points({});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        D3DXVECTOR3 pos;
        std::array<int32_t, 3> cell;
    } cases[] = {
        {{1e38f, -1e38f, 0}, {1 << 30, -(1 << 30), 0}},
        {{-3e38f, 0, 3e38f}, {-(1 << 30), 0, 1 << 30}},
        {{nan, 1000, 0}, {0, 2, 0}},
    };
    for (const auto& c : cases) {
        CameraAt(c.pos.x, c.pos.y, c.pos.z);
        dust->Tick(10);
        EXPECT_EQ(dust->CameraCell(), c.cell);
        // The block of cells around it fits the integer range too.
        EXPECT_EQ(dust->Slot(7).cell,
                  (std::array<int32_t, 3>{c.cell[0] - 1, c.cell[1] - 1, c.cell[2] - 1}));
    }
}

TEST_F(DustTest, VerticesStopAtTheEndOfTheBuffer) {
    std::vector<D3DXVECTOR3> points;
    for (int i = 0; i < 10; ++i)
        points.push_back({100.0f + i, 0, 0});
    Points(points, 8);
    dust->Tick(10);
    EXPECT_EQ(dust->VerticesWritten(), 16u);
    EXPECT_EQ(dust->GetRO()->GetMaterial(0)->GetPrimitiveCount(), 8);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(DustTest, APausedRenderOrNoCameraKeepsTheLastStreaks) {
    Points({{100, 0, 0}});
    RenderPauseSource() = [] { return true; };
    dust->Tick(10);
    RenderPauseSource() = nullptr;
    EXPECT_EQ(dust->VerticesWritten(), 0u);
    dust->Tick(10);
    EXPECT_EQ(dust->VerticesWritten(), 4u);
    GameRenderCamera() = nullptr;
    dust->Slot(0).SetOffsets({});
    dust->Tick(10);
    EXPECT_EQ(dust->VerticesWritten(), 4u);
}

} // namespace
