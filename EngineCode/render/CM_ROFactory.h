// The factories that fill a render object from a model object or a mesh.
//
// A model object's render object is filled by one of three factories behind
// IROFactory: the generic one (position, normal, one coordinate pair: FVF
// 0x112), the light-map one (a second pair: 0x212) and the cube-mode one (the
// object's bounding box as twelve triangles, the debugging view of
// "vis.cubemode"). Slot 12 fills the vertices, slot 13 adds the draw calls
// with their materials and indices. A factory is made for one render object
// and released when it is built.
//
// ROMeshGeometyFactory draws a mesh geometry (positions and normals, FVF 0x12)
// with one plain coloured material.
#pragma once
#include <cstdint>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"

class CMTreeClass;
class IMeshGeometry;
class TRenderObject;
struct GeomObjStruct;

// {BAF65888-64A2-42EF-B018-39915A1B79AB}
constexpr TGUID IID_IROFactory = {
    0xBAF65888, 0x64A2, 0x42EF, {0xB0, 0x18, 0x39, 0x91, 0x5A, 0x1B, 0x79, 0xAB}};

class IROFactory {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual void FillVertices(TRenderObject* ro, GeomObjStruct* obj, uint32_t usage,
                              D3DPOOL pool) = 0;
    // `reserved` is passed as 0 by every caller and read by no factory.
    virtual void SetMaterialProperties(TRenderObject* ro, GeomObjStruct* obj, CMTreeClass* model,
                                       uint8_t reserved) = 0;

protected:
    ~IROFactory() = default;
};

// The base of the model factories; it adds nothing.
class ROBuilderBase : public TEngineObject {
    ZORV_ENGINE_CLASS(ROBuilderBase)
public:
    ROBuilderBase() = default;
};

class ROGenericFactory : public ROBuilderBase, public IROFactory {
    ZORV_ENGINE_CLASS(ROGenericFactory)
public:
    ROGenericFactory() = default;
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void FillVertices(TRenderObject* ro, GeomObjStruct* obj, uint32_t usage, D3DPOOL pool) override;
    void SetMaterialProperties(TRenderObject* ro, GeomObjStruct* obj, CMTreeClass* model,
                               uint8_t reserved) override;
};

class ROLightMapFactory : public ROBuilderBase, public IROFactory {
    ZORV_ENGINE_CLASS(ROLightMapFactory)
public:
    ROLightMapFactory() = default;
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void FillVertices(TRenderObject* ro, GeomObjStruct* obj, uint32_t usage, D3DPOOL pool) override;
    void SetMaterialProperties(TRenderObject* ro, GeomObjStruct* obj, CMTreeClass* model,
                               uint8_t reserved) override;
};

class ROCubeModeFactory : public ROBuilderBase, public IROFactory {
    ZORV_ENGINE_CLASS(ROCubeModeFactory)
public:
    ROCubeModeFactory() = default;
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void FillVertices(TRenderObject* ro, GeomObjStruct* obj, uint32_t usage, D3DPOOL pool) override;
    void SetMaterialProperties(TRenderObject* ro, GeomObjStruct* obj, CMTreeClass* model,
                               uint8_t reserved) override;
};

class ROMeshGeometyFactory : public TEngineObject {
    ZORV_ENGINE_CLASS(ROMeshGeometyFactory)
public:
    ROMeshGeometyFactory() = default;
    static ROMeshGeometyFactory* Create() { return new ROMeshGeometyFactory(); }
    // White: the material is plain white instead of a random red-tinted colour.
    void SetWhite(bool white) { white_ = white; }
    bool White() const { return white_; }
    void BuildRO(TRenderObject* ro, IMeshGeometry* mesh);

private:
    bool white_ = false;
};
