// Video into textures: VideoRendererClass plays a video file into a texture
// through the video texture library "ravlin.dll" (loaded by name; a missing
// library, export or file is a fatal report) and draws that texture on a
// pre-transformed screen quad.
//
// The texture manager makes one for every texture file ending in ".avi"
// (looping, playing); morph-animated objects use it as a component through
// IBrelVideoRenderer. While it plays, the renderer is a client of the global
// updater manager: at the end of the video it rewinds and plays again when
// looping, else it fires its end event once and leaves the updater.
#pragma once
#include <cstdint>
#include <string>

#include "core/eClasses.h"
#include "platform/video/Video.h"
#include "render/RE_Clam.h"
#include "render/RE_Updater.h"

class IGameEvent;
class IBrelTexture;
class TRenderObject;

// Set by engine_SetVideoWideScreen: the quad shows the whole texture height.
extern bool g_VideoWideScreen;

// {AA805BE3-EE1D-4078-AF35-FC193CF7CAB4}
constexpr TGUID IID_IBrelVideoRenderer = {
    0xAA805BE3, 0xEE1D, 0x4078, {0xAF, 0x35, 0xFC, 0x19, 0x3C, 0xF7, 0xCA, 0xB4}};

class IBrelVideoRenderer {
public:
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Render() = 0;
    virtual void SetRect(float x, float y, float w, float h) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual double GetPosition() = 0;
    virtual void Seek(double t) = 0;
    virtual double GetLength() = 0;
    virtual void SetOnEnd(IGameEvent* event) = 0;
    virtual void Load(const std::string& fileName) = 0;
    virtual IDirect3DTexture9* GetTexture() = 0;
    virtual void SetLoop(bool loop) = 0;

protected:
    ~IBrelVideoRenderer() = default;
};

class VideoRendererClass : public ClamClass, public IBrelVideoRenderer, public IUpdatableInterface {
    ZORV_ENGINE_CLASS(VideoRendererClass)
public:
    // Loads the library, makes and initialises its renderer object on d3d and
    // d3dd, the quad and its texture node "<name>.avi".
    VideoRendererClass();
    // The same as a component of the carrier.
    static VideoRendererClass* Init(IEngineObject* carrier);
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

    void Play() override;
    void Stop() override;
    void Pause() override;
    void Render() override;
    void SetRect(float x, float y, float w, float h) override;
    void SetVisible(bool visible) override { visible_ = visible; }
    double GetPosition() override;
    void Seek(double t) override;
    double GetLength() override;
    void SetOnEnd(IGameEvent* event) override;
    void Load(const std::string& fileName) override;
    IDirect3DTexture9* GetTexture() override;
    void SetLoop(bool loop) override { loop_ = loop; }

    // The updater's step: the end-of-video handling.
    void Tick(float stepMs) override { _Tick(); }
    void PostTick() override {}
    void _Tick();
    void FireOnEnd();
    void RegisterTick();
    void UnregisterTick();

    TRenderObject* Quad() const { return quad_; }
    IBrelTexture* QuadTexture() const { return quadTexture_; }
    const std::string& FileName() const { return fileName_; }
    bool Looping() const { return loop_; }
    platform::video::FilterState MediaState() const { return state_; }
    platform::video::IBrelTextureRendererAbstractClass* TexRen() const { return texRen_; }

    // Drops the renderer object and the quad, leaves the updater.
    void Free() override;

private:
    void InitTextureRenderer();
    void CreateRenderObject();

    bool loop_ = false;
    bool visible_ = true;
    platform::video::FilterState state_ = platform::video::State_Stopped;
    platform::video::IMediaControl* control_ = nullptr;
    platform::video::IMediaPosition* position_ = nullptr;
    platform::video::IVideoWindow* window_ = nullptr;
    platform::video::IMediaSeeking* seeking_ = nullptr;
    IGameEvent* onEnd_ = nullptr;
    TEngineObject* onEndObj_ = nullptr;
    std::string exportName_ = "BrelCreateTexRen";
    std::string libraryName_ = "ravlin.dll";
    TRenderObject* quad_ = nullptr;
    IBrelTexture* quadTexture_ = nullptr;
    platform::video::IBrelTextureRendererAbstractClass* texRen_ = nullptr;
    std::string fileName_;
};
