// The shared index of the dynamic obstacle lists: the units a list gives near
// a point, kept by the avoidance's own sphere test, are the units a scan of
// the whole list keeps, in the list's order, however the spheres were
// placed, moved, made wide or broken, and whichever lists hold them; and a
// battle steers to the same bits with the index as with whole scans.
#include <cmath>
#include <cstring>
#include <limits>

#include "PhysicsFixture.h"
#include "physics/PE_ObstacleIndex.h"

namespace {

class ObstacleIndex : public PhysicsFixture {
protected:
    void TearDown() override {
        TDynamicObstacleIndex::Enabled() = true;
        PhysicsFixture::TearDown();
    }
    // A unit without physics on the list, of the radius at p.
    TBaseRenderUnit* Listed(TPFObjectsManager* pf, const D3DXVECTOR3& p, float radius = 20.0f) {
        TBaseRenderUnit* u = MakeUnit({.radius = radius, .position = p, .withPhysics = false});
        pf->AddDynamicObj(u);
        return u;
    }
    // The avoidance's first test of a listed unit.
    static bool Within(TPFObjectsManager* pf, int i, const D3DXVECTOR3& c, float reach) {
        TPhSphere s;
        return pf->GetDynamicSphere(i, s) && VectorLength(c - s.centre) < s.radius + reach;
    }
    static std::vector<int> Scanned(TPFObjectsManager* pf, const D3DXVECTOR3& c, float reach) {
        std::vector<int> kept;
        for (int i = 0; i < pf->DynamicCount(); ++i)
            if (Within(pf, i, c, reach)) kept.push_back(i);
        return kept;
    }
    // What the index gives, kept by the same test; `given` is how many it gave.
    static std::vector<int> FromIndex(TPFObjectsManager* pf, const D3DXVECTOR3& c, float reach,
                                      size_t* given = nullptr) {
        std::vector<int> near, kept;
        pf->NearDynamic(c, reach, near);
        if (given) *given = near.size();
        for (int i : near)
            if (Within(pf, i, c, reach)) kept.push_back(i);
        return kept;
    }
    // The two agree at every point; and the index gives fewer than the whole list
    // at a point with few units near, so that the grid, not the scan, answered.
    void ExpectSameAt(TPFObjectsManager* pf, const std::vector<D3DXVECTOR3>& points,
                      float reach = 170.0f) {
        for (const D3DXVECTOR3& c : points) {
            SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
            size_t given = 0;
            const std::vector<int> scanned = Scanned(pf, c, reach);
            EXPECT_EQ(FromIndex(pf, c, reach, &given), scanned);
            if (pf->DynamicCount() > 100 && scanned.size() < 20) {
                EXPECT_LT(given, static_cast<size_t>(pf->DynamicCount()) / 2);
            }
        }
    }
    TPFObjectsManager* Finder() {
        self = MakeUnit({.position = {0, 0, 0}});
        return NPC(self)->PathFinder();
    }
    // Points across the lattice of Lattice, on and off its units and cells.
    static std::vector<D3DXVECTOR3> Probes() {
        std::vector<D3DXVECTOR3> points;
        for (float x = -1200.0f; x <= 1200.0f; x += 173.3f)
            for (float y = -1100.0f; y <= 1100.0f; y += 241.7f)
                points.push_back({x, y, 0.37f * x - 0.5f * y});
        return points;
    }
    // 343 units 97 apart around the origin: many cells, many units near a
    // cell's border.
    void Lattice(TPFObjectsManager* pf) {
        for (int i = -3; i <= 3; ++i)
            for (int j = -3; j <= 3; ++j)
                for (int k = -3; k <= 3; ++k)
                    Listed(pf, D3DXVECTOR3(97.0f * i + 3.1f * k, 97.0f * j, 97.0f * k + 1.7f * i),
                           15.0f + 2.0f * ((i + j + k + 9) % 5));
    }
    TBaseRenderUnit* self = nullptr;
};

TEST_F(ObstacleIndex, GivesTheUnitsAScanOfTheListKeepsInItsOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        // Changes the lattice's list (after a first question) before the points are asked.
        std::function<void(TPFObjectsManager*)> change;
    } cases[] = {
        {"as built", [](TPFObjectsManager*) {}},
        {"moved by hand",
         [&](TPFObjectsManager* pf) {
             TBaseRenderUnit* u;
             for (int i = 0; i < pf->DynamicCount(); i += 7) {
                 pf->GetDynamic(i, u);
                 Place(u, D3DXVECTOR3(-0.61f * i, 5.3f * i - 900.0f, 2.9f * i - 500.0f));
             }
         }},
        {"placed again by its matrix",
         [&](TPFObjectsManager* pf) {
             TBaseRenderUnit* u;
             for (int i = 3; i < pf->DynamicCount(); i += 11) {
                 pf->GetDynamic(i, u);
                 u->MainSphere->radius = u->MainSphere->worldRadius;
                 D3DXMATRIX m;
                 D3DXMatrixIdentity(&m);
                 MatrixSetTranslation(m, D3DXVECTOR3(7.0f * i - 1000.0f, 400.0f, -3.0f * i));
                 u->UpdateSpheres(m);
             }
         }},
        {"freed",
         [&](TPFObjectsManager* pf) {
             for (int i : {0, 50, 100, 170, 171, 300}) {
                 TBaseRenderUnit* u;
                 pf->GetDynamic(i, u);
                 Forget(u);
                 FreeUnit(u);
             }
         }},
        {"added at the end",
         [&](TPFObjectsManager* pf) {
             for (int i = 0; i < 20; ++i)
                 Listed(pf, D3DXVECTOR3(60.0f * i - 600.0f, 13.0f * i, 0.0f), 5.0f);
         }},
        {"wide",
         [&](TPFObjectsManager* pf) {
             Listed(pf, {4000, 0, 0}, 3900);
             Listed(pf, {0, -2500, 0}, 1500);
         }},
        {"not finite or far out",
         [&](TPFObjectsManager* pf) {
             Listed(pf, {nan, 0, 0});
             Listed(pf, {0, 0, 0}, nan);
             Listed(pf, {5000, 5000, 5000}, inf);
             Listed(pf, {inf, 0, 0}, inf);
             Listed(pf, {3.0e7f, 0, 0}, 20);
             TBaseRenderUnit* u;
             pf->GetDynamic(10, u);
             Place(u, {nan, nan, nan});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPFObjectsManager* pf = Finder();
        Lattice(pf);
        ExpectSameAt(pf, Probes());
        c.change(pf);
        ExpectSameAt(pf, Probes());
        for (TBaseRenderUnit* u : std::vector<TBaseRenderUnit*>(units))
            FreeUnit(u);
        units.clear();
    }
}

// A unit on one list only is given for that list alone; a list's places stay
// right when a unit both hold goes, and when the other list goes.
TEST_F(ObstacleIndex, EachListGetsItsOwnUnitsAndPlaces) {
    TPFObjectsManager* a = Finder();
    TBaseRenderUnit* other = MakeUnit({.position = {5000, 0, 0}});
    TPFObjectsManager* b = NPC(other)->PathFinder();
    std::vector<TBaseRenderUnit*> shared;
    for (int i = 0; i < 150; ++i)
        shared.push_back(Listed(a, D3DXVECTOR3(40.0f * (i % 30), 150.0f * (i / 30), 0)));
    // b lists them backwards, after one of its own.
    TBaseRenderUnit* own = Listed(b, {45, 10, 0});
    for (int i = 149; i >= 0; --i)
        b->AddDynamicObj(shared[i]);
    const std::vector<D3DXVECTOR3> at = {{40, 0, 0}, {500, 300, 0}, {1100, 600, 0}};
    ExpectSameAt(a, at);
    ExpectSameAt(b, at);
    std::vector<int> near;
    a->NearDynamic({40, 0, 0}, 170, near);
    for (int i : near) {
        TBaseRenderUnit* u;
        a->GetDynamic(i, u);
        EXPECT_NE(u, own);
    }
    b->NearDynamic({40, 0, 0}, 170, near);
    EXPECT_EQ(near.front(), 0); // its own, first in its list
    // The last of a's list is the first shared one of b's.
    for (TBaseRenderUnit* u : {shared[149], shared[0], shared[31]}) {
        Forget(u);
        FreeUnit(u);
        ExpectSameAt(a, at);
        ExpectSameAt(b, at);
    }
    Forget(other);
    FreeUnit(other);
    ExpectSameAt(a, at);
    for (TBaseRenderUnit* u : {shared[1], shared[60]}) {
        Forget(u);
        FreeUnit(u);
        ExpectSameAt(a, at);
    }
}

// A battle of units crossing each other's paths steers to the same bits with
// the index as with whole scans of the lists.
TEST_F(ObstacleIndex, ABattleSteersAsWithWholeScans) {
    auto run = [&](bool indexed) {
        TDynamicObstacleIndex::Enabled() = indexed;
        Draws({0.25f, 0.5f, 0.75f, 0.1f});
        std::vector<TBaseRenderUnit*> ships;
        for (int i = 0; i < 90; ++i) {
            const float a = 0.37f * i;
            ships.push_back(
                MakeUnit({.maxVelocity = 150,
                          .radius = 15.0f + (i % 4) * 5.0f,
                          .position = {400.0f * std::cos(a), 400.0f * std::sin(a), 10.0f * (i % 7)},
                          .useInFindWay = true}));
        }
        for (size_t i = 0; i < ships.size(); ++i) {
            const D3DXVECTOR3 p = BPU(ships[i])->GetPos();
            NPC(ships[i])->AIMoveToPoint(-p * 2.0f, nullptr);
        }
        std::vector<D3DXVECTOR3> forces;
        for (int step = 0; step < 60; ++step)
            for (TBaseRenderUnit* u : ships) {
                Step(u, 30);
                forces.push_back(NPC(u)->LastAvoidance());
            }
        for (TBaseRenderUnit* u : ships)
            FreeUnit(u);
        units.clear();
        return forces;
    };
    const uint64_t builds = TDynamicObstacleIndex::Shared().Builds();
    const std::vector<D3DXVECTOR3> indexed = run(true);
    EXPECT_GT(TDynamicObstacleIndex::Shared().Builds(), builds); // the lists are long enough
    const std::vector<D3DXVECTOR3> scanned = run(false);
    ASSERT_EQ(indexed.size(), scanned.size());
    EXPECT_EQ(std::memcmp(indexed.data(), scanned.data(), indexed.size() * sizeof(D3DXVECTOR3)), 0);
    int pushed = 0;
    for (const D3DXVECTOR3& f : scanned)
        pushed += VectorLength(f) > 0.0f;
    EXPECT_GT(pushed, 100); // the units do meet
}

} // namespace
