#include "effects/FX_Base.h"
#include "effects/FX_LuaFunctions.h"

#include <cstring>
#include <map>

extern "C" {
#include <lauxlib.h>
}

#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_TextureManager.h"
#include "sound/SE_SoundEngine.h"

ZORV_DEFINE_CLASS(FXBaseClass, TBaseRenderUnit)

namespace {

bool SoundOn() {
    return SoundEngine() && SoundEngine()->IsEnabled();
}

// The type rows in registration order (the order does not matter: types are
// compared exactly).
std::map<std::string, FXTypeRow>& TypeRows() {
    static std::map<std::string, FXTypeRow> rows;
    return rows;
}

std::vector<std::pair<const TClassInfo*, FXSpawnKind>>& SpawnRows() {
    static std::vector<std::pair<const TClassInfo*, FXSpawnKind>> rows;
    return rows;
}

TBaseRenderUnit* MakeUnit(const FXTypeRow& row) {
    if (row.fromFactory && BRUMan()) return BRUMan()->CreateUnit(*row.cls, nullptr);
    return TBaseRenderUnit::Create(*row.cls, nullptr);
}

// Configures the template, writes its reference back into the fx table and
// keeps it in the template list.
void MakeTemplate(const FXTypeRow& row, const std::string& id) {
    TBaseRenderUnit* unit = MakeUnit(row);
    if (!unit) return;
    if (row.nozzleJet) NozzleJetTemplates().push_back(unit);
    if (row.setup) row.setup(unit, id);
    if (auto* fx = dynamic_cast<FXBaseClass*>(unit)) fx->CreateFromLua(id);
    if (TLuaMachine* lua = LuaMachine())
        lua->RunCommand(FxField(unit->Name, "hex=\"") + ObjToStr(unit) + "\"");
    FXTemplates().push_back(unit);
}

bool InheritsByName(const TClassInfo& cls, const char* name) {
    for (const TClassInfo* c = &cls; c; c = c->parent)
        if (std::string(c->name) == name) return true;
    return false;
}

const FXSpawnKind* SpawnKindOf(const TBaseRenderUnit& tmpl) {
    for (const auto& r : SpawnRows())
        if (r.first == &tmpl.ClassType()) return &r.second;
    return nullptr;
}

// FXSpawn's steps once the descriptor is filled: the copy spawned under its
// parent, a sphere on a helper or location moved under a helper of the root,
// and the name (the prefix and the reference in hex; none without a prefix).
TBaseRenderUnit* SpawnDescribed(TBaseRenderUnit* tmpl, FXSpawnKind kind, TBaseRenderUnit* parent,
                                FXDescrStruct& d, const char* prefix) {
    try {
        if (!parent) return nullptr;
        TBaseRenderUnit* unit = parent->SpawnEffect(tmpl, &d);
        if (!unit) return nullptr;
        TBaseRenderUnit* root = Engine();
        if (kind == FXSpawnKind::Sphere &&
            (dynamic_cast<UniHelperClass*>(d.SphereBRU) ||
             InheritsByName(d.SphereBRU->ClassType(), "WELocationClass")) &&
            root) {
            D3DXVECTOR3 p;
            d.SphereBRU->GetPosition(p);
            HelperClass* h = root->AddHelper("dbg_ve", p);
            h->AddChild(unit);
            unit->PParent = h;
            d.SphereBRU->ReplaceChildWithNull(unit);
        }
        if (prefix) {
            // The prefix and the number in 8 hex digits, written into the
            // unit's own text: every hit spawns a burst named so.
            std::string& name = unit->Name;
            const size_t at = std::strlen(prefix);
            name.assign(prefix, at);
            name.resize(at + 8);
            WriteHex8(name.data() + at, unit->Ref());
        }
        return unit;
    } catch (const EEngineFault& e) {
        ReportError(e.what(), "mhl");
        return nullptr;
    }
}

int l_ReloadFx(lua_State*) {
    try {
        LoadFXTemplates();
    } catch (...) {
        ReportError("engine_ReloadFx", "mhl");
    }
    return 0;
}

} // namespace

std::string FxField(const std::string& id, const std::string& field) {
    return "fx[" + LuaQuote(id) + "]." + field;
}

const std::string& PoorFX() {
    static TIniValue poorfx("poorfx");
    return poorfx.Text("0");
}

bool PlainFxAsked() {
    return PoorFX() != "0";
}

// ---- FXBaseClass ----------------------------------------------------------------------------

void FXBaseClass::Init(TBaseRenderUnit* parent) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The updater's client lies within FollowPosition's line, and the texture
    // on the line after it (see Texture).
    static_assert(offsetof(FXBaseClass, updatable_) / 64 ==
                      (offsetof(FXBaseClass, updatable_) + sizeof(Updatable) - 1) / 64 &&
                  offsetof(FXBaseClass, updatable_) / 64 ==
                      offsetof(FXBaseClass, FollowPosition) / 64 &&
                  offsetof(FXBaseClass, Texture) / 64 ==
                      offsetof(FXBaseClass, FollowPosition) / 64 + 1);
#pragma GCC diagnostic pop
    TBaseRenderUnit::Init(parent);
    Set(bru::EFFECT);
    Texture = nullptr;
    EventConditions.reset();
    // Links known to be null are left alone (see kLinksNull).
    if (!(firstLineMarks_ & kLinksNull)) {
        SoundsList.reset();
        EventFX1 = EventFX2 = EventFX3 = nullptr;
        FollowPosition = nullptr;
    }
}

int32_t FXBaseClass::QueryInterface(const TGUID& iid, void** out) {
    // The updater asks each of its effects twice a step: its face is looked at first.
    if (iid == IID_IUpdatableInterface) {
        *out = static_cast<IUpdatableInterface*>(&updatable_);
        return S_OK;
    }
    if (iid == IID_IFXFollowTarget) {
        TEngineObject* target = nullptr;
        if (FollowPosition && FollowPosition->GetTarget(target) && target) {
            *out = static_cast<IFXFollowTarget*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    if (iid == IID_IFXEventEffects) {
        *out = static_cast<IFXEventEffects*>(this);
        return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
}

void FXBaseClass::ReleasePosition(IDynamicTargetPosition*& position) {
    if (!position) return;
    TEngineObject* p = position->GetObject();
    position = nullptr;
    if (p && !p->Queued()) p->Release();
}

void FXBaseClass::Free() {
    ReleasePosition(FollowPosition);
    EventConditions.reset();
    if (IEngineObject* o = OwnedObject) {
        OwnedObject = nullptr;
        o->Release();
    }
    Texture = nullptr;
    TBaseRenderUnit::Free();
}

void FXBaseClass::FreeKeepingFollowPosition(const char* fault) {
    try {
        FollowPosition = nullptr;
        FXBaseClass::Free();
    } catch (...) {
        ReportError(fault, "mhl");
    }
}

TBaseRenderUnit* FXBaseClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
    // The copy is of the class asked for: its class tells whether it is an effect.
    if (copy && copy->ClassType().InheritsFrom(&StaticClass())) {
        auto* fx = static_cast<FXBaseClass*>(copy);
        fx->Texture = Texture;
        // A copy whose links are known to be null takes a list only where
        // there is one.
        if (SoundsList || !(fx->firstLineMarks_ & kLinksNull)) {
            fx->SoundsList = SoundsList;
            if (SoundsList) fx->firstLineMarks_ &= uint8_t(~kLinksNull);
        }
    }
    return copy;
}

void FXBaseClass::SetEventFXAll(TBaseRenderUnit* a, TBaseRenderUnit* b, TBaseRenderUnit* c) {
    SetEventFX1(a);
    SetEventFX2(b);
    SetEventFX3(c);
}

TEngineObject* FXBaseClass::GetFollowedObject() {
    TEngineObject* target = nullptr;
    if (FollowPosition) FollowPosition->GetTarget(target);
    return target;
}

TBaseRenderUnit* FXBaseClass::CreateFromLua(const std::string& id) {
    Name = id;
    const std::string read = script_GetVar(FxField(id, "id"));
    if (read != id) ReportError("FXE int err: fx[\"" + id + "\"].id <> " + read, "mhl");
    if (PlainFxAsked()) return this;
    const int count =
        brels2i(script_GetVar("length(" + FxField(id, "sounds") + ")"),
                "FXBaseClass.CreateFromLua: script_GetVar(length(fx." + id + ".sounds))");
    auto soundId = [&](int i) {
        return script_GetVar(FxField(id, "sounds[" + std::to_string(i) + "].id"));
    };
    bool added = false;
    for (int i = 1; i <= count; ++i) {
        const std::string s = soundId(i);
        if (s.empty()) break;
        if (script_GetVar(FxField(s, "player")) == "1") {
            AddSound(s);
            added = true;
        }
    }
    if (!added)
        for (int i = 1; i <= count; ++i) {
            const std::string s = soundId(i);
            if (s.empty()) break;
            AddSound(s);
        }
    return this;
}

void FXBaseClass::AddSound(const std::string& id) {
    if (!SoundsList) SoundsList = std::make_shared<FXSoundList>();
    firstLineMarks_ &= uint8_t(~kLinksNull);
    SoundsList->push_back({id, nullptr});
}

void FXBaseClass::SpawnSounds(TBaseRenderUnit* parent, const FXDescrStruct* descriptor) {
    if (!SoundOn() || !SoundsList) return;
    // Entries are read by index: a spawn could add to the shared list.
    for (size_t i = 0; i < SoundsList->size(); ++i) {
        FXSoundStruct& s = (*SoundsList)[i];
        if (!s.fxTemplate) s.fxTemplate = FindFXTemplate(s.id);
        if (!descriptor) {
            ReportError("FXBaseClass.SpawnSounds: _pdesc=nil", "mhl");
            return;
        }
        if (!s.fxTemplate || !parent) continue;
        TBaseRenderUnit* sound = parent->SpawnEffect(s.fxTemplate, descriptor);
        // A spawn that yields nothing (no copy) is skipped.
        if (sound) parent->Subscribe(sound);
    }
}

void FXBaseClass::SetTexture(const std::string& name) {
    IBrelTexture* t = nullptr;
    if (TextureManagerClass* tm = TextureManager())
        tm->LoadTexture(name, 0, D3DFMT_UNKNOWN, true, t);
    Texture = t;
}

EventConditionManagerClass* FXBaseClass::GetEventConditions() {
    if (!EventConditions) EventConditions = std::make_unique<EventConditionManagerClass>();
    return EventConditions.get();
}

void FXBaseClass::Follow(TEngineObject* object) {
    auto* unit = KeptCast<TBaseRenderUnit>(object);
    FollowPosition = DynamicPositionClass::Create(this, unit, "");
    firstLineMarks_ &= uint8_t(~kLinksNull);
}

TBaseRenderUnit* FXBaseClass::SpawnDirected(TBaseRenderUnit* fxTemplate, TEngineObject* target,
                                            int64_t third) {
    if (PoorFX() == "1") return nullptr;
    // A burst at a live object, the spawn of every hit, is placed as FXSpawn
    // places it from the references' text: the registry gives back these very
    // objects for their numbers, and a burst reads neither a helper name (the
    // list's is empty) nor the third item. Everything else goes through the text.
    if (fxTemplate && target && fxTemplate->Ref() != 0 && target->Ref() != 0) {
        const FXSpawnKind* kind = SpawnKindOf(*fxTemplate);
        if (kind && *kind == FXSpawnKind::Burst) {
            FXDescrStruct d;
            // The target's class tells whether it is a render unit, with no
            // search of its bases at every hit.
            d.BurstTargetBRU = target->ClassType().InheritsFrom(&TBaseRenderUnit::StaticClass())
                                   ? static_cast<TBaseRenderUnit*>(target)
                                   : nullptr;
            return SpawnDescribed(fxTemplate, *kind, Engine(), d, "");
        }
    }
    return FXSpawn({"", Int64ToStr2(fxTemplate ? fxTemplate->Ref() : 0),
                    Int64ToStr2(target ? target->Ref() : 0), "", Int64ToStr2(third)});
}

// ---- The loader -----------------------------------------------------------------------------

void RegisterFXType(const std::string& type, const FXTypeRow& row) {
    TypeRows()[type] = row;
}

// NozzleJetTemplates() lives with the nozzles in render.

void LoadFXTemplates() {
    const std::vector<std::string> keys = script_GetGameTable("fx");
    auto& rows = TypeRows();
    // Each template is configured under its key, so that an entry whose id
    // differs from its key is named in the report and nothing reads a
    // missing entry.
    // Particles first: every later kind may name particle templates.
    const auto particle = rows.find("particle");
    for (const std::string& key : keys)
        if (script_GetVar(FxField(key, "type")) == "particle" && particle != rows.end())
            MakeTemplate(particle->second, key);
    for (const std::string& key : keys) {
        const std::string type = script_GetVar(FxField(key, "type"));
        if (type == "particle") continue;
        const auto row = rows.find(type);
        if (row != rows.end()) MakeTemplate(row->second, key);
    }
}

void RegisterEffectsLuaFunctions() {
    static const LuaFunctionEntry handlers[] = {{"engine_ReloadFx", l_ReloadFx},
                                                {"engine_ModifyVEffect", engine_ModifyVEffect}};
    AddMissingLuaFunctions({std::begin(handlers), std::end(handlers)});
}

// ---- FXSpawn --------------------------------------------------------------------------------

void RegisterFXSpawnClass(const TClassInfo& cls, FXSpawnKind kind) {
    for (auto& r : SpawnRows())
        if (r.first == &cls) {
            r.second = kind;
            return;
        }
    SpawnRows().push_back({&cls, kind});
}

bool FXSpawnPlaces(const TBaseRenderUnit& tmpl) {
    return SpawnKindOf(tmpl) != nullptr;
}

TBaseRenderUnit* FXSpawn(std::vector<std::string> items) {
    // A missing trailing item reads as empty text.
    auto item = [&](size_t i) { return i < items.size() ? items[i] : std::string(); };
    FXDescrStruct d;
    if (!item(0).empty()) {
        ReportError("FXSpawn: [" + item(0) + "][" + item(1) + "] script must give hex", "mhl");
        return nullptr;
    }
    auto unitAt = [&](size_t i, const std::string& context) -> TBaseRenderUnit* {
        return KeptCast<TBaseRenderUnit>(RefToObject(item(i), context));
    };
    try {
        auto* tmpl = unitAt(1, "FXSpawn: template: " + item(1) + ", fxtype: " + item(0));
        if (!tmpl) return nullptr;
        const FXSpawnKind* kind = SpawnKindOf(*tmpl);
        if (!kind) return nullptr;
        TBaseRenderUnit* parent = Engine();
        const char* prefix = "";
        switch (*kind) {
        case FXSpawnKind::Shield:
            if (LogProvider()) {
                std::string log = "FXSpawn: ";
                for (const std::string& s : items)
                    log += s + ", ";
                LogProvider()->GetLog()->Add(log);
            }
            d.ShieldBRU = unitAt(2, "template.ClassType=FXShieldClass 0xbad");
            d.ShieldBRUSpawner = unitAt(3, "");
            parent = d.ShieldBRU;
            break;
        case FXSpawnKind::Burst:
            d.BurstTargetBRU = unitAt(2, "fxdesc.BurstTargetBRU");
            d.BurstTargetHelper = item(3);
            break;
        case FXSpawnKind::Sound:
            if (!SoundOn()) return nullptr;
            d.SoundTargetBRU = RefToObject(item(2), "fxdesc.SoundTargetBRU");
            break;
        case FXSpawnKind::Laser: {
            TBaseRenderUnit* a = unitAt(2, "");
            d.LaserFromBRU = a;
            d.LaserFromHelper = item(3);
            d.LaserToBRU = unitAt(4, "");
            d.LaserToHelper = item(5);
            if (a && !a->Is(bru::SHIP)) {
                if (a->Is(bru::TURRET | 0x40000)) {
                    TBaseRenderUnit* ship = nullptr;
                    if (!a->GetGameOps()->GetParentShip(ship) || !ship) {
                        ReportError("FXSpawn: not fgo.GetParentShip(TObject(bru))", "mhl");
                        return nullptr;
                    }
                } else {
                    ReportError("FXSpawn: unknown attaker obj type", "mhl");
                    return nullptr;
                }
            }
            break;
        }
        case FXSpawnKind::Sphere:
            if (items.size() != 6) {
                ReportError("FXSpawn:  sphere: str.Count<>8", "mhl");
                return nullptr;
            }
            d.SphereBRU = unitAt(2, "FXSpawn:  sphere: SphereBRU");
            d.SphereRadius = static_cast<float>(brels2f(item(3), "FXSpawn:  sphere: SphereRadius"));
            d.SphereColor =
                static_cast<uint32_t>(brels2i("$" + item(4), "FXSpawn:  sphere: SphereColor"));
            d.SphereOpacity =
                static_cast<float>(brels2f(item(5), "FXSpawn:  sphere: SphereOpacity"));
            parent = d.SphereBRU;
            prefix = nullptr;
            break;
        case FXSpawnKind::Smoke:
            d.SmokeTargetBRU = RefToObject(item(2), "fxdesc.SmokeTargetBRU");
            d.SmokeTargetHelper = item(3);
            prefix = "smoke_";
            break;
        case FXSpawnKind::Mesh:
            d.MeshTargetBRU = unitAt(2, "fxdesc.MeshTargetBRU(1)");
            d.MeshTargetHelper = item(3);
            break;
        case FXSpawnKind::DirectedMesh:
            d.MeshTargetBRU = unitAt(2, "fxdesc.MeshTargetBRU(2)");
            d.MeshTargetHelper = item(3);
            d.MeshDestBRU = unitAt(4, "fxdesc.MeshDestBRU(2)");
            d.MeshDestFlag = 0;
            break;
        }
        return SpawnDescribed(tmpl, *kind, parent, d, prefix);
    } catch (const EEngineFault& e) {
        ReportError(e.what(), "mhl");
        return nullptr;
    }
}
