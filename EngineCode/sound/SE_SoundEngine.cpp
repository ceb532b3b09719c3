#include "sound/SE_SoundEngine.h"

#include <memory>

#include "platform/win/Files.h"

namespace {
std::unique_ptr<ISoundEngine> engine;
} // namespace

ISoundEngine* SoundEngine() {
    return engine.get();
}
void SetSoundEngine(std::unique_ptr<ISoundEngine> e) {
    engine = std::move(e);
}

void TSoundGag::SetMessageHandler(SoundMessageHandler handler) {
    if (handler) handler("Sound is disable");
}

bool TSoundEngine::Init(void* window) {
    if (SoundCore()) SoundCore()->Init(static_cast<HWND>(window));
    thread_ = std::make_unique<TSoundThread>([](void*) {}, this, 50);
    thread_->Start();
    return true;
}

void TSoundEngine::Done() {
    if (thread_) thread_->WaitFor();
}

int TSoundEngine::Add(uint8_t, const std::string& path, bool) {
    if (!platform::FileExists(path)) {
        if (handler_) handler_("ERR SoundEngine.Add fault - file not found: " + path);
        return -1;
    }
    return 1;
}

void TSoundEngine::SetListenerPosition(const D3DXVECTOR3& position) {
    if (TSoundCore* core = SoundCore()) core->SetListenerPosition(position);
}

void TSoundEngine::SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) {
    if (TSoundCore* core = SoundCore()) core->SetListenerOrientation(front, top);
}

void TSoundEngine::SetListenerVelocity(const D3DXVECTOR3& velocity) {
    if (TSoundCore* core = SoundCore()) core->SetListenerVelocity(velocity);
}
