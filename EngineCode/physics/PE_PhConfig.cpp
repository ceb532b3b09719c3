/*
 * Builds a unit's physics parameter block from named entries of its mesh data, with the bounding
 * radius filling some of the gaps. Both scene-object Create forms look up the mesh's parameter
 * list and end in CreateFromParams, which reads the plain numbers, turns degrees into radians and
 * then settles the class and the two distances. A missing list is not a failure: the caller still
 * gets an object, filled from the radius and fixed defaults. GetData later hands the block out as
 * raw bytes.
 */
#include "physics/PE_PhConfig.h"

#include <cmath>
#include <cstring>

#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "platform/win/Text.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_ABSTRACT_CLASS(PhConfigObjClass, TEngineObject)

namespace {

// The mesh entry of a scene object.
TBaseGameObject* MeshOf(TBaseGameObject* obj) {
    if (!obj) return nullptr;
    // An object with this interface is answered by its own GetMesh alone; the "mesh" link is not
    // tried even when that returns null.
    if (auto* meshed = dynamic_cast<IGameMeshedObject*>(obj)) return meshed->GetMesh();
    auto* link = dynamic_cast<TGameObjectLinkParam*>(obj->Find("mesh"));
    return link ? link->getValue() : nullptr;
}

// A missing entry reads as 0, so callers cannot tell it from a written 0.
float FloatOf(TBaseGameObject* list, const char* name) {
    TBaseGameObject* node = list->Find(name);
    return node ? node->singleValue() : 0.0f;
}

std::string TextOf(TBaseGameObject* list, const char* name) {
    TBaseGameObject* node = list->Find(name);
    return node ? node->stringValue() : std::string();
}

} // namespace

int32_t PhClassFromType(const std::string& type, float radius) {
    if (type.empty()) {
        if (radius <= 0.0f) return 0;
        if (radius < 10.0f) return PH_CLASS_MISSILE;
        if (radius < 100.0f) return PH_CLASS_SMALL;
        if (radius < 700.0f) return PH_CLASS_BARGA;
        return PH_CLASS_BIG;
    }
    static const struct {
        const char* word;
        int32_t bits;
    } kWords[] = {{"missile", PH_CLASS_MISSILE},     {"small", PH_CLASS_SMALL},
                  {"barga", PH_CLASS_BARGA},         {"big", PH_CLASS_BIG},
                  {"player", PH_CLASS_PLAYER},       {"field", PH_CLASS_FIELD},
                  {"container", PH_CLASS_CONTAINER}, {"field_nsc", PH_CLASS_FIELD_NSC}};
    for (const auto& w : kWords)
        if (platform::SameTextAscii(type, w.word)) return w.bits;
    return 0;
}

bool PhBoolFromText(const std::string& text) {
    if (platform::SameTextAscii(text, "true")) return true;
    if (platform::SameTextAscii(text, "false")) return false;
    // A number: non-zero is true. Text that is neither is false.
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so the text counts as a number only when
    // end reaches the terminator: "2" is true, "0.0" and "2x" are false.
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || !end || *end != '\0') return false;
    return v != 0.0;
}

PhConfigObjClass* PhConfigObjClass::Create(TBaseGameObject* sceneObject, float radius) {
    TBaseGameObject* mesh = MeshOf(sceneObject);
    return CreateFromParams(mesh ? mesh->Find("physic_params") : nullptr, radius);
}

// A null unit counts as radius 0, which gives class 0 without a ph_Type and the factor 1.2 without
// a ph_collDist.
PhConfigObjClass* PhConfigObjClass::Create(TBaseGameObject* sceneObject, TBaseRenderUnit* unit) {
    return Create(sceneObject, unit ? unit->GetRadiusF() : 0.0f);
}

PhConfigObjClass* PhConfigObjClass::CreateFromParams(TBaseGameObject* list, float radius) {
    auto* c = new PhConfigObjClass();
    TShipPhysicParams& d = c->data_;
    std::memset(&d, 0, sizeof(d));
    std::string type;
    if (list) {
        d.staticRotate90Time = FloatOf(list, "ph_StaticRotate90Time");
        d.startMoveCos = std::cos(PhDegToRad(FloatOf(list, "ph_StartMoveAngle")));
        d.maxPitchAngle = PhDegToRad(FloatOf(list, "ph_MaxPitchAngle"));
        // One entry feeds both, so the wanted speed starts at its cap.
        d.topSpeed = d.maxVelocity = FloatOf(list, "ph_MaxVelocity");
        d.accelerateTime = FloatOf(list, "ph_AccelerateTime");
        d.rotateForceMultiply = FloatOf(list, "ph_RotateForceMultiply");
        d.rotateFading = FloatOf(list, "ph_RotateFading");
        d.maxRotateVelocity = PhDegToRad(FloatOf(list, "ph_MaxRotateVelocity"));
        d.rollForceMultiply = FloatOf(list, "ph_RollForceMultiply");
        d.rollFading = FloatOf(list, "ph_RollFading");
        d.maxRollAngle = PhDegToRad(FloatOf(list, "ph_MaxRollAngle"));
        d.useInFindWay = PhBoolFromText(TextOf(list, "ph_UseInFindWay")) ? 1 : 0;
        type = TextOf(list, "ph_Type");
    } else {
        // The cosine of 0 degrees, which a list without the angle gives too; the cleared 0 would
        // stand for a right angle.
        d.startMoveCos = 1.0f;
    }
    // The type is still empty without a list or a ph_Type entry, and then the radius decides: 50
    // gives PH_CLASS_SMALL.
    d.phClass = PhClassFromType(type, radius);

    // The entry's presence is tested, not its value, so a written 0 does not bring in the
    // fallback. For radius 50 the fallback is 75 / 50 + 1.2 = 2.7, a collision radius of 2.7 × 50
    // = 135.
    TBaseGameObject* collDist = list ? list->Find("ph_collDist") : nullptr;
    if (collDist)
        d.collDist = static_cast<float>(
            brels2f(collDist->stringValue(), "PhConfigObjClass.Create: ph_collDist"));
    else
        // 75 / r + 1.2 for a real radius; a unit without one gets the bare factor.
        d.collDist = radius > 0.0f ? 75.0f / radius + 1.2f : 1.2f;

    TBaseGameObject* pathFinder = list ? list->Find("ph_PathFinderDist") : nullptr;
    d.pathFinderDist =
        pathFinder ? static_cast<float>(brels2f(pathFinder->stringValue(),
                                                "PhConfigObjClass.Create: ph_PathFinderDist"))
                   : 10.0f;
    return c;
}

PhConfigObjClass* PhConfigObjClass::CreateFromData(const TShipPhysicParams& data) {
    auto* c = new PhConfigObjClass();
    c->data_ = data;
    return c;
}

void PhConfigObjClass::GetData(void* destination, size_t size) {
    if (size != sizeof(TShipPhysicParams)) {
        ReportError("PhConfigObjClass.GetData: _size <> sizeof(TShipPhysicParams)", "mhl");
        return;
    }
    std::memcpy(destination, &data_, sizeof(data_));
}
