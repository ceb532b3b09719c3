// The morph-animated object: a render unit that shows a morph-animated model
// (a character's head or an item in an interface 3-D viewport or a cut
// scene). Its main geometry object is drawn from a morphing render object
// whose targets are blended per animation key; the model's eyes, headsets,
// helmets and decorations become sub-units that follow the same animation.
// When the cinematics hold a video of the mesh key's name, the unit plays
// that video in its viewport instead of loading the model.
//
// Two units can be linked (a head in two parts): pausing, looping and
// visibility pass from a unit to the one it is linked to, one way. The unit
// is a client of the global updater manager (its morph-animation group),
// whose steps run its TickTree.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "render/RE_AnimatedObj.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Updater.h"

class VideoRendererClass;
class IBrelVideoRenderer;

// The animation flags are those of the animated object (anim::PLAYING,
// LOOP, PAUSED).
namespace morph {
// Load flags: the background and the viewport colour from the animation
// source's model.
constexpr uint32_t LOAD_BACKGROUND = 1;
constexpr uint32_t LOAD_COLOUR = 2;
} // namespace morph

// Makes a camera adapter that drives `camera` from the model's pair of
// cameras (eye, target) through units under `carrier`; the camera library
// installs it. Without one, a model's camera pair is ignored.
using CameraAdapterMaker = std::function<IEngineObject*(
    IRenderCamera* camera, TBaseRenderUnit* carrier, CMTreeClass* model,
    const std::string& cameraName, const std::string& targetName)>;
CameraAdapterMaker& CameraAdapterFactory();

class TMorphedAnimatedObjClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TMorphedAnimatedObjClass)
public:
    using TBaseRenderUnit::Load;
    TMorphedAnimatedObjClass() = default;

    // Loads the unit as the child of its parent: the mesh-table entry
    // `meshKey` gives the folder; a cinematics video of that name takes the
    // place of the model; otherwise the object `object` as a morphing render
    // object, its animation (from the entry `animSource`'s model, or the
    // model's ".cma"), with `extras` the eyes, accessories, lamps and
    // background, the viewport holder's colour, the morph tracks, a camera
    // pair and the entry's additional sub-objects.
    void Load(const std::string& meshKey, const std::string& unitName, uint32_t loadFlags,
              bool extras, const std::string& object, const std::string& animSource);
    void Play(float time) {
        AnimFlags |= anim::PLAYING;
        Time = time;
    }
    // On this unit and along its links.
    void SetPaused(bool on);
    // Along the links, and the video's looping.
    void SetLooped(bool on);
    void SetLinkedUnit(TMorphedAnimatedObjClass* unit);
    TMorphedAnimatedObjClass* GetLinkedUnit() const { return Linked; }
    CMTreeClass* GetModel() const { return Model; }
    IBrelVideoRenderer* GetVideoRenderer() const;
    VideoRendererClass* GetVideo() const { return Video; }
    IEngineObject* GetCameraAdapter() const { return CameraAdapter; }

    // ---- Render unit slots ----
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;
    // Frees the morphing render objects when no copy shares them.
    bool DiscardBRU() override;
    // The video in the viewport's rectangle, or the morph frame of the
    // current key (unless paused or with poorfx) and the render objects.
    void RenderSelf() override;
    // Name "MorphedAnimatedObj", its flags, a client of the updater manager.
    void Init(TBaseRenderUnit* parent) override;
    // The video shown and played, or hidden and stopped; the link follows.
    void SetVisible(bool on) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    void ApplyLights(uint64_t mode) override;
    // The animation clock (milliseconds), nothing while the game is paused.
    void Tick(float ms) override;

    uint64_t AnimFlags = 0;
    float Phase = 0;
    int32_t CurrentKey = 0;
    CMTreeClass* Model = nullptr;
    IEngineObject* CameraAdapter = nullptr;
    VideoRendererClass* Video = nullptr;
    uint64_t RenderStamp = ~0ull;
    float Time = 0;
    float Duration = 0;
    TMorphedAnimatedObjClass* Linked = nullptr;

private:
    void AttachEyes(CMTreeClass* animModel);
    void AttachAccessories(CMTreeClass* animModel);
    void AttachBackground(CMTreeClass* model, CMTreeClass* animModel);
    void UnlinkFrom(TMorphedAnimatedObjClass* unit);
    void FreeMorphedROs();
    // Every unit along the links from this one, each once.
    template <class F> void ForEachLinked(F f);

    struct Updatable : IUpdatableInterface {
        TMorphedAnimatedObjClass* unit;
        explicit Updatable(TMorphedAnimatedObjClass* u) : unit(u) {}
        void Tick(float stepMs) override { unit->TickTree(stepMs); }
        void PostTick() override {}
    } updatable_{this};
};
