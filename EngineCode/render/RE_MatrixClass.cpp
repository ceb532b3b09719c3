/*
 * Starts a matrix object as identity or a copy, registering its storage for saving.
 */
#include "render/RE_MatrixClass.h"

ZORV_DEFINE_CLASS(MatrixClass, TSaveDataClass)

MatrixClass::MatrixClass() {
    D3DXMatrixIdentity(&matrix_);
    RegisterRaw(&matrix_, sizeof matrix_);
}

MatrixClass::MatrixClass(const D3DXMATRIX& m) : matrix_(m) {
    RegisterRaw(&matrix_, sizeof matrix_);
}
