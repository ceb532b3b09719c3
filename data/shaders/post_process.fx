# The full-screen effects of the post-processing chains.
#
# Each technique is one pass over a screen quad. The programs are fragment
# programs in GLSL 1.20: stage n is the sampler "stage<n>", the quad's
# coordinate arrives in "uv". Every step across the source is scaled by
# vInvSourceSize, one over the target's size less half a pixel.

parameter vInvSourceSize float2
parameter PixelKernel float2[13]
parameter Pixels float2[4]
parameter ftime float
parameter g_txNoise texture

technique copy
    stages 0
    reads vInvSourceSize
    glsl
        #version 120
        uniform sampler2D stage0;
        varying vec2 uv;
        void main() { gl_FragColor = texture2D(stage0, uv); }
    endglsl
end

# Eight samples along the line from the pixel towards the screen centre,
# each a little nearer; their mean.
technique radian_blur
    stages 0
    reads vInvSourceSize
    glsl
        #version 120
        uniform sampler2D stage0;
        uniform vec2 vInvSourceSize;
        varying vec2 uv;
        void main() {
            vec2 toCentre = vec2(0.5) - uv;
            vec4 sum = vec4(0.0);
            for (int i = 0; i < 8; ++i)
                sum += texture2D(stage0, uv + toCentre * (float(i) * 0.012));
            gl_FragColor = sum / 8.0;
        }
    endglsl
end

# A warm photographic tint with grain: the noise texture is shifted by the
# time parameter so that the grain moves from frame to frame.
technique fotofilter
    stages 0
    reads vInvSourceSize ftime g_txNoise
    glsl
        #version 120
        uniform sampler2D stage0;
        uniform sampler2D g_txNoise;
        uniform float ftime;
        varying vec2 uv;
        void main() {
            vec4 c = texture2D(stage0, uv);
            float grey = dot(c.rgb, vec3(0.30, 0.59, 0.11));
            vec3 tint = mix(c.rgb, grey * vec3(1.05, 0.97, 0.85), 0.35);
            float grain = texture2D(g_txNoise, uv * 4.0 + vec2(ftime, ftime * 0.7)).r - 0.5;
            gl_FragColor = vec4(clamp(tint + grain * 0.06, 0.0, 1.0), c.a);
        }
    endglsl
end

# Five times the centre less its four neighbours.
technique sharp
    stages 0
    reads vInvSourceSize Pixels
    glsl
        #version 120
        uniform sampler2D stage0;
        uniform vec2 Pixels[4];
        varying vec2 uv;
        void main() {
            vec4 c = texture2D(stage0, uv) * 5.0;
            for (int i = 0; i < 4; ++i)
                c -= texture2D(stage0, uv + Pixels[i]);
            gl_FragColor = clamp(c, 0.0, 1.0);
        }
    endglsl
end

technique hblur
    stages 0
    reads vInvSourceSize PixelKernel
    glsl
        #version 120
        uniform sampler2D stage0;
        uniform vec2 PixelKernel[13];
        varying vec2 uv;
        const float w[13] = float[13](0.0044, 0.0115, 0.0257, 0.0488, 0.0799, 0.1126, 0.1342,
                                      0.1126, 0.0799, 0.0488, 0.0257, 0.0115, 0.0044);
        void main() {
            vec4 sum = vec4(0.0);
            for (int i = 0; i < 13; ++i)
                sum += texture2D(stage0, uv + PixelKernel[i]) * w[i];
            gl_FragColor = sum / 0.7;
        }
    endglsl
end

technique vblur
    stages 0
    reads vInvSourceSize PixelKernel
    glsl
        #version 120
        uniform sampler2D stage0;
        uniform vec2 PixelKernel[13];
        varying vec2 uv;
        const float w[13] = float[13](0.0044, 0.0115, 0.0257, 0.0488, 0.0799, 0.1126, 0.1342,
                                      0.1126, 0.0799, 0.0488, 0.0257, 0.0115, 0.0044);
        void main() {
            vec4 sum = vec4(0.0);
            for (int i = 0; i < 13; ++i)
                sum += texture2D(stage0, uv + PixelKernel[i].yx) * w[i];
            gl_FragColor = sum / 0.7;
        }
    endglsl
end

technique merge_2
    stages 0 1
    reads vInvSourceSize
    glsl
        #version 120
        uniform sampler2D stage0;
        uniform sampler2D stage1;
        varying vec2 uv;
        void main() { gl_FragColor = (texture2D(stage0, uv) + texture2D(stage1, uv)) * 0.5; }
    endglsl
end

# What is brighter than the threshold passes, the rest goes black.
technique brightpass
    stages 0
    reads vInvSourceSize
    glsl
        #version 120
        uniform sampler2D stage0;
        varying vec2 uv;
        void main() {
            vec4 c = texture2D(stage0, uv);
            float lum = dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
            gl_FragColor = lum > 0.72 ? c : vec4(0.0, 0.0, 0.0, c.a);
        }
    endglsl
end

technique hbloom
    stages 0
    reads vInvSourceSize PixelKernel
    glsl
        #version 120
        uniform sampler2D stage0;
        uniform vec2 PixelKernel[13];
        varying vec2 uv;
        const float w[13] = float[13](0.02, 0.04, 0.07, 0.10, 0.13, 0.15, 0.16,
                                      0.15, 0.13, 0.10, 0.07, 0.04, 0.02);
        void main() {
            vec4 sum = vec4(0.0);
            for (int i = 0; i < 13; ++i)
                sum += texture2D(stage0, uv + PixelKernel[i]) * w[i];
            gl_FragColor = sum * 1.3;
        }
    endglsl
end

technique vbloom
    stages 0
    reads vInvSourceSize PixelKernel
    glsl
        #version 120
        uniform sampler2D stage0;
        uniform vec2 PixelKernel[13];
        varying vec2 uv;
        const float w[13] = float[13](0.02, 0.04, 0.07, 0.10, 0.13, 0.15, 0.16,
                                      0.15, 0.13, 0.10, 0.07, 0.04, 0.02);
        void main() {
            vec4 sum = vec4(0.0);
            for (int i = 0; i < 13; ++i)
                sum += texture2D(stage0, uv + PixelKernel[i].yx) * w[i];
            gl_FragColor = sum * 1.3;
        }
    endglsl
end

technique bloom_add
    stages 0 1
    reads vInvSourceSize
    glsl
        #version 120
        uniform sampler2D stage0;
        uniform sampler2D stage1;
        varying vec2 uv;
        void main() {
            gl_FragColor = clamp(texture2D(stage0, uv) + texture2D(stage1, uv), 0.0, 1.0);
        }
    endglsl
end
