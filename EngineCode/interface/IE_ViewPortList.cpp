/*
 * Maps a model name to a numbered view and drives that view's unit in the render engine.
 * SetViewPort is the one place that adds an entry: it looks the name up, has the scenes object
 * create a unit, lets Build fill it, and then applies the rectangle and visibility. Later calls
 * reach the view by index and skip the engine part when the entry's unit is 0. Callers keep these
 * indexes, so killing a view blanks its entry in place, and only Clear empties the list.
 */
#include "interface/IE_ViewPortList.h"

#include <exception>

#include "camera/CA_Camera.h"
#include "core/Errors.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_MorphedAnimatedObj.h"
#include "render/RE_Multirole.h"
#include "render/RE_Viewport.h"

namespace {

// Any selector other than 0 gives "vpExt_". The text starts a child part's name, as in
// "vpSelf_Head", and KillByPrefix later searches for it.
const char* PrefixText(int selector) {
    return selector == 0 ? "vpSelf_" : "vpExt_";
}

// The render engine's form of the scenes.
class RenderScenes : public IViewportScenes {
public:
    // Without an engine it returns before writing `viewport`, so the caller's -1 stays. The result
    // is a reference number, which the other methods turn back into a pointer on each use.
    uint32_t CreateUnit(const std::string& name, int& viewport) override {
        TEngineClass* engine = Engine();
        if (!engine || !engine->GetViewports()) return 0;
        auto* unit = TBaseRenderUnit::New<MultiroleBRUClass>(engine);
        unit->Name = name;
        viewport = engine->GetViewports()->AddViewport(nullptr, nullptr);
        PrepareViewportBRU(unit, viewport, 0);
        auto* camera = new CameraClass(name + "_" + std::to_string(viewport));
        camera->SetMouseControl(true);
        // The table is indexed by viewport entry, not by creation order. Viewport 3 on an empty
        // table makes four slots, with 0 to 2 left at zero.
        if (viewport >= static_cast<int>(cameras_.size())) cameras_.resize(viewport + 1);
        cameras_[viewport] = camera->Ref();
        return unit->Ref();
    }
    void SetCamera(int viewport, float fovDegrees) override {
        CameraClass* camera = Camera(viewport);
        if (!camera) return;
        camera->SetFOV(fovDegrees);
        if (TViewportClass* v = RenderViewports()) v->SetCamera(viewport, camera);
    }
    void AddHead(uint32_t unit, const std::string& mesh, const std::string& part,
                 int viewport) override {
        if (TBaseRenderUnit* u = Unit(unit)) u->AddHead(mesh, part, viewport, "");
    }
    void AddItem(uint32_t unit, const std::string& mesh, const std::string& part,
                 int viewport) override {
        if (TBaseRenderUnit* u = Unit(unit)) u->AddItemView(mesh, part, viewport);
    }
    void AddShip(uint32_t unit, const std::string& mesh, int viewport) override {
        if (TBaseRenderUnit* u = Unit(unit)) u->AddShipView(mesh, viewport);
    }
    void Play(uint32_t unit, const std::string& part, bool loop) override {
        // The cast gives null both for a missing child and for one that cannot be animated, so
        // either case is passed over silently.
        if (auto* m = dynamic_cast<TMorphedAnimatedObjClass*>(Child(unit, part, true))) {
            m->Play(0);
            m->SetLooped(loop);
        }
    }
    bool HasChild(uint32_t unit, const std::string& text, bool whole) override {
        return Child(unit, text, whole) != nullptr;
    }
    void SetRect(int viewport, const TViewPortRect& r) override {
        // The engine takes a corner and a size, not two corners: (10, 20)-(110, 70) is passed as
        // 10, 20, 100, 50.
        if (TViewportClass* v = RenderViewports())
            v->SetViewportRelative(viewport, static_cast<float>(r.left), static_cast<float>(r.top),
                                   static_cast<float>(r.right - r.left),
                                   static_cast<float>(r.bottom - r.top));
    }
    void SetVisible(uint32_t unit, bool visible) override {
        if (TBaseRenderUnit* u = Unit(unit)) u->SetVisibleTree(visible);
    }
    void Render(uint32_t unit) override {
        if (auto* u = dynamic_cast<MultiroleBRUClass*>(Unit(unit))) RenderViewportBRU(u);
    }
    // No parent tidies a viewport root away, so the list discards it itself.
    void Kill(uint32_t unit) override {
        if (TBaseRenderUnit* u = Unit(unit)) {
            u->Kill();
            if (u->DiscardBRU()) u->Release();
        }
    }
    void SetVideoEndEvent(uint32_t unit, IGameEvent* event) override {
        if (TBaseRenderUnit* u = Unit(unit)) ::SetVideoEndEvent(u, event);
    }

private:
    // Looks the unit up afresh on every call, so no pointer is kept between calls. Zero, an
    // unknown reference or an object of another class gives null, and the callers then do nothing.
    static TBaseRenderUnit* Unit(uint32_t ref) {
        return ref ? dynamic_cast<TBaseRenderUnit*>(ObjectRegistry::Find(ref)) : nullptr;
    }
    CameraClass* Camera(int viewport) const {
        // The lower bound also catches the -1 of an entry that never got a viewport.
        if (viewport < 0 || viewport >= static_cast<int>(cameras_.size())) return nullptr;
        return dynamic_cast<CameraClass*>(ObjectRegistry::Find(cameras_[viewport]));
    }
    // Searches direct children only and returns the first match in child order. Children already
    // marked killed are passed over, so HasChild does not count them either. A unit that cannot be
    // found has a count of 0 and gives null.
    static TBaseRenderUnit* Child(uint32_t unit, const std::string& text, bool whole) {
        TBaseRenderUnit* u = Unit(unit);
        for (int i = 0, n = u ? u->ChildCount() : 0; i < n; ++i) {
            TBaseRenderUnit* c = u->ChildAt(i);
            if (c && !c->Is(bru::KILLED) &&
                (whole ? c->Name == text : c->Name.find(text) != std::string::npos))
                return c;
        }
        return nullptr;
    }

    std::vector<uint32_t> cameras_; // by viewport entry
};

} // namespace

IViewportScenes& TViewPortList::Scenes() const {
    // Built on first use and shared by every list without a form of its own. The list does not own
    // a form given through SetScenes, which must therefore outlive its use. Unit numbers already
    // in the entries belong to the form that created them.
    static RenderScenes render;
    return scenes_ ? *scenes_ : render;
}

void TViewPortList::PreloadMesh(const std::string& name, const std::string& objectWord,
                                const std::string& classWord) {
    if (objectWord != "self" && objectWord != "ext")
        ReportError("procedure TViewPortList.PreloadMesh fault: wrong param _Object: " + objectWord,
                    "mhl");
    // The position of a word in this table is its kind number, so "ship" gives 2.
    static const char* const kinds[] = {"head", "item", "ship", "video"};
    int kind = -1;
    for (int i = 0; i < 4; ++i)
        if (classWord == kinds[i]) kind = i;
    if (kind < 0) {
        ReportError("procedure TViewPortList.PreloadMesh fault: wrong param _Class: " + classWord,
                    "mhl");
        kind = 0;
    }
    // For a name already in the list, the kind and loop flag passed here are ignored; the view
    // only takes the tiny rectangle and is hidden.
    SetViewPort(name, {1, 1, 2, 2}, true, kind, 0, false);
}

// The scene of a new view: its camera and its head, item or ship.
void TViewPortList::Build(TViewPortEntry& e, int kind) {
    IViewportScenes& s = Scenes();
    // Each step is guarded on its own so the report says which one failed.
    auto step = [&](const char* where, auto&& run) {
        try {
            run();
        } catch (const std::exception&) {
            ReportError(std::string("TViewPortList.SetViewPort: ") + where, "mhl");
        }
    };
    // A head has a guard for each step, so if the report returns, a failed camera still lets the
    // mesh be added. An item or a ship has one guard for all its steps, so the first failure skips
    // the rest.
    if (kind == 0) {
        const std::string head = e.prefix + "Head";
        step("(3.1)", [&] { s.SetCamera(e.viewport, 75.0f); });
        step("(3.3)", [&] { s.AddHead(e.unit, e.name, head, e.viewport); });
        // A view built hidden, such as a preloaded one, is not started here.
        if (e.visible) step("(3.4)", [&] { s.Play(e.unit, head, e.loop); });
    } else if (kind == 1) {
        step("(4)", [&] {
            s.SetCamera(e.viewport, 75.0f);
            s.AddItem(e.unit, e.name, e.prefix + "Item", e.viewport);
            // Items loop whatever the entry's loop flag says.
            if (e.visible) s.Play(e.unit, e.prefix + "Item", true);
        });
    } else if (kind == 2) {
        step("(5)", [&] {
            s.SetCamera(e.viewport, 75.0f);
            s.AddShip(e.unit, e.name, e.viewport);
        });
    }
}

// The loop flag, kind and prefix matter only when the entry is created; a later call with the same
// name changes just the rectangle and visibility.
int TViewPortList::SetViewPort(const std::string& name, const TViewPortRect& rect, bool loop,
                               int kind, int prefix, bool visible) {
    int i = -1;
    try {
        i = Find(name);
    } catch (const std::exception&) {
        ReportError("TViewPortList.SetViewPort: (1)", "mhl");
    }
    try {
        IViewportScenes& s = Scenes();
        if (i < 0) {
            TViewPortEntry e;
            e.name = name;
            e.kind = kind;
            e.prefix = PrefixText(prefix);
            e.loop = loop;
            e.visible = visible;
            try {
                e.unit = s.CreateUnit(name, e.viewport);
            } catch (const std::exception&) {
                ReportError("TViewPortList.SetViewPort: (2)", "mhl");
            }
            // A unit of 0, from a missing engine or a failed creation, skips the scene, but the
            // entry is still stored and gets an index.
            if (e.unit) Build(e, kind);
            try {
                entries_.push_back(e);
                i = static_cast<int>(entries_.size()) - 1;
            } catch (const std::exception&) {
                ReportError("TViewPortList.SetViewPort: (6)", "mhl");
                // Without a stored entry there is no valid index, and the code below would read
                // outside the list.
                return -1;
            }
        } else if (const TViewPortEntry& e = entries_[i]; e.unit) {
            try {
                s.HasChild(e.unit, e.prefix + (e.kind == 1 ? "Item" : "Head"), true);
            } catch (const std::exception&) {
                ReportError("TViewPortList.SetViewPort: (7)", "mhl");
            }
        }
        // The reference is taken only now because push_back may move the entries, and because the
        // new entry was a local copy until then.
        TViewPortEntry& e = entries_[i];
        try {
            // Stored before the unit is tested, so the entry records what was asked even when
            // nothing can be drawn.
            e.rect = rect;
            e.visible = visible;
            if (e.unit) {
                s.SetRect(e.viewport, rect);
                s.SetVisible(e.unit, visible);
            }
        } catch (const std::exception&) {
            ReportError("TViewPortList.SetViewPort: (8)", "mhl");
        }
    } catch (const std::exception&) {
        ReportError("TViewPortList.SetViewPort: " + name, "mhl");
    }
    return i;
}

// The unit stays alive, so a later SetViewPort with the same name finds it and shows it again. An
// index of -1, which a node holds when it shows nothing, is ignored.
void TViewPortList::Hide(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    TViewPortEntry& e = entries_[index];
    e.visible = false;
    if (e.unit) Scenes().SetVisible(e.unit, false);
}

// Stores the rectangle even without a unit. The engine must get it before Render, or the view
// would be drawn at its old place.
void TViewPortList::SetRect(int index, const TViewPortRect& rect) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    TViewPortEntry& e = entries_[index];
    e.rect = rect;
    if (!e.unit) return;
    Scenes().SetRect(e.viewport, rect);
    Scenes().Render(e.unit);
}

// Killed entries have an empty name, so a real name passes them by. TViewportNode handles an empty
// name itself and does not look it up here.
int TViewPortList::Find(const std::string& name) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].name == name) return static_cast<int>(i);
    return -1;
}

// A result of 0 can also come from a valid index whose view has no unit or was killed.
uint32_t TViewPortList::GetUnit(int index) const {
    if (index < 0 || index >= static_cast<int>(entries_.size())) {
        ReportError("TViewPortList.GetViewPort fault - wrong viewport index: " +
                        std::to_string(index),
                    "mhl");
        return 0;
    }
    return entries_[index].unit;
}

void TViewPortList::SetVideoEndEvent(int index, IGameEvent* event) {
    if (index < 0 || index >= static_cast<int>(entries_.size()) || !entries_[index].unit) return;
    Scenes().SetVideoEndEvent(entries_[index].unit, event);
}

// The names of the unit's children decide, not the entry's own prefix field, so a unit without a
// matching child is left alone.
void TViewPortList::KillByPrefix(int prefix) {
    IViewportScenes& s = Scenes();
    for (TViewPortEntry& e : entries_)
        if (e.unit && s.HasChild(e.unit, PrefixText(prefix), false)) {
            s.Kill(e.unit);
            // A zero unit makes the other methods skip this entry. Erasing it instead would shift
            // the later entries and break the indexes that nodes hold.
            e.unit = 0;
            e.name.clear();
        }
}

// The kills must come first, because the entries hold the unit references. Afterwards new views
// are numbered from 0 again, so indexes kept from before must not be used.
void TViewPortList::Clear() {
    KillByPrefix(0);
    KillByPrefix(1);
    entries_.clear();
}

TViewPortList& ViewPortList() {
    static TViewPortList list;
    return list;
}
