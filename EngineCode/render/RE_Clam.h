// Components of render units: ClamClass is the base of every component that
// is attached to one carrier unit. The component and its carrier watch each
// other; when the carrier is freed the component lets go of it and releases
// itself into the destroy queue. Components are made only through Init with
// their carrier (the plain constructor is refused).
//
// KillerClass, the smallest component, kills its carrier when another
// watched object (the link) goes away; it fires at most once.
#pragma once
#include "core/KeptBlocks.h"
#include "core/eClasses.h"
#include "render/RE_BRUInterfaces.h"

class TBaseRenderUnit;

class ClamClass : public TEngineObject {
    ZORV_ENGINE_CLASS(ClamClass)
public:
    // The plain constructor: a fatal report "ClamClass.Create: use
    // Init(_carrier) instead"; returns nil.
    static ClamClass* Create();

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    IEngineObject* GetCarrier() const { return Carrier; }

protected:
    ClamClass() = default;
    // Stores the carrier and, when it is set, subscribes the two to each other.
    void InitClam(IEngineObject* carrier);
    // Called just before the component lets go of a carrier being freed.
    virtual void OnCarrierLost() {}

    IEngineObject* Carrier = nullptr;
};

class KillerClass : public ClamClass {
    ZORV_ENGINE_CLASS(KillerClass)
public:
    // Every hit's burst has a killer: a freed killer's block is kept for the next one.
    ZORV_KEPT_BLOCKS(KillerClass)
    // A nil unit or link is fatal and gives nil.
    static KillerClass* Init(TBaseRenderUnit* bruToKill, IEngineObject* link);

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    TBaseRenderUnit* BruToKill() const { return bruToKill; }
    TEngineObject* LinkObj() const { return linkObj; }

protected:
    KillerClass() = default;
    void OnCarrierLost() override { bruToKill = nullptr; }

private:
    TBaseRenderUnit* bruToKill = nullptr;
    TEngineObject* linkObj = nullptr;
};
