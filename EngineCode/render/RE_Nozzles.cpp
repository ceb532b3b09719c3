/*
 * Builds a ship's engine jets and their glow lamps from mesh nozzle entries, then switches and
 * scales them. CreateNozzles fills two lists, one of jet records and one of lamps, and the
 * switching, visibility, scaling and removal methods work through those lists. The controller
 * subscribes to the ship and to each jet and lamp it creates, and Message drops pointers to units
 * that go, so the walks do not meet them. When the ship itself goes, the controller releases
 * itself.
 */
#include "render/RE_Nozzles.h"

#include <algorithm>
#include <cstdlib>

#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/Prefetch.h"
#include "core/Routines.h"
#include "render/RE_FXDescr.h"
#include "render/RE_Helpers.h"
#include "render/RE_Lamp.h"

ZORV_DEFINE_CLASS(NozzlesController, TEngineObject)

const TClassInfo*& NozzleJetClass() {
    // Returned by reference so that the jet's library can write its class here; while it is nil,
    // CreateNozzle refuses what it spawns.
    static const TClassInfo* cls = nullptr;
    return cls;
}

BRUList& NozzleJetTemplates() {
    // Made on the first call, so other static initialisers can add templates whatever the order of
    // start-up.
    static BRUList list;
    return list;
}

namespace {
bool PoorFX() {
    // Only the exact text "1" chooses poor effects; a missing setting reads as empty and leaves
    // the full effects on.
    static TIniValue poorfx("poorfx");
    return poorfx.Text("") == "1";
}

INozzleJet* AsJet(TBaseRenderUnit* unit) {
    // A cross-cast from the unit to an interface it may also implement; it gives nil for a nil
    // unit or one that is no nozzle jet.
    return dynamic_cast<INozzleJet*>(unit);
}

bool SameText(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, so a char above 127 has to pass through
               // unsigned char.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

NozzlesController* NozzlesController::Create(TBaseRenderUnit* ship) {
    auto* c = new NozzlesController();
    c->Ship = ship;
    // The subscription brings the ship's messages to Message, which is how the controller learns
    // that it must release itself.
    if (ship) c->Subscribe(ship);
    return c;
}

int32_t NozzlesController::QueryInterface(const TGUID& iid, void** out) {
    // Each interface is a separate base with its own address inside the object, so the cast must
    // come before the pointer becomes void*.
    if (iid == IID_INozzlesController) {
        *out = static_cast<INozzlesController*>(this);
        return S_OK;
    }
    if (iid == IID_INozzlesBuilder) {
        *out = static_cast<INozzlesBuilder*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

bool QueryNozzles(TBaseRenderUnit* owner, NozzlesController*& slot, const TGUID& iid, void** out,
                  int32_t& result) {
    if (iid == IID_INozzlesBuilder && !slot) slot = NozzlesController::Create(owner);
    if (iid != IID_INozzlesController && iid != IID_INozzlesBuilder) return false;
    // Only a request for INozzlesController can find the slot empty here, as a builder request has
    // just filled it. The answer is still true: the request was dealt with, and result carries the
    // refusal.
    if (!slot) {
        *out = nullptr;
        result = E_NOINTERFACE;
    } else {
        result = slot->QueryInterface(iid, out);
    }
    return true;
}

void NozzlesController::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == 1 && sender) {
        TEngineObject* gone = sender->GetObject();
        // Lamps and jets that go before the ship leave the lists.
        std::erase_if(JetLampsList, [&](TLampClass* l) { return l == gone; });
        // The record stays in the list with a nil Jet, so its key is still known to SetJetState.
        for (TBRUFXStruct* r : NozzlesJetList)
            if (r->Jet == gone) r->Jet = nullptr;
        // Ship is cleared before the release, and the flag in ReleaseOnce keeps a second call from
        // queuing the controller again.
        if (Ship && gone == Ship) {
            Ship = nullptr;
            ReleaseOnce();
        }
    }
    TEngineObject::Message(sender, msg, param);
}

void NozzlesController::ReleaseOnce() {
    if (Released) return;
    Released = 1;
    Release();
}

void NozzlesController::Free() {
    // The list goes before own_, since it points at records that own_ destroys. Records that came
    // through AddJet or AppendJets are not in own_ and are left alone.
    NozzlesJetList.clear();
    own_.clear();
    JetLampsList.clear();
    TEngineObject::Free();
}

void NozzlesController::CreateNozzles(const NozzleList& nozzles) {
    // The try surrounds the whole loop: a fault in one nozzle keeps those made before it and gives
    // up those after it.
    try {
        for (size_t i = 0; i < nozzles.size(); ++i)
            if (nozzles[i]) CreateNozzle(*nozzles[i], static_cast<int>(i) + 1);
    } catch (const EEngineFault&) {
        ReportError("ShipClass.CreateNozzles: " + (Ship ? Ship->Name : std::string()), "mhl");
    }
}

void NozzlesController::CreateNozzle(const NozzleDescStruct& n, int position) {
    const std::string shipName = Ship ? Ship->Name : std::string();
    HelperClass* helper = nullptr;
    const bool hasHelper = Ship && Ship->GetHelper(n.helper_name, helper);
    TBRUFXStruct* record = nullptr;
    TBaseRenderUnit* jetUnit = nullptr;
    if (!n.fx_name.empty()) {
        own_.push_back(std::make_unique<TBRUFXStruct>());
        record = own_.back().get();
        record->FXName = n.fx_name;
        record->HelperName = n.helper_name;
        // The request key: helper "eng" in the second slot gives "eng2". With slots A, empty, B
        // the positions are 1 and 3.
        record->FXIndex = n.helper_name + std::to_string(position);
        // Listed before the spawn, so a jet that cannot be made still leaves a record and requests
        // for its key are not reported as undefined.
        NozzlesJetList.push_back(record);
        if (!hasHelper)
            ReportError("ShipClass.CreateNozzles: " + shipName + ": GetHelper(" + n.helper_name +
                            ",fxdesc.JetBRU)",
                        "mhl");
        TBaseRenderUnit* tmpl = TBaseRenderUnit::FindFXTemplate(n.fx_name, &NozzleJetTemplates());
        TBaseRenderUnit* root = Ship ? Ship->GetRoot() : nullptr;
        FXDescrStruct d;
        d.JetBRU = hasHelper ? helper : nullptr;
        TBaseRenderUnit* spawned = tmpl && root ? root->SpawnEffect(tmpl, &d) : nullptr;
        if (spawned) {
            spawned->Name = shipName + "_" + ObjToHex(Ship) + ".fxjet_" + ObjToHex(spawned);
            const TClassInfo* jetClass = NozzleJetClass();
            if (!jetClass || !spawned->IsClassType(*jetClass) || !AsJet(spawned)) {
                ReportError("ShipClass.CreateNozzles: fxjet.ClassType<>FXJetClass", "mhl");
            } else {
                jetUnit = spawned;
                // Ship cannot be nil here, because without it there is no root and nothing is
                // spawned. Both the ship and the controller listen to the jet.
                Ship->Subscribe(jetUnit);
                Subscribe(jetUnit);
                record->Jet = jetUnit;
            }
        }
    }
    if (!PoorFX() && Ship) {
        // The lamp's place stays at the origin when GetWHelper is not asked or does not fill it.
        D3DXVECTOR3 at{0, 0, 0};
        // A missing helper was the jet's report already; a lamp-only nozzle
        // reports it through GetWHelper (which says nothing on a ship
        // without helpers).
        if (hasHelper || n.fx_name.empty()) Ship->GetWHelper(n.helper_name, at);
        TLampClass* lamp = Ship->AddLamp("lamp for " + shipName + "jet", at, 10);
        if (hasHelper) lamp->FollowUnit(helper);
        JetLampsList.push_back(lamp);
        Subscribe(lamp);
        lamp->SetStatic();
        if (!n.color.empty()) {
            lamp->Name = shipName + ".jetlamp_" + ObjToHex(lamp);
            // The colour is hexadecimal text, and its alpha also sets the base intensity. Text
            // that does not start with a hex digit reads as 0.
            const auto colour = static_cast<uint32_t>(std::strtoul(n.color.c_str(), nullptr, 16));
            lamp->SetColor(colour);
            lamp->SetBaseIntensity(ColorAlpha(colour));
            lamp->SetTexture(n.texture);
            lamp->SetBaseSize(n.size);
            lamp->SetFrequency(n.frequency);
            // Percents become a fraction: 25 gives a flicker of 0.25.
            lamp->SetFlicker(n.percents * 0.01f);
        }
        // With a jet the glow follows its thickness, so 4 gives a size of 6; without one the
        // nozzle's own size is used.
        lamp->SetSize(jetUnit ? AsJet(jetUnit)->GetThickness() * 1.5f : n.size);
    }
    // jetUnit is set only after record, so record is valid here. Going through the key sets
    // Enabled and the emitting bit together.
    if (jetUnit) SetJetState(record->FXIndex, true);
}

void NozzlesController::SetJetState(const std::string& fxIndex, bool on) {
    for (TBRUFXStruct* r : NozzlesJetList) {
        // The comparison ignores case and the first match ends the search. Enabled is stored even
        // when the record has no jet.
        if (!SameText(r->FXIndex, fxIndex)) continue;
        r->Enabled = on ? 1 : 0;
        if (r->Jet) {
            if (on)
                r->Jet->Set(jet::EMITTING);
            else
                r->Jet->Reset(jet::EMITTING);
        }
        return;
    }
    ReportError("Undefined request (bruFX name=\"" + (Ship ? Ship->Name : std::string()) +
                    "\", FXIndex=\"" + fxIndex + "\")",
                "mhl");
}

void NozzlesController::SetJetsVisible(bool on) {
    for (TBRUFXStruct* r : NozzlesJetList)
        if (r->Jet) r->Jet->SetVisible(on);
}

void NozzlesController::Update(float jetSpawnFactor, float jetLifeFactor, float lampFactor) {
    Scale(jetSpawnFactor, jetLifeFactor, lampFactor, nullptr);
}

void NozzlesController::UpdateNoting(float jetSpawnFactor, float jetLifeFactor, float lampFactor,
                                     NozzleLines& out) {
    out.Clear();
    Scale(jetSpawnFactor, jetLifeFactor, lampFactor, &out);
}

void NozzleLines::Ask() const {
    for (uint32_t k = 0; k < count; ++k)
        PrefetchLine(reinterpret_cast<const void*>(at[k]));
}

// The order is the order of reading: the controller's line, the two vectors, then their elements.
void NozzlesController::NoteListLines(NozzleLines& out) {
    out.Add(static_cast<INozzlesController*>(this));
    out.AddBytes(&NozzlesJetList, sizeof NozzlesJetList);
    out.AddBytes(&JetLampsList, sizeof JetLampsList);
    // An empty list is skipped because AddBytes would note a line even for zero bytes.
    if (!NozzlesJetList.empty())
        out.AddBytes(NozzlesJetList.data(), NozzlesJetList.size() * sizeof(TBRUFXStruct*));
    if (!JetLampsList.empty())
        out.AddBytes(JetLampsList.data(), JetLampsList.size() * sizeof(TLampClass*));
}

void NozzlesController::Scale(float jetSpawnFactor, float jetLifeFactor, float lampFactor,
                              NozzleLines* out) {
    if (PoorFX()) return;
    // The controller's table and lists, then what the walk reads through
    // them, in its order.
    if (out) NoteListLines(*out);
    for (TBRUFXStruct* r : NozzlesJetList) {
        // Noted even for a record without a jet, since the walk must read Jet to find that out.
        if (out) {
            out->Add(&r->Jet);
            out->AddBytes(&r->JetCast, sizeof r->JetCast);
        }
        if (!r->Jet) continue;
        if (out) {
            out->Add(&r->Jet->Flags);
            out->AddBytes(static_cast<TEngineObject*>(r->Jet), sizeof(TEngineObject));
        }
        // The flag is tested first, so units not marked as nozzle jets never reach the cast.
        INozzleJet* j = r->Jet->Is(jet::NOZZLE) ? r->JetCast.Cast(r->Jet) : nullptr;
        if (!j) continue;
        j->ScaleSpawnTime(jetSpawnFactor);
        j->ScaleLifetime(jetLifeFactor);
        if (!out) continue;
        if (const void* fields = j->ScaledFields()) out->AddBytes(fields, 16);
    }
    for (TLampClass* lamp : JetLampsList) {
        lamp->ScaleIntensity(lampFactor);
        if (out) lamp->NoteIntensityLines(*out);
    }
}

// The walk of Scale without the scaling. Both must note the same lines in the same order, so a
// change to one belongs in the other too.
void NozzlesController::NoteUpdateLines(NozzleLines& out) {
    out.Clear();
    if (PoorFX()) return;
    NoteListLines(out);
    for (TBRUFXStruct* r : NozzlesJetList) {
        out.Add(&r->Jet);
        out.AddBytes(&r->JetCast, sizeof r->JetCast);
        if (!r->Jet) continue;
        out.Add(&r->Jet->Flags);
        out.AddBytes(static_cast<TEngineObject*>(r->Jet), sizeof(TEngineObject));
        INozzleJet* j = r->Jet->Is(jet::NOZZLE) ? r->JetCast.Cast(r->Jet) : nullptr;
        if (const void* fields = j ? j->ScaledFields() : nullptr) out.AddBytes(fields, 16);
    }
    for (TLampClass* lamp : JetLampsList)
        lamp->NoteIntensityLines(out);
}

// The jets are marked rather than killed, which lets their trails run out. The records leave the
// list, but those made here live in own_ until Free.
void NozzlesController::RemoveJets(const JetList& list) {
    for (TBRUFXStruct* r : list)
        if (r->Jet) r->Jet->Set(jet::ORPHANED);
    std::erase_if(NozzlesJetList, [&](TBRUFXStruct* r) {
        return std::find(list.begin(), list.end(), r) != list.end();
    });
}

void NozzlesController::RemoveLamps(const LampList& list) {
    for (TLampClass* lamp : list)
        lamp->Kill();
    std::erase_if(JetLampsList, [&](TLampClass* l) {
        return std::find(list.begin(), list.end(), l) != list.end();
    });
}

// Only pointers are copied: ownership does not move and duplicates are not filtered. A nil list
// adds nothing.
void NozzlesController::AppendJets(const JetList* list) {
    if (list) NozzlesJetList.insert(NozzlesJetList.end(), list->begin(), list->end());
}

void NozzlesController::AppendLamps(const LampList* list) {
    if (list) JetLampsList.insert(JetLampsList.end(), list->begin(), list->end());
}
