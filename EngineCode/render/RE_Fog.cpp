/*
 * Holds one object's fog settings (mode, colour, start, end, density) and turns them into Direct3D
 * fog states in the render-states object given to Init. The settings come from a Lua mesh table or
 * from small steps, and reach the render states through Apply, which replaces what this fog put
 * there before. Remove takes those states out but keeps the settings, so a later Apply brings the
 * fog back. Messages about vanished senders keep the two held interfaces from dangling.
 */
#include "render/RE_Fog.h"

#include <cctype>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_NameInterface.h"
#include "render/RE_RenderStates.h"

ZORV_DEFINE_ABSTRACT_CLASS(FogClass, TEngineObject)

namespace {

// ".name", or ["name"] for a name that is not a plain Lua name.
std::string Field(const std::string& name) {
    return IsLuaName(name) ? "." + name : "[" + LuaQuote(name) + "]";
}

} // namespace

// Render states are required: without them an error is reported and null is returned. The owner
// may be null and only supplies a name for error and log texts. Both are subscribed to so that
// Message hears when they go.
FogClass* FogClass::Init(IRenderStatesInterface* renderStates, INameInterface* owner) {
    if (!renderStates) {
        ReportError("FogClass.Init: _fRSManager = nil", "mhl");
        return nullptr;
    }
    auto* fog = new FogClass();
    fog->renderStates_ = renderStates;
    fog->owner_ = owner;
    fog->Subscribe(renderStates->GetObject());
    if (owner) fog->Subscribe(owner->GetObject());
    return fog;
}

int32_t FogClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IFogOperationsInterface) {
        *out = static_cast<IFogOperationsInterface*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void FogClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        if (ReleaseRefIfSender(sender, renderStates_)) {
            // A fog without render states has nothing to write to, so it goes too; losing the
            // owner only costs the name.
            if (!Queued()) Release();
        } else {
            ReleaseRefIfSender(sender, owner_);
        }
    }
    TEngineObject::Message(sender, msg, param);
}

std::string FogClass::GroupName() const {
    // The object's own hex text is part of the name, so fogs sharing one render-states object can
    // remove their states separately.
    return "fog" + ObjToHex(this);
}

std::string FogClass::OwnerName() {
    return owner_ ? owner_->GetName() : "";
}

void FogClass::Apply() {
    if (!renderStates_) return;
    const std::string group = GroupName();
    renderStates_->RemoveStatesByName(group);
    renderStates_->RemoveRestoreStatesByName(group);
    renderStates_->AddState(D3DRS_FOGENABLE, 0xFFFFFFFFu, group);
    renderStates_->AddState(D3DRS_FOGCOLOR, color_, group);
    renderStates_->AddState(D3DRS_FOGVERTEXMODE, mode_, group);
    // With table fog off, the vertex mode set above decides the fog.
    renderStates_->AddState(D3DRS_FOGTABLEMODE, D3DFOG_NONE, group);
    // Render states take 32-bit integers, so floats go in as their bit pattern: 1.0f is passed as
    // 0x3F800000.
    renderStates_->AddState(D3DRS_FOGSTART, FloatBits(start_), group);
    renderStates_->AddState(D3DRS_FOGEND, FloatBits(end_), group);
    renderStates_->AddState(D3DRS_FOGDENSITY, FloatBits(density_), group);
    renderStates_->AddRestoreState(D3DRS_FOGENABLE, 0, "fog");
}

void FogClass::Remove() {
    if (!renderStates_) return;
    const std::string group = GroupName();
    renderStates_->RemoveStatesByName(group);
    renderStates_->RemoveRestoreStatesByName(group);
}

void FogClass::NextFogMode() {
    switch (mode_) {
    case D3DFOG_NONE:
        mode_ = D3DFOG_LINEAR;
        break;
    case D3DFOG_LINEAR:
        mode_ = D3DFOG_EXP;
        break;
    case D3DFOG_EXP:
        mode_ = D3DFOG_EXP2;
        break;
    // Exp2 lands here and closes the cycle none, linear, exp, exp2.
    default:
        mode_ = D3DFOG_NONE;
        break;
    }
    Apply();
}

void FogClass::ChangeDensity(float delta) {
    density_ += delta;
    Apply();
}

void FogClass::ChangeDistEnd(float delta) {
    end_ += delta;
    Remove();
    Apply();
}

void FogClass::FogLoadFromLua(const std::string& meshName, const std::string& subTable) {
    // For mesh "ship" and sub-table "fog", key("fogDist") reads mesh["ship"].fog.fogDist.
    const std::string table = "mesh[" + LuaQuote(meshName) + "]" + Field(subTable);
    auto key = [&](const char* k) { return script_GetVar(table + "." + k); };
    const std::string context = "FogClass.FogLoadFromLua: " + OwnerName();

    // An empty table changes nothing, whereas fogEnable of 0 takes the applied states out. Below,
    // an empty value keeps the current setting.
    if (script_GetVar("length(" + table + ")") == "0") return;
    if (key("fogEnable") == "0") {
        Remove();
        return;
    }
    const std::string dist = key("fogDist");
    if (!dist.empty()) end_ = static_cast<float>(brels2f(dist, context + ", DistEnd"));
    const std::string mode = key("fogMode");
    if (!mode.empty()) {
        if (mode == "exp")
            mode_ = D3DFOG_EXP;
        else if (mode == "exp2")
            mode_ = D3DFOG_EXP2;
        else if (mode == "linear")
            mode_ = D3DFOG_LINEAR;
        else if (mode == "none")
            mode_ = D3DFOG_NONE;
        else {
            // An unknown mode ends the load before Apply; the distance read above stays stored.
            ReportError(context + ", FogType", "mhl");
            return;
        }
    }
    const std::string density = key("fogDensity");
    if (!density.empty()) density_ = static_cast<float>(brels2f(density, context + ", fogDensity"));
    const std::string color = key("fogColor");
    if (!color.empty())
        color_ = static_cast<uint32_t>(brels2i("$" + color, context + ", fogColor"));
    // At a density of 0.00001 or less the values are stored but not applied.
    if (density_ > 0.00001f) Apply();
}

void FogClass::LogParams() {
    WriteLog("FogType: " + std::to_string(mode_) + ", Color: " + Int64ToHex(color_) +
             ", DistStart: " + SingleToStr(start_) + ", DistEnd: " + SingleToStr(end_) +
             ", Density: " + SingleToStr(density_) + ", obj: " + OwnerName());
}
