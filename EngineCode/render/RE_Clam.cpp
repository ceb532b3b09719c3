/*
 * Object lifetimes are tied together here through EM_SENDER_IS_NO_LONGER_EXISTS: the Init
 * functions subscribe to the carrier and the link, and Message compares the sender with each,
 * KillerClass testing its link before handing the message on to ClamClass.
 */
#include "render/RE_Clam.h"

#include "core/Errors.h"
#include "core/Routines.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_ABSTRACT_CLASS(ClamClass, TEngineObject)
ZORV_DEFINE_ABSTRACT_CLASS(KillerClass, ClamClass)

ClamClass* ClamClass::Create() {
    ReportError("ClamClass.Create: use Init(_carrier) instead", "mhl");
    return nullptr;
}

void ClamClass::InitClam(IEngineObject* carrier) {
    Carrier = carrier;
    if (Carrier) Subscribe(Carrier);
}

void ClamClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && Carrier && sender &&
        sender->GetObject() == Carrier->GetObject()) {
        // Runs while Carrier is still set, so an override can still read it; KillerClass drops
        // bruToKill here, so a link that goes away later kills nothing.
        OnCarrierLost();
        Carrier = nullptr;
        // Release only queues the object for destruction, which is why the base call below may
        // still use it.
        Release();
    }
    TEngineObject::Message(sender, msg, param);
}

KillerClass* KillerClass::Init(TBaseRenderUnit* bruToKill, IEngineObject* link) {
    if (!bruToKill) {
        ReportError("KillerClass.Init: bruToKill = nil", "mhl");
        return nullptr;
    }
    if (!link) {
        ReportError("KillerClass.Init: _link = nil", "mhl");
        return nullptr;
    }
    auto* k = new KillerClass();
    k->InitClam(bruToKill);
    k->bruToKill = bruToKill;
    k->linkObj = link->GetObject();
    k->Subscribe(k->linkObj);
    return k;
}

void KillerClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && linkObj &&
        sender->GetObject() == linkObj && bruToKill) {
        try {
            // Both pointers are cleared only after Kill returns, so the report in the handler can
            // still print them.
            bruToKill->Kill();
            bruToKill = nullptr;
            linkObj = nullptr;
        } catch (...) {
            ReportError("KillerClass.Message: AV, _sender: " + ObjToHex(sender->GetObject()) +
                            ", linkObj: " + ObjToHex(linkObj) +
                            ", bruToKill: " + ObjToHex(bruToKill),
                        "mhl");
        }
    }
    ClamClass::Message(sender, msg, param);
}
