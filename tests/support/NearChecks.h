// Component-wise near-equality checks of the maths types, for the tests of
// every subsystem. A failure names the component (and, for a matrix, the
// element) that is off.
#pragma once
#include <gtest/gtest.h>

#include "platform/d3dx9/D3DXMath.h"

namespace testsupport {

// Each component of `got` within `tol` of (x, y, z).
inline void ExpectVec(const D3DXVECTOR3& got, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, x, tol) << "x";
    EXPECT_NEAR(got.y, y, tol) << "y";
    EXPECT_NEAR(got.z, z, tol) << "z";
}

inline void ExpectVecNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tol = 1e-5f) {
    ExpectVec(got, want.x, want.y, want.z, tol);
}

inline void ExpectQuatNear(const D3DXQUATERNION& got, const D3DXQUATERNION& want,
                           float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol) << "x";
    EXPECT_NEAR(got.y, want.y, tol) << "y";
    EXPECT_NEAR(got.z, want.z, tol) << "z";
    EXPECT_NEAR(got.w, want.w, tol) << "w";
}

inline void ExpectMatrixNear(const D3DXMATRIX& got, const D3DXMATRIX& want, float tol = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got(r, c), want(r, c), tol) << "element _" << r + 1 << c + 1;
}

} // namespace testsupport
