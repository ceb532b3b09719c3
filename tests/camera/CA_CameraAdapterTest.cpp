// The model camera adapter: its units under the carrier, the static camera
// records, and the updater step that fixes the camera between them.
#include "camera/CA_CameraAdapter.h"
#include "camera/CameraFixture.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_MorphedAnimatedObj.h"
#include "render/RE_UpdaterManager.h"

namespace {
// Builds a static record: the matrix is identity plus a translation and no animation track is set,
// so AttachAnimators has only the matrix to place a unit with.
CMCameraStruct Record(const std::string& name, D3DXVECTOR3 position) {
    CMCameraStruct c;
    c.name = name;
    D3DXMatrixIdentity(&c.matrix);
    MatrixSetTranslation(c.matrix, position);
    return c;
}
} // namespace

class CameraAdapterTest : public CameraFixture {};

TEST_F(CameraAdapterTest, StaticRecordsPlaceTheEyeAndTheTarget) {
    CameraClass* c = NewCamera();
    TBaseRenderUnit* carrier = NewUnit({0, 0, 0});
    CameraAdapterClass* a = CameraAdapterClass::Init(c, carrier);
    ASSERT_NE(a, nullptr);
    // A camera driven by an adapter must not also react to the mouse or fluctuate, so both flags
    // have to be off as soon as Init returns.
    EXPECT_FALSE(c->IsFlag(CAM_MOUSE_CONTROL));
    EXPECT_FALSE(c->IsFlag(CAM_FLUCTUATION));
    // Both names end in ObjToHex2 of the adapter. The eye is also looked up by that name under the
    // carrier, which shows that Init attached it there.
    EXPECT_EQ(a->Eye()->Name, "cam_for_camadapter_" + ObjToHex2(a));
    EXPECT_EQ(a->Target()->Name, "camtarget_for_camadapter_" + ObjToHex2(a));
    EXPECT_EQ(carrier->FindChildBRU(a->Eye()->Name), a->Eye());

    CMTreeClass tree;
    tree.cameras.push_back(Record("Camera01", {10, 20, 30}));
    tree.cameras.push_back(Record("Camera01.Target", {10, 120, 30}));
    a->AttachAnimators(&tree, "Camera01", "Camera01.Target");
    EXPECT_EQ(MatrixGetTranslation(a->Eye()->GetLocalMatrix()), D3DXVECTOR3(10, 20, 30));
    EXPECT_EQ(c->GetFOV(), 75.0f); // the record's field of view is not read
    // The carrier stands at the origin without rotation, so the record positions hold unchanged in
    // world space after this transform.
    carrier->SmartTransform(nullptr);
    int steps = 0;
    UpdaterManager().Update(20, steps);
    EXPECT_TRUE(c->IsFlag(CAM_FIXED_POSITION));
    ExpectVec(c->GetPos(), 10, 20, 30);
    // The direction is the plain difference of target and eye, not normalised: (10, 120, 30) -
    // (10, 20, 30) = (0, 100, 0).
    ExpectVec(c->GetDir(), 0, 100, 0);
    EXPECT_TRUE(ReportedErrors().empty());

    // Freed, the adapter leaves the updater: later steps tick nothing freed.
    a->Free();
    // An adapter still known to the updater would put the camera back at (10, 20, 30) in the next
    // step, so the origin must survive it.
    c->SetPos({0, 0, 0});
    UpdaterManager().Update(20, steps);
    ExpectVec(c->GetPos(), 0, 0, 0);
}

TEST_F(CameraAdapterTest, Faults) {
    CameraClass* c = NewCamera();
    EXPECT_EQ(CameraAdapterClass::Init(c, nullptr), nullptr);
    CameraAdapterClass* a = CameraAdapterClass::Init(c, NewUnit());
    CMTreeClass empty;
    // The carrier is valid here, so Init succeeds and the empty camera list is the only fault. It
    // is reported, and the adapter can still be freed normally.
    a->AttachAnimators(&empty, "Camera01", "Target");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "CameraAdapterClass.Init: carrier = nil [mhl]",
                  "CameraAdapterClass.AttachAnimators: _cmtree.CameraList = nil [mhl]"}));
    a->Free();
}

TEST_F(CameraAdapterTest, AnAnimatedCameraIsLeftToItsTrack) {
    CameraClass* c = NewCamera();
    CameraAdapterClass* a = CameraAdapterClass::Init(c, NewUnit());
    CMTreeClass tree;
    tree.cameras.push_back(Record("Camera01", {10, 20, 30}));
    // Only the eye's record gets a track. The target's record stays static, so one call covers
    // both ways of attaching.
    tree.cameras.back().animationTrack = std::make_unique<CMAnimationTrackStruct>();
    tree.cameras.back().animationTrack->name = "Camera01";
    tree.cameras.push_back(Record("Target", {0, 5, 0}));
    a->AttachAnimators(&tree, "Camera01", "Target");
    // The eye got the track, not the record's matrix; the target the record's.
    EXPECT_EQ(MatrixGetTranslation(a->Eye()->GetLocalMatrix()), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(MatrixGetTranslation(a->Target()->GetLocalMatrix()), D3DXVECTOR3(0, 5, 0));
    EXPECT_EQ(c->GetFOV(), 75.0f);
    a->Free();
}

TEST_F(CameraAdapterTest, MorphAnimatedObjectsGetAdaptersAndViewersPlaceTheCamera) {
    // The render side makes adapters for a unit's viewport camera through the
    // factory installed here.
    InstallCameraAdapterFactory();
    ASSERT_TRUE(CameraAdapterFactory());
    CameraClass* c = NewCamera();
    TBaseRenderUnit* carrier = NewUnit();
    CMTreeClass tree;
    tree.cameras.push_back(Record("Camera01", {10, 20, 30}));
    tree.cameras.push_back(Record("Camera01.Target", {10, 120, 30}));
    // One call does the work of both Init and AttachAnimators: the checks below find the eye under
    // the carrier and the target already at its record's position.
    IEngineObject* made = CameraAdapterFactory()(c, carrier, &tree, "Camera01", "Camera01.Target");
    // The factory hands back an interface, so the adapter is reached through GetObject, and a null
    // result must not be dereferenced on the way.
    auto* a = made ? dynamic_cast<CameraAdapterClass*>(made->GetObject()) : nullptr;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(carrier->FindChildBRU(a->Eye()->Name), a->Eye());
    EXPECT_EQ(MatrixGetTranslation(a->Target()->GetLocalMatrix()), D3DXVECTOR3(10, 120, 30));
    a->Free();
    // The factory is shared state that outlives the test, so it is emptied again.
    CameraAdapterFactory() = nullptr;

    // The viewer interface clears the named flags and places the camera.
    CameraClass* v = NewCamera("viewer");
    void* p = nullptr;
    ASSERT_EQ(v->QueryInterface(IID_IViewerCamera, &p), S_OK);
    static_cast<IViewerCamera*>(p)->ClearViewerFlags(CAM_MOUSE_CONTROL | CAM_FLUCTUATION);
    // The first vector is the eye and the second the point looked at, not a direction.
    static_cast<IViewerCamera*>(p)->PlaceViewer({8, 8, 8}, {0, 0, 0});
    EXPECT_FALSE(v->IsFlag(CAM_MOUSE_CONTROL));
    EXPECT_FALSE(v->IsFlag(CAM_FLUCTUATION));
    ExpectVec(v->GetPos(), 8, 8, 8);
    ExpectVec(v->GetTarget(), 0, 0, 0);
    EXPECT_TRUE(ReportedErrors().empty());
}
