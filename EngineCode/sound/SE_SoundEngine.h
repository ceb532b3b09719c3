// The sound engine as the rest of the game sees it: one global ISoundEngine,
// the real engine when sound is on, the silent TSoundGag when it is off.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/eClasses.h"
#include "platform/d3dx9/D3DXMath.h"
#include "sound/SE_SoundCore.h"

using SoundMessageHandler = std::function<void(const std::string& message)>;

class ISoundEngine {
public:
    virtual ~ISoundEngine() = default;
    virtual bool Init(void* mainWindow) = 0;
    virtual void Update(uint32_t ms) = 0;
    virtual void Done() = 0;
    virtual void SetMessageHandler(SoundMessageHandler handler) = 0;
    virtual bool IsSoundOn() = 0;
    // Loads a sample into the channel of the kind; its sound id, -1 when the file is missing.
    virtual int Add(uint8_t kind, const std::string& path, bool loop) = 0;
    // The 3-D listener: world position, orientation (front and top vectors),
    // velocity in units per second.
    virtual void SetListenerPosition(const D3DXVECTOR3& position) = 0;
    virtual void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) = 0;
    virtual void SetListenerVelocity(const D3DXVECTOR3& velocity) = 0;
};

ISoundEngine* SoundEngine();
void SetSoundEngine(std::unique_ptr<ISoundEngine> engine);

// The silent engine: every operation succeeds and does nothing.
class TSoundGag : public ISoundEngine {
public:
    bool Init(void*) override { return true; }
    void Update(uint32_t) override {}
    void Done() override {}
    // Reports "Sound is disable" at once.
    void SetMessageHandler(SoundMessageHandler handler) override;
    bool IsSoundOn() override { return false; }
    int Add(uint8_t, const std::string&, bool) override { return 0; }
    void SetListenerPosition(const D3DXVECTOR3&) override {}
    void SetListenerOrientation(const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
    void SetListenerVelocity(const D3DXVECTOR3&) override {}
};

// The sound engine: it opens the sound core and runs the sound thread; the
// channels come with the streamed and space channels.
class TSoundEngine final : public ISoundEngine {
public:
    ~TSoundEngine() override { Done(); }
    bool Init(void* mainWindow) override;
    void Update(uint32_t ms) override { elapsed_ += ms; }
    void Done() override;
    void SetMessageHandler(SoundMessageHandler handler) override { handler_ = std::move(handler); }
    bool IsSoundOn() override { return true; }
    int Add(uint8_t kind, const std::string& path, bool loop) override;
    // The listener of the sound core.
    void SetListenerPosition(const D3DXVECTOR3& position) override;
    void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) override;
    void SetListenerVelocity(const D3DXVECTOR3& velocity) override;
    bool ThreadRunning() const { return thread_ && thread_->Running(); }

private:
    SoundMessageHandler handler_;
    std::unique_ptr<TSoundThread> thread_;
    uint64_t elapsed_ = 0;
};
