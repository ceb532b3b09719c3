/*
 * Gives sprites a shared set of renderers, made on demand, and drives them as a group. The first
 * GetRenderer call makes four named renderers and the DR renderer, which it returns to every
 * caller. RenderRenderers then draws what they hold and empties them for the next round. Each
 * renderer is subscribed to, so that Message can drop the pointer to one that goes.
 */
#include "render/RE_RenderOps.h"

#include "core/Errors.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_ABSTRACT_CLASS(RenderOpsClass, ClamClass)

RenderOpsClass* RenderOpsClass::Create(TBaseRenderUnit* carrier) {
    auto* ops = new RenderOpsClass();
    ops->InitClam(carrier);
    return ops;
}

int32_t RenderOpsClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IRenderOps) {
        *out = static_cast<IRenderOps*>(this);
        return S_OK;
    }
    if (iid == IID_ICreateCopy) {
        *out = static_cast<ICreateCopy*>(this);
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

void RenderOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* gone = sender->GetObject();
        // Compared through GetObject, since an interface pointer can differ in address from the
        // object behind it.
        for (int i = 0; i < kFields; ++i)
            if (Fields()[i] && Fields()[i]->GetObject() == gone) Fields()[i] = nullptr;
    }
    ClamClass::Message(sender, msg, param);
}

void RenderOpsClass::Watch(IRendererOps* renderer) {
    if (renderer) Subscribe(renderer->GetObject());
}

IRendererOps* RenderOpsClass::GetRenderer(ISpriteRender*) {
    // DRRenderer alone decides whether the set is built; later calls return it unchanged.
    if (!DRRenderer) {
        auto* carrier = Carrier ? dynamic_cast<TBaseRenderUnit*>(Carrier->GetObject()) : nullptr;
        auto make = [&](const char* name) -> IRendererOps* {
            SpritesRendererClass* r = SpritesRendererClass::Create(carrier, name);
            Watch(r);
            return r;
        };
        BurstRenderer = make("fx_burst");
        SmokeBlendRenderer = make("fx_smoke_blend");
        LampRenderer = make("fx_lamp");
        SmokeAlphaRenderer = make("fx_smoke_alpha");
        // The random part varies the priority between sets: a SpriteRandom of 0.5 gives 3.1495.
        if (SmokeAlphaRenderer)
            static_cast<SpritesRendererClass*>(SmokeAlphaRenderer->GetObject())
                ->SetPriority(3.1f + SpriteRandom() * 0.099f);
        // Takes the addresses of the four fields, not their values, so a field set to null later
        // is seen through them.
        SpritesRendererDRClass* dr = SpritesRendererDRClass::Create(
            carrier, &SmokeAlphaRenderer, &LampRenderer, &SmokeBlendRenderer, &BurstRenderer);
        DRRenderer = dr;
        Watch(dr);
    }
    return DRRenderer;
}

void RenderOpsClass::ResetRenderers() {
    for (int i = 0; i < kFields; ++i)
        if (Fields()[i]) Fields()[i]->Clear();
}

void RenderOpsClass::RenderRenderers() {
    // All renderers draw before any is cleared.
    for (int i = 0; i < kFields; ++i)
        if (Fields()[i]) Fields()[i]->RenderClients();
    ResetRenderers();
}

// The copy shares no renderers with this object; it makes its own on its first GetRenderer.
IEngineObject* RenderOpsClass::CreateCopy(TBaseRenderUnit* carrier) {
    return Create(carrier);
}

void RenderOpsClass::Free() {
    ReportError("RenderOpsClass.Free: not tested yet", "mhl");
    for (int i = 0; i < kFields; ++i) {
        IRendererOps* r = Fields()[i];
        if (!r) continue;
        // Cleared and unsubscribed before Kill, so the field never points to a dying renderer.
        Fields()[i] = nullptr;
        Unsubscribe(r->GetObject());
        // A renderer is a child of the carrier: it leaves through the
        // carrier's end-of-frame clean-up, which releases it.
        static_cast<TBaseRenderUnit*>(r->GetObject())->Kill();
    }
    TEngineObject::Free();
}
