// Bounding-sphere trees: names, radii that follow the unit's scale, the walk
// over plain spheres, copies with their own meshes, the container of a unit,
// and the low-poly display.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

#include "BRUFixture.h"
#include "DeviceFixture.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_BSpheres.h"
#include "render/RE_FXDescr.h"
#include "render/RE_Math.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_RenderObject.h"

// The debug sphere effect: it keeps the sphere values of its descriptor.
class TestSphereFX : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TestSphereFX)
public:
    void SetFromDescStruct(const FXDescrStruct& d) override {
        radius = d.SphereRadius;
        colour = d.SphereColor;
        opacity = d.SphereOpacity;
    }
    float radius = -1, opacity = -1;
    uint32_t colour = 1;
};
ZORV_DEFINE_CLASS(TestSphereFX, TBaseRenderUnit)

namespace {

class BSpheresTest : public BRUFixture {
protected:
    void TearDown() override {
        BSphereShowLowpoly() = false;
        BRUFixture::TearDown();
    }
    // A model with two sphere records.
    void Fill(CMTreeClass& m) {
        m.boundingSpheres.resize(2);
        m.boundingSpheres[0].name = "front";
        m.boundingSpheres[0].centre = {2, 0, 0};
        m.boundingSpheres[0].radius = 1;
        m.boundingSpheres[1].name = "back";
        m.boundingSpheres[1].centre = {-2, 0, 0};
        m.boundingSpheres[1].radius = 1.5f;
    }
};

} // namespace

TEST_F(BSpheresTest, ContainersAndSpheresAreNamedAndFollowTheUnitsScale) {
    TBaseRenderUnit* ship = Add("ship");
    ship->CreateBSpheresContainer();
    BSphereClass* c = nullptr;
    ASSERT_TRUE(ship->GetBSpheres(c));
    EXPECT_TRUE(std::regex_match(c->Name, std::regex("ship\\.BSC_[0-9A-F]{8}")));
    EXPECT_EQ(c->PParent, ship);
    EXPECT_EQ(ship->ChildAt(0), c);
    ship->CreateBSpheresContainer(); // only once
    EXPECT_EQ(ship->ChildCount(), 1);
    CMTreeClass model;
    Fill(model);
    static_cast<BSpheresContainerClass*>(c)->LoadFromModel(&model, nullptr, false);
    ASSERT_EQ(c->ChildCount(), 2);
    auto* front = static_cast<BSphereClass*>(c->ChildAt(0));
    EXPECT_TRUE(std::regex_match(front->Name, std::regex("bs_[0-9A-F]{8}")));
    EXPECT_EQ(front->GetModelName(), "front");
    EXPECT_EQ(front->GetLocalPosition(), (D3DXVECTOR3{2, 0, 0}));
    ASSERT_NE(front->GetMeshGeometry(), nullptr); // an empty mesh from Init
    EXPECT_EQ(front->GetMeshGeometry()->GetVertexCount(), 0);

    auto* lone = TBaseRenderUnit::New<BSpheresContainerClass>(nullptr);
    loose.push_back(lone);
    EXPECT_TRUE(lone->Name.starts_with("NO_PARENT.BSC_"));

    // Twice the x scale doubles every world radius; the container's radius is
    // half the unit's box diagonal.
    root->SmartTransform(nullptr);
    const float r0 = front->GetWorldRadius(), rc = c->GetWorldRadius();
    EXPECT_FLOAT_EQ(r0, 1);
    EXPECT_FLOAT_EQ(rc, std::sqrt(3.0f));
    D3DXMATRIX s;
    D3DXMatrixScaling(&s, 2, 1, 1);
    ship->SetLocalMatrix(s);
    root->SmartTransform(nullptr);
    EXPECT_FLOAT_EQ(front->GetWorldRadius(), 2 * r0);
    EXPECT_FLOAT_EQ(static_cast<BSphereClass*>(c->ChildAt(1))->GetWorldRadius(), 3);
    EXPECT_FLOAT_EQ(c->GetWorldRadius(), 2 * rc);
    EXPECT_NEAR(front->GetWorldPosition().x, 4, 1e-6);

    // Every sphere finds its container; spheres are never ticked.
    BSphereClass* found = nullptr;
    EXPECT_TRUE(front->GetContainer(found));
    EXPECT_EQ(found, c);
    front->SetLifeTime(0.001f);
    root->TickTree(100);
    EXPECT_FALSE(front->Is(bru::KILLED));
}

// A sphere's world radius is its own radius times its world matrix's
// largest axis, made again for each sphere as units' spheres take turns, as
// one unit is scaled along one axis alone and as it moves without turning.
TEST_F(BSpheresTest, EachSphereTakesItsOwnMatrixsLargestAxis) {
    TBaseRenderUnit* a = Add("a");
    TBaseRenderUnit* b = Add("b");
    CMTreeClass model;
    Fill(model);
    std::vector<BSphereClass*> spheres;
    for (TBaseRenderUnit* u : {a, b}) {
        u->CreateBSpheresContainer();
        BSphereClass* c = nullptr;
        ASSERT_TRUE(u->GetBSpheres(c));
        static_cast<BSpheresContainerClass*>(c)->LoadFromModel(&model, nullptr, false);
        spheres.push_back(c);
        for (int i = 0; i < c->ChildCount(); ++i)
            spheres.push_back(static_cast<BSphereClass*>(c->ChildAt(i)));
    }
    auto expectOwn = [&](const char* when) {
        for (BSphereClass* s : spheres) {
            const D3DXMATRIX w = s->WorldAsWalked();
            float largest = 0;
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, VectorLength({w.m[0][c], w.m[1][c], w.m[2][c]}));
            EXPECT_EQ(s->GetWorldRadius(), s->GetSphereRadius() * largest)
                << s->Name << " " << when;
        }
    };
    D3DXMATRIX turn, scale;
    D3DXMatrixRotationY(&turn, 0.4f);
    D3DXMatrixScaling(&scale, 2, 3, 1.5f);
    a->SetLocalMatrix(scale * turn);
    b->SetLocalMatrix(turn);
    root->SmartTransform(nullptr);
    expectOwn("two turns");
    b->SetLocalMatrix(a->LocalMatrix);
    b->LocalMatrix._41 = 7;
    root->SmartTransform(nullptr);
    expectOwn("the same turn, moved");
    b->LocalMatrix._33 *= 4;
    root->SmartTransform(nullptr);
    expectOwn("b scaled along Z");
}

// A plain sphere's place and radius, which a sweep reads only when it reached
// the container, are read with the bits of the walk's product under the
// container's matrix (the sphere's radius times that product's largest axis),
// of a sphere that only moves with its unit and of one turned in it: after
// walks of a unit that moved, scaled and turned between them, while the unit
// has moved since the last walk, and as the container or the sphere moves
// outside the walk. The walks leave the sphere's matrix alone for those reads.
TEST_F(BSpheresTest, APlainSpheresPlaceAndRadiusAreReadAsTheWalkPlacedIt) {
    TBaseRenderUnit* ship = Add("ship");
    ship->CreateBSpheresContainer();
    BSphereClass* c = nullptr;
    ASSERT_TRUE(ship->GetBSpheres(c));
    BSphereClass* plain = c->AddSphere({4, -5, 6}, false, 1.5f);
    BSphereClass* turned = c->AddSphere({0, 0, 0}, false, 2);
    D3DXMATRIX turn, tilt, scale, t1, t2, t3;
    D3DXMatrixRotationY(&turn, 0.4f);
    D3DXMatrixRotationX(&tilt, -1.1f);
    D3DXMatrixScaling(&scale, 2, 3, 1.5f);
    D3DXMatrixTranslation(&t1, 1, 2, 3);
    D3DXMatrixTranslation(&t2, -1, 0, 2);
    D3DXMatrixTranslation(&t3, 30, -7, 9);
    turned->SetLocalMatrix(tilt * t2);
    struct Want {
        D3DXVECTOR3 place;
        float radius;
    };
    auto walked = [&](BSphereClass* s) {
        D3DXMATRIX m;
        D3DXMatrixMultiply(&m, &s->LocalMatrix, &c->WorldMatrix);
        float largest = 0;
        for (int k = 0; k < 3; ++k)
            largest = std::max(largest, VectorLength({m.m[0][k], m.m[1][k], m.m[2][k]}));
        return Want{{m._41, m._42, m._43}, s->GetSphereRadius() * largest};
    };
    auto expectRead = [&](BSphereClass* s, const Want& want, const char* when) {
        const D3DXVECTOR3 p = s->GetWorldPosition();
        EXPECT_EQ(std::memcmp(&p, &want.place, sizeof p), 0) << s->Name << ", " << when;
        EXPECT_EQ(s->GetWorldRadius(), want.radius) << s->Name << ", " << when;
    };
    const D3DXMATRIX moves[] = {scale * turn * t1, tilt * t3, turn * scale * t2};
    for (const D3DXMATRIX& m : moves) {
        ship->SetLocalMatrix(m);
        root->SmartTransform(nullptr);
        expectRead(plain, walked(plain), "after a walk");
        expectRead(turned, walked(turned), "after a walk");
    }
    for (BSphereClass* s : {plain, turned}) {
        const Want want = walked(s);
        EXPECT_NE(std::memcmp(&s->WorldMatrix._41, &want.place, sizeof want.place), 0)
            << s->Name << ": the walk placed it";
    }
    // Until the next walk a read gives what the last one placed.
    const Want plainThen = walked(plain), turnedThen = walked(turned);
    ship->SetLocalMatrix(t3);
    expectRead(plain, plainThen, "the unit moved since the walk");
    c->SetWorldPosition({100, 0, 0});
    expectRead(plain, plainThen, "the container moved since the walk");
    expectRead(turned, turnedThen, "the container moved since the walk");
    root->SmartTransform(nullptr);
    expectRead(plain, walked(plain), "the next walk");
    // A sphere moved outside the walk is where it was put until the next walk.
    const float radius = walked(plain).radius;
    plain->SetCentre({1, 1, 1});
    expectRead(plain, Want{{1, 1, 1}, radius}, "the sphere moved");
    root->SmartTransform(nullptr);
    expectRead(plain, walked(plain), "the walk after the sphere moved");
    expectRead(turned, walked(turned), "the walk after the sphere moved");
}

// The tree a unit answers is the one it holds at the moment of asking.
TEST_F(BSpheresTest, TheUnitAnswersTheTreeItHoldsNow) {
    TBaseRenderUnit* ship = Add("ship");
    TBaseRenderUnit* plain = Add("plain");
    ship->CreateBSpheresContainer();
    BSphereClass* first = nullptr;
    ASSERT_TRUE(ship->GetBSpheres(first));
    auto* second = TBaseRenderUnit::New<BSpheresContainerClass>(nullptr);
    ship->SetBSpheres(second);
    BSphereClass* c = nullptr;
    EXPECT_TRUE(ship->GetBSpheres(c));
    EXPECT_EQ(c, second);
    ship->BSpheres = plain; // no sphere tree
    EXPECT_FALSE(ship->GetBSpheres(c));
    EXPECT_EQ(c, nullptr);
    ship->BSpheres = nullptr;
    EXPECT_FALSE(ship->GetBSpheres(c));
    ship->BSpheres = second;
    EXPECT_TRUE(ship->GetBSpheres(c));
    EXPECT_EQ(c, second);
}

TEST_F(BSpheresTest, TheWalkTakesOnlyPlainSpheres) {
    TBaseRenderUnit* ship = Add("ship");
    ship->CreateBSpheresContainer();
    BSphereClass* c = nullptr;
    ship->GetBSpheres(c);
    BSphereClass* a = c->AddSphere({0, 0, 0}, false, 1);
    Add("effect", c); // a plain unit, as a spawned effect is
    BSphereClass* b = c->AddSphere({1, 0, 0}, false, 2);
    EXPECT_EQ(b->GetSphereRadius(), 2);
    EXPECT_EQ(b->GetWorldRadius(), 2);
    std::vector<BSphereClass*> walked;
    int it = 0;
    BSphereClass* s = nullptr;
    for (c->FirstChild(it); c->NextChild(it, s);)
        walked.push_back(s);
    EXPECT_EQ(walked, (std::vector<BSphereClass*>{a, b}));
    EXPECT_FALSE(a->NextChild(it = 0, s)); // no children

    // A sphere's own mesh cannot be set twice; a new one replaces it.
    IMeshGeometry* mesh = a->GetMeshGeometry();
    a->SetMeshGeometry(mesh);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"BSphereClass.SetMeshGeometry: fMeshGeometry.GetSelf = "
                                        "_fMesh.GetSelf [mhl]"}));
    a->SetMeshGeometry(MeshGeometryClass::Create(a, "other"));
    EXPECT_NE(a->GetMeshGeometry(), mesh);
    EXPECT_TRUE(mesh->GetObject()->Queued());

    // SetBSpheres: the same container changes nothing; another kills the old one.
    ship->SetBSpheres(c);
    EXPECT_FALSE(c->Is(bru::KILLED));
    auto* other = TBaseRenderUnit::New<BSpheresContainerClass>(ship);
    ship->SetBSpheres(other);
    EXPECT_TRUE(c->Is(bru::KILLED));
    BSphereClass* now = nullptr;
    ship->GetBSpheres(now);
    EXPECT_EQ(now, other);
    EXPECT_EQ(ship->ChildAt(ship->ChildCount() - 1), other);
}

TEST_F(BSpheresTest, CopiesCarryTheirOwnMeshesAndTheCopyNames) {
    TBaseRenderUnit* ship = Add("ship");
    ship->CreateBSpheresContainer();
    BSphereClass* c = nullptr;
    ship->GetBSpheres(c);
    CMTreeClass model;
    Fill(model);
    static_cast<BSpheresContainerClass*>(c)->LoadFromModel(&model, nullptr, false);
    auto* copy = static_cast<BSphereClass*>(c->CreateCopy(c->ClassType(), root));
    root->AddChild(copy);
    ASSERT_EQ(copy->ChildCount(), 2);
    auto* cs = static_cast<BSphereClass*>(copy->ChildAt(1));
    auto* src = static_cast<BSphereClass*>(c->ChildAt(1));
    EXPECT_TRUE(cs->Name.starts_with("_copy_of_bs_"));
    EXPECT_EQ(cs->GetModelName(), "back");
    EXPECT_EQ(cs->GetSphereRadius(), 1.5f);
    ASSERT_NE(cs->GetMeshGeometry(), nullptr);
    EXPECT_NE(cs->GetMeshGeometry(), src->GetMeshGeometry());
    EXPECT_TRUE(copy->IsClassType(BSpheresContainerClass::StaticClass()));
}

TEST_F(BSpheresTest, NothingIsDrawnUnlessTheLowpolySwitchIsOn) {
    TBaseRenderUnit* ship = Add("ship");
    ship->CreateBSpheresContainer();
    BSphereClass* c = nullptr;
    ship->GetBSpheres(c);
    BSphereClass* s = c->AddSphere({0, 0, 0}, false, 1);
    c->RenderInList(0, 2); // the container does nothing
    s->RenderInList(0, 2); // a plain sphere without the switch: fatal
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"BSphereClass.RenderInList: bShowLowpoly [mhl]"}));
    s->BuildLowpolyRO(0); // an empty mesh: no render object
    EXPECT_EQ(s->LowpolyRO, nullptr);
    EXPECT_FALSE(s->Is(bru::PASS2));

    // With a triangle the low-poly object is built and the sphere drawn in pass 2.
    auto* mesh = MeshGeometryClass::Create(s, "tri");
    mesh->SetVertexData({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3,
                        {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    mesh->SetIndices({0, 1, 2});
    s->SetMeshGeometry(mesh);
    s->BuildLowpolyRO(0x00FF00);
    ASSERT_NE(s->LowpolyRO, nullptr);
    EXPECT_TRUE(s->Is(bru::PASS2));
}

TEST_F(DeviceFixture, ALowpolySphereWritesItsWorldVerticesAndDraws) {
    MakeDevice();
    ResetErrorRouter();
    BSphereShowLowpoly() = true;
    auto* c = TBaseRenderUnit::New<BSpheresContainerClass>(nullptr);
    EXPECT_TRUE(c->ShowLowpoly);
    BSphereClass* s = c->AddSphere({0, 0, 0}, false, 1);
    auto* mesh = MeshGeometryClass::Create(s, "tri");
    mesh->SetVertexData({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3,
                        {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    mesh->SetIndices({0, 1, 2});
    s->SetMeshGeometry(mesh);
    s->BuildLowpolyRO(0);
    ASSERT_NE(s->LowpolyRO, nullptr);
    EXPECT_EQ(s->LowpolyRO->GetVertexCount(), 3u);
    platform::d3d9::ClearCallLog();
    s->RenderSelf();
    const auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls[0].starts_with("SetTransform(256")); // the world transform first
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [](const std::string& t) { return t.find("Draw") == 0; }),
              calls.end());
    EXPECT_TRUE(Reports().empty());
    BSphereShowLowpoly() = false;
    if (c->DiscardBRU()) c->Release();
    DestroyManager().Process();
}

// With the show switch each sphere, and the container last, gets the debug
// sphere effect: its radius, white with a mesh, green without, opaque.
TEST_F(BSpheresTest, ShownSpheresSpawnTheDebugSphereWithTheirRadiusAndColour) {
    FXTemplates().push_back(Loose<TestSphereFX>("fx_testsphere"));
    TBaseRenderUnit* ship = Add("ship");
    ship->CreateBSpheresContainer();
    BSphereClass* c = nullptr;
    ship->GetBSpheres(c);
    c->ClearMeshGeometry();
    c->SetRadius(7);
    CMTreeClass model;
    Fill(model);
    auto* container = dynamic_cast<BSpheresContainerClass*>(c);
    ASSERT_NE(container, nullptr);
    container->LoadFromModel(&model, nullptr, true);
    std::vector<TestSphereFX*> shown;
    auto effectOf = [](TBaseRenderUnit* u) -> TestSphereFX* {
        for (int i = 0; i < u->ChildCount(); ++i)
            if (auto* fx = dynamic_cast<TestSphereFX*>(u->ChildAt(i))) return fx;
        return nullptr;
    };
    int it = 0;
    BSphereClass* s = nullptr;
    for (c->FirstChild(it); c->NextChild(it, s);) {
        TestSphereFX* fx = effectOf(s);
        ASSERT_NE(fx, nullptr) << s->Name;
        EXPECT_EQ(fx->radius, s->GetSphereRadius());
        EXPECT_EQ(fx->colour, s->GetMeshGeometry() ? 0xFFFFFFu : 0x00FF00u);
        EXPECT_EQ(fx->opacity, 1.0f);
        shown.push_back(fx);
    }
    EXPECT_EQ(shown.size(), 2u);
    TestSphereFX* own = effectOf(c);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->radius, c->GetSphereRadius());
    EXPECT_EQ(own->colour, 0x00FF00u); // the container has no mesh
    EXPECT_EQ(own->opacity, 1.0f);
    FXTemplates().clear();
}
