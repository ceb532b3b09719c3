// TShipPhysicParams: the physics parameter block of one unit, nineteen 32-bit
// fields copied by value. Each physics unit keeps its own copy and shares it by
// pointer with its roll, NPC and player components. Angles are radians; the
// data gives degrees, converted by dividing by 57.3.
#pragma once
#include <cstddef>
#include <cstdint>

struct TShipPhysicParams {
    float aiMode;             // reserved; a physics unit stores 3.0
    float staticRotate90Time; // seconds over which the heading follows the wanted direction
    int32_t reserved;
    float topSpeed;       // the wanted top speed (throttle)
    float maxVelocity;    // topSpeed is capped to it by speed commands
    float accelerateTime; // seconds to reach the top speed
    int32_t phClass;      // class bits, PH_CLASS_*
    float collDist;       // collision radius of a bounding sphere = collDist × its radius
    float pathFinderDist; // kept, unused
    float startMoveCos;   // kept, unused
    float maxPitchAngle;  // largest angle of the nose above or below the horizon
    uint8_t useInFindWay; // an obstacle for other units' path finding
    uint8_t useInFindWayPad[3];
    float rotateForceMultiply;
    float rotateFading;
    float maxRotateVelocity; // radians per second
    float rotateMass;        // a physics unit stores 0.25
    float rollForceMultiply;
    float rollFading;
    float maxRollAngle;
};
static_assert(sizeof(TShipPhysicParams) == 76);
static_assert(offsetof(TShipPhysicParams, collDist) == 28);

// Physics class bits.
constexpr int32_t PH_CLASS_MISSILE = 1;
constexpr int32_t PH_CLASS_SMALL = 2;
constexpr int32_t PH_CLASS_BARGA = 4;
constexpr int32_t PH_CLASS_BIG = 8;
constexpr int32_t PH_CLASS_PLAYER = 16;
constexpr int32_t PH_CLASS_FIELD = 32;
constexpr int32_t PH_CLASS_CONTAINER = 64;
constexpr int32_t PH_CLASS_FIELD_NSC = 128;

// Degrees to radians as the physics converts them.
constexpr float PH_DEGREES_PER_RADIAN = 57.3f;
inline float PhDegToRad(float degrees) {
    return degrees / PH_DEGREES_PER_RADIAN;
}
