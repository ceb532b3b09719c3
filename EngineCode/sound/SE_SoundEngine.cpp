#include "sound/SE_SoundEngine.h"

#include <chrono>
#include <memory>

#include "platform/win/Files.h"

namespace {
std::unique_ptr<ISoundEngine> engine;
std::unique_ptr<TSoundCore> core;
} // namespace

ISoundEngine* SoundEngine() {
    return engine.get();
}
void SetSoundEngine(std::unique_ptr<ISoundEngine> e) {
    engine = std::move(e);
}

TSoundCore* SoundCore() {
    return core.get();
}
void CreateSoundCore() {
    core = std::make_unique<TSoundCore>();
}

void TSoundGag::SetMessageHandler(SoundMessageHandler handler) {
    if (handler) handler("Sound is disable");
}

bool TSoundEngine::Init(void*) {
    if (core) core->Open();
    stop_ = false;
    thread_ = std::thread([this] {
        while (!stop_)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    return true;
}

void TSoundEngine::Done() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

int TSoundEngine::Add(uint8_t, const std::string& path, bool) {
    if (!platform::FileExists(path)) {
        if (handler_) handler_("ERR SoundEngine.Add fault - file not found: " + path);
        return -1;
    }
    return 1;
}
