// ICloneable: an engine object that can make a copy of itself.
#pragma once
#include "core/eClasses.h"

// {201DEA2E-E66D-4D23-AB4D-788B2BFEB882}
constexpr TGUID IID_ICloneable = {
    0x201DEA2E, 0xE66D, 0x4D23, {0xAB, 0x4D, 0x78, 0x8B, 0x2B, 0xFE, 0xB8, 0x82}};

class ICloneable {
public:
    // A copy of the object (what is shared and what is copied is the class's
    // to say); the caller owns it unless the class hands out itself.
    virtual IEngineObject* Clone() = 0;

protected:
    ~ICloneable() = default;
};
