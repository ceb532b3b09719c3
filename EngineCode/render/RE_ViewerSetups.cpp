// The three set-ups that turn a render unit (an interface viewport's root)
// into a 3-D viewer: a talking head, a turning item and a turning ship.
#include "core/Errors.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Lights.h"
#include "render/RE_MorphedAnimatedObj.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Rotator.h"
#include "render/RE_Scene.h"
#include "render/RE_Ship.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_Viewport.h"

namespace {
constexpr uint64_t kViewedOption = 0x400;
constexpr uint16_t kAxisZ = 4;
} // namespace

// Returns the unit made last: the "base2" part when the model has one, else the "base" head. last
// is set only after the head has loaded, so a failure before that gives null, and a failure while
// making the second part still gives the head. Exceptions end here as a report.
TMorphedAnimatedObjClass* TBaseRenderUnit::AddHead(const std::string& meshName,
                                                   const std::string& sceneName,
                                                   int32_t viewportIndex,
                                                   const std::string& animSource) {
    TMorphedAnimatedObjClass* last = nullptr;
    try {
        auto* head = New<TMorphedAnimatedObjClass>(this);
        head->Set2(kViewedOption);
        head->Load(meshName, sceneName, 0, true, "base", animSource);
        head->Play(0);
        head->SetViewportIndex(viewportIndex);
        last = head;
        GeomObjStruct* g = nullptr;
        // This needs the Load above, since it searches the head's own model. A model without
        // "base2" gives a viewer of one unit.
        if (head->GetModel() && head->GetModel()->FindGeomObject("base2", g)) {
            auto* second = New<TMorphedAnimatedObjClass>(this);
            second->Set2(kViewedOption);
            // The link to the head is made before Load, so the second part already knows its head
            // while it loads.
            second->SetLinkedUnit(head);
            second->Load(meshName, sceneName, 0, false, "base2", animSource);
            second->Play(0);
            second->SetLooped(true);
            second->SetViewportIndex(viewportIndex);
            last = second;
        }
    } catch (const std::exception&) {
        ReportError("TBaseRenderUnit.AddHead: " + meshName, "mhl");
    }
    return last;
}

// Unlike AddHead this has no try block, so an exception from loading passes on to the caller.
TMorphedAnimatedObjClass* TBaseRenderUnit::AddItemView(const std::string& meshName,
                                                       const std::string& sceneName,
                                                       int32_t viewportIndex) {
    auto* item = New<TMorphedAnimatedObjClass>(this);
    item->Load(meshName, sceneName, morph::LOAD_BACKGROUND | morph::LOAD_COLOUR, true, "base",
               "items_scene");
    item->GetRotator()->SetAxes(kAxisZ);
    item->Set2(kViewedOption);
    // The unit takes over the placement of its "base" render object, which can be found only after
    // Load. Without such an object the unit keeps the matrix it has.
    if (TRenderObject* ro = item->FindRO("base")) item->SetLocalMatrix(ro->LocalMatrix());
    item->Play(0);
    item->SetLooped(true);
    item->SetViewportIndex(viewportIndex);
    return item;
}

// Hangs the ship under a child unit named "scene", made on the first call and found again by later
// ones, so ships added in turn share one scene and its lights.
ShipClass* TBaseRenderUnit::AddShipView(const std::string& meshName, int32_t viewportIndex) {
    Set2(bru::OPT_NOCLEAR);
    Name = "vpch_" + meshName;
    TBaseRenderUnit* scene = nullptr;
    // Killed children are passed over, so a scene that is being removed is not used again. The
    // search ends at the first match.
    for (int i = 0, n = ChildCount(); i < n && !scene; ++i)
        if (TBaseRenderUnit* c = ChildAt(i); c && !c->Is(bru::KILLED) && c->Name == "scene")
            scene = c;
    if (!scene) {
        scene = New<SceneClass>(this);
        // The scene holds the lights, so they are its component and go with it.
        scene->Lights = LightClass::Init(scene);
        AddChild(scene);
        scene->Name = "scene";
    }
    auto* ship = New<ShipClass>(scene);
    scene->AddChild(ship);
    auto* config = new ShipConfigClass();
    // Set before Load, because the ship receives its configuration there.
    config->SetCreateHelperSounds(false);
    ship->Load(meshName, meshName, config);
    ship->Set2(bru::OPT_PARENTLIGHTS);
    ViewShip(scene, ship, viewportIndex);
    return ship;
}

// Call it with a loaded ship: the radius read here sets the distances of the camera and the
// lights.
void TBaseRenderUnit::ViewShip(TBaseRenderUnit* scene, ShipClass* ship, int32_t viewportIndex) {
    RotatorClass* rotator = ship->GetRotator();
    rotator->SetAxes(kAxisZ);
    rotator->SetSpeedZ(0.2f);
    ship->SetViewportIndex(viewportIndex);
    ship->SetPosition({0, 0, 0});
    // A ship draws with its own light mode field: 4, its own lamps.
    ship->SetShipLightMode(4);
    if (NozzlesController* nozzles = ship->GetNozzles()) nozzles->SetJetsVisible(false);
    IRenderStatesInterface* states = ship->GetRenderStates();
    states->AddState(D3DRS_FILLMODE, D3DFILL_SOLID, "");
    states->AddRestoreState(D3DRS_FILLMODE, D3DFILL_SOLID, "");

    const float r = ship->Radius;
    TViewportClass* viewports = RenderViewports();
    // Without viewports, or with an index out of range, the camera is null and only its placing is
    // skipped; the lights are still added.
    if (IRenderCamera* camera = viewports ? viewports->GetCamera(viewportIndex) : nullptr) {
        void* p = nullptr;
        // Only a camera that offers IViewerCamera is placed; another kind stays where it is.
        if (camera->GetObject()->QueryInterface(IID_IViewerCamera, &p) == S_OK && p) {
            auto* viewer = static_cast<IViewerCamera*>(p);
            viewer->ClearViewerFlags(1 | 8);
            // 0.866 is about half the root of 3, so the point lies 1.5 radii from the ship's
            // centre: with r = 100 it is (86.6, 86.6, 86.6), 150 away.
            viewer->PlaceViewer({0.866f * r, 0.866f * r, 0.866f * r}, {0, 0, 0});
        }
    }
    if (LightClass* lights = scene->GetLights()) {
        // The outer light lies on the camera's diagonal but further out: with r = 100 it is at
        // (150, 150, 150), about 260 from the centre.
        const D3DVECTOR far{1.5f * r, 1.5f * r, 1.5f * r}, origin{0, 0, 0};
        lights->AddPointLight("scenelight", far, 0x00FFFFFF, 0x00FFFFFF, 1.0f, 0.0f);
        lights->AddPointLight("scenelight", origin, 0x00FFFFFF, 0x00FFFFFF, 1.0f, 0.0f);
    }
    scene->SetLayerTree(2);
}
