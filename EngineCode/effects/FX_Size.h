// The size of an effect as others set it: a location's fog effects take the
// radius of their helper through it. The particle effect implements it.
#pragma once
#include "core/eClasses.h"

// {E54C5469-0BD1-4F57-A322-71B136CF1A5C}
constexpr TGUID IID_ISize = {
    0xE54C5469, 0x0BD1, 0x4F57, {0xA3, 0x22, 0x71, 0xB1, 0x36, 0xCF, 0x1A, 0x5C}};

class ISize {
public:
    virtual TEngineObject* GetObject() = 0;
    // Sets the size scale and the current size.
    virtual void SetSize(float size) = 0;
    // The current size.
    virtual float GetSize() = 0;

protected:
    ~ISize() = default;
};
