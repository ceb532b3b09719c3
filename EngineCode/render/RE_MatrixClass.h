// MatrixClass: an engine object that wraps one matrix and saves it.
//
// The 64-byte matrix is its one registered field (a raw block), so saving and
// loading the object saves and loads the matrix. The operations are those of
// the matrix routines (RE_Math.h) on the wrapped matrix; it adds no virtual
// operations of its own.
#pragma once
#include "core/Prefetch.h"
#include "core/SaveData.h"
#include "render/RE_Math.h"

class MatrixClass : public TSaveDataClass {
    ZORV_ENGINE_CLASS(MatrixClass)

public:
    // The identity.
    MatrixClass();
    explicit MatrixClass(const D3DXMATRIX& m);
    static MatrixClass* Create() { return new MatrixClass(); }
    static MatrixClass* CreateFrom(const D3DXMATRIX& m) { return new MatrixClass(m); }

    void SetMatrix(const D3DXMATRIX& m) { matrix_ = m; }
    const D3DXMATRIX& GetMatrix() const { return matrix_; }
    void GetMatrix(D3DXMATRIX& out) const { out = matrix_; }
    // The translation row.
    void GetPosition(D3DXVECTOR3& out) const { MatrixGetTranslation(matrix_, out); }
    void SetPosition(const D3DXVECTOR3& p) { MatrixSetTranslation(matrix_, p); }
    void RemoveScale() { MatrixRemoveScale(matrix_); }
    void GetScale(D3DXVECTOR3& out) const { MatrixGetScale(matrix_, out); }
    // BrelMatrixGetBasisForDirVect into the wrapped matrix: true when up was used.
    bool SetBasisFromDir(D3DXVECTOR3 dir, D3DXVECTOR3 up) {
        return BrelMatrixGetBasisForDirVect(dir, up, matrix_);
    }
    // The same from BasisForward(dir) already made.
    bool SetBasisFromForward(const D3DXVECTOR3& forward, const D3DXVECTOR3& up) {
        return BasisForForward(forward, up, matrix_);
    }
    // Rows 1 to 3; a null vector is skipped.
    void GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) const {
        MatrixGetAxes(matrix_, x, y, z);
    }
    void SetAxes(const D3DXVECTOR3* x, const D3DXVECTOR3* y, const D3DXVECTOR3* z) {
        MatrixSetAxes(matrix_, x, y, z);
    }

protected:
    ~MatrixClass() override = default;

private:
    // The matrix fills one cache line of its own: the physics step reads a
    // unit's orientation, world and roll matrices whole each step, where a
    // matrix after the 80 bytes of the object's bases lay over two lines.
    alignas(kCacheLine) D3DXMATRIX matrix_;
};
